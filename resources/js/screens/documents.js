// Documents: the list of invoices, quotations and credit notes with filters,
// one page at a time from the server; issued invoices show how far they are
// paid. A new or chosen document opens in the editor, and each row opens its
// PDF in a new tab.

import { h, mount } from '../dom.js';
import { money, date } from '../format.js';
import { pageHeader, card, statusBadge, paymentBadge, emptyState, DataTable, serverPages, select, field } from '../ui.js';
import { documentLabel, docTypeLabel, pdfAddress } from '../docs.js';

export default async function documents(ctx) {
  if (ctx.parts[0]) {
    const editor = await import('./editor.js');
    return editor.default(ctx);
  }
  const { main, query, signal, navigate } = ctx;
  const type = select(
    [
      { value: '', label: 'All types' },
      { value: 'INVOICE', label: 'Invoices' },
      { value: 'QUOTATION', label: 'Quotations' },
      { value: 'CREDIT_NOTE', label: 'Credit notes' },
    ],
    query.get('type') || '',
  );
  const status = select(
    [
      { value: '', label: 'Any status' },
      { value: 'DRAFT', label: 'Drafts' },
      { value: 'ISSUED', label: 'Issued' },
      { value: 'CANCELLED', label: 'Cancelled' },
    ],
    query.get('status') || '',
  );
  // Only issued invoices have a payment status; choosing one shows those alone.
  const payment = select(
    [
      { value: '', label: 'Any payment' },
      { value: 'UNPAID', label: 'Unpaid' },
      { value: 'PART_PAID', label: 'Part paid' },
      { value: 'PAID', label: 'Paid' },
      { value: 'OVERDUE', label: 'Overdue' },
    ],
    query.get('payment_status') || '',
  );
  const search = h('input', { type: 'search', placeholder: 'Number, customer, origin or destination', value: query.get('q') || '' });
  const table = new DataTable({
    label: 'Documents',
    pageSize: 50,
    load: serverPages('/api/documents', 'documents', {
      // The list shows no line items, so it asks for the documents without them.
      filters: () => ({ type: type.value, status: status.value, payment_status: payment.value, items: 0 }),
      sendSearch: true,
    }),
    searchInput: search,
    signal,
    columns: [
      {
        key: 'doc_number',
        serverSort: true,
        label: 'Number',
        className: 'nowrap',
        render: (d) => h('span', { class: 'cell-strong' }, documentLabel(d)),
      },
      { key: 'doc_type', serverSort: true, label: 'Type', render: (d) => docTypeLabel(d.doc_type) },
      {
        key: 'customer_name',
        serverSort: true,
        label: 'Customer',
        render: (d) => h('span', null, d.customer_name, d.customer_state ? h('span', { class: 'cell-sub' }, d.customer_state) : null),
      },
      { key: 'route', label: 'Move', render: (d) => (d.origin || d.destination ? `${d.origin || '—'} → ${d.destination || '—'}` : '—') },
      { key: 'move_date', serverSort: true, label: 'Move date', className: 'nowrap', render: (d) => date(d.move_date) },
      { key: 'total_amount', serverSort: true, label: 'Total', align: 'right', render: (d) => money(d.total_amount) },
      {
        key: 'balance_due',
        label: 'Balance due',
        align: 'right',
        render: (d) => (d.payment_status ? money(d.balance_due) : h('span', { class: 'muted' }, '—')),
      },
      {
        key: 'status',
        serverSort: true,
        label: 'Status',
        render: (d) => h('span', { class: 'badges' }, statusBadge(d.status), paymentBadge(d.payment_status)),
      },
      { key: 'id', label: 'Last change', className: 'nowrap', render: (d) => date(d.updated_at) },
      {
        key: 'pdf',
        label: h('span', { class: 'sr-only' }, 'PDF'),
        render: (d) =>
          h(
            'a',
            {
              class: 'btn btn--ghost btn--sm',
              href: pdfAddress(d.id),
              target: '_blank',
              rel: 'noopener',
              'aria-label': `Open the PDF of ${documentLabel(d)} in a new tab`,
              title: 'Open the PDF in a new tab',
            },
            'PDF',
          ),
      },
    ],
    onRowClick: (d) => navigate(`#/documents/${d.id}`),
    empty: () =>
      emptyState(
        'No documents match',
        'Clear the filters, or start a new document.',
        h('a', { class: 'btn btn--primary', href: '#/documents/new?type=INVOICE' }, 'New invoice'),
      ),
  });
  for (const filter of [type, status, payment]) filter.addEventListener('change', () => table.reload());

  mount(
    main,
    pageHeader(
      'Documents',
      'Tax invoices, quotations and credit notes, newest first.',
      h('a', { class: 'btn btn--secondary', href: '#/documents/new?type=QUOTATION' }, 'New quotation'),
      h('a', { class: 'btn btn--primary', href: '#/documents/new?type=INVOICE' }, 'New invoice'),
    ),
    card(
      null,
      h(
        'div',
        { class: 'inline-form', style: { marginBottom: '14px' } },
        field('Type', type),
        field('Status', status),
        field('Payment', payment),
        field('Search', search, null, 'grow'),
      ),
      table.el,
    ),
  );
  await table.reload();
}
