// Documents: the list of invoices and quotations with filters; a new or
// chosen document opens in the editor.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { money, date } from '../format.js';
import { pageHeader, card, loading, failure, statusBadge, emptyState, DataTable, select, field } from '../ui.js';
import { documentLabel, docTypeLabel } from '../docs.js';

export default async function documents(ctx) {
  if (ctx.parts[0]) {
    const editor = await import('./editor.js');
    return editor.default(ctx);
  }
  const { main, query, signal, navigate } = ctx;
  const type = select([{ value: '', label: 'All types' }, { value: 'INVOICE', label: 'Invoices' }, { value: 'QUOTATION', label: 'Quotations' }], query.get('type') || '');
  const status = select([{ value: '', label: 'Any status' }, { value: 'DRAFT', label: 'Drafts' }, { value: 'ISSUED', label: 'Issued' }, { value: 'CANCELLED', label: 'Cancelled' }], query.get('status') || '');
  const search = h('input', { type: 'search', placeholder: 'Number, customer, origin or destination', value: query.get('q') || '' });
  const host = h('div');
  const table = new DataTable({
    label: 'Documents',
    pageSize: 50,
    columns: [
      { key: 'doc_number', label: 'Number', className: 'nowrap', value: (d) => d.doc_number || '', render: (d) => h('span', { class: 'cell-strong' }, documentLabel(d)) },
      { key: 'doc_type', label: 'Type', render: (d) => docTypeLabel(d.doc_type) },
      { key: 'customer_name', label: 'Customer', render: (d) => h('span', null, d.customer_name, d.customer_state ? h('span', { class: 'cell-sub' }, d.customer_state) : null) },
      { key: 'route', label: 'Move', value: (d) => `${d.origin || ''} ${d.destination || ''}`, render: (d) => (d.origin || d.destination) ? `${d.origin || '—'} → ${d.destination || '—'}` : '—' },
      { key: 'move_date', label: 'Move date', className: 'nowrap', render: (d) => date(d.move_date) },
      { key: 'total_amount', label: 'Total', align: 'right', value: (d) => Number(d.total_amount) || 0, render: (d) => money(d.total_amount) },
      { key: 'status', label: 'Status', render: (d) => statusBadge(d.status) },
      { key: 'id', label: 'Last change', className: 'nowrap', value: (d) => d.id, render: (d) => date(d.updated_at) },
    ],
    onRowClick: (d) => navigate(`#/documents/${d.id}`),
    empty: () => emptyState('No documents match', 'Clear the filters, or start a new document.',
      h('a', { class: 'btn btn--primary', href: '#/documents/new?type=INVOICE' }, 'New invoice')),
  });

  let controller = null;
  let timer = null;
  async function refresh() {
    controller?.abort();
    controller = new AbortController();
    const mine = controller;
    signal.addEventListener('abort', () => mine.abort(), { once: true });
    mount(host, loading('Loading documents…'));
    try {
      const reply = await get('/api/documents', { type: type.value, status: status.value, q: search.value.trim() }, { signal: mine.signal });
      table.setRows(reply.documents);
      mount(host, table.el);
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  type.addEventListener('change', refresh);
  status.addEventListener('change', refresh);
  search.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(refresh, 250);
  });

  mount(main,
    pageHeader('Documents', 'Tax invoices and quotations, newest first.',
      h('a', { class: 'btn btn--secondary', href: '#/documents/new?type=QUOTATION' }, 'New quotation'),
      h('a', { class: 'btn btn--primary', href: '#/documents/new?type=INVOICE' }, 'New invoice')),
    card(null,
      h('div', { class: 'inline-form', style: { marginBottom: '14px' } },
        field('Type', type), field('Status', status), field('Search', search, null, 'grow')),
      host));
  await refresh();
}
