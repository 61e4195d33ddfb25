// Dashboard: what needs doing today. Administrators also see the money to
// collect and what of it is overdue, the ledger's integrity, the job-costing
// figures and this year's turnover against expenses.
// The server sums the figures; nothing here loads whole lists unless the server
// is one without that summary.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { money, date, dateTime, longDate, percent, integer, parseDate } from '../format.js';
import { card, loading, failure, statusBadge, paymentBadge, emptyState, DataTable, stat } from '../ui.js';
import { barChart } from '../chart.js';
import { documentLabel, docTypeLabel } from '../docs.js';
import { withVerificationProgress } from '../integrity.js';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function greeting() {
  const hour = new Date().getHours();
  return hour < 12 ? 'Good morning' : hour < 17 ? 'Good afternoon' : 'Good evening';
}

async function section(host, task, render) {
  mount(host, loading());
  try {
    const data = await task();
    mount(host, render(data));
  } catch (err) {
    if (!isAbort(err)) mount(host, failure(err));
  }
}

// The last signed checkpoint of the ledger's head, which verification holds the chain to.
function checkpointLine(checkpoint) {
  if (!checkpoint) return h('div', { class: 'small', 'data-checkpoint': 'none' }, 'No signed checkpoint yet');
  return h('div', { class: 'small', 'data-checkpoint': String(checkpoint.index) },
    `Last checkpoint: entry #${checkpoint.index}, ${dateTime(checkpoint.time)} (${checkpoint.reason})`);
}

function integrityView(result) {
  const good = result.verified === true;
  return h('div', { class: `integrity integrity--${good ? 'ok' : 'bad'}`, 'data-verified': String(good) },
    h('div', { class: 'integrity__mark', 'aria-hidden': 'true' }, good ? '✓' : '!'),
    h('div', null,
      h('div', { class: 'integrity__title' }, good ? 'Ledger verified' : 'Ledger integrity broken'),
      h('div', { class: 'muted small' }, result.message || ''),
      !good && result.bad_index !== null && result.bad_index !== undefined
        ? h('div', { class: 'small' }, `First bad entry: #${result.bad_index}`) : null,
      checkpointLine(result.last_checkpoint),
      h('a', { href: '#/ledger', class: 'small' }, 'Open the ledger')));
}

const invoices = (n) => `${integer(n)} invoice${n === 1 ? '' : 's'}`;

/**
 * The money to collect: issued invoices with a balance due, and those of them past their due date,
 * each a link to the list behind it. Nothing from a server that does not keep receipts.
 */
function collectionView(figures) {
  const { to_collect: collect, overdue } = figures;
  if (!collect || !overdue) return null;
  const collectCount = Number(collect.count) || 0;
  const overdueCount = Number(overdue.count) || 0;
  return h('div', { class: 'grid grid--2' },
    h('a', { class: 'stat-link', href: '#/receivables', dataset: { panel: 'to-collect' } },
      stat('To collect', Number(collect.amount) || 0, collectCount ? `${invoices(collectCount)} with a balance due` : 'Every issued invoice is settled')),
    h('a', { class: 'stat-link', href: '#/documents?payment_status=OVERDUE', dataset: { panel: 'overdue' } },
      stat('Overdue', Number(overdue.amount) || 0, overdueCount ? `${invoices(overdueCount)} past the due date` : 'Nothing past its due date',
        overdueCount ? 'danger' : null)));
}

function costingView(c) {
  return h('div', { class: 'grid grid--4' },
    stat('Gross billed', Number(c.gross_billed) || 0, `${integer(c.total_moves)} issued invoice${c.total_moves === 1 ? '' : 's'}`),
    stat('Direct expenses', Number(c.direct_expenses) || 0, 'all recorded expenses'),
    stat('Booked profit', Number(c.booked_profit) || 0, null, c.booked_profit < 0 ? 'danger' : 'ok'),
    stat('Margin', percent(c.margin_pct), 'profit ÷ gross billed'));
}

/** Twelve monthly figures, January first; what is missing counts as nothing. */
const twelve = (values) => Array.from({ length: 12 }, (_, i) => Number(values?.[i]) || 0);

/**
 * The dashboard's figures as the server sums them: {recent (the 8 latest documents), drafts (how
 * many), year, turnover and expenses (12 monthly sums of that year, for administrators)}. A server
 * without that route has them worked out here from the whole lists, as it always was.
 */
async function dashboardSummary(isAdmin, signal) {
  try {
    return await get('/api/dashboard/summary', null, { signal });
  } catch (err) {
    if (err.status !== 404) throw err;
  }
  return summaryFromLists(isAdmin, signal);
}

async function summaryFromLists(isAdmin, signal) {
  const year = new Date().getFullYear();
  let note = null;
  const [docs, spent] = await Promise.all([
    get('/api/documents', null, { signal }).then((r) => r.documents),
    isAdmin ? get('/api/expenses', null, { signal }).then((r) => r.expenses).catch((err) => {
      if (!err.unavailable) throw err;
      note = 'Expenses are not available on this server yet, so only turnover is shown.';
      return [];
    }) : [],
  ]);
  const turnover = twelve();
  const expenses = twelve();
  for (const d of docs) {
    if (d.doc_type !== 'INVOICE' || d.status !== 'ISSUED') continue;
    const when = parseDate(d.issued_at);
    if (when && when.getFullYear() === year) turnover[when.getMonth()] += Number(d.subtotal) || 0;
  }
  for (const e of spent) {
    const when = parseDate(e.date);
    if (when && when.getFullYear() === year) expenses[when.getMonth()] += Number(e.amount) || 0;
  }
  return { recent: docs.slice(0, 8), drafts: docs.filter((d) => d.status === 'DRAFT').length, year, turnover, expenses, note };
}

function chartView(summary, width) {
  const year = summary.year || new Date().getFullYear();
  const turnover = twelve(summary.turnover);
  const spent = twelve(summary.expenses);
  const total = (a) => a.reduce((x, y) => x + y, 0);
  return h('div', null,
    h('div', { class: 'row', style: { marginBottom: '8px' } },
      h('div', { class: 'legend' },
        h('span', { style: { '--c': '#1D6FEA' } }, `Turnover ${money(total(turnover))}`),
        h('span', { style: { '--c': '#94A3B8' } }, `Expenses ${money(total(spent))}`))),
    barChart({
      width,
      height: 230,
      title: `Monthly turnover against expenses, ${year}`,
      labels: MONTHS,
      series: [
        { name: 'Turnover', color: '#1D6FEA', values: turnover },
        { name: 'Expenses', color: '#94A3B8', values: spent },
      ],
    }),
    summary.note ? h('p', { class: 'muted small' }, summary.note) : null);
}

function recentView(docs, navigate) {
  if (!docs.length) {
    return emptyState('No documents yet', 'Start with a quotation or an invoice for a customer.',
      h('a', { class: 'btn btn--primary', href: '#/documents/new?type=INVOICE' }, 'New invoice'),
      h('a', { class: 'btn btn--secondary', href: '#/documents/new?type=QUOTATION' }, 'New quotation'));
  }
  const table = new DataTable({
    label: 'Recent documents',
    pageSize: 8,
    columns: [
      { key: 'doc_number', label: 'Number', className: 'nowrap', sortable: false, render: (d) => h('span', { class: 'cell-strong' }, documentLabel(d)) },
      { key: 'doc_type', label: 'Type', sortable: false, render: (d) => docTypeLabel(d.doc_type) },
      { key: 'customer_name', label: 'Customer', sortable: false },
      { key: 'status', label: 'Status', sortable: false, render: (d) => h('span', { class: 'badges' }, statusBadge(d.status), paymentBadge(d.payment_status)) },
      { key: 'total_amount', label: 'Total', align: 'right', sortable: false, render: (d) => money(d.total_amount) },
      { key: 'updated_at', label: 'Updated', className: 'nowrap', sortable: false, render: (d) => date(d.updated_at) },
    ],
    rows: docs.slice(0, 8),
    onRowClick: (d) => navigate(`#/documents/${d.id}`),
  });
  return table.el;
}

export default async function dashboard({ main, user, isAdmin, signal, navigate }) {
  const today = longDate(new Date());
  const recentHost = h('div');
  const draftsHost = h('span', { class: 'muted small' });
  const quick = h('div', { class: 'quick' },
    h('a', { href: '#/documents/new?type=INVOICE' }, 'New invoice', h('small', null, 'Bill a move')),
    h('a', { href: '#/documents/new?type=QUOTATION' }, 'New quotation', h('small', null, 'Estimate for a survey')),
    h('a', { href: '#/customers' }, 'Customers', h('small', null, 'Add or update details')),
    h('a', { href: '#/documents?status=DRAFT' }, 'Drafts', h('small', null, 'Finish and issue')));

  const parts = [
    h('header', { class: 'page-head' },
      h('div', null, h('h1', { class: 'page-head__title' }, `${greeting()}, ${user.username}`), h('p', { class: 'page-head__sub' }, today))),
  ];
  let integrityHost;
  let costingHost;
  let chartHost;
  let collectHost;
  if (isAdmin) {
    integrityHost = h('div');
    costingHost = h('div');
    chartHost = h('div');
    collectHost = h('div', { class: 'dashboard-collect' });
    parts.push(collectHost);
    parts.push(h('div', { class: 'grid', style: { gridTemplateColumns: 'clamp(280px, 24vw, 340px) minmax(0,1fr)', marginBottom: '18px' } },
      card('Ledger integrity', integrityHost),
      card('Job costing', costingHost)));
  }
  // The quick actions give way first on a laptop screen, so that the documents' columns fit.
  parts.push(h('div', { class: 'grid grid--side', style: { gridTemplateColumns: 'minmax(0,1fr) clamp(260px, 22vw, 360px)', marginBottom: '18px' } },
    card('Recent documents', draftsHost, recentHost),
    card('Quick actions', quick)));
  if (isAdmin) parts.push(card('Turnover against expenses this year', chartHost));
  mount(main, ...parts);

  const summary = dashboardSummary(isAdmin, signal);
  section(recentHost, () => summary, (figures) => {
    const drafts = Number(figures.drafts) || 0;
    draftsHost.textContent = drafts ? `${integer(drafts)} draft${drafts === 1 ? '' : 's'} waiting to be issued` : '';
    return recentView(figures.recent || [], navigate);
  });
  if (isAdmin) {
    section(collectHost, () => summary, (figures) => {
      const view = collectionView(figures);
      collectHost.hidden = !view;
      return view;
    });
    section(integrityHost, () => withVerificationProgress(integrityHost, () => get('/api/integrity', null, { signal }), signal), integrityView);
    section(costingHost, () => get('/api/costing', null, { signal }), (r) => costingView(r.costing));
    section(chartHost, () => summary, (figures) => chartView(figures, Math.max(600, chartHost.clientWidth || 1000)));
  }
}
