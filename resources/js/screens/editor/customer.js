// The customer of the document: a saved customer found by typing, and the customer's details as
// they are printed on the document.

import { h, mount } from '../../dom.js';
import { get, isAbort } from '../../api.js';
import { card, field, input, datalist } from '../../ui.js';
import { statesDatalist } from '../../states.js';

// How many saved customers the picker offers for what is typed.
const CUSTOMER_MATCHES = 20;

/**
 * Saved customers are found by typing: the server is asked for the first matches once typing pauses,
 * so that thousands of customers are never all loaded; each is offered as "name · state · phone".
 * known.customers holds the customers last read, for every drawing of the document.
 */
function customerPicker(ed, known) {
  const byLabel = new Map();
  const options = datalist([]);
  function offerCustomers(found) {
    byLabel.clear();
    for (const c of found) {
      let label = [c.name, c.state, c.phone].filter(Boolean).join(' · ');
      if (byLabel.has(label)) label = `${label} · #${c.id}`;
      byLabel.set(label, c);
    }
    mount(
      options.el,
      [...byLabel.keys()].map((v) => h('option', { value: v })),
    );
  }
  offerCustomers(known.customers);
  const linked = known.customers.find((c) => c.id === ed.doc.customer_id);
  const pick = input({
    list: options.id,
    'aria-label': 'Saved customer',
    placeholder: 'Type a name, phone or GSTIN to find a saved customer',
    value: linked ? [...byLabel].find(([, c]) => c === linked)[0] : '',
  });
  let lookup = null;
  let lookupTimer = null;
  pick.addEventListener('input', () => {
    if (byLabel.has(pick.value)) return;
    clearTimeout(lookupTimer);
    // A whole label pasted or typed ("name · state · phone") is looked up by its name.
    const text = pick.value.split(' · ')[0].trim();
    if (!text) return;
    lookupTimer = setTimeout(async () => {
      lookup?.abort();
      lookup = new AbortController();
      try {
        const found = (await get('/api/customers', { q: text, limit: CUSTOMER_MATCHES }, { signal: lookup.signal })).customers;
        known.customers = found;
        if (pick.value.split(' · ')[0].trim() !== text) return;
        offerCustomers(found);
        // The label was complete before the matches came: pick it now.
        if (byLabel.has(pick.value)) pick.dispatchEvent(new Event('input'));
      } catch (err) {
        if (!isAbort(err)) offerCustomers([]);
      }
    }, 200);
  });
  ed.signal?.addEventListener(
    'abort',
    () => {
      clearTimeout(lookupTimer);
      lookup?.abort();
    },
    { once: true },
  );
  return { pick, options, byLabel };
}

/**
 * The customer's fields, put in ed.fields; picking a saved customer fills them and links the
 * document to it, and changing the name of a linked customer makes the document a customer of its own.
 */
export function customerPart(ed, known) {
  const { pick, options, byLabel } = customerPicker(ed, known);
  const { doc, cfg } = ed;
  const states = statesDatalist();
  const fields = {
    customer_name: input({ value: doc.customer_name ?? '', required: true, name: 'customer_name' }),
    customer_address: input({ name: 'customer_address' }),
    customer_state: input({
      value: doc.customer_state ?? '',
      list: states.id,
      name: 'customer_state',
      placeholder: `Empty: ${cfg.company_state || 'company state'}`,
    }),
    customer_gstin: input({
      value: doc.customer_gstin ?? '',
      maxLength: 15,
      name: 'customer_gstin',
      style: { textTransform: 'uppercase' },
    }),
    customer_pan: input({ value: doc.customer_pan ?? '', maxLength: 10, name: 'customer_pan', style: { textTransform: 'uppercase' } }),
    customer_phone: input({ value: doc.customer_phone ?? '', type: 'tel', name: 'customer_phone' }),
    customer_email: input({ value: doc.customer_email ?? '', type: 'email', name: 'customer_email' }),
  };
  fields.customer_address.value = doc.customer_address ?? '';
  Object.assign(ed.fields, fields);
  let customerId = doc.customer_id ?? null;
  pick.addEventListener('input', () => {
    const c = byLabel.get(pick.value);
    if (!c) return;
    customerId = c.id;
    fields.customer_name.value = c.name ?? '';
    fields.customer_address.value = c.address ?? '';
    fields.customer_state.value = c.state ?? '';
    fields.customer_gstin.value = c.gstin ?? '';
    fields.customer_pan.value = c.pan ?? '';
    fields.customer_phone.value = c.phone ?? '';
    fields.customer_email.value = c.email ?? '';
    ed.changed();
  });
  fields.customer_name.addEventListener('input', () => {
    const c = known.customers.find((x) => x.id === customerId);
    if (c && c.name !== fields.customer_name.value) {
      customerId = null;
      pick.value = '';
    }
  });
  return { pick, options, states, fields, id: () => customerId };
}

/** The customer card; place: the place of supply's choice, line and the note under the state. */
export function customerCard(ed, customer, place) {
  const f = customer.fields;
  return card(
    'Customer',
    h(
      'div',
      { class: 'form-grid form-grid--4' },
      ed.editable ? field('Saved customer', customer.pick, 'Picking one fills the fields below.', 'span-2') : null,
      customer.options.el,
      field('Customer name', f.customer_name, null, 'span-2'),
      field('Address', f.customer_address, null, 'span-2'),
      h('div', null, field('Customer state', f.customer_state), place.note),
      field('GSTIN', f.customer_gstin),
      field('PAN', f.customer_pan),
      field('Phone', f.customer_phone),
      field('E-mail', f.customer_email, null, 'span-2'),
      place.pick ? field('Place of supply', place.pick, "Default: the GSTIN's state, else the customer's.") : null,
    ),
    place.line,
    customer.states.el,
  );
}
