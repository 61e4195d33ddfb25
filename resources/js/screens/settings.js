// Settings: the company profile printed on documents, the lists offered in
// the document editor, how invoices are numbered, the address of the
// verification site and its export, and the uploaded signature image and
// terms PDF.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import {
  pageHeader,
  card,
  loading,
  failure,
  messageArea,
  busy,
  field,
  input,
  select,
  pathNote,
  toast,
  readAsDataUrl,
  MAX_UPLOAD,
} from '../ui.js';
import { DIGIT_GROUPINGS, digitGroupingOf } from '../format.js';
import { financialYearOf, financialYearLabel } from '../period.js';
import { statesOrNone, stateSelect, fillFromGstin } from '../states.js';

const COMPANY = [
  ['company_legal_name', 'Legal name', 'span-2'],
  ['company_brand', 'Trading name'],
  ['company_website', 'Website'],
  ['company_email', 'E-mail'],
  ['company_phones', 'Phone numbers', null, 'Separate numbers with a comma.'],
  ['company_address', 'Address', 'span-2'],
  ['company_gstin', 'GSTIN'],
  ['company_pan', 'PAN'],
  ['company_state', 'State', null, 'Customers in this state are billed CGST and SGST; others IGST.'],
  ['company_pin', 'PIN code', null, 'Six digits; e-invoices need it.'],
  ['company_upi_id', 'UPI ID', null, 'For example plovex@okhdfcbank: invoices then print a "Scan to pay" QR.'],
];
const LISTS = [
  ['service_catalog', 'Services'],
  ['origin_cities', 'Origin places'],
  ['destinations', 'Destinations'],
];

// The form invoice numbers have always had, used while no pattern is set.
const DEFAULT_NUMBER_PATTERN = 'Plovex/{prefix}/{seq:3}/{year}';
// How long typing pauses before the example is asked for.
const EXAMPLE_DELAY = 300;
// The verification site's address while none is set.
const DEFAULT_VERIFY_BASE_URL = 'https://www.plovexrelocation.in';

/** What is wrong with a verification site address as typed, or null: an http(s) address of a host, no query. */
function verifyAddressProblem(text) {
  if (!text) return null;
  if (!/^https?:\/\/[^\s/?#]+(\/[^\s?#]*)?$/i.test(text)) {
    return 'The verification site address must be a web address such as https://www.example.in, without spaces, "?" or "#".';
  }
  return null;
}

/**
 * The verification site: the address printed in the QR codes of documents issued from now on, and
 * the export of the static site that checks them, to be uploaded there. Returns {el, values(),
 * problem(), saved(settings)}.
 */
function verificationPart(cfg) {
  let savedAddress = String(cfg.verify_base_url ?? '').trim();
  const address = input({
    name: 'verify_base_url',
    type: 'url',
    placeholder: DEFAULT_VERIFY_BASE_URL,
    spellcheck: 'false',
    value: savedAddress,
  });
  const exportButton = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Export verification site');
  const out = messageArea();
  const written = h('div', { class: 'stack', style: { gap: '10px' } });
  exportButton.addEventListener('click', async () => {
    out.clear();
    written.replaceChildren();
    if (address.value.trim() !== savedAddress) {
      out.show('error', 'Save the settings first: the site is made for the saved address.');
      return;
    }
    try {
      const reply = await busy(exportButton, () => post('/api/verification-site', {}), 'Exporting…');
      const site = (savedAddress || DEFAULT_VERIFY_BASE_URL).replace(/\/+$/, '');
      mount(
        written,
        pathNote('Folder', reply.path),
        h(
          'ul',
          { class: 'msg__list', 'aria-label': 'Files written' },
          (reply.files || []).map((f) => h('li', null, h('code', null, f))),
        ),
        h(
          'p',
          { class: 'muted small', style: { margin: 0 } },
          `Upload these files to the website at ${site}, into a folder named verify at its top, so that `,
          h('code', null, `${site}/verify`),
          ' opens ',
          h('code', null, 'index.html'),
          ' (as ',
          h('code', null, `${site}/verify/index.html`),
          '). Export and upload again after cancelling or reissuing documents, so that the site shows it.',
        ),
      );
      out.ok('The verification site is written.');
    } catch (err) {
      out.error(err);
    }
  });
  const el = card(
    'Verification of documents',
    h(
      'div',
      { class: 'form-grid' },
      field(
        'Verification site address',
        address,
        'Printed in the QR codes of documents issued from now on; documents already issued keep the address they carry.',
      ),
    ),
    h('div', { class: 'row', style: { marginTop: '14px' } }, exportButton),
    h(
      'p',
      { class: 'muted small', style: { margin: '8px 0 0' } },
      'The site is four files that check a document’s signature in the visitor’s browser: upload them to the address above.',
    ),
    h('div', { class: 'stack', style: { gap: '10px', marginTop: '10px' } }, out.el, written),
  );
  return {
    el,
    values: () => ({ verify_base_url: address.value.trim().replace(/\/+$/, '') }),
    problem: () => verifyAddressProblem(address.value.trim()),
    focus: () => address.focus(),
    saved: (fresh) => {
      savedAddress = String(fresh.verify_base_url ?? '').trim();
      address.value = savedAddress;
    },
  };
}

/**
 * The pattern of invoice numbers and how their year is written, with an example the server works
 * out as the pattern is typed and what GST rules would say of such numbers. Returns {el, values()
 * (for saving), shown(numbers) (the example of a save's reply)}.
 */
function numberPart(cfg) {
  const pattern = input({
    name: 'invoice_number_pattern',
    placeholder: DEFAULT_NUMBER_PATTERN,
    spellcheck: 'false',
    value: String(cfg.invoice_number_pattern ?? ''),
  });
  const fy = financialYearOf();
  const yearForm = select(
    [
      { value: 'calendar', label: `Calendar year ${new Date().getFullYear()}` },
      { value: 'financial', label: `Financial year ${financialYearLabel(fy)}` },
    ],
    cfg.number_year_form === 'financial' ? 'financial' : 'calendar',
    { name: 'number_year_form' },
  );
  const example = h('strong', { class: 'number-example__text' });
  const line = h('p', { class: 'number-example', 'aria-live': 'polite' }, 'Next numbers look like: ', example);
  const notes = messageArea('number-notes');

  function shown(numbers) {
    example.textContent = numbers.example ?? '';
    line.hidden = !numbers.example;
    const warnings = (numbers.warnings || []).filter((w) => typeof w === 'string' && w.trim());
    if (warnings.length)
      notes.show(
        'warn',
        'Please check:',
        h(
          'ul',
          { class: 'msg__list' },
          warnings.map((w) => h('li', null, w)),
        ),
      );
    else notes.clear();
  }

  // Each pause in typing asks again; only the answer to the latest question is shown.
  let timer = null;
  let asking = null;
  async function ask() {
    clearTimeout(timer);
    asking?.abort();
    const mine = new AbortController();
    asking = mine;
    try {
      const reply = await get(
        '/api/settings/number-example',
        { pattern: pattern.value.trim(), year_form: yearForm.value },
        { signal: mine.signal },
      );
      if (asking === mine) shown(reply);
    } catch (err) {
      if (isAbort(err) || asking !== mine) return;
      line.hidden = true;
      // A server without the example leaves only the help lines.
      if (err.unavailable) notes.clear();
      else notes.show('error', err.message);
    }
  }
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(ask, EXAMPLE_DELAY);
  };
  pattern.addEventListener('input', later);
  yearForm.addEventListener('change', ask);
  line.hidden = true;
  ask();

  const el = card(
    'Invoice numbers',
    h(
      'div',
      { class: 'form-grid form-grid--3' },
      field(
        'Number pattern',
        pattern,
        'Parts: {prefix} the customer’s prefix (such as KAV), {seq} the running number ({seq:4} for at least four digits) and {year}. Left empty, numbers keep the form shown in the box.',
        'span-2',
      ),
      field('Year in numbers', yearForm, 'The financial year starts the numbers again every April.'),
    ),
    h(
      'div',
      { class: 'stack', style: { gap: '8px', marginTop: '12px' } },
      line,
      notes.el,
      h(
        'p',
        { class: 'muted small', style: { margin: 0 } },
        'Numbers already given never change: a new pattern applies to invoices issued from now on.',
      ),
    ),
  );
  return { el, shown, values: () => ({ invoice_number_pattern: pattern.value.trim(), number_year_form: yearForm.value }) };
}

export default async function settingsScreen({ main, settings }) {
  mount(main, pageHeader('Settings', 'Company details and lists used on documents.'), loading('Loading settings…'));
  let cfg;
  let states;
  try {
    [cfg, states] = await Promise.all([settings({ refresh: true }), statesOrNone()]);
  } catch (err) {
    if (!isAbort(err)) mount(main, pageHeader('Settings'), failure(err));
    return;
  }

  const msg = messageArea();
  const controls = {};
  const companyFields = COMPANY.map(([key, label, span, hint]) => {
    let control;
    if (key === 'company_address') control = h('textarea', { rows: 2, name: key });
    else if (key === 'company_state') control = stateSelect(states, cfg[key], { name: key });
    else control = input({ name: key });
    control.value = cfg[key] ?? '';
    controls[key] = control;
    return field(label, control, hint, span);
  });
  // A GSTIN typed fills the state and PAN, and one that contradicts the state says so.
  const gstinNote = fillFromGstin({ gstin: controls.company_gstin, state: controls.company_state, pan: controls.company_pan, states });
  controls.company_gstin.closest('.field').append(gstinNote);
  const bank = h('textarea', { rows: 2, name: 'company_bank_details' });
  bank.value = cfg.company_bank_details ?? '';
  controls.company_bank_details = bank;

  const gst = input({
    type: 'number',
    min: 0,
    max: 100,
    step: 0.5,
    class: 'num',
    name: 'default_gst_rate',
    value: String(cfg.default_gst_rate ?? 18),
  });
  const grouping = select(
    DIGIT_GROUPINGS.map((g) => ({ value: g.value, label: `${g.label}: ${g.example}` })),
    digitGroupingOf(cfg),
    { name: 'digit_grouping' },
  );
  const numbers = numberPart(cfg);
  const verification = verificationPart(cfg);
  // The setting is kept as text ("True"); a boolean or "true" from elsewhere counts the same.
  const einvoicing = h('input', {
    type: 'checkbox',
    name: 'einvoice_enabled',
    checked: /^(true|1|yes|on)$/i.test(String(cfg.einvoice_enabled ?? '')),
  });

  // SAC codes: editable rows of code and description.
  const sacRows = (Array.isArray(cfg.sac_list) ? cfg.sac_list : []).map((s) => ({ sac: String(s.sac ?? ''), desc: String(s.desc ?? '') }));
  const sacBody = h('tbody');
  function drawSac() {
    mount(
      sacBody,
      sacRows.map((row, i) => {
        const code = input({ value: row.sac, 'aria-label': `SAC code ${i + 1}`, inputMode: 'numeric' });
        const desc = input({ value: row.desc, 'aria-label': `SAC description ${i + 1}` });
        code.addEventListener('input', () => {
          row.sac = code.value;
        });
        desc.addEventListener('input', () => {
          row.desc = desc.value;
        });
        const remove = h('button', { type: 'button', class: 'btn btn--ghost btn--icon', 'aria-label': `Remove SAC ${i + 1}` }, '✕');
        remove.addEventListener('click', () => {
          sacRows.splice(i, 1);
          drawSac();
        });
        return h(
          'tr',
          null,
          h('td', { style: { width: '140px' } }, code),
          h('td', null, desc),
          h('td', { style: { width: '44px' } }, remove),
        );
      }),
    );
  }
  drawSac();
  const addSac = h('button', { type: 'button', class: 'btn btn--secondary btn--sm' }, '+ Add SAC code');
  addSac.addEventListener('click', () => {
    sacRows.push({ sac: '', desc: '' });
    drawSac();
    sacBody.lastElementChild?.querySelector('input')?.focus();
  });

  const listFields = LISTS.map(([key, label]) => {
    const area = h('textarea', { rows: 8, name: key });
    area.value = (Array.isArray(cfg[key]) ? cfg[key] : []).join('\n');
    controls[key] = area;
    return field(label, area, 'One per line.');
  });

  const save = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Save settings');
  const form = h(
    'form',
    { class: 'stack', novalidate: true, 'aria-label': 'Settings' },
    card(
      'Company',
      h(
        'div',
        { class: 'form-grid form-grid--3' },
        companyFields,
        field('Bank details for remittance', bank, 'Printed under the amount in words.', 'span-all'),
      ),
    ),
    card(
      'Documents',
      h(
        'div',
        { class: 'row', style: { alignItems: 'flex-start', gap: '16px', marginBottom: '14px' } },
        h('div', { style: { width: '180px' } }, field('Default GST rate (%)', gst)),
        h('div', { style: { minWidth: '280px' } }, field('Amounts on paper', grouping, 'How printed documents group the digits.')),
        h(
          'div',
          { style: { minWidth: '280px' } },
          field(
            'E-invoicing',
            h(
              'label',
              { class: 'row', style: { gap: '8px', alignItems: 'center' } },
              einvoicing,
              'Register B2B invoices with the portal (e-invoice JSON and IRN)',
            ),
            'Needed above the turnover limit; some transport businesses are exempt.',
          ),
        ),
      ),
      h('h3', { class: 'card__title', style: { fontSize: '14px' } }, 'SAC codes offered for items'),
      h(
        'table',
        { class: 'items-table', 'aria-label': 'SAC codes' },
        h(
          'thead',
          null,
          h('tr', null, h('th', null, 'Code'), h('th', null, 'Description'), h('th', null, h('span', { class: 'sr-only' }, 'Remove'))),
        ),
        sacBody,
      ),
      h('div', { style: { margin: '10px 0 16px' } }, addSac),
      h('div', { class: 'form-grid form-grid--3' }, listFields),
    ),
    numbers.el,
    verification.el,
    h('div', { class: 'row' }, save, msg.el),
  );
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    msg.clear();
    const rate = Number.parseFloat(gst.value);
    if (!Number.isFinite(rate) || rate < 0 || rate > 100) {
      msg.show('error', 'The default GST rate must be a number from 0 to 100.');
      gst.focus();
      return;
    }
    const addressProblem = verification.problem();
    if (addressProblem) {
      msg.show('error', addressProblem);
      verification.focus();
      return;
    }
    const body = {};
    for (const [key] of COMPANY) body[key] = controls[key].value.trim();
    body.company_bank_details = bank.value.trim();
    body.default_gst_rate = rate;
    body.digit_grouping = grouping.value;
    body.einvoice_enabled = einvoicing.checked;
    Object.assign(body, numbers.values());
    Object.assign(body, verification.values());
    body.sac_list = sacRows.filter((r) => r.sac.trim()).map((r) => ({ sac: r.sac.trim(), desc: r.desc.trim() }));
    for (const [key] of LISTS)
      body[key] = controls[key].value
        .split('\n')
        .map((s) => s.trim())
        .filter(Boolean);
    try {
      const reply = await busy(save, () => post('/api/settings', body), 'Saving…');
      verification.saved(await settings({ refresh: true }));
      msg.ok('Settings saved.');
      // What the server found wrong in the company's GSTIN stays under it for correcting.
      if (Array.isArray(reply.warnings) && reply.warnings.length) gstinNote.show(reply.warnings);
      // What GST rules say of the numbers the saved pattern makes stays beside its example.
      if (reply.numbers) numbers.shown(reply.numbers);
      toast('Settings saved');
    } catch (err) {
      msg.error(err);
    }
  });

  function uploadCard(kind, title, accept, hint, current) {
    const file = h('input', { type: 'file', accept, 'aria-label': title, name: kind });
    const send = h('button', { type: 'button', class: 'btn btn--primary' }, 'Upload');
    const out = messageArea();
    const currentHost = h(
      'div',
      null,
      current ? pathNote('Current file', current) : h('p', { class: 'muted small' }, 'Nothing uploaded yet.'),
    );
    send.addEventListener('click', async () => {
      out.clear();
      const chosen = file.files?.[0];
      if (!chosen) {
        out.show('error', 'Choose a file first.');
        file.focus();
        return;
      }
      if (chosen.size > MAX_UPLOAD) {
        out.show('error', 'The file is larger than 7 MB; choose a smaller one.');
        return;
      }
      try {
        const reply = await busy(
          send,
          async () => post('/api/artifacts/upload', { artifact_type: kind, data: await readAsDataUrl(chosen) }),
          'Uploading…',
        );
        out.ok(reply.message);
        const fresh = await settings({ refresh: true });
        mount(currentHost, pathNote('Current file', fresh[kind === 'signature' ? 'signature_path' : 'terms_pdf_path']));
        file.value = '';
      } catch (err) {
        out.error(err);
      }
    });
    return card(
      title,
      h('p', { class: 'muted small', style: { marginTop: 0 } }, hint),
      currentHost,
      h('div', { class: 'row', style: { marginTop: '10px' } }, file, send),
      h('div', { style: { marginTop: '10px' } }, out.el),
    );
  }

  mount(
    main,
    pageHeader(
      'Settings',
      'Company details and lists used on documents.',
      h('a', { class: 'btn btn--secondary', href: '#/setup' }, 'Run the set-up again'),
    ),
    form,
    h(
      'div',
      { class: 'grid grid--2', style: { marginTop: '18px' } },
      uploadCard(
        'signature',
        'Signature image',
        'image/png',
        'A PNG of the authorised signature, printed on every document.',
        cfg.signature_path,
      ),
      uploadCard(
        'terms',
        'Terms and conditions',
        'application/pdf',
        'A PDF appended to every document instead of the built-in terms.',
        cfg.terms_pdf_path,
      ),
    ),
  );
}
