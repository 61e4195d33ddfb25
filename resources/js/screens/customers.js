// Customers: the address book documents are filled from. Everybody may add
// and update customers. The form adds a new customer unless a row was chosen
// for editing, and after either save it is an empty form again: the next
// customer typed is never saved over the one before. A customer's days of
// credit set when its invoices fall due; left empty, the company's default
// applies. The PIN code of its address goes on its e-invoices. An
// administrator records money received from a customer from its row, and
// opens the customer's statement of account from it.

import { h, mount } from '../dom.js';
import { post } from '../api.js';
import { date } from '../format.js';
import { pageHeader, card, loading, messageArea, busy, field, input, emptyState, DataTable, serverPages, toast } from '../ui.js';
import { statesOrNone, stateSelect, fillFromGstin, gstinWarnings } from '../states.js';
import { recordReceipt, receiptSummary } from '../payments.js';
import { statementDialog } from '../statement.js';

const FIELDS = [
  ['name', 'Customer name', 'span-2'],
  ['address', 'Address', 'span-2'],
  ['state', 'State', 'span-2'],
  ['pin', 'PIN code'],
  ['gstin', 'GSTIN'],
  ['pan', 'PAN'],
  ['phone', 'Phone'],
  ['email', 'E-mail', 'span-2'],
];
// Days from an invoice to its due date when the customer has none of its own.
const DEFAULT_CREDIT_DAYS = 15;

export default async function customers({ main, signal, isAdmin }) {
  mount(
    main,
    pageHeader('Customers', 'The address book documents are filled from. Click a customer to edit it.'),
    loading('Loading customers…'),
  );
  // The state is chosen from the list the server decides the place of supply by; without the list
  // (it could not be loaded) the field takes what is typed.
  const states = await statesOrNone();
  if (signal?.aborted) return; // another screen was opened meanwhile
  const formHost = h('div');
  const receiptMsg = messageArea('page-msg');
  let editing = null; // the customer whose row was chosen, or null while adding
  // The address book may hold thousands: the server sends one page at a time, by name, and
  // searches names, phones, GSTINs and e-mail addresses.
  const table = new DataTable({
    label: 'Customers',
    load: serverPages('/api/customers', 'customers', { sendSearch: true }),
    search: true,
    searchPlaceholder: 'Name, phone, GSTIN or e-mail',
    signal,
    columns: [
      {
        key: 'name',
        serverSort: true,
        label: 'Name',
        render: (c) => h('span', null, h('span', { class: 'cell-strong' }, c.name), addressLine(c)),
      },
      { key: 'prefix', label: 'Prefix' },
      { key: 'state', serverSort: true, label: 'State' },
      { key: 'gstin', serverSort: true, label: 'GSTIN', render: (c) => c.gstin || h('span', { class: 'muted' }, 'Unregistered') },
      { key: 'phone', serverSort: true, label: 'Phone' },
      { key: 'created_at', serverSort: true, label: 'Added', className: 'nowrap', render: (c) => date(c.created_at) },
      isAdmin
        ? {
            key: 'receipt',
            label: h('span', { class: 'sr-only' }, 'Receipts and statement'),
            render: (c) => h('span', { class: 'row-actions' }, receiptButton(c), statementButton(c)),
          }
        : null,
    ].filter(Boolean),
    onRowClick: (c) => showForm(c),
    rowClass: (c) => (editing && c.id === editing.id ? 'is-editing' : null),
    empty: () => emptyState('No customers yet', 'Add the first customer with the form on the right; documents can then be filled from it.'),
  });

  /** The address under the name, with the PIN code when the address does not already hold it. */
  function addressLine(c) {
    const pin = c.pin && !String(c.address ?? '').includes(c.pin) ? `PIN ${c.pin}` : null;
    const text = [c.address, pin].filter(Boolean).join(' · ');
    return text ? h('span', { class: 'cell-sub' }, text) : null;
  }

  function receiptButton(c) {
    const btn = h(
      'button',
      { type: 'button', class: 'btn btn--ghost btn--sm', 'aria-label': `Record a receipt from ${c.name}`, title: 'Record money received' },
      'Receipt',
    );
    btn.addEventListener('click', async () => {
      receiptMsg.clear();
      try {
        const receipt = await recordReceipt({ customerName: c.name, trigger: btn, signal });
        if (!receipt) return;
        toast(`Recorded receipt ${receipt.receipt_number}`);
        receiptMsg.ok(receiptSummary(receipt), h('a', { class: 'btn btn--link', href: '#/receivables' }, 'Open receivables →'));
      } catch (err) {
        receiptMsg.error(err);
      }
    });
    return btn;
  }

  function statementButton(c) {
    const btn = h(
      'button',
      { type: 'button', class: 'btn btn--ghost btn--sm', 'aria-label': `Statement of account of ${c.name}`, title: 'Statement of account' },
      'Statement',
    );
    btn.addEventListener('click', () => statementDialog(c.name));
    return btn;
  }

  /**
   * The form for customer (null: a new one); note and its extras confirm the last save, and warned
   * ({name, warnings}) is what the server found wrong in the GSTIN just saved.
   */
  function showForm(customer, note, extra = [], warned = null) {
    editing = customer;
    table.refresh();
    const msg = messageArea();
    if (note) msg.ok(note, ...extra);
    const savedWarnings = messageArea();
    if (warned?.warnings.length) {
      savedWarnings.show(
        'warn',
        `The GSTIN of ${warned.name} was saved, but check it: ${warned.warnings.join('; ')}.`,
        h('button', { type: 'button', class: 'btn btn--link', onclick: () => showForm(warned.customer) }, `Edit ${warned.name}`),
      );
    }
    const controls = {};
    const creditDays = input({
      type: 'number',
      name: 'credit_days',
      min: 0,
      max: 3650,
      step: 1,
      inputMode: 'numeric',
      class: 'num',
      placeholder: `Default: ${DEFAULT_CREDIT_DAYS}`,
      value: customer?.credit_days ?? '',
    });
    const form = h(
      'form',
      { class: 'form', novalidate: true, 'aria-label': 'Customer details' },
      h(
        'div',
        { class: 'form-grid' },
        FIELDS.map(([key, label, span]) => {
          let control;
          if (key === 'address') control = h('textarea', { rows: 2, name: key });
          else if (key === 'state' && states.length) control = stateSelect(states, customer?.state, { name: key });
          // Six digits; what is wrong with one typed is the server's to say.
          else if (key === 'pin') control = input({ name: key, inputMode: 'numeric', maxLength: 6, placeholder: 'e.g. 560001' });
          else control = input({ name: key, type: key === 'email' ? 'email' : 'text', required: key === 'name' });
          control.value = customer?.[key] ?? '';
          controls[key] = control;
          return field(label, control, null, span);
        }),
        field('Credit days', creditDays, `Empty: the default of ${DEFAULT_CREDIT_DAYS} days.`),
      ),
      msg.el,
      savedWarnings.el,
      h(
        'div',
        { class: 'row' },
        h('button', { type: 'submit', class: 'btn btn--primary' }, customer ? 'Save changes' : 'Add customer'),
        customer ? h('button', { type: 'button', class: 'btn btn--ghost', onclick: () => showForm(null) }, 'Cancel editing') : null,
        h('span', { class: 'spacer' }),
        customer ? h('a', { class: 'btn btn--link', href: `#/documents/new?type=INVOICE&customer=${customer.id}` }, 'New invoice →') : null,
      ),
    );
    // The GSTIN fills an empty state and PAN, and the server's check of it shows under it as it is typed.
    const gstinNote = fillFromGstin({
      gstin: controls.gstin,
      state: controls.state,
      pan: controls.pan,
      states,
      onlyEmpty: true,
      check: (gstin, state) => gstinWarnings(gstin, state, { signal }),
    });
    controls.gstin.closest('.field').append(gstinNote);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      savedWarnings.clear();
      const body = Object.fromEntries(Object.entries(controls).map(([k, c]) => [k, c.value.trim()]));
      if (!body.name) {
        msg.show('error', 'Enter the customer name.');
        controls.name.focus();
        return;
      }
      body.gstin = body.gstin.toUpperCase();
      body.pan = body.pan.toUpperCase();
      // Whatever number is typed goes to the server, which says what it takes; text that is no
      // number at all (the browser reads it as empty) is not taken for the default.
      if (creditDays.validity.badInput) {
        msg.show(
          'error',
          `Enter the credit days as a whole number, or leave the field empty for the default of ${DEFAULT_CREDIT_DAYS} days.`,
        );
        creditDays.focus();
        return;
      }
      body.credit_days = creditDays.value.trim() === '' ? null : Number(creditDays.value);
      if (customer) body.id = customer.id;
      try {
        const reply = await busy(form.querySelector('[type=submit]'), () => post('/api/customers', body), 'Saving…');
        const saved = reply.customer;
        table.reloadPage();
        toast(customer ? `Saved ${saved.name}` : `Added ${saved.name}`);
        showForm(
          null,
          `${customer ? 'Saved the changes to' : 'Added'} ${saved.name}. Document numbers for this customer use the prefix ${saved.prefix}.`,
          [
            h(
              'a',
              { class: 'btn btn--link', href: `#/documents/new?type=INVOICE&customer=${saved.id}` },
              `New invoice for ${saved.name} →`,
            ),
          ],
          { name: saved.name, customer: saved, warnings: Array.isArray(reply.warnings) ? reply.warnings : [] },
        );
      } catch (err) {
        msg.error(err);
        if (/PIN code/.test(err?.message ?? '')) controls.pin.focus();
      }
    });
    mount(formHost, card(customer ? `Edit ${customer.name}` : 'New customer', form));
    controls.name.focus({ preventScroll: true });
  }

  mount(
    main,
    pageHeader('Customers', 'The address book documents are filled from. Click a customer to edit it.'),
    receiptMsg.el,
    h('div', { class: 'grid grid--side grid--side-wide' }, card(null, table.el), formHost),
  );
  showForm(null);
  await table.reload();
}
