// The verification page the company publishes beside its website. A document's QR code opens it as
//   <address>/verify?doc=<number>&total=<grand total>&ts=<issued at>&sig=<signature>
// and the page checks, in the visitor's browser, that the signature is the company's Ed25519
// signature of "<number>|<total>|<issued at>" under one of the public keys the export put into the
// page (the current key first, then retired ones), and says whether the books showed the document
// cancelled or replaced when the site was exported. The browser's own Ed25519 does the check where
// it has one; elsewhere a pure-JavaScript verifier (ed25519.js) does.
//
// When it is done, window.kitResult holds {valid, key, status, engine} and <body> has
// data-state="done".

const main = document.getElementById('main');

/* ---------- what the export put into the page ---------- */

function kitData() {
  try {
    const data = JSON.parse(document.getElementById('kit-data')?.textContent || '{}');
    return data && typeof data === 'object' ? data : {};
  } catch {
    return {};
  }
}

/** The usable keys: the current one first, then the retired ones, the most recently retired first. */
function keysOf(data) {
  const keys = (Array.isArray(data.keys) ? data.keys : [])
    .filter((k) => k && typeof k.public_key_hex === 'string' && /^[0-9a-f]{64}$/i.test(k.public_key_hex))
    .map((k) => ({
      status: k.status === 'current' ? 'current' : 'retired',
      retiredOn: k.retired_on || null,
      bytes: hexBytes(k.public_key_hex),
    }));
  const rank = (k) => (k.status === 'current' ? 0 : 1);
  return keys.sort((a, b) => rank(a) - rank(b) || String(b.retiredOn || '').localeCompare(String(a.retiredOn || '')));
}

/**
 * What the books said of a document when the site was exported: the withdrawal of its number, or
 * null. A number withdrawn can be given again (a reissued copy keeps it, a recycled number goes to
 * a new invoice): the document that stands under it, named by its issue time, is not withdrawn.
 */
function withdrawalOf(data, number, issuedAt) {
  const entry = data.withdrawn && Object.prototype.hasOwnProperty.call(data.withdrawn, number) ? data.withdrawn[number] : null;
  if (!entry || (entry.status !== 'CANCELLED' && entry.status !== 'REISSUED')) return null;
  return entry.standing_issued_at && entry.standing_issued_at === issuedAt ? null : entry;
}

/* ---------- reading the QR's address ---------- */

/**
 * The values of a query ("doc=…&total=…" with or without what comes before its "?"), read by hand:
 * split at "&", each part at its first "=", the value percent-decoded but a "+" kept as it is, since
 * the issue time carries one (+05:30). A value that is not valid percent-encoding is kept as written.
 */
function queryValues(text) {
  const start = text.indexOf('?');
  const query = (start >= 0 ? text.slice(start + 1) : text).split('#')[0];
  const values = {};
  for (const part of query.split('&')) {
    if (!part) continue;
    const eq = part.indexOf('=');
    const name = eq < 0 ? part : part.slice(0, eq);
    const raw = eq < 0 ? '' : part.slice(eq + 1);
    let value;
    try {
      value = decodeURIComponent(raw);
    } catch {
      value = raw;
    }
    if (!Object.prototype.hasOwnProperty.call(values, name)) values[name] = value;
  }
  return values;
}

/**
 * The four signed values of a query, or {problem} in words for the visitor. The total is written with
 * exactly two decimals, as it was signed; spaces in the issue time are the "+" of its offset, turned
 * into spaces by whatever handled the address on its way here.
 */
function documentOf(values) {
  const doc = values.doc ?? '';
  const total = (values.total ?? '').trim();
  const ts = (values.ts ?? '').trim().replace(/ /g, '+');
  const sig = (values.sig ?? '').trim();
  const missing = [
    ['doc', 'the document number'],
    ['total', 'the total'],
    ['ts', 'the issue time'],
    ['sig', 'the signature'],
  ]
    .filter(([name]) => !String({ doc, total, ts, sig }[name]).length)
    .map(([, what]) => what);
  if (missing.length)
    return { problem: `The link is missing ${missing.join(', ')}. Scan the QR code again, or paste its whole text below.` };
  const amount = /^(-?)(\d+)(?:\.(\d{1,2}))?$/.exec(total);
  if (!amount) return { problem: `The total in the link, "${total}", is not an amount. Scan the QR code again.` };
  const canonicalTotal = `${amount[1]}${amount[2].replace(/^0+(?=\d)/, '')}.${(amount[3] || '').padEnd(2, '0')}`;
  const signature = base64urlBytes(sig);
  return { doc, total: canonicalTotal, ts, sig, signature };
}

function base64urlBytes(text) {
  const clean = text.replace(/=+$/, '');
  if (!/^[A-Za-z0-9_-]+$/.test(clean) || clean.length % 4 === 1) return null;
  const standard = clean.replace(/-/g, '+').replace(/_/g, '/') + '=='.slice(0, (4 - (clean.length % 4)) % 4);
  try {
    return Uint8Array.from(atob(standard), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

function hexBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = Number.parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return bytes;
}

/* ---------- the check ---------- */

// RFC 8032, section 7.1, test 1: the empty message under its key. Each way of checking must accept it
// and refuse it for another message before it is trusted with a document.
const KNOWN = {
  key: hexBytes('d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a'),
  signature: hexBytes(
    'e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b',
  ),
};

const ENGINES = {
  // The browser's own Ed25519 (WebCrypto).
  webcrypto: async (key, signature, message) => {
    const imported = await crypto.subtle.importKey('raw', key, { name: 'Ed25519' }, false, ['verify']);
    return crypto.subtle.verify({ name: 'Ed25519' }, imported, signature, message);
  },
  // @noble/ed25519 in its strict form, which takes what RFC 8032 takes; it hashes with the browser's
  // SHA-512.
  javascript: async (key, signature, message) => {
    const noble = await import('./ed25519.js');
    return noble.verifyAsync(signature, message, key, { zip215: false });
  },
};

async function passesKnownAnswer(check) {
  try {
    return (
      (await check(KNOWN.key, KNOWN.signature, new Uint8Array(0))) === true &&
      (await check(KNOWN.key, KNOWN.signature, new Uint8Array([0x78]))) === false
    );
  } catch {
    return false;
  }
}

/** The first way of checking that works in this browser, or null. */
async function chooseEngine() {
  for (const [name, check] of Object.entries(ENGINES)) {
    if (await passesKnownAnswer(check)) return { name, check };
  }
  return null;
}

/** The key, of those given in order, whose signature of the text this is; null when none. */
async function signingKey(engine, keys, text, signature) {
  if (!signature || signature.length !== 64) return null;
  const message = new TextEncoder().encode(text);
  for (const key of keys) {
    try {
      if ((await engine.check(key.bytes, signature, message)) === true) return key;
    } catch {
      // a key this browser cannot take signs nothing here
    }
  }
  return null;
}

/* ---------- how things are written ---------- */

const pad2 = (n) => String(n).padStart(2, '0');

/** ₹1,18,000.00 from "118000.00": lakhs and crores, written without Intl so that every browser agrees. */
function rupees(total) {
  const negative = total.startsWith('-');
  const [whole, paise] = total.replace('-', '').split('.');
  let rest = whole.slice(0, -3);
  const groups = [whole.slice(-3)];
  while (rest.length > 2) {
    groups.unshift(rest.slice(-2));
    rest = rest.slice(0, -2);
  }
  if (rest) groups.unshift(rest);
  return `${negative ? '-' : ''}₹${groups.join(',')}.${paise}`;
}

/** 17-12-2026, 2:55 pm IST from a signed issue time; the text itself when it is not a time. */
function issueTime(ts) {
  const ms = Date.parse(ts.replace(/(\.\d{3})\d+/, '$1'));
  if (Number.isNaN(ms)) return ts;
  const d = new Date(ms + 330 * 60000); // India Standard Time, read through the UTC fields
  const hours = d.getUTCHours();
  return `${pad2(d.getUTCDate())}-${pad2(d.getUTCMonth() + 1)}-${d.getUTCFullYear()}, ${hours % 12 || 12}:${pad2(d.getUTCMinutes())} ${hours < 12 ? 'am' : 'pm'} IST`;
}

/** DD-MM-YYYY from 2026-03-01, 20260301T101530Z or a longer time; the text itself otherwise. */
function dayOf(text) {
  const m = /^(\d{4})-?(\d{2})-?(\d{2})/.exec(String(text || ''));
  return m ? `${m[3]}-${m[2]}-${m[1]}` : String(text || '');
}

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (name === 'text') node.textContent = value;
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

const fact = (label, value, name) => el('div', { class: 'fact', 'data-fact': name }, el('dt', null, label), el('dd', null, value));

/* ---------- the page ---------- */

/** The form to paste a QR code's text into; a pasted text opens this page with its query. */
function pasteForm(first) {
  const area = el('textarea', {
    id: 'qr-text',
    name: 'qr',
    rows: 3,
    spellcheck: 'false',
    autocomplete: 'off',
    'aria-describedby': 'qr-hint qr-problem',
  });
  const problem = el('p', { id: 'qr-problem', class: 'problem', 'aria-live': 'polite' });
  const form = el(
    'form',
    { class: 'paste', novalidate: true },
    el(first ? 'h1' : 'h2', { class: 'paste__title' }, first ? 'Check a document' : 'Check another document'),
    el('label', { for: 'qr-text', class: 'paste__label' }, 'Text of the QR code'),
    area,
    el(
      'p',
      { id: 'qr-hint', class: 'hint' },
      'Scan the QR code printed on the document with a phone camera and open the link it shows, or paste the text a QR scanner reads from it here.',
    ),
    problem,
    el('button', { type: 'submit', class: 'button' }, 'Check the document'),
  );
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const text = area.value.trim();
    const start = text.indexOf('?');
    const query = start >= 0 ? text.slice(start + 1) : text;
    if (!/(^|&)doc=/.test(query) || !/(^|&)sig=/.test(query)) {
      problem.textContent = 'That is not the text of a document’s QR code: it should hold doc=, total=, ts= and sig=.';
      area.focus();
      return;
    }
    location.assign(`?${query}`);
  });
  return form;
}

function finish(result, ...content) {
  main.replaceChildren(...content);
  window.kitResult = result;
  document.body.dataset.state = 'done';
}

function verdictView({ document: d, key, engine, withdrawal, company, exportedAt }) {
  const valid = key !== null;
  const parts = [];
  if (valid) {
    parts.push(
      el(
        'section',
        { class: 'verdict verdict--good', 'data-verdict': 'valid', 'aria-labelledby': 'verdict-title' },
        el('h1', { id: 'verdict-title', class: 'verdict__title' }, 'Genuine document'),
        el(
          'p',
          { class: 'verdict__text' },
          `${company} issued this document with the number, total and time below, and they have not been changed since.`,
        ),
      ),
    );
  } else {
    parts.push(
      el(
        'section',
        { class: 'verdict verdict--bad', 'data-verdict': 'invalid', 'aria-labelledby': 'verdict-title' },
        el('h1', { id: 'verdict-title', class: 'verdict__title' }, 'Not genuine'),
        el(
          'p',
          { class: 'verdict__text' },
          `The signature in this code does not match ${company}’s keys: the number, total or time has been changed, or ${company} did not issue it. Do not rely on the document; ask ${company} for a copy.`,
        ),
      ),
    );
  }
  if (withdrawal) {
    const cancelled = withdrawal.status === 'CANCELLED';
    const title = cancelled ? `Cancelled on ${dayOf(withdrawal.on)}` : `Replaced by ${withdrawal.reissued_as || 'another document'}`;
    const text = cancelled
      ? `${company} cancelled this document; it is no longer in force.`
      : `${company} cancelled this document on ${dayOf(withdrawal.on)} and issued ${withdrawal.reissued_as || 'another document'} in its place. Ask for that one.`;
    parts.push(
      el(
        'section',
        { class: 'warning', 'data-status': withdrawal.status, 'aria-labelledby': 'warning-title' },
        el('h2', { id: 'warning-title', class: 'warning__title' }, title),
        el('p', null, text),
      ),
    );
  }
  const keyText = !valid
    ? 'None of the company’s keys'
    : key.status === 'current'
      ? 'The company’s current key'
      : `A key retired on ${dayOf(key.retiredOn)} (documents it signed before then remain genuine)`;
  parts.push(
    el(
      'section',
      { class: 'details', 'aria-labelledby': 'details-title' },
      el('h2', { id: 'details-title', class: 'details__title' }, valid ? 'The document' : 'What the code says'),
      el(
        'dl',
        { class: 'facts' },
        fact('Number', d.doc, 'number'),
        fact('Total', rupees(d.total), 'total'),
        fact('Issued', issueTime(d.ts), 'issued'),
        fact('Signed with', keyText, 'key'),
        fact('Checked by', engine === 'webcrypto' ? 'Your browser’s own cryptography' : 'This page’s own verifier', 'engine'),
      ),
      el(
        'p',
        { class: 'hint' },
        valid
          ? 'Compare these with the paper: a document that shows another number, total or date is not this one.'
          : 'Compare these with the paper and the link: a single changed character makes the signature fail.',
      ),
      exportedAt
        ? el('p', { class: 'hint' }, `Cancellations and replacements as known on ${dayOf(exportedAt)}, when this page was published.`)
        : null,
    ),
  );
  return parts;
}

async function run() {
  const data = kitData();
  const company = typeof data.company === 'string' && data.company.trim() ? data.company.trim() : 'The company';
  if (data.company) {
    document.getElementById('company').textContent = company;
    document.title = `Verify a document · ${company}`;
  }
  const values = queryValues(location.search);
  if (!Object.keys(values).length) {
    finish(null, pasteForm(true));
    return;
  }
  const keys = keysOf(data);
  const d = documentOf(values);
  const withdrawal = d.problem ? null : withdrawalOf(data, d.doc, d.ts);
  const status = withdrawal ? withdrawal.status : 'ISSUED';
  const cannot = (problem) =>
    finish(
      { valid: false, key: null, status, engine: null, problem },
      el(
        'section',
        { class: 'verdict verdict--bad', 'data-verdict': 'unchecked', 'aria-labelledby': 'verdict-title' },
        el('h1', { id: 'verdict-title', class: 'verdict__title' }, 'Cannot check this document'),
        el('p', { class: 'verdict__text' }, problem),
      ),
      pasteForm(false),
    );
  if (d.problem) return cannot(d.problem);
  if (!keys.length)
    return cannot(
      'This page holds none of the company’s keys: it was not published from the company’s program. Ask the company for the right address.',
    );
  if (!globalThis.crypto?.subtle)
    return cannot(
      'This browser cannot check signatures on a page opened without https. Open the link as https://, or in a current browser.',
    );
  const engine = await chooseEngine();
  if (!engine) return cannot('This browser cannot check Ed25519 signatures. Open the link in a current browser.');
  const key = await signingKey(engine, keys, `${d.doc}|${d.total}|${d.ts}`, d.signature);
  finish(
    { valid: key !== null, key: key ? key.status : null, status, engine: engine.name },
    ...verdictView({ document: d, key, engine: engine.name, withdrawal, company, exportedAt: data.exported_at }),
    pasteForm(false),
  );
  main.focus();
}

run().catch((err) => {
  finish(
    { valid: false, key: null, status: null, engine: null, problem: String(err?.message || err) },
    el('p', { class: 'verdict verdict--bad', role: 'alert' }, `The check stopped: ${err?.message || err}`),
  );
});
