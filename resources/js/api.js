// The one way the front end talks to the local server: JSON in, JSON out, the
// session token as a bearer token, and every failure turned into an ApiError
// whose message is fit to show to the user.

import { isAdminRole } from './roles.js';

const STORAGE_KEY = 'plovex.session';

export const session = {
  /** {token, username, role} or null */
  get() {
    try {
      const value = JSON.parse(sessionStorage.getItem(STORAGE_KEY) || 'null');
      return value && typeof value.token === 'string' ? value : null;
    } catch {
      return null;
    }
  },
  set(value) {
    sessionStorage.setItem(STORAGE_KEY, JSON.stringify({ token: value.token, username: value.username, role: value.role }));
  },
  clear() {
    sessionStorage.removeItem(STORAGE_KEY);
  },
  isAdmin() {
    return isAdminRole(this.get()?.role);
  },
};

export class ApiError extends Error {
  constructor(message, status = 0, { unavailable = false, body = null } = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.unavailable = unavailable;
    this.body = body;
  }
}

export const UNAVAILABLE_TEXT = 'This part of the system is not available on this server yet.';

// Listeners told when the server no longer accepts our session.
const expiryListeners = new Set();
export function onSessionExpired(listener) {
  expiryListeners.add(listener);
  return () => expiryListeners.delete(listener);
}

function buildUrl(path, query) {
  if (!query) return path;
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined && value !== null && value !== '') params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}

/**
 * api('GET', '/api/customers') resolves to the reply object (ok is true).
 * Options: query (object of query values), signal (AbortSignal).
 */
export async function api(method, path, body, { query, signal } = {}) {
  const current = session.get();
  const headers = { Accept: 'application/json' };
  if (current) headers.Authorization = `Bearer ${current.token}`;
  const init = { method, headers, cache: 'no-store', signal };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }

  let response;
  try {
    response = await fetch(buildUrl(path, query), init);
  } catch (err) {
    if (err?.name === 'AbortError') throw err;
    throw new ApiError('Cannot reach the local server. Is Plovex Relocation still running?');
  }

  let reply = null;
  const type = response.headers.get('Content-Type') || '';
  if (type.includes('application/json')) {
    try {
      reply = await response.json();
    } catch {
      reply = null;
    }
  }

  if (response.status === 401 && current && path !== '/api/auth/login') {
    session.clear();
    const message = 'Your session has ended. Please sign in again.';
    for (const listener of expiryListeners) listener(message);
    throw new ApiError(message, 401);
  }
  if (reply === null) {
    if (response.status === 404 || response.status === 501) {
      throw new ApiError(UNAVAILABLE_TEXT, response.status, { unavailable: true });
    }
    throw new ApiError(`The server answered with HTTP ${response.status}.`, response.status);
  }
  if (reply.ok !== true) {
    const text = typeof reply.error === 'string' && reply.error ? reply.error : `The request failed (HTTP ${response.status}).`;
    const unavailable = response.status === 404 && text === 'Endpoint not found';
    throw new ApiError(unavailable ? UNAVAILABLE_TEXT : text, response.status, { unavailable, body: reply });
  }
  return reply;
}

export const get = (path, query, options = {}) => api('GET', path, undefined, { ...options, query });
export const post = (path, body = {}, options = {}) => api('POST', path, body, options);
export const put = (path, body = {}, options = {}) => api('PUT', path, body, options);
export const del = (path, options = {}) => api('DELETE', path, undefined, options);

export const isAbort = (err) => err?.name === 'AbortError';
