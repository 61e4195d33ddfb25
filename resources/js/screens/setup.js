// Set-up: what a new installation needs before its first document. The company printed on every
// document, its bank details, logo, signature and terms, how printed amounts group their digits,
// and whether the books start empty or keep the demonstration balances they come with. An
// administrator is led here after signing in until the set-up has been saved once; Settings opens
// it again.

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
  toast,
  confirmDialog,
  readAsDataUrl,
  MAX_UPLOAD,
} from '../ui.js';
import { DIGIT_GROUPINGS, digitGroupingOf } from '../format.js';
import { statesOrNone, stateSelect, fillFromGstin } from '../states.js';

// The company's fields: name in the request, label, hint.
const COMPANY = [
  ['company_legal_name', 'Company name', 'As registered for GST. Printed at the top of every document.'],
  ['company_gstin', 'GSTIN', 'Fills the state and the PAN.'],
  ['company_address', 'Address'],
  ['company_state', 'State', 'Customers in this state are billed CGST and SGST; others IGST.'],
  ['company_pan', 'PAN'],
  ['company_phones', 'Phone numbers', 'Separate numbers with a comma.'],
  ['company_email', 'E-mail'],
  ['company_website', 'Website'],
];

// The images sent on saving: what each route takes, and how the file is named in messages.
const IMAGES = {
  logo: {
    label: 'Logo',
    types: ['image/png', 'image/webp'],
    accept: 'image/png,image/webp',
    kinds: 'a PNG or WebP image',
    hint: 'A PNG or WebP image, printed at the top of every document.',
  },
  signature: {
    label: 'Signature',
    types: ['image/png'],
    accept: 'image/png',
    kinds: 'a PNG image',
    hint: 'A PNG of the authorised signature, printed on every document.',
  },
};

function companyControl(key, value, states) {
  let control;
  if (key === 'company_address') control = h('textarea', { rows: 3, name: key });
  else if (key === 'company_state') control = stateSelect(states, value, { name: key });
  else if (key === 'company_gstin') control = input({ name: key, maxLength: 15, autocomplete: 'off', spellcheck: 'false' });
  else if (key === 'company_pan') control = input({ name: key, maxLength: 10, autocomplete: 'off', spellcheck: 'false' });
  else control = input({ name: key, type: key === 'company_email' ? 'email' : 'text', required: key === 'company_legal_name' });
  control.value = value ?? '';
  return control;
}

/** A file field for one image, with a preview of the file chosen; file() is that file or null. */
function imageField(kind, current) {
  const spec = IMAGES[kind];
  const chooser = h('input', { type: 'file', accept: spec.accept, name: kind });
  const preview = h('img', { class: 'setup-preview', alt: `The ${spec.label.toLowerCase()} chosen`, hidden: true });
  chooser.addEventListener('change', () => {
    if (preview.src) URL.revokeObjectURL(preview.src);
    const chosen = chooser.files?.[0];
    preview.hidden = !chosen;
    if (chosen) preview.src = URL.createObjectURL(chosen);
    else preview.removeAttribute('src');
  });
  const hint = current ? `${spec.hint} One is uploaded already; choose a file only to replace it.` : spec.hint;
  return {
    el: h('div', null, field(`${spec.label} image`, chooser, hint), preview),
    file: () => chooser.files?.[0] ?? null,
    spec,
    chooser,
  };
}

/** What is wrong with the image chosen, in plain words, or null. */
function imageProblem(image) {
  const chosen = image.file();
  if (!chosen) return null;
  if (!image.spec.types.includes(chosen.type))
    return `The ${image.spec.label.toLowerCase()} must be ${image.spec.kinds}; "${chosen.name}" is not.`;
  if (chosen.size > MAX_UPLOAD) return `The ${image.spec.label.toLowerCase()} is larger than 7 MB; choose a smaller file.`;
  return null;
}

/** Sends one image; a refusal names the image, since the set-up sends several things at once. */
async function upload(image, route, extra = {}) {
  const chosen = image.file();
  if (!chosen) return;
  try {
    await post(route, { ...extra, data: await readAsDataUrl(chosen) });
  } catch (err) {
    throw new Error(`The ${image.spec.label.toLowerCase()} was not saved: ${err.message}`, { cause: err });
  }
}

/** The choice of the books: empty opening balances (while nothing is posted) or the demonstration data. */
function booksChoice(setup) {
  const option = (value, title, text, disabled) => {
    const radio = h('input', {
      type: 'radio',
      name: 'books',
      value,
      disabled,
      'aria-labelledby': `books-${value}`,
      'aria-describedby': `books-${value}-text`,
    });
    return h(
      'label',
      { class: ['choice', disabled && 'choice--disabled'] },
      radio,
      h(
        'span',
        null,
        h('span', { class: 'choice__title', id: `books-${value}` }, title),
        h('span', { class: 'choice__text', id: `books-${value}-text` }, text),
      ),
    );
  };
  const emptyText = setup.can_empty_books
    ? 'The opening balances of the ready-made ledgers (bank, cash, capital and creditors) are set to zero. Choose this to keep your real accounts here.'
    : 'No longer possible: entries have already been posted to the books.';
  const keepTitle = setup.setup_completed ? 'Keep the books as they are' : 'Keep the demonstration data';
  const keepText = setup.setup_completed
    ? 'The opening balances stay as they are now.'
    : 'The sample opening balances stay. Useful for trying the program out; not for real accounts.';
  const group = h(
    'fieldset',
    { class: 'choices' },
    h('legend', { class: 'sr-only' }, 'How the books start'),
    option('empty', 'Start with empty books', emptyText, !setup.can_empty_books),
    option('demo', keepTitle, keepText, false),
  );
  // With nothing else left to choose, the choice is made; otherwise it is the administrator's.
  if (!setup.can_empty_books) group.querySelector('input[value=demo]').checked = true;
  return {
    el: group,
    value: () => group.querySelector('input[name=books]:checked')?.value ?? null,
    focus: () => group.querySelector('input:not(:disabled)').focus(),
  };
}

/** The grouping of digits on printed amounts, each with an example; what the settings hold is chosen. */
function groupingChoice(saved) {
  const chosen = digitGroupingOf(saved);
  const group = h(
    'fieldset',
    { class: 'choices' },
    h('legend', { class: 'sr-only' }, 'How printed amounts group their digits'),
    DIGIT_GROUPINGS.map((g) => {
      const radio = h('input', {
        type: 'radio',
        name: 'digit_grouping',
        value: g.value,
        checked: g.value === chosen,
        'aria-labelledby': `grouping-${g.value}`,
        'aria-describedby': `grouping-${g.value}-text`,
      });
      return h(
        'label',
        { class: 'choice' },
        radio,
        h(
          'span',
          null,
          h('span', { class: 'choice__title', id: `grouping-${g.value}` }, g.label),
          h('span', { class: 'choice__text', id: `grouping-${g.value}-text` }, `₹ ${g.example}`),
        ),
      );
    }),
  );
  return { el: group, value: () => group.querySelector('input[name=digit_grouping]:checked')?.value ?? chosen };
}

/** Shows the server's warnings; true when the administrator goes on to the dashboard. */
function confirmWarnings(warnings) {
  return confirmDialog({
    title: 'Set-up saved: please check',
    body: [
      h('p', null, 'The set-up is saved. The server noticed these things, which you can correct now or later in Settings:'),
      h(
        'ul',
        { class: 'msg__list' },
        warnings.map((w) => h('li', null, w)),
      ),
    ],
    confirmText: 'Go to the dashboard',
    cancelText: 'Stay and correct',
  });
}

export default async function setupScreen({ main, settings, navigate, setLeaveGuard }) {
  const title = 'Set up Plovex Relocation';
  mount(main, pageHeader(title), loading('Loading the set-up…'));
  let setup;
  let states;
  try {
    [setup, states] = await Promise.all([get('/api/setup'), statesOrNone()]);
  } catch (err) {
    if (!isAbort(err)) mount(main, pageHeader(title), failure(err));
    return;
  }
  const saved = setup.settings || {};
  const msg = messageArea();

  const controls = Object.fromEntries(COMPANY.map(([key]) => [key, companyControl(key, saved[key], states)]));
  const gstinNote = fillFromGstin({ gstin: controls.company_gstin, state: controls.company_state, pan: controls.company_pan, states });
  const companyFields = COMPANY.map(([key, label, hint]) => {
    const f = field(label, controls[key], hint);
    if (key === 'company_gstin') f.append(gstinNote);
    return f;
  });
  const bank = h('textarea', { rows: 4, name: 'company_bank_details' });
  bank.value = saved.company_bank_details ?? '';
  const terms = h('textarea', { rows: 8, name: 'terms_text' });
  terms.value = saved.terms_text ?? '';
  const images = { logo: imageField('logo', saved.logo_path), signature: imageField('signature', saved.signature_path) };
  const books = booksChoice(setup);
  const grouping = groupingChoice(saved);

  // Work typed here is asked about before leaving, until it is saved.
  let dirty = false;
  setLeaveGuard(() => (dirty ? 'The set-up is not saved yet.' : null));

  const save = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Save the set-up');
  const form = h(
    'form',
    {
      class: 'stack',
      novalidate: true,
      'aria-label': 'Set-up',
      oninput: () => {
        dirty = true;
      },
      onchange: () => {
        dirty = true;
      },
    },
    card('Your company', h('div', { class: 'form-grid' }, companyFields)),
    h(
      'div',
      { class: 'grid grid--2' },
      card(
        'Bank details',
        field('Bank details for payments', bank, 'The bank, branch, account number and IFSC, as customers should see them on invoices.'),
      ),
      card('Logo and signature', h('div', { class: 'form-grid' }, images.logo.el, images.signature.el)),
    ),
    card(
      'Terms on documents',
      field(
        'Terms and conditions',
        terms,
        'Printed on documents when no terms PDF is uploaded in Settings. Leave a blank line between paragraphs.',
      ),
    ),
    card(
      'Amounts on documents',
      h('p', { class: 'muted small', style: { marginTop: 0 } }, 'How invoices and statements group the digits of amounts.'),
      grouping.el,
    ),
    card('How the books start', books.el),
    h(
      'div',
      { class: 'row' },
      save,
      setup.setup_completed ? null : h('a', { class: 'btn btn--ghost', href: '#/dashboard' }, 'Do this later'),
      msg.el,
    ),
  );

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    msg.clear();
    const body = Object.fromEntries(COMPANY.map(([key]) => [key, controls[key].value.trim()]));
    body.company_gstin = body.company_gstin.toUpperCase();
    body.company_pan = body.company_pan.toUpperCase();
    body.company_bank_details = bank.value.trim();
    body.terms_text = terms.value.trim();
    body.books = books.value();
    body.digit_grouping = grouping.value();
    if (!body.company_legal_name) {
      msg.show('error', 'Enter the company name.');
      controls.company_legal_name.focus();
      return;
    }
    const wrongImage = Object.values(images).find((image) => imageProblem(image));
    if (wrongImage) {
      msg.show('error', imageProblem(wrongImage));
      wrongImage.chooser.focus();
      return;
    }
    if (!body.books) {
      msg.show('error', 'Choose how the books start: empty, or with the demonstration data.');
      books.focus();
      return;
    }
    let reply;
    try {
      reply = await busy(
        save,
        async () => {
          // The images first: one refused leaves the books as they were.
          await upload(images.logo, '/api/setup/logo');
          await upload(images.signature, '/api/artifacts/upload', { artifact_type: 'signature' });
          return post('/api/setup', body);
        },
        'Saving…',
      );
    } catch (err) {
      msg.error(err);
      return;
    }
    dirty = false;
    await settings({ refresh: true }).catch(() => {});
    const warnings = (reply.warnings || []).filter((w) => typeof w === 'string' && w.trim());
    if (warnings.length && !(await confirmWarnings(warnings))) {
      msg.show(
        'warn',
        'The set-up is saved. Please check:',
        h(
          'ul',
          { class: 'msg__list' },
          warnings.map((w) => h('li', null, w)),
        ),
      );
      return;
    }
    toast('Set-up saved');
    navigate('#/dashboard');
  });

  mount(
    main,
    pageHeader(
      title,
      setup.setup_completed
        ? 'The company printed on documents, and how the books start. Everything here can also be changed in Settings.'
        : 'A few details about your business before the first document. You can change all of them later in Settings.',
    ),
    form,
  );
  controls.company_legal_name.focus({ preventScroll: true });
}
