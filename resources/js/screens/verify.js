// Verify a document: anyone at this computer, signed in or not, checks the signed QR code of an
// invoice, quotation or credit note against this installation's keys and books, by pasting the
// QR's text or typing its four values. The server does the check; the screen shows its verdict.

import { h, mount } from '../dom.js';
import { isAbort, UNAVAILABLE_TEXT } from '../api.js';
import { pageHeader, card, messageArea, busy, field, input } from '../ui.js';
import { money, parseDate, dateEntry } from '../format.js';

const pad2 = (n) => String(n).padStart(2, '0');

/**
 * Asks the server for the verdict of a query (qr=… or doc=…&total=…&ts=…&sig=…). The route answers
 * without a session, so a signed-out visitor uses it as it is; its 200 reply is the verdict.
 */
async function askServer(query, signal) {
  let response;
  try {
    response = await fetch(`/api/verify?${query}`, { headers: { Accept: 'application/json' }, cache: 'no-store', signal });
  } catch (err) {
    if (isAbort(err)) throw err;
    throw new Error('Cannot reach the local server. Is Plovex Relocation still running?');
  }
  const type = response.headers.get('Content-Type') || '';
  const reply = type.includes('application/json') ? await response.json().catch(() => null) : null;
  if (response.ok && reply && typeof reply.valid === 'boolean') return reply;
  if (response.status === 404 && (!reply || reply.error === 'Endpoint not found')) throw new Error(UNAVAILABLE_TEXT);
  throw new Error(typeof reply?.error === 'string' && reply.error ? reply.error : `The server answered with HTTP ${response.status}.`);
}

/** A query of name=value pairs, each value percent-encoded whole ("+" as %2B, a space as %20). */
const queryOf = (values) =>
  Object.entries(values)
    .map(([name, value]) => `${name}=${encodeURIComponent(value)}`)
    .join('&');

/** 17-12-2026, 2:55 pm in this computer's time, from a signed issue time; the text itself otherwise. */
function issueTime(text) {
  const d = parseDate(text);
  if (!d) return text || '—';
  const hours = d.getHours();
  return `${pad2(d.getDate())}-${pad2(d.getMonth() + 1)}-${d.getFullYear()}, ${hours % 12 || 12}:${pad2(d.getMinutes())} ${hours < 12 ? 'am' : 'pm'}`;
}

/** DD-MM-YYYY from 2026-03-01 or the name of a retired key's folder (20260301T101530Z). */
function day(text) {
  const m = /^(\d{4})-?(\d{2})-?(\d{2})/.exec(String(text ?? ''));
  return m ? dateEntry(`${m[1]}-${m[2]}-${m[3]}`) : String(text ?? '');
}

function keyText(reply) {
  if (reply.key === 'current') return 'The current key of this installation';
  if (reply.key === 'retired')
    return reply.key_retired_on ? `A key retired on ${day(reply.key_retired_on)}` : 'A retired key of this installation';
  return 'None of this installation’s keys';
}

function statusText(reply) {
  switch (reply.status) {
    case 'ISSUED':
      return 'Issued, in force';
    case 'CANCELLED':
      return reply.cancelled_on ? `Cancelled on ${day(reply.cancelled_on)}` : 'Cancelled';
    case 'REISSUED':
      return reply.reissued_as ? `Reissued as ${reply.reissued_as}` : 'Reissued';
    case 'NOT_FOUND':
      return 'Not in these books';
    default:
      return reply.status || '—';
  }
}

function booksText(reply) {
  if (reply.matches_books === true) return 'The books hold this number with the same total and issue time';
  if (reply.matches_books === false) return 'The books hold this number with another total or issue time';
  return 'Not compared: the books do not hold this number';
}

/** The verdict: a banner, what the books say of the document in force, and the values checked. */
function verdictView(reply) {
  const standing = reply.status === 'ISSUED';
  const banner = reply.valid
    ? h(
        'div',
        { class: 'msg msg--ok' },
        h('strong', null, 'Genuine document'),
        h('span', null, reply.message || 'The signature is this installation’s.'),
      )
    : h(
        'div',
        { class: 'msg msg--error' },
        h('strong', null, 'Not genuine'),
        h('span', null, reply.message || 'The signature does not match these values under any key of this installation.'),
      );
  let warning = null;
  if (reply.status === 'CANCELLED')
    warning = h(
      'div',
      { class: 'msg msg--warn', dataset: { warning: 'cancelled' } },
      h('strong', null, statusText(reply)),
      'This document is no longer in force.',
    );
  else if (reply.status === 'REISSUED')
    warning = h(
      'div',
      { class: 'msg msg--warn', dataset: { warning: 'reissued' } },
      h('strong', null, reply.reissued_as ? `Replaced by ${reply.reissued_as}` : 'Replaced'),
      `It was cancelled${reply.cancelled_on ? ` on ${day(reply.cancelled_on)}` : ''} and a new document issued in its place.`,
    );
  else if (reply.valid && !standing)
    warning = h(
      'div',
      { class: 'msg msg--info', dataset: { warning: 'not-found' } },
      'The signature is this installation’s, but these books do not hold the number: it may come from the books of another computer or from before a restore.',
    );
  const figure = (label, value, name) =>
    h('div', { class: 'pay-figure', dataset: { figure: name } }, h('dt', null, label), h('dd', null, value));
  return h(
    'section',
    {
      class: 'card',
      'aria-labelledby': 'verify-verdict-title',
      dataset: { verdict: reply.valid ? 'valid' : 'invalid', status: reply.status || '' },
    },
    h('h2', { class: 'card__title', id: 'verify-verdict-title' }, 'Result'),
    h('div', { class: 'stack', style: { gap: '10px', marginBottom: '16px' } }, banner, warning),
    h(
      'dl',
      { class: 'pay-figures' },
      figure('Document number', reply.doc_number || '—', 'number'),
      figure('Total', Number.isFinite(Number(reply.total)) && reply.total !== null ? money(reply.total) : '—', 'total'),
      figure('Issued', issueTime(reply.issued_at), 'issued'),
      figure('Status', statusText(reply), 'status'),
      h(
        'div',
        { class: 'pay-figure pay-figure--wide', dataset: { figure: 'key' } },
        h('dt', null, 'Signed with'),
        h('dd', null, keyText(reply)),
      ),
      h(
        'div',
        { class: 'pay-figure pay-figure--wide', dataset: { figure: 'books' } },
        h('dt', null, 'Books'),
        h('dd', null, booksText(reply)),
      ),
    ),
  );
}

export default async function verifyScreen({ main, signal }) {
  const msg = messageArea();
  const result = h('div', { 'aria-live': 'polite' });

  // How the document is entered: the QR's whole text, or its four values typed from the paper.
  const ways = [
    ['paste', 'Paste the QR code’s text'],
    ['type', 'Type the four values'],
  ];
  const radios = {};
  const choice = h(
    'fieldset',
    { class: 'row', style: { border: 0, padding: 0, margin: '0 0 14px', gap: '18px' } },
    h('legend', { class: 'field__label', style: { marginBottom: '6px', padding: 0 } }, 'How to enter the document'),
    ways.map(([value, label]) => {
      radios[value] = h('input', { type: 'radio', name: 'verify-way', value, checked: value === 'paste' });
      return h('label', { class: 'row', style: { gap: '6px' } }, radios[value], label);
    }),
  );

  const qr = h('textarea', { rows: 3, name: 'qr', spellcheck: 'false', autocomplete: 'off', class: 'mono' });
  const pastePart = h(
    'div',
    null,
    field(
      'Text of the QR code',
      qr,
      'The whole text a QR scanner reads from the document: an address that holds doc=, total=, ts= and sig=.',
    ),
  );

  const values = {
    doc: input({ name: 'doc', spellcheck: 'false' }),
    total: input({ name: 'total', inputMode: 'decimal', class: 'num' }),
    ts: input({ name: 'ts', spellcheck: 'false', class: 'mono' }),
    sig: input({ name: 'sig', spellcheck: 'false', class: 'mono' }),
  };
  const labels = { doc: 'Document number', total: 'Grand total (₹)', ts: 'Issue time', sig: 'Signature' };
  const typePart = h(
    'div',
    { class: 'form-grid', hidden: true },
    field(labels.doc, values.doc, 'As printed, for example Plovex/KAV/001/2026.'),
    field(labels.total, values.total, 'As printed, for example 1,18,000.00.'),
    field(labels.ts, values.ts, 'As in the QR code, for example 2026-12-17T09:25:29.123456+00:00.', 'span-2'),
    field(labels.sig, values.sig, 'As in the QR code after sig=: 86 letters, digits, “-” and “_”.', 'span-2'),
  );

  const way = () => (radios.type.checked ? 'type' : 'paste');
  for (const radio of Object.values(radios)) {
    radio.addEventListener('change', () => {
      pastePart.hidden = way() !== 'paste';
      typePart.hidden = way() !== 'type';
      msg.clear();
    });
  }

  const check = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Verify');
  const form = h(
    'form',
    { novalidate: true, 'aria-label': 'Document to verify' },
    choice,
    pastePart,
    typePart,
    h('div', { class: 'row', style: { marginTop: '14px' } }, check),
    h('div', { style: { marginTop: '10px' } }, msg.el),
  );

  let asking = null;
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    msg.clear();
    let query;
    if (way() === 'paste') {
      const text = qr.value.trim();
      if (!text) {
        msg.show('error', 'Paste the text of the QR code.');
        qr.focus();
        return;
      }
      query = queryOf({ qr: text });
    } else {
      const typed = Object.fromEntries(Object.entries(values).map(([name, control]) => [name, control.value.trim()]));
      // The total as printed, with its rupee sign and digit grouping, is the same amount.
      typed.total = typed.total.replace(/[₹,\s]/g, '');
      const missing = Object.keys(values).find((name) => !typed[name]);
      if (missing) {
        msg.show('error', `${labels[missing]} is required.`);
        values[missing].focus();
        return;
      }
      query = queryOf(typed);
    }
    // The last verdict goes as the next question is asked: it never stands beside other values.
    mount(result);
    asking?.abort();
    const mine = new AbortController();
    asking = mine;
    signal?.addEventListener('abort', () => mine.abort(), { once: true });
    try {
      const reply = await busy(check, () => askServer(query, mine.signal), 'Verifying…');
      if (asking === mine) mount(result, verdictView(reply));
    } catch (err) {
      if (isAbort(err) || asking !== mine) return;
      msg.error(err);
    }
  });

  mount(
    main,
    pageHeader(
      'Verify a document',
      'Check that an invoice, quotation or credit note was issued from these books and has not been changed.',
    ),
    card(
      'Document',
      h(
        'p',
        { class: 'muted small', style: { marginTop: 0 } },
        'Every issued document carries a signed QR code. Read it with a QR scanner and paste its text, or type the number, total, issue time and signature it holds.',
      ),
      form,
    ),
    result,
  );
  qr.focus();
}
