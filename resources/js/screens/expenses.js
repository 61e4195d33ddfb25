// Expenses and job costing: costs of moves and of the office, each paid from
// a cash or bank ledger and booked to an expense ledger, optionally linked to
// an invoice, and the company's billed turnover against them.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { money, date, percent, integer, today } from '../format.js';
import {
  pageHeader,
  card,
  loading,
  failure,
  messageArea,
  busy,
  field,
  input,
  dateInput,
  datalist,
  DataTable,
  serverPages,
  emptyState,
  toast,
  stat,
} from '../ui.js';
import { payingLedgers, fillLedgerSelect } from '../ledgers.js';

const CATEGORIES = [
  'Transport / Fuel',
  'Packing Material',
  'Labour / Porterage',
  'Tolls & Permits',
  'Transit Insurance',
  'Warehousing',
  'Customs & Port',
  'Miscellaneous',
];

// What the server books an expense to when the form does not say.
const DEFAULT_PAID_FROM = 'Cash';
const DEFAULT_EXPENSE_LEDGER = 'Direct Move Expenses';

/** An invoice number that may wrap after each slash in a narrow column. */
const breakable = (text) =>
  String(text)
    .split('/')
    .flatMap((part, i) => (i ? ['/', h('wbr'), part] : [part]));

export default async function expenses({ main, signal }) {
  const costingHost = h('div');
  const filter = input({ type: 'search', placeholder: 'All expenses' });
  const payees = datalist([]);
  // Years of expenses: the server sends one page at a time, newest first, all of them or those of
  // one invoice. The payees of the pages seen are offered in the form's Payee field.
  const pages = serverPages('/api/expenses', 'expenses', { filters: () => ({ doc_number: filter.value.trim() }), sendSearch: true });
  const table = new DataTable({
    label: 'Expenses',
    search: true,
    searchPlaceholder: 'Description, category, payee or invoice',
    load: async (asked) => {
      const page = await pages(asked);
      rememberPayees(page.rows);
      return page;
    },
    signal,
    columns: [
      {
        key: 'date',
        serverSort: true,
        label: 'Date',
        render: (e) => [h('span', { class: 'nowrap' }, date(e.date)), h('div', { class: 'muted small' }, `by ${e.created_by}`)],
      },
      {
        key: 'category',
        serverSort: true,
        label: 'Category',
        render: (e) => [
          h('span', { class: 'cell-strong' }, e.category),
          e.expense_ledger ? h('div', { class: 'muted small' }, e.expense_ledger) : null,
        ],
      },
      {
        key: 'description',
        serverSort: true,
        label: 'Description',
        render: (e) => [e.description || '', e.payee ? h('div', { class: 'muted small' }, `To ${e.payee}`) : null],
      },
      { key: 'paid_from', label: 'Paid from', render: (e) => e.paid_from || h('span', { class: 'muted' }, '—') },
      {
        key: 'doc_number',
        serverSort: true,
        label: 'Invoice',
        render: (e) => (e.doc_number ? breakable(e.doc_number) : h('span', { class: 'muted' }, 'General')),
      },
      { key: 'amount', serverSort: true, label: 'Amount', align: 'right', render: (e) => money(e.amount) },
    ],
    empty: () =>
      filter.value.trim()
        ? emptyState('No expenses for this invoice', 'Check the number, or clear the filter to see every expense.')
        : emptyState('No expenses recorded', 'Record fuel, packing, labour, rent and other costs with the form.'),
  });

  async function loadCosting() {
    mount(costingHost, loading());
    try {
      const c = (await get('/api/costing', null, { signal })).costing;
      mount(
        costingHost,
        h(
          'div',
          { class: 'grid grid--4' },
          stat(
            'Gross billed',
            Number(c.gross_billed) || 0,
            `${integer(c.total_moves)} issued invoice${c.total_moves === 1 ? '' : 's'}, excluding GST`,
          ),
          stat('Direct expenses', Number(c.direct_expenses) || 0),
          stat('Booked profit', Number(c.booked_profit) || 0),
          stat('Margin', percent(c.margin_pct)),
        ),
      );
    } catch (err) {
      if (!isAbort(err)) mount(costingHost, failure(err));
    }
  }
  function rememberPayees(rows) {
    const known = new Set(Array.from(payees.el.options, (o) => o.value));
    for (const e of rows) {
      if (e.payee && !known.has(e.payee)) {
        known.add(e.payee);
        payees.el.append(h('option', { value: e.payee }));
      }
    }
  }
  let timer = null;
  filter.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => table.reload(), 300);
  });
  signal.addEventListener('abort', () => clearTimeout(timer), { once: true });

  // Form
  const msg = messageArea();
  const notes = messageArea();
  const ledgerNote = messageArea();
  const categories = datalist(CATEGORIES);
  const invoices = datalist([]);
  const f = {
    date: dateInput({ value: today(), name: 'date', required: true }),
    category: input({ value: CATEGORIES[0], list: categories.id, name: 'category' }),
    amount: input({ type: 'number', min: 0.01, step: 0.01, class: 'num', name: 'amount' }),
    paid_from: h('select', { name: 'paid_from', disabled: true }, h('option', { value: DEFAULT_PAID_FROM }, DEFAULT_PAID_FROM)),
    expense_ledger: h(
      'select',
      { name: 'expense_ledger', disabled: true },
      h('option', { value: DEFAULT_EXPENSE_LEDGER }, DEFAULT_EXPENSE_LEDGER),
    ),
    payee: input({ list: payees.id, placeholder: 'Who was paid (optional)', name: 'payee' }),
    doc_number: input({ list: invoices.id, placeholder: 'Leave empty for a general expense', name: 'doc_number' }),
    description: input({ name: 'description' }),
  };
  const save = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Record expense');
  const form = h(
    'form',
    { class: 'form', novalidate: true, 'aria-label': 'New expense' },
    field('Date', f.date),
    field('Category', f.category),
    field('Amount (₹)', f.amount),
    field('Paid from', f.paid_from, 'The cash or bank ledger the money left.'),
    field('Expense ledger', f.expense_ledger, 'Rent, salaries and office costs have ledgers of their own.'),
    field('Payee', f.payee),
    ledgerNote.el,
    field('Invoice', f.doc_number, 'Links the cost to a job.'),
    field('Description', f.description),
    categories.el,
    invoices.el,
    payees.el,
    msg.el,
    notes.el,
    h('div', null, save),
    h('p', { class: 'muted small' }, 'Recording posts the expense to the books and the ledger; it cannot be edited afterwards.'),
  );

  // Fills the two ledger lists from the chart, keeping the ledgers chosen where they are still offered.
  async function loadLedgers(keepPaidFrom = DEFAULT_PAID_FROM, keepExpenseLedger = DEFAULT_EXPENSE_LEDGER) {
    ledgerNote.clear();
    try {
      const [l, g] = await Promise.all([get('/api/accounting/ledgers', null, { signal }), get('/api/accounting/groups', null, { signal })]);
      const offer = payingLedgers(l.ledgers, g.groups);
      fillLedgerSelect(f.paid_from, offer.paidFrom, keepPaidFrom);
      fillLedgerSelect(f.expense_ledger, offer.expense, keepExpenseLedger);
      if (!offer.paidFrom.length)
        ledgerNote.show(
          'error',
          'The chart has no cash or bank ledger to pay from. Create one under Accounting › Ledgers in the group Cash-in-hand or Bank Accounts.',
        );
      else if (!offer.expense.length)
        ledgerNote.show('error', 'The chart has no expense ledger. Create one under Accounting › Ledgers in an Expense group.');
    } catch (err) {
      if (isAbort(err)) return;
      ledgerNote.show(
        'info',
        `The ledger lists could not be loaded (${err.message}). The expense will be paid from ${DEFAULT_PAID_FROM} and booked to ${DEFAULT_EXPENSE_LEDGER}.`,
      );
    } finally {
      f.paid_from.disabled = false;
      f.expense_ledger.disabled = false;
    }
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    msg.clear();
    notes.clear();
    if (f.date.problem) {
      msg.show('error', `Date: ${f.date.problem}`);
      f.date.focus();
      return;
    }
    const amount = Number.parseFloat(f.amount.value);
    if (!(amount > 0)) {
      msg.show('error', 'Enter an amount greater than zero.');
      f.amount.focus();
      return;
    }
    for (const [select, text] of [
      [f.paid_from, 'Choose the cash or bank ledger that paid.'],
      [f.expense_ledger, 'Choose the expense ledger.'],
    ]) {
      if (!select.value) {
        msg.show('error', text);
        select.focus();
        return;
      }
    }
    const body = {
      date: f.date.value,
      category: f.category.value.trim() || CATEGORIES[0],
      amount,
      description: f.description.value.trim(),
      paid_from: f.paid_from.value,
      expense_ledger: f.expense_ledger.value,
    };
    if (f.payee.value.trim()) body.payee = f.payee.value.trim();
    if (f.doc_number.value.trim()) body.doc_number = f.doc_number.value.trim();
    let reply;
    try {
      reply = await busy(save, () => post('/api/expenses', body), 'Recording…');
    } catch (err) {
      if (isAbort(err)) return;
      // A refusal (HTTP 400) means nothing was written; say so, with the server's reason. The chart
      // may have changed since the lists were filled, so they are filled again.
      if (err?.status === 400) {
        msg.show('error', `The expense was not recorded: ${err.message}`);
        await loadLedgers(f.paid_from.value, f.expense_ledger.value);
      } else {
        msg.error(err);
      }
      return;
    }
    const e = reply.expense;
    const booked = e.paid_from && e.expense_ledger ? ` Paid from ${e.paid_from}, booked to ${e.expense_ledger}.` : '';
    msg.ok(`Recorded ${money(e.amount)} (${e.category})${e.doc_number ? ` for ${e.doc_number}` : ''}.${booked}`);
    const warnings = (reply.warnings || []).filter((w) => typeof w === 'string' && w.trim());
    if (warnings.length) {
      notes.show(
        'warn',
        'The expense is saved. Please check:',
        h(
          'ul',
          { class: 'msg__list' },
          warnings.map((w) => h('li', null, w)),
        ),
      );
      notes.el.scrollIntoView({ block: 'nearest' });
      toast('Expense recorded, with a note to check');
    } else {
      toast('Expense recorded');
    }
    f.amount.value = '';
    f.description.value = '';
    f.payee.value = '';
    await Promise.all([table.reload(), loadCosting()]);
  });

  mount(
    main,
    pageHeader('Expenses & job costing', 'Direct costs of moves against what was billed.'),
    h('div', { style: { marginBottom: '18px' } }, costingHost),
    h(
      'div',
      { class: 'grid grid--side', style: { gridTemplateColumns: 'minmax(0,1fr) 320px' } },
      card(
        'Expenses',
        h('div', { class: 'inline-form', style: { marginBottom: '12px' } }, field('Only the expenses of invoice', filter)),
        table.el,
      ),
      card('Record an expense', form),
    ),
  );

  // The Invoice field offers the issued invoices whose number or customer holds what is typed, asked
  // of the server as the clerk types: years of invoices are too many to send to the page.
  let invoiceAsk = null;
  let invoiceTimer = null;
  async function offerInvoices() {
    invoiceAsk?.abort();
    const mine = new AbortController();
    invoiceAsk = mine;
    try {
      const r = await get(
        '/api/documents',
        { type: 'INVOICE', status: 'ISSUED', q: f.doc_number.value.trim(), limit: 20 },
        { signal: mine.signal },
      );
      mount(
        invoices.el,
        r.documents.map((d) => h('option', { value: d.doc_number }, d.customer_name)),
      );
    } catch {
      // The field takes a typed number without suggestions.
    }
  }
  f.doc_number.addEventListener('input', () => {
    clearTimeout(invoiceTimer);
    invoiceTimer = setTimeout(offerInvoices, 250);
  });
  signal.addEventListener(
    'abort',
    () => {
      clearTimeout(invoiceTimer);
      invoiceAsk?.abort();
    },
    { once: true },
  );
  offerInvoices();
  await Promise.all([loadCosting(), table.reload(), loadLedgers()]);
}
