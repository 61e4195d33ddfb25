// The longest text the server takes in each named field of a request, set as the maxlength of
// every input and textarea of that name, so that nobody types more than can be saved. The server
// sends the limits once per sign-in; fields drawn later (screens, dialogs, added items) get theirs
// as they appear. A field named otherwise than its member of the request names that member in
// data-limit. The browser counts a character outside the Basic Multilingual Plane as two, the
// server as one: the field can only end up shorter than the server allows, never longer.

import { get } from './api.js';

const TEXT_TYPES = new Set(['text', 'search', 'email', 'tel', 'url', 'password']);

let limits = new Map();
let watcher = null;

function limitField(el) {
  if (el.tagName === 'INPUT' && !TEXT_TYPES.has(el.type)) return;
  const limit = limits.get(el.dataset.limit || el.name);
  // A field with a shorter limit of its own (a GSTIN, a date) keeps it.
  if (limit && (el.maxLength < 0 || el.maxLength > limit)) el.maxLength = limit;
}

function limitWithin(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  if (node.matches('input, textarea')) limitField(node);
  for (const el of node.querySelectorAll('input, textarea')) limitField(el);
}

/** Fetches the limits (after sign-in) and applies them to every field, now and to come. */
export async function loadFieldLimits() {
  try {
    const reply = await get('/api/field-limits');
    limits = new Map(Object.entries(reply.limits || {}).filter(([, n]) => Number.isInteger(n) && n > 0));
  } catch {
    // Without them the fields take any length, and the server's refusal of a text too long is shown.
    return;
  }
  limitWithin(document.body);
  if (!watcher) {
    watcher = new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) limitWithin(node);
    });
    watcher.observe(document.body, { childList: true, subtree: true });
  }
}
