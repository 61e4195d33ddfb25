// Statements of the books: ledger statement, trial balance, profit and loss,
// balance sheet, and the cash and bank books.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { money, date } from '../format.js';
import { card, loading, failure, field, select, badge, emptyState, DataTable, stat } from '../ui.js';
import { periodPicker } from '../period.js';
import { exportBar, csvExport, excelExport, simpleTable, td, drCr } from './common.js';

async function show(host, task, render, text) {
  mount(host, loading(text));
  try {
    mount(host, render(await task()));
  } catch (err) {
    if (!isAbort(err)) mount(host, failure(err));
  }
}

const figure = (label, value) => h('div', null, h('small', null, label), h('strong', null, value));

/* ---------- ledger statement ---------- */

export async function ledgerStatement({ main, signal, query }) {
  const host = h('div');
  let ledgers = [];
  mount(main, loading('Loading ledgers…'));
  try {
    ledgers = (await get('/api/accounting/ledgers', null, { signal })).ledgers;
  } catch (err) {
    if (!isAbort(err)) mount(main, failure(err));
    return;
  }
  const pick = select(
    [{ value: '', label: '— Choose a ledger —' }, ...ledgers.map((l) => ({ value: l.name, label: `${l.name} (${l.group_name})` }))],
    query.get('ledger') || '',
    { 'aria-label': 'Ledger' },
  );
  const period = periodPicker({ custom: 'Leave both dates empty for every posting.' });
  const table = new DataTable({
    label: 'Ledger statement',
    search: (t) => `${t.transaction_id} ${t.doc_number} ${t.description}`,
    columns: [
      { key: 'entry_index', label: '#', className: 'nowrap', align: 'right' },
      { key: 'timestamp', label: 'Posted', className: 'nowrap', render: (t) => date(t.timestamp) },
      {
        key: 'description',
        label: 'Particulars',
        render: (t) =>
          h('span', null, t.description || t.transaction_id, t.doc_number ? h('span', { class: 'cell-sub' }, t.doc_number) : null),
      },
      { key: 'debit', label: 'Debit', align: 'right', render: (t) => (t.debit ? money(t.debit) : '') },
      { key: 'credit', label: 'Credit', align: 'right', render: (t) => (t.credit ? money(t.credit) : '') },
      { key: 'balance', label: 'Balance', align: 'right', sortable: false, render: (t) => drCr(t.balance, t.balance_type) },
    ],
    empty: () => emptyState('No postings in this period', 'The balance is the opening balance.'),
  });
  async function reload() {
    if (!pick.value) {
      mount(host, emptyState('Choose a ledger', 'Its postings appear here with a running balance.'));
      return;
    }
    if (period.problem) {
      mount(host, h('div', { class: 'msg msg--error', role: 'alert' }, period.problem));
      return;
    }
    const { from, to } = period.range();
    await show(
      host,
      () => get('/api/accounting/ledger-statement', { ledger: pick.value, start_date: from, end_date: to }, { signal }),
      (r) => {
        const s = r.statement;
        table.setRows(s.transactions || []);
        return h(
          'div',
          null,
          h(
            'div',
            { class: 'statement-head' },
            figure('Opening', drCr(s.opening_balance, s.opening_balance_type)),
            figure('Debits', money(s.total_debit)),
            figure('Credits', money(s.total_credit)),
            figure('Closing', drCr(s.closing_balance, s.closing_balance_type)),
          ),
          table.el,
          h(
            'p',
            { class: 'muted small' },
            'Postings are dated by when they were posted; a period starts from the ledger’s opening balance.',
          ),
        );
      },
      'Loading the statement…',
    );
  }
  for (const el of [pick, period.el]) el.addEventListener('change', reload);
  mount(main, card(null, h('div', { class: 'inline-form', style: { marginBottom: '14px' } }, field('Ledger', pick), period.el), host));
  await reload();
}

/* ---------- trial balance ---------- */

export async function trialBalance({ main, signal }) {
  const host = h('div');
  mount(
    main,
    card(
      null,
      exportBar([
        { label: 'Export to Excel', run: excelExport('trial_balance') },
        { label: 'Export to CSV', run: csvExport('trial_balance') },
      ]),
      host,
    ),
  );
  await show(
    host,
    () => get('/api/accounting/trial-balance', null, { signal }),
    (r) => {
      const tb = r.trial_balance;
      const rows = [];
      for (const g of tb.groups) {
        rows.push(h('tr', { class: 'is-group' }, td(g.group_name), td(g.category), td(''), td(''), td(''), td(''), td('')));
        for (const l of g.ledgers) {
          rows.push(
            h(
              'tr',
              null,
              td(h('span', { style: { paddingLeft: '14px' } }, l.name)),
              td(''),
              td(l.opening_balance ? drCr(l.opening_balance, l.opening_type) : '', true),
              td(l.period_dr ? money(l.period_dr) : '', true),
              td(l.period_cr ? money(l.period_cr) : '', true),
              td(l.closing_dr ? money(l.closing_dr) : '', true),
              td(l.closing_cr ? money(l.closing_cr) : '', true),
            ),
          );
        }
      }
      rows.push(
        h(
          'tr',
          { class: 'is-total' },
          td('Total'),
          td(''),
          td(''),
          td(''),
          td(''),
          td(money(tb.grand_total_debit), true),
          td(money(tb.grand_total_credit), true),
        ),
      );
      return h(
        'div',
        null,
        h(
          'div',
          { class: 'row', style: { marginBottom: '12px' } },
          tb.is_balanced ? badge('Balanced', 'ok') : badge('Not balanced', 'danger'),
          h('span', { class: 'muted' }, `Debits ${money(tb.grand_total_debit)} · Credits ${money(tb.grand_total_credit)}`),
        ),
        simpleTable(
          'Trial balance',
          [
            'Ledger',
            'Category',
            { label: 'Opening', num: true },
            { label: 'Debits', num: true },
            { label: 'Credits', num: true },
            { label: 'Closing Dr', num: true },
            { label: 'Closing Cr', num: true },
          ],
          rows,
          { compact: true },
        ),
      );
    },
    'Working out the trial balance…',
  );
}

/* ---------- profit and loss ---------- */

export async function profitAndLoss({ main, signal }) {
  const host = h('div');
  mount(main, card(null, exportBar([{ label: 'Export to Excel', run: excelExport('pnl') }]), host));
  await show(
    host,
    () => get('/api/accounting/pnl', null, { signal }),
    (r) => {
      const p = r.pnl;
      const section = (title, items, total) => [
        h('tr', { class: 'is-group' }, td(title), td('')),
        ...(items.length
          ? items.map((i) =>
              h(
                'tr',
                { class: i.amount ? null : 'is-muted' },
                td(h('span', { style: { paddingLeft: '14px' } }, i.name)),
                td(money(i.amount), true),
              ),
            )
          : [h('tr', { class: 'is-muted' }, td(h('span', { style: { paddingLeft: '14px' } }, 'None')), td(''))]),
        h('tr', { class: 'is-total' }, td(`Total ${title.toLowerCase()}`), td(money(total), true)),
      ];
      return h(
        'div',
        { class: 'two-col' },
        simpleTable(
          'Trading account',
          ['Trading account', { label: 'Amount', num: true }],
          [
            ...section('Direct incomes', p.direct_incomes, p.total_direct_income),
            ...section('Direct expenses', p.direct_expenses, p.total_direct_expense),
            h('tr', { class: 'is-total' }, td('Gross profit'), td(money(p.gross_profit), true)),
          ],
          { compact: true },
        ),
        h(
          'div',
          null,
          simpleTable(
            'Profit and loss account',
            ['Profit and loss', { label: 'Amount', num: true }],
            [
              ...section('Indirect incomes', p.indirect_incomes, p.total_indirect_income),
              ...section('Indirect expenses', p.indirect_expenses, p.total_indirect_expense),
            ],
            { compact: true },
          ),
          h(
            'div',
            { style: { marginTop: '14px' } },
            stat(p.net_profit < 0 ? 'Net loss' : 'Net profit', Number(p.net_profit) || 0, null, p.net_profit < 0 ? 'danger' : 'ok'),
          ),
        ),
      );
    },
    'Working out profit and loss…',
  );
}

/* ---------- balance sheet ---------- */

export async function balanceSheet({ main, signal }) {
  const host = h('div');
  mount(main, card(null, exportBar([{ label: 'Export to Excel', run: excelExport('balance_sheet') }]), host));
  await show(
    host,
    () => get('/api/accounting/balance-sheet', null, { signal }),
    (r) => {
      const b = r.balance_sheet;
      const side = (title, items, total) =>
        simpleTable(
          title,
          [title, 'Group', { label: 'Amount', num: true }],
          [
            ...items.map((i) => h('tr', null, td(i.name), td(h('span', { class: 'muted' }, i.group)), td(money(i.amount), true))),
            h('tr', { class: 'is-total' }, td(`Total ${title.toLowerCase()}`), td(''), td(money(total), true)),
          ],
          { compact: true },
        );
      return h(
        'div',
        null,
        h(
          'div',
          { class: 'row', style: { marginBottom: '12px' } },
          b.is_balanced ? badge('Balanced', 'ok') : badge(`Difference ${money(b.difference)}`, 'danger'),
        ),
        h('div', { class: 'two-col' }, side('Liabilities', b.liabilities, b.total_liabilities), side('Assets', b.assets, b.total_assets)),
      );
    },
    'Working out the balance sheet…',
  );
}

/* ---------- cash and bank books ---------- */

export async function cashBank({ main, signal }) {
  const host = h('div');
  mount(main, host);
  await show(
    host,
    () => get('/api/accounting/cash-bank-books', null, { signal }),
    (r) => {
      const accounts = r.books.accounts || [];
      if (!accounts.length)
        return card(null, emptyState('No cash or bank ledgers', 'Create a ledger in the group Bank Accounts or Cash-in-hand.'));
      return h(
        'div',
        { class: 'stack' },
        accounts.map((a) =>
          card(
            null,
            h(
              'div',
              { class: 'row', style: { marginBottom: '10px' } },
              h('h2', { class: 'card__title', style: { margin: 0 } }, a.name),
              badge(a.type, 'info'),
              h('span', { class: 'spacer' }),
              h('a', { class: 'btn btn--link', href: `#/accounting/statement?ledger=${encodeURIComponent(a.name)}` }, 'Full statement →'),
            ),
            h(
              'div',
              { class: 'statement-head' },
              figure('Opening', drCr(a.opening_balance, a.opening_type)),
              figure('Receipts', money(a.total_receipts)),
              figure('Payments', money(a.total_payments)),
              figure('Closing', drCr(a.closing_balance, a.closing_type)),
            ),
            a.recent_transactions?.length
              ? simpleTable(
                  `Recent entries of ${a.name}`,
                  [
                    'Posted',
                    'Particulars',
                    { label: 'Receipt', num: true },
                    { label: 'Payment', num: true },
                    { label: 'Balance', num: true },
                  ],
                  a.recent_transactions.map((t) =>
                    h(
                      'tr',
                      null,
                      td(date(t.timestamp)),
                      td(t.description || t.transaction_id),
                      td(t.debit ? money(t.debit) : '', true),
                      td(t.credit ? money(t.credit) : '', true),
                      td(drCr(t.balance, t.balance_type), true),
                    ),
                  ),
                  { compact: true },
                )
              : h('p', { class: 'muted' }, 'No entries yet.'),
          ),
        ),
      );
    },
    'Loading the cash and bank books…',
  );
}
