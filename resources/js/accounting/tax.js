// Receivables and payables aging, and the GST summary for a period.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { money, date, integer } from '../format.js';
import { card, loading, failure, emptyState, DataTable, stat, messageArea, busy, pathNote } from '../ui.js';
import { periodPicker } from '../period.js';
import { exportBar, csvExport, simpleTable, td } from './common.js';

export async function aging({ main, signal, query }) {
  const host = h('div');
  let kind = query.get('type') === 'payables' ? 'payables' : 'receivables';
  const toggle = h('div', { class: 'segmented', role: 'group', 'aria-label': 'Report' });
  const exportsHost = h('div');
  const table = new DataTable({
    label: 'Aging',
    search: (p) => p.party,
    columns: [
      { key: 'party', label: 'Party', render: (p) => h('span', { class: 'cell-strong' }, p.party) },
      { key: 'b0_30', label: '0–30 days', align: 'right', render: (p) => money(p.b0_30) },
      { key: 'b31_60', label: '31–60 days', align: 'right', render: (p) => money(p.b31_60) },
      { key: 'b61_90', label: '61–90 days', align: 'right', render: (p) => money(p.b61_90) },
      { key: 'b90_plus', label: 'Over 90 days', align: 'right', render: (p) => money(p.b90_plus) },
      { key: 'total', label: 'Total', align: 'right', render: (p) => h('strong', null, money(p.total)) },
    ],
    sort: { key: 'total', dir: -1 },
    empty: () =>
      emptyState(
        'Nothing outstanding',
        kind === 'receivables' ? 'Issued invoices appear here until they are cancelled.' : 'Purchase vouchers appear here by vendor.',
      ),
  });
  async function reload() {
    mount(
      toggle,
      ['receivables', 'payables'].map((k) => {
        const b = h('button', { type: 'button', 'aria-pressed': String(k === kind) }, k === 'receivables' ? 'Receivables' : 'Payables');
        b.addEventListener('click', () => {
          kind = k;
          reload();
        });
        return b;
      }),
    );
    mount(exportsHost, exportBar([{ label: 'Export to CSV', run: csvExport(`${kind}_aging`) }]));
    mount(host, loading('Working out the aging…'));
    try {
      const a = (await get('/api/accounting/aging', { type: kind }, { signal })).aging;
      table.setRows(a.parties);
      mount(
        host,
        h(
          'div',
          { class: 'statement-head' },
          h('div', null, h('small', null, `${a.type}: total outstanding`), h('strong', null, money(a.total_outstanding))),
        ),
        table.el,
      );
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  mount(main, card(null, h('div', { class: 'row', style: { marginBottom: '12px' } }, toggle), exportsHost, host));
  await reload();
}

function invoiceTable(label, rows) {
  if (!rows.length) return h('p', { class: 'muted' }, 'None in this period.');
  const t = new DataTable({
    label,
    pageSize: 25,
    columns: [
      { key: 'doc_number', label: 'Invoice', className: 'nowrap', render: (e) => h('span', { class: 'cell-strong' }, e.doc_number) },
      { key: 'date', label: 'Date', className: 'nowrap', render: (e) => date(e.date) },
      {
        key: 'customer_name',
        label: 'Customer',
        render: (e) => h('span', null, e.customer_name, h('span', { class: 'cell-sub' }, e.gstin)),
      },
      { key: 'place_of_supply', label: 'Place of supply' },
      { key: 'taxable', label: 'Taxable', align: 'right', render: (e) => money(e.taxable) },
      { key: 'cgst', label: 'CGST', align: 'right', render: (e) => money(e.cgst) },
      { key: 'sgst', label: 'SGST', align: 'right', render: (e) => money(e.sgst) },
      { key: 'igst', label: 'IGST', align: 'right', render: (e) => money(e.igst) },
      { key: 'total', label: 'Total', align: 'right', render: (e) => money(e.total) },
    ],
    rows,
  });
  return t.el;
}

/**
 * What the GST return routes are asked for a period: a month by its return period (MMYYYY, 112026
 * for November 2026), a quarter by its first and last days.
 */
function returnQuery(period) {
  return period.returnPeriod ? { period: period.returnPeriod } : { from: period.from, to: period.to };
}

/** The portal's name of a return period, MMYYYY of its last month: 032027 for Q4 of 2026-27. */
const filedPeriod = (period) => `${period.to.slice(5, 7)}${period.to.slice(0, 4)}`;

// The return's sections, in its order, with what one entry of each is called.
const GSTR1_SECTIONS = [
  ['b2b', 'B2B invoices to registered customers', (s) => s.flatMap((c) => c.inv ?? [])],
  ['b2cl', 'B2C large invoices (inter-state, above the limit)', (s) => s.flatMap((p) => p.inv ?? [])],
  ['b2cs', 'B2C small: lines by place of supply and rate', (s) => s],
  ['exp', 'Exports', (s) => s.flatMap((e) => e.inv ?? [])],
  ['cdnr', 'Credit notes to registered customers', (s) => s.flatMap((c) => c.nt ?? [])],
  ['cdnur', 'Credit notes to unregistered customers', (s) => s],
  ['at', 'Advances received', (s) => s],
  ['atadj', 'Advances adjusted', (s) => s],
];

const entries = (value, pick) => (Array.isArray(value) ? pick(value).length : 0);

/**
 * The GSTR-1 file of a month or a quarter (for those who file quarterly): what the return will
 * hold, what the portal would turn back, and the JSON written for uploading. The server refuses to
 * write a file the portal would refuse. The months offered run from April of the last financial year.
 */
function gstr1Part(signal) {
  const period = periodPicker({ kinds: ['quarter', 'month'], choose: 'month', years: 2, label: 'Return period' });
  const host = h('div');
  const exportMsg = messageArea('gstr1-export');
  const written = h('div');
  const exportBtn = h('button', { type: 'button', class: 'btn btn--primary' }, 'Export GSTR-1 JSON');
  // The GSTR-3B summary of the same period, worked out from the same supplies, as a workbook.
  const summaryLink = h('a', { class: 'btn', 'data-gstr3b': '' }, 'GSTR-3B workbook');
  const pointSummaryLink = () => {
    const chosen = period.chosen();
    summaryLink.href = `/api/gst/gstr3b?${new URLSearchParams({ ...returnQuery(chosen), format: 'xlsx' })}`;
    summaryLink.download = `GSTR3B_${filedPeriod(chosen)}.xlsx`;
  };
  pointSummaryLink();
  async function reload() {
    exportMsg.clear();
    mount(written);
    mount(host, loading('Working out the GSTR-1…'));
    try {
      const reply = await get('/api/gst/gstr1', returnQuery(period.chosen()), { signal });
      const g = reply.gstr1 ?? {};
      const problems = Array.isArray(reply.problems) ? reply.problems : [];
      const hsn = (g.hsn?.hsn_b2b?.length ?? 0) + (g.hsn?.hsn_b2c?.length ?? 0);
      const series = Array.isArray(g.doc_issue?.doc_det) ? g.doc_issue.doc_det.flatMap((d) => d.docs ?? []).length : 0;
      const t = reply.totals ?? {};
      mount(
        host,
        problems.length
          ? h(
              'div',
              { class: 'msg msg--warn gstr1-problems', role: 'status' },
              h(
                'p',
                null,
                `${problems.length === 1 ? 'One thing' : `${problems.length} things`} the portal would turn back; correct them before exporting:`,
              ),
              h(
                'ul',
                null,
                problems.map((p) => h('li', null, p)),
              ),
            )
          : h('div', { class: 'msg msg--ok', role: 'status' }, 'Nothing found that the portal would turn back.'),
        h(
          'div',
          { class: 'two-col', style: { marginTop: '14px' } },
          simpleTable(
            'GSTR-1 sections',
            ['Section', { label: 'Entries', num: true }],
            [
              ...GSTR1_SECTIONS.map(([key, label, pick]) =>
                h('tr', { 'data-section': key }, td(label), td(integer(entries(g[key], pick)), true)),
              ),
              h('tr', { 'data-section': 'hsn' }, td('Summary by SAC'), td(integer(hsn), true)),
              h('tr', { 'data-section': 'doc_issue' }, td('Document series issued'), td(integer(series), true)),
            ],
            { compact: true },
          ),
          simpleTable(
            'GSTR-1 totals',
            ['Tax', { label: 'Amount', num: true }],
            [
              h('tr', null, td('Taxable value'), td(money(t.taxable), true)),
              h('tr', null, td('CGST'), td(money(t.cgst), true)),
              h('tr', null, td('SGST'), td(money(t.sgst), true)),
              h('tr', null, td('IGST'), td(money(t.igst), true)),
            ],
            { compact: true },
          ),
        ),
      );
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  exportBtn.addEventListener('click', async () => {
    exportMsg.clear();
    mount(written);
    try {
      const reply = await busy(exportBtn, () => post('/api/gst/gstr1/export', returnQuery(period.chosen())), 'Exporting…');
      exportMsg.ok(`Written ${reply.filename}, ready to upload on the GST portal.`);
      mount(written, pathNote('Saved to', reply.file_path));
    } catch (err) {
      exportMsg.error(err);
    }
  });
  period.el.addEventListener('change', () => {
    pointSummaryLink();
    reload();
  });
  const el = card(
    'GSTR-1 file',
    h(
      'div',
      { class: 'inline-form' },
      period.el,
      h('div', { class: 'field' }, exportBtn),
      h('div', { class: 'field' }, summaryLink),
      h(
        'p',
        { class: 'muted small', style: { margin: '0 0 8px' } },
        'Invoices and credit notes issued in the month or quarter, as the return of outward supplies takes them.',
      ),
    ),
    h('div', { class: 'stack', style: { gap: '8px', marginBottom: '12px' } }, exportMsg.el, written),
    host,
  );
  return { el, reload };
}

export async function gstSummary({ main, signal, isAdmin }) {
  const period = periodPicker({ custom: 'Leave both dates empty for all time.' });
  const host = h('div');
  async function reload() {
    if (period.problem) {
      mount(host, h('div', { class: 'msg msg--error', role: 'alert' }, period.problem));
      return;
    }
    mount(host, loading('Working out the GST summary…'));
    try {
      const { from, to } = period.range();
      const g = (await get('/api/accounting/gst-summary', { start_date: from, end_date: to }, { signal })).gst_summary;
      mount(
        host,
        h(
          'div',
          { class: 'grid grid--4', style: { marginBottom: '18px' } },
          stat('Taxable value', Number(g.total_taxable_value) || 0),
          stat('Output GST', Number(g.total_output_gst) || 0),
          stat('Input tax credit', Number(g.total_input_itc) || 0),
          stat('Net GST payable', Number(g.net_gst_payable) || 0),
        ),
        h(
          'div',
          { class: 'two-col', style: { marginBottom: '18px' } },
          card(
            'Output tax (GSTR-1)',
            simpleTable(
              'Output tax',
              ['Tax', { label: 'Amount', num: true }],
              [
                h('tr', null, td('CGST'), td(money(g.output_cgst), true)),
                h('tr', null, td('SGST'), td(money(g.output_sgst), true)),
                h('tr', null, td('IGST'), td(money(g.output_igst), true)),
                h('tr', { class: 'is-total' }, td('Total output GST'), td(money(g.total_output_gst), true)),
              ],
              { compact: true },
            ),
          ),
          card(
            'Input tax credit (GSTR-2)',
            simpleTable(
              'Input tax credit',
              ['Tax', { label: 'Amount', num: true }],
              [
                h('tr', null, td('CGST'), td(money(g.input_cgst), true)),
                h('tr', null, td('SGST'), td(money(g.input_sgst), true)),
                h('tr', null, td('IGST'), td(money(g.input_igst), true)),
                h('tr', { class: 'is-total' }, td('Total input credit'), td(money(g.total_input_itc), true)),
              ],
              { compact: true },
            ),
            h('p', { class: 'muted small' }, 'Input credit counts every posting to the GST input ledgers, whatever the period.'),
          ),
        ),
        card(`B2B: registered customers (${g.outward_b2b.length})`, invoiceTable('B2B invoices', g.outward_b2b)),
        card(`B2C: unregistered customers (${g.outward_b2c.length})`, invoiceTable('B2C invoices', g.outward_b2c)),
        card(`Exports: international moves (${g.outward_export.length})`, invoiceTable('Export invoices', g.outward_export)),
        card(
          'Summary by SAC',
          g.sac_summary.length
            ? simpleTable(
                'SAC summary',
                ['SAC', 'Description', { label: 'Items', num: true }, { label: 'Taxable', num: true }],
                g.sac_summary.map((s) => h('tr', null, td(s.sac), td(s.desc), td(integer(s.count), true), td(money(s.taxable), true))),
                { compact: true },
              )
            : h('p', { class: 'muted' }, 'No items in this period.'),
        ),
      );
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  period.el.addEventListener('change', reload);
  // The return file is an administrator's to make and file.
  const gstr1 = isAdmin ? gstr1Part(signal) : null;
  mount(
    main,
    card(
      null,
      h(
        'div',
        { class: 'inline-form' },
        period.el,
        h('p', { class: 'muted small', style: { margin: '0 0 8px' } }, 'Invoices issued in the period, by their issue date.'),
      ),
    ),
    host,
    gstr1?.el,
  );
  await Promise.all([reload(), gstr1?.reload()]);
}
