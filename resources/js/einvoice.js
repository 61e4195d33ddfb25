// The e-invoice panel of an issued invoice or credit note, for administrators once e-invoicing is
// on in Settings: what the registration portal would turn back, the JSON to upload on it, and the
// portal's answer (IRN, acknowledgement, signed QR code) recorded once, to be printed on the
// document's PDF from then on. The server decides what the JSON holds and what it still lacks; the
// panel shows its words.

import { h, mount, nextId } from './dom.js';
import { get, post, isAbort } from './api.js';
import { busy, field, input, toast } from './ui.js';

// The supplies the portal registers: to a registered customer, and exports.
const REGISTERED_SUPPLIES = ['B2B', 'EXPWP', 'EXPWOP'];

// Where what the portal would turn back is put right, by the part of the e-invoice it is in.
const FIXED_IN = [
  ['BuyerDtls.', '#/customers', 'Open Customers'],
  ['SellerDtls.', '#/settings', 'Open Settings'],
  ['DocDtls.No', '#/settings', 'Open Settings'],
];

/** Whether the settings have e-invoicing on: they keep the flag as the text "True"; true, 1 and "yes" count too. */
export function einvoicingOn(settings) {
  const flag = settings?.einvoice_enabled;
  if (typeof flag === 'boolean') return flag;
  if (typeof flag === 'number') return flag !== 0;
  return ['true', '1', 'yes', 'on'].includes(
    String(flag ?? '')
      .trim()
      .toLowerCase(),
  );
}

/**
 * Whether the document has an e-invoice panel: an issued invoice or credit note to a registered
 * customer or abroad, or one registered already. A document that does not say its supply (a credit
 * note may not) is left to the server to judge.
 */
export function takesEinvoice(doc) {
  if (doc.doc_type !== 'INVOICE' && doc.doc_type !== 'CREDIT_NOTE') return false;
  if (doc.einvoice) return true;
  if (doc.status !== 'ISSUED') return false;
  return !doc.supply_type || REGISTERED_SUPPLIES.includes(doc.supply_type);
}

/** The name the JSON is saved under: the document's number with its slashes made dashes. */
export const einvoiceFileName = (doc) => `${String(doc.doc_number).replaceAll('/', '-')}.einvoice.json`;

/**
 * A refusal of the server read as its first sentence and the problems listed under it, one a line
 * ("- BuyerDtls.Pin: set the customer's PIN code…"); a refusal of one sentence lists none.
 */
function readRefusal(message) {
  const [head, ...rest] = String(message ?? '').split('\n');
  return { head, problems: rest.filter((line) => line.startsWith('- ')).map((line) => line.slice(2)) };
}

/** A refusal as a message: its sentence, its problems as a list, and where to put them right. */
function refusalBox(err, kind) {
  const { head, problems } = readRefusal(err?.message || String(err));
  const links = new Map();
  for (const [start, href, label] of FIXED_IN) {
    if (problems.some((p) => p.startsWith(start))) links.set(href, label);
  }
  return h(
    'div',
    { class: `msg msg--${err?.unavailable ? 'info' : kind} einvoice-problems` },
    h('p', null, head),
    problems.length
      ? h(
          'ul',
          null,
          problems.map((p) => h('li', null, p)),
        )
      : null,
    links.size
      ? h(
          'p',
          { class: 'row' },
          [...links].map(([href, label]) => h('a', { href, class: 'btn btn--link' }, `${label} →`)),
        )
      : null,
  );
}

const okBox = (text) => h('div', { class: 'msg msg--ok' }, text);

function figure(label, value, extra = {}) {
  return h('div', { class: 'pay-figure', ...extra }, h('dt', null, label), h('dd', null, value));
}

/** What the portal answered, as recorded. */
function registration(e) {
  return h(
    'dl',
    { class: 'pay-figures einvoice-figures' },
    figure('IRN', h('code', { class: 'einvoice-irn' }, e.irn), { class: 'pay-figure pay-figure--wide', dataset: { einvoice: 'irn' } }),
    figure('Ack No', e.ack_no, { dataset: { einvoice: 'ack_no' } }),
    figure('Ack Date', e.ack_date, { dataset: { einvoice: 'ack_date' } }),
  );
}

/**
 * The form the portal's answer is copied into. The server checks it and lists what is wrong, each
 * field named as the portal names it; those fields are marked. recorded(note) follows a recording.
 */
function answerForm(doc, recorded) {
  const refusal = h('div', { class: 'einvoice-refusal', 'aria-live': 'polite' });
  const controls = {
    Irn: input({ name: 'irn', maxLength: 64, spellcheck: 'false', class: 'mono' }),
    AckNo: input({ name: 'ack_no', inputMode: 'numeric' }),
    AckDt: input({ name: 'ack_date', placeholder: '2026-11-10 12:30:00' }),
    SignedQRCode: h('textarea', { name: 'signed_qr', rows: 3, spellcheck: 'false', class: 'mono' }),
  };
  const submit = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Record the answer');
  const form = h(
    'form',
    { class: 'form einvoice-answer', novalidate: true, 'aria-label': "The portal's answer" },
    h('h3', { class: 'einvoice-answer__title' }, "Record the portal's answer"),
    h(
      'p',
      { class: 'muted small' },
      'Copy it as the portal gave it. It is recorded once: the IRN, acknowledgement and signed QR code are printed on the PDF from then on.',
    ),
    h(
      'div',
      { class: 'form-grid form-grid--4' },
      field('IRN', controls.Irn, '64 characters: digits and the letters a to f.', 'span-2'),
      field('Ack No', controls.AckNo),
      field('Ack Date', controls.AckDt, 'As the portal wrote it.'),
      field('Signed QR code', controls.SignedQRCode, null, 'span-all'),
    ),
    refusal,
    h('div', { class: 'row' }, submit),
  );
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    mount(refusal);
    for (const control of Object.values(controls)) control.removeAttribute('aria-invalid');
    const body = Object.fromEntries(Object.entries(controls).map(([key, control]) => [key, control.value.trim()]));
    try {
      await busy(submit, () => post(`/api/documents/${encodeURIComponent(doc.id)}/irn`, body), 'Recording…');
    } catch (err) {
      if (isAbort(err)) return;
      const wrong = readRefusal(err.message)
        .problems.map((p) => p.split(':')[0])
        .filter((key) => Object.hasOwn(controls, key))
        .map((key) => controls[key]);
      for (const control of wrong) control.setAttribute('aria-invalid', 'true');
      mount(refusal, refusalBox(err, 'error'));
      wrong[0]?.focus();
      return;
    }
    toast(`Recorded the IRN of ${doc.doc_number}`);
    recorded("The portal's answer is recorded: the PDF prints the IRN, the acknowledgement and the signed QR code.");
  });
  return form;
}

/**
 * The panel. On opening it asks the server whether the e-invoice can be made, so that what is
 * missing (a PIN code, say) shows before anyone goes to the portal; the download asks again, since
 * it may have been put right meanwhile on another screen. changed(note) follows a recording.
 */
export function einvoiceCard(doc, { signal, changed }) {
  const titleId = nextId('einv');
  const route = `/api/documents/${encodeURIComponent(doc.id)}/einvoice`;
  const status = h('div', { class: 'einvoice-status', 'aria-live': 'polite' });
  const download = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Download e-invoice JSON');
  const registered = doc.einvoice?.irn ? doc.einvoice : null;
  // The check on opening and a download may both be on their way: only the last one asked is shown.
  let asked = 0;
  const show = (node, ask) => {
    if (ask === asked) mount(status, node);
  };
  const card = h(
    'section',
    { class: 'card einvoice-card', 'aria-labelledby': titleId },
    h('h2', { class: 'card__title', id: titleId }, 'E-invoice'),
    registered ? registration(registered) : null,
    h(
      'div',
      { class: 'row einvoice-actions' },
      download,
      h(
        'span',
        { class: 'muted small' },
        registered ? 'Registered on the e-invoice portal.' : 'Upload the file on the e-invoice portal, then record its answer here.',
      ),
    ),
    status,
    registered ? null : answerForm(doc, changed),
  );

  // The file is made here from the server's JSON and handed to the browser to save.
  function save(einvoice) {
    const name = einvoiceFileName(doc);
    const address = URL.createObjectURL(new Blob([`${JSON.stringify(einvoice, null, 2)}\n`], { type: 'application/json' }));
    const link = h('a', { href: address, download: name, hidden: true });
    card.append(link);
    link.click();
    link.remove();
    // The browser reads the file after the click returns: it is let go a little later.
    setTimeout(() => URL.revokeObjectURL(address), 10000);
    return name;
  }

  download.addEventListener('click', async () => {
    const ask = ++asked;
    try {
      const reply = await busy(download, () => get(route, null, { signal }), 'Preparing…');
      show(okBox(`Saved as ${save(reply.einvoice)}${registered ? '.' : '; upload it on the e-invoice portal.'}`), ask);
    } catch (err) {
      if (!isAbort(err)) show(refusalBox(err, 'warn'), ask);
    }
  });

  if (!registered) {
    const ask = ++asked;
    show(h('p', { class: 'muted small' }, 'Checking what the portal would turn back…'), ask);
    get(route, null, { signal })
      .then(() => show(okBox('Nothing found that the portal would turn back.'), ask))
      .catch((err) => {
        if (!isAbort(err)) show(refusalBox(err, 'warn'), ask);
      });
  }
  return card;
}
