// Entry of the front end: sign-in, the application frame with its navigation
// by role, and the router that loads each screen when it is first opened.

import { h, mount } from './dom.js';
import { api, get, post, session, onSessionExpired, isAbort } from './api.js';
import { messageArea, busy, field, toast, confirmDialog } from './ui.js';
import { dropAllKept } from './keep.js';
import { loadFieldLimits } from './limits.js';
import { isAdminRole, roleLabel } from './roles.js';

const root = document.getElementById('app');

// Screens: the path after '#/', the menu entry, and the module that draws it.
const ROUTES = [
  {
    path: 'dashboard',
    label: 'Dashboard',
    section: 'Daily work',
    module: './screens/dashboard.js',
    icon: 'M3 13h8V3H3zm0 8h8v-6H3zm10 0h8V11h-8zm0-18v6h8V3z',
  },
  {
    path: 'documents',
    label: 'Documents',
    section: 'Daily work',
    module: './screens/documents.js',
    icon: 'M6 2h9l5 5v15H6zM14 3v5h5M9 13h8M9 17h8',
  },
  {
    path: 'customers',
    label: 'Customers',
    section: 'Daily work',
    module: './screens/customers.js',
    icon: 'M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8zm-7 10c0-4 3-6 7-6s7 2 7 6M17 11a3 3 0 1 0 0-6M19 15c2 .6 3 2.4 3 5',
  },
  {
    path: 'inventory',
    label: 'Inventory',
    section: 'Daily work',
    module: './screens/inventory.js',
    icon: 'M3 7l9-4 9 4-9 4zm0 0v10l9 4 9-4V7M12 11v10',
  },
  // Also open without signing in: a customer at the counter may ask whether a document is genuine.
  {
    path: 'verify',
    label: 'Verify a document',
    section: 'Daily work',
    public: true,
    module: './screens/verify.js',
    icon: 'M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h2v2h-2zM18 18h2v2h-2zM14 20h2M20 14v2',
  },
  {
    path: 'receivables',
    label: 'Receivables',
    section: 'Books',
    admin: true,
    module: './screens/receivables.js',
    icon: 'M3 13h5l2 3h4l2-3h5M3 13l2.5-8h13l2.5 8v7H3z',
  },
  {
    path: 'payables',
    label: 'Payables',
    section: 'Books',
    admin: true,
    module: './screens/payables.js',
    icon: 'M3 13h5l2 3h4l2-3h5v7H3zM12 11V3M8.5 6.5L12 3l3.5 3.5',
  },
  {
    path: 'accounting',
    label: 'Accounting',
    section: 'Books',
    admin: true,
    module: './screens/accounting.js',
    icon: 'M4 3h16v18H4zM8 7h8M8 11h8M8 15h5',
  },
  {
    path: 'ledger',
    label: 'Ledger integrity',
    section: 'Books',
    admin: true,
    module: './screens/ledger.js',
    icon: 'M12 2l8 4v6c0 5-3.5 8.5-8 10-4.5-1.5-8-5-8-10V6zM8.5 12l2.5 2.5 4.5-5',
  },
  {
    path: 'expenses',
    label: 'Expenses & costing',
    section: 'Books',
    admin: true,
    module: './screens/expenses.js',
    icon: 'M3 6h18v12H3zM3 10h18M7 15h3',
  },
  {
    path: 'reports',
    label: 'Management reports',
    section: 'Books',
    admin: true,
    module: './screens/reports.js',
    icon: 'M4 20V10M10 20V4M16 20v-7M22 20H2',
  },
  {
    path: 'users',
    label: 'Users',
    section: 'Administration',
    admin: true,
    module: './screens/users.js',
    icon: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zm-8 9c0-4 3.5-6 8-6s8 2 8 6',
  },
  {
    path: 'activity',
    label: 'Activity log',
    section: 'Administration',
    admin: true,
    module: './screens/activity.js',
    icon: 'M12 7v5l3 3M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z',
  },
  {
    path: 'pool',
    label: 'Recycled numbers',
    section: 'Administration',
    admin: true,
    module: './screens/pool.js',
    icon: 'M4 12a8 8 0 0 1 14-5l2 2M20 12a8 8 0 0 1-14 5l-2-2M20 4v5h-5M4 20v-5h5',
  },
  {
    path: 'settings',
    label: 'Settings',
    section: 'Administration',
    admin: true,
    module: './screens/settings.js',
    icon: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM19 12l2-1-1-3-2 .2-1.5-1.5.2-2-3-1-1 2h-1.4l-1-2-3 1 .2 2L5 7.2 3 7l-1 3 2 1v1.4l-2 1 1 3 2-.2 1.5 1.5-.2 2 3 1 1-2h1.4l1 2 3-1-.2-2 1.5-1.5 2 .2 1-3-2-1z',
  },
  {
    path: 'backup',
    label: 'Backups',
    section: 'Administration',
    admin: true,
    module: './screens/backup.js',
    icon: 'M4 14v6h16v-6M12 3v12M7 10l5 5 5-5',
  },
  // Not in the menu: an administrator is led there until it is done, and Settings opens it again.
  { path: 'setup', label: 'Set-up', admin: true, menu: false, module: './screens/setup.js' },
];

const state = {
  user: null, // {token, username, role, user_id}
  settings: null, // a promise of the settings map
  navController: null,
  frame: null,
  leaveGuard: null, // () => message when leaving the current screen would lose work
  leaveDiscard: null, // () => forgets that work once the user has chosen to leave it
  currentHash: '',
  setupCheck: null, // after sign-in: {pending: a promise of whether to lead to the set-up, hash: the address then}
  publicShown: false, // a screen open to all is shown without signing in
  routeCount: 0, // addresses routed so far; a route that waited on something knows when it is stale
};

/** The settings map, loaded once per sign-in; refresh after changing it. */
function settings({ refresh = false } = {}) {
  if (!state.settings || refresh) {
    state.settings = get('/api/settings')
      .then((r) => r.settings)
      .catch((err) => {
        state.settings = null;
        throw err;
      });
  }
  return state.settings;
}

/**
 * Whether the administrator is still to go through the set-up. A server that has no set-up answers
 * 404 to it, and nobody is led to a screen it cannot serve; a failure is left for the screens to show.
 */
async function setupPending() {
  if (!isAdminRole(state.user?.role)) return false;
  try {
    if ((await settings()).setup_completed === true) return false;
    return (await get('/api/setup')).setup_completed !== true;
  } catch {
    return false;
  }
}

function navigate(hash) {
  if (location.hash === hash) route();
  else location.hash = hash;
}

/* ---------- sign-in ---------- */

function showSignIn(message) {
  state.leaveGuard = null;
  state.leaveDiscard = null;
  state.user = null;
  state.settings = null;
  state.setupCheck = null;
  state.frame = null;
  state.publicShown = false;
  state.navController?.abort();
  document.title = 'Sign in · Plovex Relocation';
  const msg = messageArea();
  if (message) msg.show('info', message);
  const username = h('input', { type: 'text', name: 'username', autocomplete: 'username', required: true, autofocus: true });
  const password = h('input', { type: 'password', name: 'password', autocomplete: 'current-password', required: true });
  const submit = h('button', { type: 'submit', class: 'btn btn--primary btn--block' }, 'Sign in');
  const form = h(
    'form',
    { class: 'signin__form', 'aria-labelledby': 'signin-title', novalidate: true },
    h('img', { class: 'signin__logo', src: 'logo.webp', alt: 'Plovex Relocation', width: 240, height: 64 }),
    h('h1', { id: 'signin-title', class: 'signin__title' }, 'Sign in'),
    h('p', { class: 'signin__sub' }, 'Use the account your administrator gave you.'),
    field('User name', username),
    field('Password', password),
    msg.el,
    submit,
    h(
      'p',
      { class: 'signin__sub', style: { margin: '10px 0 0' } },
      'Received a document from us? Check that it is genuine without signing in.',
    ),
    h(
      'a',
      {
        class: 'btn btn--secondary btn--block',
        href: '#/verify',
        // Signed out on that very address (a session ended there), the link changes no address: open it here.
        onclick: (event) => {
          if (parseHash().parts[0] !== 'verify') return;
          event.preventDefault();
          showPublicScreen(publicRoute());
        },
      },
      'Verify a document',
    ),
  );
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    msg.clear();
    if (!username.value.trim() || !password.value) {
      msg.show('error', 'Enter your user name and password.');
      (username.value.trim() ? password : username).focus();
      return;
    }
    try {
      const reply = await busy(
        submit,
        () => post('/api/auth/login', { username: username.value, password: password.value }),
        'Signing in…',
      );
      session.set(reply.session);
      state.user = { ...reply.session };
      showFrame();
    } catch (err) {
      msg.error(err);
      password.select();
    }
  });
  mount(
    root,
    h(
      'div',
      { class: 'signin' },
      h(
        'aside',
        { class: 'signin__brand' },
        h('p', { class: 'signin__brandname' }, 'Plovex Relocation'),
        h('p', { class: 'signin__tagline' }, 'GST invoices, quotations and the books of a packers-and-movers business, in one place.'),
        h(
          'ul',
          { class: 'signin__points' },
          h('li', null, 'Gapless, signed document numbers'),
          h('li', null, 'Double-entry books with a tamper-evident ledger'),
          h('li', null, 'Reports, exports and backups on this computer'),
        ),
      ),
      h('main', { class: 'signin__panel' }, form),
    ),
  );
  username.focus();
  performance.mark('plovex-ready');
  // The dashboard comes next: fetch its code while the user types.
  whenIdle(() => loadModule(ROUTES[0].module).catch(() => {}));
}

/* ---------- screens open to all ---------- */

/** The screen open without signing in that the address names, or null. */
function publicRoute() {
  const name = parseHash().parts[0];
  return ROUTES.find((r) => r.public && r.path === name) || null;
}

/** A screen open to all, in a plain frame whose one way on is signing in. */
async function showPublicScreen(target) {
  state.navController?.abort();
  state.user = null;
  state.settings = null;
  state.setupCheck = null;
  state.frame = null;
  state.publicShown = true;
  document.title = `${target.label} · Plovex Relocation`;
  const main = h('main', { class: 'main', id: 'main', tabIndex: -1 });
  mount(
    root,
    h(
      'div',
      { class: 'workspace', style: { height: '100%' } },
      h(
        'header',
        { class: 'topbar' },
        h('img', { src: 'logo.webp', alt: 'Plovex Relocation', width: 150, height: 40 }),
        h('a', { class: 'btn btn--secondary btn--sm', href: '#/dashboard' }, 'Sign in'),
      ),
      main,
    ),
  );
  const controller = new AbortController();
  state.navController = controller;
  main.replaceChildren(h('div', { class: 'loading', role: 'status' }, h('span', { class: 'spinner' }), 'Loading…'));
  try {
    const mod = await loadModule(target.module);
    if (controller.signal.aborted) return;
    main.replaceChildren();
    await mod.default({
      main,
      parts: parseHash().parts.slice(1),
      query: parseHash().query,
      user: null,
      isAdmin: false,
      signal: controller.signal,
      settings: () => Promise.reject(new Error('Sign in to see the settings.')),
      navigate,
      setLeaveGuard: () => {},
      replaceHash: (hash) => history.replaceState(null, '', hash),
    });
  } catch (err) {
    if (isAbort(err) || controller.signal.aborted) return;
    main.replaceChildren(h('div', { class: 'msg msg--error', role: 'alert' }, err?.message || String(err)));
  }
  if (!controller.signal.aborted) performance.mark('plovex-ready');
}

function whenIdle(task) {
  if ('requestIdleCallback' in window) requestIdleCallback(task, { timeout: 2000 });
  else setTimeout(task, 200);
}

/* ---------- frame ---------- */

function icon(path) {
  const ns = 'http://www.w3.org/2000/svg';
  const el = document.createElementNS(ns, 'svg');
  el.setAttribute('viewBox', '0 0 24 24');
  el.setAttribute('aria-hidden', 'true');
  el.setAttribute('class', 'nav__icon');
  const p = document.createElementNS(ns, 'path');
  p.setAttribute('d', path);
  el.append(p);
  return el;
}

function allowedRoutes() {
  const admin = isAdminRole(state.user?.role);
  return ROUTES.filter((r) => admin || !r.admin);
}

function showFrame() {
  state.publicShown = false;
  const user = state.user;
  const nav = h('nav', { class: 'nav', 'aria-label': 'Main' });
  let section = null;
  for (const r of allowedRoutes().filter((route) => route.menu !== false)) {
    if (r.section !== section) {
      section = r.section;
      nav.append(h('p', { class: 'nav__section' }, section));
    }
    nav.append(h('a', { class: 'nav__link', href: `#/${r.path}`, dataset: { path: r.path } }, icon(r.icon), r.label));
  }
  const signOut = h('button', { type: 'button', class: 'btn btn--ghost btn--sm' }, 'Sign out');
  signOut.addEventListener('click', async () => {
    if (!(await leaveAllowed('Sign out without saving'))) return;
    const token = session.get()?.token;
    try {
      await busy(signOut, () => api('POST', '/api/auth/logout', { token }), 'Signing out…');
    } catch {
      // Signing out locally is what matters; the server forgets the session in time.
    }
    session.clear();
    dropAllKept();
    history.replaceState(null, '', '#/dashboard');
    showSignIn('You have signed out.');
  });
  const main = h('main', { class: 'main', id: 'main', tabIndex: -1 });
  const newDoc = h('a', { class: 'btn btn--primary btn--sm', href: '#/documents/new?type=INVOICE' }, '+ New invoice');
  mount(
    root,
    h(
      'div',
      { class: 'frame' },
      h(
        'aside',
        { class: 'sidebar' },
        h(
          'a',
          { class: 'sidebar__brand', href: '#/dashboard' },
          h('img', { src: 'logo.webp', alt: 'Plovex Relocation', width: 200, height: 53 }),
        ),
        nav,
        h('div', { class: 'sidebar__foot' }, 'Version 2.4'),
      ),
      h(
        'div',
        { class: 'workspace' },
        h(
          'header',
          { class: 'topbar' },
          h('div', { class: 'topbar__crumb', id: 'crumb' }),
          h(
            'div',
            { class: 'topbar__user' },
            newDoc,
            h(
              'span',
              { class: 'user-chip', title: `Signed in as ${user.username}` },
              h('span', { class: 'user-chip__avatar', 'aria-hidden': 'true' }, (user.username || '?').slice(0, 1).toUpperCase()),
              h('span', null, h('strong', null, user.username), h('small', null, roleLabel(user.role))),
            ),
            signOut,
          ),
        ),
        main,
      ),
    ),
  );
  state.frame = { main, nav };
  state.setupCheck = { pending: setupPending(), hash: location.hash };
  loadFieldLimits();
  route();
  // The screens of the daily work are opened often: have their code ready.
  whenIdle(() => {
    for (const path of ['./screens/documents.js', './screens/editor.js', './screens/customers.js']) loadModule(path).catch(() => {});
  });
}

/* ---------- router ---------- */

function parseHash() {
  const raw = location.hash.replace(/^#\/?/, '');
  const [pathPart, queryPart = ''] = raw.split('?');
  const parts = pathPart.split('/').filter(Boolean).map(decodeURIComponent);
  return { parts, query: new URLSearchParams(queryPart) };
}

const loaded = new Map();
function loadModule(path) {
  if (!loaded.has(path)) {
    // A failed load is forgotten, so that the next visit tries again.
    loaded.set(
      path,
      import(path).catch((err) => {
        loaded.delete(path);
        throw err;
      }),
    );
  }
  return loaded.get(path);
}

/** Asks before work on the current screen is left unsaved; true when there is none or the user leaves it. */
async function leaveAllowed(confirmText = 'Leave without saving') {
  const message = state.leaveGuard?.();
  if (!message) return true;
  const leave = await confirmDialog({
    title: `${confirmText}?`,
    body: [h('p', null, message)],
    confirmText,
    cancelText: 'Stay here',
    danger: true,
  });
  if (!leave) return false;
  state.leaveDiscard?.();
  state.leaveGuard = null;
  state.leaveDiscard = null;
  return true;
}

async function route() {
  if (!state.user || !state.frame) return;
  const count = ++state.routeCount;
  // The first screen after signing in: an administrator whose set-up is not done is led to it, unless
  // another address was opened while the server was asked.
  if (state.setupCheck) {
    const check = state.setupCheck;
    state.frame.main.replaceChildren(h('div', { class: 'loading', role: 'status' }, h('span', { class: 'spinner' }), 'Loading…'));
    const pending = await check.pending;
    if (count !== state.routeCount || !state.user) return;
    state.setupCheck = null;
    if (pending && location.hash === check.hash && parseHash().parts[0] !== 'setup') history.replaceState(null, '', '#/setup');
  }
  if (state.leaveGuard?.() && location.hash !== state.currentHash) {
    const target = location.hash;
    history.replaceState(null, '', state.currentHash);
    if (await leaveAllowed()) location.hash = target;
    return;
  }
  state.leaveGuard = null;
  state.leaveDiscard = null;
  state.currentHash = location.hash;
  const { parts, query } = parseHash();
  const name = parts[0] || 'dashboard';
  let target = allowedRoutes().find((r) => r.path === name);
  const { main, nav } = state.frame;
  if (!target) {
    const exists = ROUTES.some((r) => r.path === name);
    history.replaceState(null, '', '#/dashboard');
    target = ROUTES[0];
    if (exists) toast('That screen is for administrators only.', 'error');
  }
  for (const link of nav.querySelectorAll('.nav__link')) {
    const active = link.dataset.path === target.path;
    link.classList.toggle('is-active', active);
    if (active) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  document.getElementById('crumb').textContent = target.label;
  document.title = `${target.label} · Plovex Relocation`;

  state.navController?.abort();
  const controller = new AbortController();
  state.navController = controller;
  main.replaceChildren(h('div', { class: 'loading', role: 'status' }, h('span', { class: 'spinner' }), 'Loading…'));
  try {
    const mod = await loadModule(target.module);
    if (controller.signal.aborted) return;
    main.replaceChildren();
    main.scrollTop = 0;
    await mod.default({
      main,
      parts: parts.slice(1),
      query,
      user: state.user,
      isAdmin: isAdminRole(state.user.role),
      signal: controller.signal,
      settings,
      navigate,
      setLeaveGuard: (guard, discard = null) => {
        state.leaveGuard = guard;
        state.leaveDiscard = discard;
      },
      replaceHash: (hash) => {
        history.replaceState(null, '', hash);
        state.currentHash = location.hash;
      },
    });
  } catch (err) {
    if (isAbort(err) || controller.signal.aborted) return;
    main.replaceChildren(h('div', { class: 'msg msg--error', role: 'alert' }, err?.message || String(err)));
  }
  if (!controller.signal.aborted) performance.mark('plovex-ready');
}

/* ---------- start ---------- */

onSessionExpired((message) => showSignIn(message));
window.addEventListener('hashchange', () => {
  if (state.user) {
    route();
    return;
  }
  // Signed out: a screen open to all is shown as it is named, and leaving it leads to signing in.
  const open = publicRoute();
  if (open) showPublicScreen(open);
  else if (state.publicShown) showSignIn();
});

async function start() {
  const saved = session.get();
  if (!saved) {
    const open = publicRoute();
    if (open) showPublicScreen(open);
    else showSignIn();
    return;
  }
  mount(root, h('div', { class: 'splash', role: 'status' }, h('span', { class: 'spinner' }), 'Opening Plovex Relocation…'));
  try {
    const reply = await get('/api/auth/me');
    state.user = { ...reply.user };
    showFrame();
  } catch (err) {
    if (err.status !== 401) showSignIn(err.message);
    // A 401 has already brought back the sign-in screen with its message.
  }
}

start();
