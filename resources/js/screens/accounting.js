// Accounting: the books, one tab per register or statement.

import { h, mount } from '../dom.js';
import { pageHeader, tabs, loading } from '../ui.js';

const TABS = [
  { path: 'ledgers', label: 'Ledgers', module: '../accounting/chart.js', fn: 'ledgers' },
  { path: 'groups', label: 'Groups', module: '../accounting/chart.js', fn: 'groups' },
  { path: 'cost-centres', label: 'Cost centres', module: '../accounting/chart.js', fn: 'costCentres' },
  { path: 'vouchers', label: 'Vouchers', module: '../accounting/vouchers.js', fn: 'vouchers' },
  { path: 'daybook', label: 'Day book', module: '../accounting/vouchers.js', fn: 'daybook' },
  { path: 'statement', label: 'Ledger statement', module: '../accounting/statements.js', fn: 'ledgerStatement' },
  { path: 'trial-balance', label: 'Trial balance', module: '../accounting/statements.js', fn: 'trialBalance' },
  { path: 'pnl', label: 'Profit & loss', module: '../accounting/statements.js', fn: 'profitAndLoss' },
  { path: 'balance-sheet', label: 'Balance sheet', module: '../accounting/statements.js', fn: 'balanceSheet' },
  { path: 'cash-bank', label: 'Cash & bank', module: '../accounting/statements.js', fn: 'cashBank' },
  { path: 'aging', label: 'Aging', module: '../accounting/tax.js', fn: 'aging' },
  { path: 'gst', label: 'GST summary', module: '../accounting/tax.js', fn: 'gstSummary' },
  { path: 'brs', label: 'Bank reconciliation', module: '../accounting/bank.js', fn: 'bankReconciliation' },
  { path: 'exchange', label: 'Tally & exports', module: '../accounting/exchange.js', fn: 'exchange' },
];

export default async function accounting(ctx) {
  const current = TABS.find((t) => t.path === ctx.parts[0]) || TABS.find((t) => t.path === 'trial-balance');
  const host = h('div', null, loading());
  mount(
    ctx.main,
    pageHeader('Accounting', 'Double-entry books: every figure is worked out from the postings of the ledger.'),
    tabs(
      TABS.map((t) => ({ href: `#/accounting/${t.path}`, label: t.label, active: t === current })),
      'Accounting registers',
    ),
    host,
  );
  const mod = await import(current.module);
  await mod[current.fn]({ ...ctx, main: host, params: ctx.parts.slice(1) });
}
