// Expenses and job costing: direct costs of moves, each optionally linked to
// an invoice, and the company's billed turnover against them.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { money, date, percent, integer, today } from '../format.js';
import { pageHeader, card, loading, failure, messageArea, busy, field, input, datalist, DataTable, emptyState, toast } from '../ui.js';

const CATEGORIES = ['Transport / Fuel', 'Packing Material', 'Labour / Porterage', 'Tolls & Permits', 'Transit Insurance', 'Warehousing', 'Customs & Port', 'Miscellaneous'];

export default async function expenses({ main, signal }) {
  const costingHost = h('div');
  const host = h('div');
  const filter = input({ type: 'search', placeholder: 'All expenses' });
  const table = new DataTable({
    label: 'Expenses',
    search: (e) => `${e.category} ${e.description} ${e.doc_number || ''} ${e.created_by}`,
    columns: [
      { key: 'date', label: 'Date', className: 'nowrap', render: (e) => date(e.date) },
      { key: 'category', label: 'Category', render: (e) => h('span', { class: 'cell-strong' }, e.category) },
      { key: 'description', label: 'Description' },
      { key: 'doc_number', label: 'Invoice', className: 'nowrap', render: (e) => e.doc_number || h('span', { class: 'muted' }, 'General') },
      { key: 'amount', label: 'Amount', align: 'right', render: (e) => money(e.amount) },
      { key: 'created_by', label: 'Recorded by' },
    ],
    empty: () => (filter.value.trim()
      ? emptyState('No expenses for this invoice', 'Check the number, or clear the filter to see every expense.')
      : emptyState('No expenses recorded', 'Record fuel, packing, labour and other direct costs with the form.')),
  });

  async function loadCosting() {
    mount(costingHost, loading());
    try {
      const c = (await get('/api/costing', null, { signal })).costing;
      const stat = (label, value, note) => h('div', { class: 'stat' }, h('div', { class: 'stat__label' }, label), h('div', { class: 'stat__value' }, value), note ? h('div', { class: 'stat__note' }, note) : null);
      mount(costingHost, h('div', { class: 'grid grid--4' },
        stat('Gross billed', money(c.gross_billed), `${integer(c.total_moves)} issued invoice${c.total_moves === 1 ? '' : 's'}, excluding GST`),
        stat('Direct expenses', money(c.direct_expenses)),
        stat('Booked profit', money(c.booked_profit)),
        stat('Margin', percent(c.margin_pct))));
    } catch (err) {
      if (!isAbort(err)) mount(costingHost, failure(err));
    }
  }
  async function loadExpenses() {
    mount(host, loading('Loading expenses…'));
    try {
      table.setRows((await get('/api/expenses', { doc_number: filter.value.trim() }, { signal })).expenses);
      mount(host, table.el);
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  let timer = null;
  filter.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(loadExpenses, 300); });

  // Form
  const msg = messageArea();
  const categories = datalist(CATEGORIES);
  const invoices = datalist([]);
  const f = {
    date: input({ type: 'date', value: today(), name: 'date' }),
    category: input({ value: CATEGORIES[0], list: categories.id, name: 'category' }),
    amount: input({ type: 'number', min: 0.01, step: 0.01, class: 'num', name: 'amount' }),
    doc_number: input({ list: invoices.id, placeholder: 'Leave empty for a general expense', name: 'doc_number' }),
    description: input({ name: 'description' }),
  };
  const save = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Record expense');
  const form = h('form', { class: 'form', novalidate: true, 'aria-label': 'New expense' },
    field('Date', f.date), field('Category', f.category), field('Amount (₹)', f.amount),
    field('Invoice', f.doc_number, 'Links the cost to a job.'), field('Description', f.description),
    categories.el, invoices.el, msg.el, h('div', null, save),
    h('p', { class: 'muted small' }, 'Recording posts the expense to the books and the ledger; it cannot be edited afterwards.'));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    msg.clear();
    const amount = Number.parseFloat(f.amount.value);
    if (!(amount > 0)) {
      msg.show('error', 'Enter an amount greater than zero.');
      f.amount.focus();
      return;
    }
    const body = { date: f.date.value, category: f.category.value.trim() || CATEGORIES[0], amount, description: f.description.value.trim() };
    if (f.doc_number.value.trim()) body.doc_number = f.doc_number.value.trim();
    try {
      const e = (await busy(save, () => post('/api/expenses', body), 'Recording…')).expense;
      msg.ok(`Recorded ${money(e.amount)} (${e.category})${e.doc_number ? ` for ${e.doc_number}` : ''}.`);
      toast('Expense recorded');
      f.amount.value = '';
      f.description.value = '';
      await Promise.all([loadExpenses(), loadCosting()]);
    } catch (err) {
      msg.error(err);
    }
  });

  mount(main,
    pageHeader('Expenses & job costing', 'Direct costs of moves against what was billed.'),
    h('div', { style: { marginBottom: '18px' } }, costingHost),
    h('div', { class: 'grid grid--side' },
      card('Expenses', h('div', { class: 'inline-form', style: { marginBottom: '12px' } }, field('Only the expenses of invoice', filter)), host),
      card('Record an expense', form)));
  get('/api/documents', { type: 'INVOICE', status: 'ISSUED' }, { signal })
    .then((r) => mount(invoices.el, r.documents.map((d) => h('option', { value: d.doc_number }, d.customer_name))))
    .catch(() => {});
  await Promise.all([loadCosting(), loadExpenses()]);
}
