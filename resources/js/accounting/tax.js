// Receivables and payables aging, and the GST summary for a period.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { money, date, integer } from '../format.js';
import { card, loading, failure, field, dateInput, emptyState, DataTable, stat } from '../ui.js';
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
    empty: () => emptyState('Nothing outstanding', kind === 'receivables' ? 'Issued invoices appear here until they are cancelled.' : 'Purchase vouchers appear here by vendor.'),
  });
  async function reload() {
    mount(toggle, ['receivables', 'payables'].map((k) => {
      const b = h('button', { type: 'button', 'aria-pressed': String(k === kind) }, k === 'receivables' ? 'Receivables' : 'Payables');
      b.addEventListener('click', () => { kind = k; reload(); });
      return b;
    }));
    mount(exportsHost, exportBar([{ label: 'Export to CSV', run: csvExport(`${kind}_aging`) }]));
    mount(host, loading('Working out the aging…'));
    try {
      const a = (await get('/api/accounting/aging', { type: kind }, { signal })).aging;
      table.setRows(a.parties);
      mount(host, h('div', { class: 'statement-head' }, h('div', null, h('small', null, `${a.type}: total outstanding`), h('strong', null, money(a.total_outstanding)))), table.el);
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
      { key: 'customer_name', label: 'Customer', render: (e) => h('span', null, e.customer_name, h('span', { class: 'cell-sub' }, e.gstin)) },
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

export async function gstSummary({ main, signal }) {
  const year = new Date().getFullYear();
  const from = dateInput({ value: `${year}-01-01` });
  const to = dateInput({ value: `${year}-12-31` });
  const host = h('div');
  async function reload() {
    mount(host, loading('Working out the GST summary…'));
    try {
      const g = (await get('/api/accounting/gst-summary', { start_date: from.value, end_date: to.value }, { signal })).gst_summary;
      mount(host,
        h('div', { class: 'grid grid--4', style: { marginBottom: '18px' } },
          stat('Taxable value', Number(g.total_taxable_value) || 0),
          stat('Output GST', Number(g.total_output_gst) || 0),
          stat('Input tax credit', Number(g.total_input_itc) || 0),
          stat('Net GST payable', Number(g.net_gst_payable) || 0)),
        h('div', { class: 'two-col', style: { marginBottom: '18px' } },
          card('Output tax (GSTR-1)', simpleTable('Output tax', ['Tax', { label: 'Amount', num: true }], [
            h('tr', null, td('CGST'), td(money(g.output_cgst), true)),
            h('tr', null, td('SGST'), td(money(g.output_sgst), true)),
            h('tr', null, td('IGST'), td(money(g.output_igst), true)),
            h('tr', { class: 'is-total' }, td('Total output GST'), td(money(g.total_output_gst), true))], { compact: true })),
          card('Input tax credit (GSTR-2)', simpleTable('Input tax credit', ['Tax', { label: 'Amount', num: true }], [
            h('tr', null, td('CGST'), td(money(g.input_cgst), true)),
            h('tr', null, td('SGST'), td(money(g.input_sgst), true)),
            h('tr', null, td('IGST'), td(money(g.input_igst), true)),
            h('tr', { class: 'is-total' }, td('Total input credit'), td(money(g.total_input_itc), true))], { compact: true }),
          h('p', { class: 'muted small' }, 'Input credit counts every posting to the GST input ledgers, whatever the period.'))),
        card(`B2B: registered customers (${g.outward_b2b.length})`, invoiceTable('B2B invoices', g.outward_b2b)),
        card(`B2C: unregistered customers (${g.outward_b2c.length})`, invoiceTable('B2C invoices', g.outward_b2c)),
        card(`Exports: international moves (${g.outward_export.length})`, invoiceTable('Export invoices', g.outward_export)),
        card('Summary by SAC', g.sac_summary.length
          ? simpleTable('SAC summary', ['SAC', 'Description', { label: 'Items', num: true }, { label: 'Taxable', num: true }],
            g.sac_summary.map((s) => h('tr', null, td(s.sac), td(s.desc), td(integer(s.count), true), td(money(s.taxable), true))), { compact: true })
          : h('p', { class: 'muted' }, 'No items in this period.')));
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  for (const el of [from, to]) el.addEventListener('change', reload);
  mount(main, card(null, h('div', { class: 'inline-form' }, field('From', from), field('To', to),
    h('p', { class: 'muted small', style: { margin: '0 0 8px' } }, 'Invoices issued in the period, by their issue date. Clear both dates for all time.'))), host);
  await reload();
}
