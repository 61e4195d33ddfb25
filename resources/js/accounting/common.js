// Pieces shared by the accounting tabs.

import { h, mount } from '../dom.js';
import { get, post } from '../api.js';
import { money } from '../format.js';
import { messageArea, busy, pathNote, tableBox } from '../ui.js';

export const VOUCHER_TYPES = ['SALES', 'PURCHASE', 'RECEIPT', 'PAYMENT', 'CONTRA', 'JOURNAL', 'DEBIT_NOTE', 'CREDIT_NOTE'];
export const voucherTypeLabel = (t) =>
  String(t || '')
    .split('_')
    .map((w) => w.charAt(0) + w.slice(1).toLowerCase())
    .join(' ');

/** ₹1,000.00 Dr */
export const drCr = (amount, side) => `${money(amount)} ${side || ''}`.trim();

/**
 * A row of export buttons; each writes a file on this computer and the path is shown.
 * items: [{label, run: () => Promise<{file_path}>}]
 */
export function exportBar(items) {
  const msg = messageArea();
  const out = h('div');
  const buttons = items.map((item) => {
    const btn = h('button', { type: 'button', class: 'btn btn--secondary btn--sm' }, item.label);
    btn.addEventListener('click', async () => {
      msg.clear();
      mount(out);
      try {
        const reply = await busy(btn, item.run, 'Exporting…');
        mount(out, pathNote('Saved to', reply.file_path));
      } catch (err) {
        msg.error(err);
      }
    });
    return btn;
  });
  return h('div', { class: 'stack', style: { gap: '8px', marginBottom: '14px' } }, h('div', { class: 'row' }, buttons), msg.el, out);
}

export const csvExport = (type) => () => get('/api/accounting/export/csv', { type });
export const excelExport = (type) => () => post('/api/accounting/export/excel', { type });

/** A plain table from headers and row arrays (for statements that are not paged). */
export function simpleTable(label, headers, rows, { compact = false } = {}) {
  return tableBox(
    h(
      'table',
      { class: ['table', compact && 'table--compact'], 'aria-label': label },
      h(
        'thead',
        null,
        h(
          'tr',
          null,
          headers.map((hd) => h('th', { class: hd.num ? 'num' : null, scope: 'col' }, hd.label ?? hd)),
        ),
      ),
      h('tbody', null, rows),
    ),
    label,
  );
}

export const td = (content, num = false) => h('td', { class: num ? 'num' : null }, content ?? '');
