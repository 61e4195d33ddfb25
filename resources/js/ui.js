// Shared pieces of the interface: messages, dialogs, busy buttons, fields,
// date fields, figures, empty states and the data table with search, sort and pages.

import { h, svg, mount, nextId } from './dom.js';
import { get, isAbort } from './api.js';
import { money, shortMoney, dateEntry, parseDateEntry } from './format.js';

/* ---------- messages ---------- */

/** An inline message area; show() puts text in it, clear() empties it. */
export function messageArea(extraClass = '') {
  const el = h('div', { class: ['msg', extraClass], role: 'alert', 'aria-live': 'polite', hidden: true });
  return {
    el,
    show(kind, text, ...extra) {
      el.className = `msg msg--${kind} ${extraClass}`.trim();
      mount(el, h('span', { class: 'msg__text' }, text), ...extra);
      el.hidden = false;
    },
    error(err) {
      if (isAbort(err)) return;
      this.show('error', err?.message || String(err));
    },
    ok(text, ...extra) {
      this.show('ok', text, ...extra);
    },
    clear() {
      el.hidden = true;
      el.replaceChildren();
    },
  };
}

let toastHost = null;
/** A short-lived note in the corner for completed actions; the same note is not stacked twice. */
export function toast(text, kind = 'ok') {
  if (!toastHost) {
    toastHost = h('div', { class: 'toasts', 'aria-live': 'polite' });
    document.body.append(toastHost);
  }
  const same = Array.from(toastHost.children).find((n) => n.textContent === text && !n.classList.contains('toast--leaving'));
  same?.remove();
  while (toastHost.childElementCount >= 3) toastHost.firstElementChild.remove();
  const note = h('div', { class: `toast toast--${kind}`, role: 'status' }, text);
  toastHost.append(note);
  setTimeout(() => note.classList.add('toast--leaving'), 3200);
  setTimeout(() => note.remove(), 3600);
}

/* ---------- busy buttons ---------- */

/**
 * Runs task while the button is disabled and shows progress text.
 * Resolves to the task's result; rejects with its error.
 */
export async function busy(button, task, label = 'Working…') {
  const original = Array.from(button.childNodes);
  const wasDisabled = button.disabled;
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  button.classList.add('is-busy');
  mount(button, h('span', { class: 'spinner', 'aria-hidden': 'true' }), label);
  try {
    return await task();
  } finally {
    button.replaceChildren(...original);
    button.disabled = wasDisabled;
    button.removeAttribute('aria-busy');
    button.classList.remove('is-busy');
  }
}

/**
 * Wires a button to an action whose failure is shown in msg. Returns nothing;
 * the action's own code shows success.
 */
export function action(button, msg, task, label) {
  button.addEventListener('click', async (event) => {
    event.preventDefault();
    msg?.clear();
    try {
      await busy(button, task, label);
    } catch (err) {
      if (msg) msg.error(err);
      else toast(err.message, 'error');
    }
  });
  return button;
}

/* ---------- dialogs ---------- */

/**
 * Opens a modal dialog drawn by build(dialog, finish); resolves to what finish() is given, or null when
 * it is dismissed with Escape.
 */
export function openDialog(build) {
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: 'dialog' });
    const finish = (value) => {
      dialog.close();
      dialog.remove();
      resolve(value);
    };
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(null);
    });
    build(dialog, finish);
    document.body.append(dialog);
    dialog.showModal();
    const first = dialog.querySelector('[autofocus]') || dialog.querySelector('input, select, textarea, .btn--primary, .btn--danger');
    first?.focus();
  });
}

/** Asks a yes/no question; resolves true only when confirmed. */
export function confirmDialog({ title, body = [], confirmText = 'Confirm', cancelText = 'Go back', danger = false }) {
  return openDialog((dialog, finish) => {
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    mount(
      dialog,
      h('h2', { class: 'dialog__title', id: titleId }, title),
      h('div', { class: 'dialog__body' }, body),
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(false) }, cancelText),
        h('button', { class: `btn ${danger ? 'btn--danger' : 'btn--primary'}`, type: 'button', onclick: () => finish(true) }, confirmText),
      ),
    );
  }).then((value) => value === true);
}

/**
 * A small form in a dialog. fields: [{name, label, type, value, options, required, hint}].
 * Resolves to {name: value} or null when dismissed. submit(values) may throw to keep the dialog open.
 */
export function formDialog({ title, intro, fields, confirmText = 'Save', submit }) {
  return openDialog((dialog, finish) => {
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    const msg = messageArea();
    const controls = {};
    const form = h(
      'form',
      { class: 'form', novalidate: true },
      intro ? h('p', { class: 'dialog__intro' }, intro) : null,
      fields.map((f) => {
        let control;
        if (f.type === 'select') control = select(f.options, f.value, { name: f.name });
        else if (f.type === 'date') control = dateInput({ value: f.value, name: f.name, required: f.required });
        else
          control = h('input', {
            type: f.type || 'text',
            value: f.value ?? '',
            required: f.required,
            autocomplete: f.autocomplete || 'off',
            name: f.name,
          });
        controls[f.name] = control;
        return field(f.label, control, f.hint);
      }),
      msg.el,
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(null) }, 'Cancel'),
        h('button', { class: 'btn btn--primary', type: 'submit' }, confirmText),
      ),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      const values = Object.fromEntries(Object.entries(controls).map(([k, c]) => [k, c.value]));
      const wrong = fields.find((f) => controls[f.name].problem);
      if (wrong) {
        msg.show('error', `${wrong.label}: ${controls[wrong.name].problem}`);
        controls[wrong.name].focus();
        return;
      }
      const missing = fields.find((f) => f.required && !String(values[f.name]).trim());
      if (missing) {
        msg.show('error', `${missing.label} is required.`);
        controls[missing.name].focus();
        return;
      }
      if (submit) {
        const button = form.querySelector('[type=submit]');
        try {
          await busy(button, () => submit(values));
        } catch (err) {
          msg.error(err);
          return;
        }
      }
      finish(values);
    });
    mount(dialog, h('h2', { class: 'dialog__title', id: titleId }, title), form);
  });
}

/* ---------- form pieces ---------- */

/** Adds the element with this id to what describes el (its hint, its error). */
function describedBy(el, id) {
  const ids = (el.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
  if (!ids.includes(id)) el.setAttribute('aria-describedby', [...ids, id].join(' '));
}

/** A labelled control. A compound control, such as a date field, is labelled through its first input. */
export function field(label, control, hint, extraClass = '') {
  const target = control.matches('input, select, textarea') ? control : control.querySelector('input, select, textarea');
  const id = target.id || nextId('fld');
  target.id = id;
  const hintEl = hint ? h('small', { class: 'field__hint', id: `${id}-hint` }, hint) : null;
  if (hintEl) describedBy(target, hintEl.id);
  return h('div', { class: ['field', extraClass] }, h('label', { for: id, class: 'field__label' }, label), control, hintEl);
}

function calendarIcon() {
  return svg(
    'svg',
    { viewBox: '0 0 24 24', 'aria-hidden': 'true', class: 'date-input__icon' },
    svg('path', { d: 'M4 6h16v14H4zM4 10h16M8 3v5M16 3v5' }),
  );
}

/**
 * A date field written DD-MM-YYYY (16-12-2026) whatever the browser's language, which a native
 * date input would follow, with a button that opens the browser's calendar. The element returned
 * stands for the field: its value reads and writes YYYY-MM-DD as the API has it ("" when empty or
 * not a date), problem says in plain words what is wrong with the typed text (or is null), and
 * focus() goes to the text box. A mistyped date is explained under the field as the user leaves it,
 * and its change event stops there, so a screen never acts on a date that is not one.
 */
export function dateInput({ value = '', name, required = false } = {}) {
  const text = h('input', {
    type: 'text',
    autocomplete: 'off',
    placeholder: 'DD-MM-YYYY',
    name,
    value: dateEntry(value),
    class: 'date-input__text',
    maxLength: 20,
  });
  // Only the calendar writes to it, and only what it picks is copied into the text box.
  const picker = h('input', { type: 'date', class: 'date-input__picker', tabIndex: -1, 'aria-hidden': 'true' });
  const open = h(
    'button',
    { type: 'button', class: 'date-input__open', 'aria-label': 'Choose on a calendar', title: 'Choose on a calendar' },
    calendarIcon(),
  );
  const error = h('small', { class: 'field__error', id: nextId('err'), 'aria-live': 'polite', hidden: true });
  const wrap = h('div', { class: 'date-input' }, h('div', { class: 'date-input__row' }, text, open, picker), error);
  describedBy(text, error.id);

  const showError = (message) => {
    error.textContent = message;
    error.hidden = !message;
    if (message) text.setAttribute('aria-invalid', 'true');
    else text.removeAttribute('aria-invalid');
  };
  text.addEventListener('change', (event) => {
    const read = parseDateEntry(text.value);
    if (read.error) {
      showError(read.error);
      event.stopPropagation();
      return;
    }
    showError('');
    text.value = dateEntry(read.iso); // 1/3/26 is shown back as 01-03-2026
  });
  text.addEventListener('input', () => {
    if (!error.hidden && !parseDateEntry(text.value).error) showError('');
  });
  open.addEventListener('click', () => {
    picker.value = parseDateEntry(text.value).iso || '';
    try {
      picker.showPicker();
    } catch {
      picker.focus();
    }
  });
  picker.addEventListener('input', (event) => event.stopPropagation());
  picker.addEventListener('change', (event) => {
    event.stopPropagation();
    if (!picker.value) return;
    text.value = dateEntry(picker.value);
    text.dispatchEvent(new Event('input', { bubbles: true }));
    text.dispatchEvent(new Event('change', { bubbles: true }));
    text.focus();
  });

  Object.defineProperties(wrap, {
    value: {
      get: () => parseDateEntry(text.value).iso ?? '',
      set: (iso) => {
        text.value = dateEntry(iso);
        showError('');
      },
    },
    problem: {
      get: () => parseDateEntry(text.value).error ?? (required && !text.value.trim() ? 'Enter the date.' : null),
    },
  });
  wrap.focus = (options) => text.focus(options);
  return wrap;
}

// The largest file sent in one upload: the request cap is 10 MiB once base64-encoded.
export const MAX_UPLOAD = 7 * 1024 * 1024;

/** A chosen file as a data: URL, the form the upload routes take. */
export function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error('The file could not be read.'));
    reader.readAsDataURL(file);
  });
}

/** <select> from [value] or [{value,label}] with one value chosen. */
export function select(options, value, props = {}) {
  const el = h('select', props);
  for (const option of options) {
    const o = typeof option === 'object' ? option : { value: option, label: option };
    el.append(h('option', { value: o.value, selected: String(o.value) === String(value ?? '') }, o.label));
  }
  if (
    value !== undefined &&
    value !== null &&
    value !== '' &&
    !options.some((o) => String(typeof o === 'object' ? o.value : o) === String(value))
  ) {
    el.append(h('option', { value, selected: true }, value));
  }
  return el;
}

export function input(props = {}) {
  return h('input', { type: 'text', autocomplete: 'off', ...props });
}

/** A <datalist> with an id to link an input to. */
export function datalist(values) {
  const id = nextId('list');
  return {
    id,
    el: h(
      'datalist',
      { id },
      values.map((v) => h('option', { value: v })),
    ),
  };
}

export const badge = (text, kind = 'neutral') => h('span', { class: `badge badge--${kind}` }, text);

export function statusBadge(status) {
  const kind = { DRAFT: 'draft', ISSUED: 'ok', CANCELLED: 'danger' }[status] || 'neutral';
  const text = { DRAFT: 'Draft', ISSUED: 'Issued', CANCELLED: 'Cancelled' }[status] || status || '—';
  return badge(text, kind);
}

// How much of an issued invoice has been settled, as the server works it out.
const PAYMENT_STATUSES = {
  UNPAID: ['Unpaid', 'neutral'],
  PART_PAID: ['Part paid', 'info'],
  PAID: ['Paid', 'ok'],
  OVERDUE: ['Overdue', 'danger'],
};

export const paymentStatusLabel = (status) => PAYMENT_STATUSES[status]?.[0] ?? '';

/** The payment badge of an issued invoice (Unpaid, Part paid, Paid, Overdue); null for any other document. */
export function paymentBadge(status) {
  const known = PAYMENT_STATUSES[status];
  if (!known) return null;
  const el = badge(known[0], known[1]);
  el.classList.add('badge--dot');
  el.dataset.payment = status;
  return el;
}

/* ---------- figures ---------- */

// A rupee figure is written in full where it fits its card, else in the short form (₹12.3 Cr) with
// the full figure as its tooltip. It is fitted again whenever its card changes width. (The observer
// does not keep a figure alive once its screen is gone.)
const figureFitter = new ResizeObserver((entries) => {
  for (const { target } of entries) fitFigure(target);
});

function fitFigure(el) {
  if (!el.isConnected) return;
  const full = money(el.dataset.amount);
  el.textContent = full;
  el.removeAttribute('title');
  if (el.scrollWidth > el.clientWidth) {
    el.textContent = shortMoney(el.dataset.amount);
    el.title = full;
  }
}

/** A rupee figure of a card, written in full or short as its card's width allows. */
export function moneyFigure(value) {
  const valueEl = h('div', { class: 'stat__value', dataset: { amount: String(value) } }, money(value));
  figureFitter.observe(valueEl);
  return valueEl;
}

/** A figure card: a label, a rupee amount (a number) or a text such as 76.5%, and an optional note. */
export function stat(label, value, note, kind) {
  const valueEl = typeof value === 'number' ? moneyFigure(value) : h('div', { class: 'stat__value' }, value);
  return h(
    'div',
    { class: ['stat', kind && `stat--${kind}`] },
    h('div', { class: 'stat__label' }, label),
    valueEl,
    note ? h('div', { class: 'stat__note' }, note) : null,
  );
}

/* ---------- page furniture ---------- */

export function pageHeader(title, subtitle, ...actions) {
  return h(
    'header',
    { class: 'page-head' },
    h('div', null, h('h1', { class: 'page-head__title' }, title), subtitle ? h('p', { class: 'page-head__sub' }, subtitle) : null),
    h('div', { class: 'page-head__actions' }, actions),
  );
}

export const card = (title, ...children) =>
  h('section', { class: 'card' }, title ? h('h2', { class: 'card__title' }, title) : null, children);

export function emptyState(title, text, ...actions) {
  return h(
    'div',
    { class: 'empty' },
    h('div', { class: 'empty__art', 'aria-hidden': 'true' }),
    h('p', { class: 'empty__title' }, title),
    text ? h('p', { class: 'empty__text' }, text) : null,
    actions.length ? h('div', { class: 'empty__actions' }, actions) : null,
  );
}

export const loading = (text = 'Loading…') =>
  h('div', { class: 'loading', role: 'status' }, h('span', { class: 'spinner', 'aria-hidden': 'true' }), text);

/** A message for a screen whose data could not be loaded. */
export function failure(err) {
  return h('div', { class: `msg msg--${err?.unavailable ? 'info' : 'error'}`, role: 'alert' }, err?.message || String(err));
}

/** Loads data into host: progress first, then render(data), or the error where it happened. */
export async function load(host, fetcher, render, text) {
  mount(host, loading(text));
  let data;
  try {
    data = await fetcher();
  } catch (err) {
    if (!isAbort(err)) mount(host, failure(err));
    return undefined;
  }
  mount(host, render(data));
  return data;
}

export function button(label, props = {}) {
  const kind = props.kind || 'secondary';
  delete props.kind;
  return h('button', { type: 'button', class: `btn btn--${kind}`, ...props }, label);
}

/** Tabs as links of the router: [{href, label, active}] */
export function tabs(items, label) {
  return h(
    'nav',
    { class: 'tabs', 'aria-label': label },
    items.map((t) =>
      h('a', { href: t.href, class: ['tabs__tab', t.active && 'is-active'], 'aria-current': t.active ? 'page' : null }, t.label),
    ),
  );
}

/** Shows a written file's path with a copy button. */
export function pathNote(label, path) {
  const copy = h('button', { type: 'button', class: 'btn btn--link' }, 'Copy path');
  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(path);
      copy.textContent = 'Copied';
    } catch {
      copy.textContent = 'Select the path to copy it';
    }
  });
  return h(
    'div',
    { class: 'path-note' },
    h('span', { class: 'path-note__label' }, label),
    h('code', { class: 'path-note__path', 'data-path': path }, path),
    copy,
  );
}

/* ---------- tables ---------- */

// A table wider than the room it has scrolls sideways in its own box, never the page, with its
// first column kept in view (style.css). While it scrolls the box is a labelled stop of the Tab
// key, so that it can be scrolled with the arrow keys too.
const boxWatcher = new ResizeObserver((entries) => {
  for (const { target } of entries) {
    const box = target.closest('.table-wrap');
    if (box) markScrolling(box);
  }
});

function markScrolling(box) {
  const scrolls = box.scrollWidth > box.clientWidth + 1;
  box.classList.toggle('table-wrap--scrolls', scrolls);
  if (scrolls) {
    box.tabIndex = 0;
    box.setAttribute('role', 'region');
    box.setAttribute('aria-label', `${box.dataset.label || 'Table'} (scrolls sideways)`);
  } else {
    box.removeAttribute('tabindex');
    box.removeAttribute('role');
    box.removeAttribute('aria-label');
  }
}

/** The box a table sits in; label names it for screen readers when it scrolls. */
export function tableBox(table, label) {
  const box = h('div', { class: 'table-wrap', dataset: { label: label || '' } }, table);
  boxWatcher.observe(box);
  boxWatcher.observe(table);
  return box;
}

/* ---------- data table ---------- */

const collator = new Intl.Collator('en-IN', { numeric: true, sensitivity: 'base' });

// How long the typing in a search box of a server-paged table pauses before the server is asked.
const SEARCH_PAUSE_MS = 250;

/**
 * Reads one page of a list route for a server-paged DataTable: filters() gives the route's own
 * filters, and the search text is sent as q when sendSearch is set (the routes with a q filter).
 * A server that answers no total_count has sent the whole list; the page is cut from it here.
 */
export function serverPages(path, key, { filters = () => ({}), sendSearch = false } = {}) {
  return async ({ limit, offset, q, sort, dir, signal }) => {
    const reply = await get(
      path,
      { ...filters(), q: sendSearch ? q : undefined, sort, dir: sort ? dir : undefined, limit, offset },
      { signal },
    );
    const rows = reply[key] || [];
    if (typeof reply.total_count !== 'number') return { rows: rows.slice(offset, offset + limit), total: rows.length };
    return { rows, total: reply.total_count };
  };
}

/**
 * new DataTable({columns, rows, search: row => text, searchPlaceholder, pageSize, empty, onRowClick, label})
 * columns: [{key, label, value?: row => sortable value, render?: row => node|text, align?, width?}]
 * Only one page of rows is in the page at a time, so thousands of rows stay quick.
 *
 * With load instead of rows, the server pages the list: load({limit, offset, q, signal}) resolves to
 * {rows, total} for the page asked (serverPages makes one), and nothing more than that page is ever
 * fetched. The search box (search: true), or the screen's own input given as searchInput, is sent as
 * q once typing pauses. reload() fetches the first page again (after a filter changed), reloadPage()
 * the page shown (after a save). There a column sorts only when marked serverSort: the server sorts
 * the whole list by it (sort and dir are sent) and the first page comes again.
 * signal (the screen's) stops a request still running when the screen is left.
 */
export class DataTable {
  constructor({
    columns,
    rows = [],
    load,
    search,
    searchInput,
    searchPlaceholder = 'Search…',
    signal,
    pageSize = 50,
    empty,
    onRowClick,
    label,
    sort,
    toolbar = [],
    rowClass,
  }) {
    this.columns = columns;
    this.load = load || null;
    this.searchText = typeof search === 'function' ? search : null;
    this.pageSize = pageSize;
    this.empty = empty;
    this.onRowClick = onRowClick;
    this.rowClass = rowClass;
    this.query = '';
    this.page = 0;
    this.rows = [];
    this.total = 0; // of a server-paged list: rows in the whole list
    this.shown = false; // of a server-paged list: a page came (no progress or failure stands in for it)
    this.controller = null; // the page request running
    this.sortKey = this.load ? null : (sort?.key ?? null);
    this.sortDir = sort?.dir ?? 1;
    this.body = h('tbody');
    this.head = h('thead');
    this.info = h('span', { class: 'table-info', 'aria-live': 'polite' });
    this.pager = h('div', { class: 'pager' });
    const searchBox =
      search && !searchInput
        ? h('input', { type: 'search', class: 'table-search', placeholder: searchPlaceholder, 'aria-label': `Search ${label || 'rows'}` })
        : null;
    this.searchBox = searchBox || searchInput || null;
    let timer = null;
    this.searchBox?.addEventListener('input', () => {
      this.query = this.searchBox.value.trim().toLowerCase();
      this.page = 0;
      if (!this.load) {
        this.refresh();
        return;
      }
      clearTimeout(timer);
      timer = setTimeout(() => this.reload(), SEARCH_PAUSE_MS);
    });
    signal?.addEventListener(
      'abort',
      () => {
        clearTimeout(timer);
        this.controller?.abort();
      },
      { once: true },
    );
    this.table = h('table', { class: ['table', onRowClick && 'table--clickable'], 'aria-label': label }, this.head, this.body);
    this.el = h(
      'div',
      { class: 'datatable' },
      searchBox || toolbar.length ? h('div', { class: 'table-toolbar' }, searchBox, toolbar, this.info) : null,
      tableBox(this.table, label),
      this.pager,
    );
    if (!searchBox && !toolbar.length) this.pager.prepend(this.info);
    this.renderHead();
    if (this.load) this.showMessage(loading());
    else this.setRows(rows);
  }

  renderHead() {
    const row = h('tr');
    for (const col of this.columns) {
      const sortable = this.load ? Boolean(col.serverSort && col.key) : col.sortable !== false && col.key;
      const active = this.sortKey === col.key;
      const th = h('th', {
        scope: 'col',
        class: [col.align === 'right' && 'num', col.className],
        style: col.width ? { width: col.width } : null,
        'aria-sort': active ? (this.sortDir > 0 ? 'ascending' : 'descending') : null,
      });
      if (sortable) {
        const btn = h(
          'button',
          { type: 'button', class: 'th-sort' },
          col.label,
          h('span', { class: 'th-sort__mark', 'aria-hidden': 'true' }, active ? (this.sortDir > 0 ? '▲' : '▼') : ''),
        );
        btn.addEventListener('click', () => {
          if (this.sortKey === col.key) this.sortDir = -this.sortDir;
          else {
            this.sortKey = col.key;
            this.sortDir = 1;
          }
          this.page = 0;
          this.renderHead();
          if (this.load) this.reload();
          else this.refresh();
        });
        th.append(btn);
      } else {
        th.append(col.label || '');
      }
      row.append(th);
    }
    mount(this.head, row);
  }

  setRows(rows) {
    this.rows = rows;
    this.page = 0;
    this.refresh();
  }

  /** Server-paged: the first page of the list as the filters now stand. */
  reload() {
    this.page = 0;
    return this.fetchPage();
  }

  /** Server-paged: the page shown, fetched again. */
  reloadPage() {
    return this.fetchPage();
  }

  async fetchPage() {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    this.setBusy(true);
    if (!this.shown) this.showMessage(loading());
    try {
      const { rows, total } = await this.load({
        limit: this.pageSize,
        offset: this.page * this.pageSize,
        q: this.searchBox?.value.trim() ?? '',
        sort: this.sortKey ?? undefined,
        dir: this.sortDir > 0 ? 'asc' : 'desc',
        signal: controller.signal,
      });
      // The list shrank under the page shown (rows removed meanwhile): show its last page instead.
      if (!rows.length && total > 0 && this.page > 0) {
        this.page = Math.ceil(total / this.pageSize) - 1;
        return this.fetchPage();
      }
      this.rows = rows;
      this.total = total;
      this.shown = true;
      this.refresh();
    } catch (err) {
      if (isAbort(err) || controller.signal.aborted) return undefined;
      this.rows = [];
      this.total = 0;
      this.shown = false;
      this.showMessage(failure(err));
      this.info.textContent = '';
      this.renderPager(1);
    } finally {
      if (this.controller === controller) this.setBusy(false);
    }
    return undefined;
  }

  setBusy(on) {
    this.el.classList.toggle('datatable--busy', on);
    if (on) this.table.setAttribute('aria-busy', 'true');
    else this.table.removeAttribute('aria-busy');
  }

  /** One row across the table holding node: progress, a failure, or the empty state. */
  showMessage(node) {
    mount(this.body, h('tr', { class: 'table-empty' }, h('td', { colSpan: this.columns.length }, node)));
  }

  view() {
    let rows = this.rows;
    if (this.query && this.searchText) {
      rows = rows.filter((r) => String(this.searchText(r)).toLowerCase().includes(this.query));
    }
    if (this.sortKey) {
      const col = this.columns.find((c) => c.key === this.sortKey);
      const value = col?.value || ((r) => r[this.sortKey]);
      rows = rows.slice().sort((a, b) => {
        const x = value(a);
        const y = value(b);
        if (typeof x === 'number' && typeof y === 'number') return (x - y) * this.sortDir;
        return collator.compare(String(x ?? ''), String(y ?? '')) * this.sortDir;
      });
    }
    return rows;
  }

  /**
   * Draws the page shown again from the rows at hand. A server-paged table asks for nothing, and
   * keeps its progress or failure until a page has come.
   */
  refresh() {
    let slice;
    let total;
    let searched;
    if (this.load) {
      if (!this.shown) return;
      slice = this.rows;
      total = this.total;
      searched = Boolean(this.searchBox?.value.trim());
    } else {
      const rows = this.view();
      total = rows.length;
      this.page = Math.min(this.page, Math.max(0, Math.ceil(total / this.pageSize) - 1));
      slice = rows.slice(this.page * this.pageSize, (this.page + 1) * this.pageSize);
      searched = this.rows.length > 0;
    }
    const start = this.page * this.pageSize;
    if (!total) {
      this.showMessage(
        searched
          ? h('p', { class: 'empty__text' }, 'Nothing matches your search.')
          : (typeof this.empty === 'function' ? this.empty() : this.empty) || h('p', { class: 'empty__text' }, 'Nothing here yet.'),
      );
    } else {
      mount(
        this.body,
        slice.map((row) => this.renderRow(row)),
      );
    }
    this.info.textContent = total ? `${start + 1}–${start + slice.length} of ${total.toLocaleString('en-IN')}` : '';
    this.renderPager(Math.max(1, Math.ceil(total / this.pageSize)));
  }

  renderRow(row) {
    const tr = h('tr', { class: this.rowClass ? this.rowClass(row) : null });
    for (const col of this.columns) {
      const content = col.render ? col.render(row) : row[col.key];
      tr.append(h('td', { class: [col.align === 'right' && 'num', col.className] }, content ?? ''));
    }
    if (this.onRowClick) {
      tr.tabIndex = 0;
      tr.addEventListener('click', (event) => {
        if (event.target.closest('button, a, input, select')) return;
        this.onRowClick(row);
      });
      tr.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && event.target === tr) this.onRowClick(row);
      });
    }
    return tr;
  }

  renderPager(pages) {
    // Paging on with the keyboard: the focus stays on the button pressed, or moves to the other
    // one at the first or last page.
    const pressed = this.pager.contains(document.activeElement) ? document.activeElement.dataset.step : null;
    const keepInfo = this.pager.contains(this.info);
    this.pager.replaceChildren();
    if (keepInfo) this.pager.append(this.info);
    if (pages <= 1) return;
    const prev = h(
      'button',
      { type: 'button', class: 'btn btn--ghost btn--sm', disabled: this.page === 0, dataset: { step: '-1' } },
      '‹ Previous',
    );
    const next = h(
      'button',
      { type: 'button', class: 'btn btn--ghost btn--sm', disabled: this.page >= pages - 1, dataset: { step: '1' } },
      'Next ›',
    );
    const turn = (step) => {
      this.page += step;
      if (this.load) this.fetchPage();
      else this.refresh();
    };
    prev.addEventListener('click', () => turn(-1));
    next.addEventListener('click', () => turn(1));
    this.pager.append(prev, h('span', { class: 'pager__pos' }, `Page ${this.page + 1} of ${pages}`), next);
    if (pressed) (pressed === '1' ? [next, prev] : [prev, next]).find((b) => !b.disabled)?.focus();
  }
}
