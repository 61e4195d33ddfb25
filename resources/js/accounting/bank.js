// Bank reconciliation: the vouchers of a bank ledger that have not cleared,
// and marking each one as cleared with its date.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { money, date, today } from '../format.js';
import { card, loading, failure, field, select, badge, emptyState, DataTable, formDialog, toast } from '../ui.js';
import { voucherTypeLabel } from './common.js';

export async function bankReconciliation({ main, signal, query }) {
  let banks = [];
  mount(main, loading('Loading bank ledgers…'));
  try {
    banks = (await get('/api/accounting/ledgers', { group: 'Bank Accounts' }, { signal })).ledgers.map((l) => l.name);
  } catch (err) {
    if (!isAbort(err)) mount(main, failure(err));
    return;
  }
  if (!banks.length) banks = ['Bank of Baroda'];
  const bank = select(banks, query.get('bank') || banks[0]);
  const host = h('div');
  const figure = (label, value) => h('div', null, h('small', null, label), h('strong', null, value));

  const table = new DataTable({
    label: 'Bank entries',
    search: (r) => `${r.voucher_number} ${r.narration} ${r.reference_no}`,
    columns: [
      { key: 'date', label: 'Date', className: 'nowrap', render: (r) => date(r.date) },
      {
        key: 'voucher_number',
        label: 'Voucher',
        className: 'nowrap',
        render: (r) =>
          h(
            'span',
            null,
            h('span', { class: 'cell-strong' }, r.voucher_number),
            h('span', { class: 'cell-sub' }, voucherTypeLabel(r.voucher_type)),
          ),
      },
      {
        key: 'narration',
        label: 'Narration',
        render: (r) =>
          h('span', null, r.narration || '', r.reference_no ? h('span', { class: 'cell-sub' }, `Ref. ${r.reference_no}`) : null),
      },
      {
        key: 'deposit',
        label: 'Deposit',
        align: 'right',
        value: (r) => (r.type === 'DR' ? r.amount : 0),
        render: (r) => (r.type === 'DR' ? money(r.amount) : ''),
      },
      {
        key: 'payment',
        label: 'Payment',
        align: 'right',
        value: (r) => (r.type !== 'DR' ? r.amount : 0),
        render: (r) => (r.type !== 'DR' ? money(r.amount) : ''),
      },
      {
        key: 'is_reconciled',
        label: 'Cleared',
        render: (r) =>
          r.is_reconciled
            ? badge(`Cleared ${date(r.cleared_date)}`, 'ok')
            : h('button', { type: 'button', class: 'btn btn--secondary btn--sm', onclick: () => reconcile(r) }, 'Mark cleared'),
      },
    ],
    empty: () => emptyState('No vouchers on this bank', 'Receipts, payments and contra vouchers that use this bank ledger appear here.'),
  });

  async function reconcile(row) {
    const done = await formDialog({
      title: `Mark ${row.voucher_number} as cleared`,
      intro: `${row.type === 'DR' ? 'Deposit' : 'Payment'} of ${money(row.amount)} on ${bank.value}.`,
      fields: [
        { name: 'clearance_date', label: 'Cleared on', type: 'date', value: today(), required: true },
        { name: 'reference_no', label: 'Cheque or bank reference' },
        { name: 'notes', label: 'Notes' },
      ],
      confirmText: 'Mark cleared',
      submit: (v) =>
        post('/api/accounting/brs/reconcile', {
          voucher_id: row.voucher_id,
          bank_ledger: bank.value,
          clearance_date: v.clearance_date,
          reference_no: v.reference_no,
          notes: v.notes,
        }),
    });
    if (done) {
      toast(`${row.voucher_number} cleared on ${date(done.clearance_date)}`);
      await reload();
    }
  }

  async function reload() {
    mount(host, loading('Reconciling…'));
    try {
      const b = (await get('/api/accounting/brs', { bank: bank.value }, { signal })).brs;
      table.setRows(b.all_vouchers || []);
      mount(
        host,
        h(
          'div',
          { class: 'statement-head' },
          figure('Balance as per books', money(b.balance_as_per_company_books)),
          figure(`Add: payments not presented (${(b.unpresented_cheques || []).length})`, money(b.total_unpresented_payments)),
          figure(`Less: deposits not credited (${(b.uncleared_deposits || []).length})`, money(b.total_uncleared_receipts)),
          figure('Balance as per bank statement', money(b.balance_as_per_bank_statement)),
        ),
        table.el,
      );
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  bank.addEventListener('change', reload);
  mount(main, card(null, h('div', { class: 'inline-form', style: { marginBottom: '14px' } }, field('Bank ledger', bank)), host));
  await reload();
}
