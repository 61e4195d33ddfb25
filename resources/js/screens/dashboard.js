// Dashboard: what needs doing today. Administrators also see the money to
// collect and what of it is overdue, the ledger's integrity, the job-costing
// figures and the year's turnover against expenses: the financial year (April
// to March) first, the calendar year a click away.
// The server sums the figures; nothing here loads whole lists unless the server
// is one without that summary.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { money, date, dateTime, longDate, percent, integer, parseDate, today as todayIso } from '../format.js';
import { card, loading, failure, statusBadge, paymentBadge, emptyState, DataTable, stat } from '../ui.js';
import { barChart } from '../chart.js';
import { documentLabel, docTypeLabel } from '../docs.js';
import { withVerificationProgress } from '../integrity.js';
import { FINANCIAL_MONTHS, financialYearOf, financialYearLabel } from '../period.js';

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
  return h(
    'div',
    { class: 'small', 'data-checkpoint': String(checkpoint.index) },
    `Last checkpoint: entry #${checkpoint.index}, ${dateTime(checkpoint.time)} (${checkpoint.reason})`,
  );
}

function integrityView(result) {
  const good = result.verified === true;
  return h(
    'div',
    { class: `integrity integrity--${good ? 'ok' : 'bad'}`, 'data-verified': String(good) },
    h('div', { class: 'integrity__mark', 'aria-hidden': 'true' }, good ? '✓' : '!'),
    h(
      'div',
      null,
      h('div', { class: 'integrity__title' }, good ? 'Ledger verified' : 'Ledger integrity broken'),
      h('div', { class: 'muted small' }, result.message || ''),
      !good && result.bad_index !== null && result.bad_index !== undefined
        ? h('div', { class: 'small' }, `First bad entry: #${result.bad_index}`)
        : null,
      checkpointLine(result.last_checkpoint),
      h('a', { href: '#/ledger', class: 'small' }, 'Open the ledger'),
    ),
  );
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
  return h(
    'div',
    { class: 'grid grid--2' },
    h(
      'a',
      { class: 'stat-link', href: '#/receivables', dataset: { panel: 'to-collect' } },
      stat(
        'To collect',
        Number(collect.amount) || 0,
        collectCount ? `${invoices(collectCount)} with a balance due` : 'Every issued invoice is settled',
      ),
    ),
    h(
      'a',
      { class: 'stat-link', href: '#/documents?payment_status=OVERDUE', dataset: { panel: 'overdue' } },
      stat(
        'Overdue',
        Number(overdue.amount) || 0,
        overdueCount ? `${invoices(overdueCount)} past the due date` : 'Nothing past its due date',
        overdueCount ? 'danger' : null,
      ),
    ),
  );
}

function costingView(c) {
  return h(
    'div',
    { class: 'grid grid--4' },
    stat('Gross billed', Number(c.gross_billed) || 0, `${integer(c.total_moves)} issued invoice${c.total_moves === 1 ? '' : 's'}`),
    stat('Direct expenses', Number(c.direct_expenses) || 0, 'all recorded expenses'),
    stat('Booked profit', Number(c.booked_profit) || 0, null, c.booked_profit < 0 ? 'danger' : 'ok'),
    stat('Margin', percent(c.margin_pct), 'profit ÷ gross billed'),
  );
}

/** Twelve monthly figures; what is missing counts as nothing. */
const twelve = (values) => Array.from({ length: 12 }, (_, i) => Number(values?.[i]) || 0);

/**
 * The dashboard's figures as the server sums them: {recent (the 8 latest documents), drafts (how
 * many), and for administrators year, turnover and expenses (12 monthly sums of that calendar
 * year, January first), financial_year ("2026-27"), fy_turnover and fy_expenses (April first)}.
 * A server without that route has them worked out here from the whole lists, as it always was.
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
  const fyStart = financialYearOf(todayIso());
  let note = null;
  const [docs, spent] = await Promise.all([
    get('/api/documents', null, { signal }).then((r) => r.documents),
    isAdmin
      ? get('/api/expenses', null, { signal })
          .then((r) => r.expenses)
          .catch((err) => {
            if (!err.unavailable) throw err;
            note = 'Expenses are not available on this server yet, so only turnover is shown.';
            return [];
          })
      : [],
  ]);
  const sums = { turnover: twelve(), expenses: twelve(), fy_turnover: twelve(), fy_expenses: twelve() };
  // A figure counts in its month of the calendar year and of the financial year it falls in.
  const add = (when, amount, calendar, financial) => {
    if (!when) return;
    if (when.getFullYear() === year) sums[calendar][when.getMonth()] += amount;
    const index = (when.getFullYear() - fyStart) * 12 + when.getMonth() - 3;
    if (index >= 0 && index < 12) sums[financial][index] += amount;
  };
  for (const d of docs) {
    if (d.doc_type === 'INVOICE' && d.status === 'ISSUED') add(parseDate(d.issued_at), Number(d.subtotal) || 0, 'turnover', 'fy_turnover');
  }
  for (const e of spent) add(parseDate(e.date), Number(e.amount) || 0, 'expenses', 'fy_expenses');
  return {
    recent: docs.slice(0, 8),
    drafts: docs.filter((d) => d.status === 'DRAFT').length,
    year,
    financial_year: financialYearLabel(fyStart),
    ...sums,
    note,
  };
}

/**
 * The years the chart can show: the financial year first, where the server sums it, then the
 * calendar year. Each is {key, label (of its button), title, months, turnover, expenses}.
 */
function chartYears(summary) {
  const year = summary.year || new Date().getFullYear();
  const calendar = {
    key: 'calendar',
    label: `Calendar year ${year}`,
    title: `${year}`,
    months: MONTHS,
    turnover: twelve(summary.turnover),
    expenses: twelve(summary.expenses),
  };
  if (!Array.isArray(summary.fy_turnover) || !summary.financial_year) return [calendar];
  return [
    {
      key: 'financial',
      label: `Financial year ${summary.financial_year}`,
      title: `financial year ${summary.financial_year}`,
      months: FINANCIAL_MONTHS,
      turnover: twelve(summary.fy_turnover),
      expenses: twelve(summary.fy_expenses),
    },
    calendar,
  ];
}

function chartView(summary, width) {
  const years = chartYears(summary);
  let shown = years[0];
  const total = (a) => a.reduce((x, y) => x + y, 0);
  const toggle = years.length > 1 ? h('div', { class: 'segmented', role: 'group', 'aria-label': 'Year shown' }) : null;
  const legend = h('div', { class: 'legend' });
  const plot = h('div');
  function draw() {
    if (toggle) {
      mount(
        toggle,
        years.map((y) =>
          h(
            'button',
            {
              type: 'button',
              'aria-pressed': String(y === shown),
              dataset: { year: y.key },
              onclick: () => {
                shown = y;
                draw();
              },
            },
            y.label,
          ),
        ),
      );
    }
    mount(
      legend,
      h('span', { style: { '--c': '#1D6FEA' } }, `Turnover ${money(total(shown.turnover))}`),
      h('span', { style: { '--c': '#94A3B8' } }, `Expenses ${money(total(shown.expenses))}`),
    );
    mount(
      plot,
      barChart({
        width,
        height: 230,
        title: `Monthly turnover against expenses, ${shown.title}`,
        labels: shown.months,
        series: [
          { name: 'Turnover', color: '#1D6FEA', values: shown.turnover },
          { name: 'Expenses', color: '#94A3B8', values: shown.expenses },
        ],
      }),
    );
  }
  draw();
  return h(
    'div',
    null,
    h('div', { class: 'row', style: { marginBottom: '8px', justifyContent: 'space-between' } }, legend, toggle),
    plot,
    summary.note ? h('p', { class: 'muted small' }, summary.note) : null,
  );
}

function recentView(docs, navigate) {
  if (!docs.length) {
    return emptyState(
      'No documents yet',
      'Start with a quotation or an invoice for a customer.',
      h('a', { class: 'btn btn--primary', href: '#/documents/new?type=INVOICE' }, 'New invoice'),
      h('a', { class: 'btn btn--secondary', href: '#/documents/new?type=QUOTATION' }, 'New quotation'),
    );
  }
  const table = new DataTable({
    label: 'Recent documents',
    pageSize: 8,
    columns: [
      {
        key: 'doc_number',
        label: 'Number',
        className: 'nowrap',
        sortable: false,
        render: (d) => h('span', { class: 'cell-strong' }, documentLabel(d)),
      },
      { key: 'doc_type', label: 'Type', sortable: false, render: (d) => docTypeLabel(d.doc_type) },
      { key: 'customer_name', label: 'Customer', sortable: false },
      {
        key: 'status',
        label: 'Status',
        sortable: false,
        render: (d) => h('span', { class: 'badges' }, statusBadge(d.status), paymentBadge(d.payment_status)),
      },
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
  const quick = h(
    'div',
    { class: 'quick' },
    h('a', { href: '#/documents/new?type=INVOICE' }, 'New invoice', h('small', null, 'Bill a move')),
    h('a', { href: '#/documents/new?type=QUOTATION' }, 'New quotation', h('small', null, 'Estimate for a survey')),
    h('a', { href: '#/customers' }, 'Customers', h('small', null, 'Add or update details')),
    h('a', { href: '#/documents?status=DRAFT' }, 'Drafts', h('small', null, 'Finish and issue')),
  );

  const parts = [
    h(
      'header',
      { class: 'page-head' },
      h('div', null, h('h1', { class: 'page-head__title' }, `${greeting()}, ${user.username}`), h('p', { class: 'page-head__sub' }, today)),
    ),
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
    parts.push(
      h(
        'div',
        { class: 'grid', style: { gridTemplateColumns: 'clamp(280px, 24vw, 340px) minmax(0,1fr)', marginBottom: '18px' } },
        card('Ledger integrity', integrityHost),
        card('Job costing', costingHost),
      ),
    );
  }
  // The quick actions give way first on a laptop screen, so that the documents' columns fit.
  parts.push(
    h(
      'div',
      { class: 'grid grid--side', style: { gridTemplateColumns: 'minmax(0,1fr) clamp(260px, 22vw, 360px)', marginBottom: '18px' } },
      card('Recent documents', draftsHost, recentHost),
      card('Quick actions', quick),
    ),
  );
  if (isAdmin) parts.push(card('Turnover against expenses', chartHost));
  mount(main, ...parts);

  const summary = dashboardSummary(isAdmin, signal);
  section(
    recentHost,
    () => summary,
    (figures) => {
      const drafts = Number(figures.drafts) || 0;
      draftsHost.textContent = drafts ? `${integer(drafts)} draft${drafts === 1 ? '' : 's'} waiting to be issued` : '';
      return recentView(figures.recent || [], navigate);
    },
  );
  if (isAdmin) {
    section(
      collectHost,
      () => summary,
      (figures) => {
        const view = collectionView(figures);
        collectHost.hidden = !view;
        return view;
      },
    );
    section(
      integrityHost,
      () => withVerificationProgress(integrityHost, () => get('/api/integrity', null, { signal }), signal),
      integrityView,
    );
    section(
      costingHost,
      () => get('/api/costing', null, { signal }),
      (r) => costingView(r.costing),
    );
    section(
      chartHost,
      () => summary,
      (figures) => chartView(figures, Math.max(600, chartHost.clientWidth || 1000)),
    );
  }
}
