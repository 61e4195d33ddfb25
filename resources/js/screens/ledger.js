// The hash-chained ledger: every posting of the system with its chain
// position and hash, and the result of checking the whole chain.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { money, dateTime } from '../format.js';
import { pageHeader, card, loading, failure, DataTable, badge, emptyState, busy } from '../ui.js';
import { withVerificationProgress } from '../integrity.js';

function integrityBadge(r) {
  return r.verified
    ? badge('Chain verified', 'ok')
    : badge(r.bad_index !== null && r.bad_index !== undefined ? `Broken at entry #${r.bad_index}` : 'Chain broken', 'danger');
}

export default async function ledger({ main, signal }) {
  const host = h('div');
  const statusHost = h('div', { class: 'row' });
  const table = new DataTable({
    label: 'Ledger entries',
    search: (e) => `${e.transaction_id} ${e.account} ${e.doc_number} ${e.description}`,
    columns: [
      { key: 'entry_index', label: '#', className: 'nowrap', align: 'right' },
      { key: 'timestamp', label: 'Posted', className: 'nowrap', render: (e) => dateTime(e.timestamp) },
      {
        key: 'transaction_id',
        label: 'Transaction',
        render: (e) =>
          h(
            'span',
            null,
            h('span', { class: 'cell-strong' }, e.transaction_id),
            e.description ? h('span', { class: 'cell-sub' }, e.description) : null,
          ),
      },
      { key: 'account', label: 'Account' },
      { key: 'debit', label: 'Debit', align: 'right', render: (e) => (e.debit ? money(e.debit) : '') },
      { key: 'credit', label: 'Credit', align: 'right', render: (e) => (e.credit ? money(e.credit) : '') },
      {
        key: 'current_hash',
        label: 'Hash',
        sortable: false,
        render: (e) =>
          h('span', { class: 'hash', title: `${e.current_hash}\nprevious ${e.previous_hash}` }, `${String(e.current_hash).slice(0, 12)}…`),
      },
    ],
    sort: { key: 'entry_index', dir: -1 },
    empty: () => emptyState('No postings yet', 'Issued invoices, expenses and vouchers are posted here.'),
  });
  const recheck = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Verify again');

  async function refresh() {
    mount(host, loading('Reading and verifying the ledger…'));
    try {
      const reply = await withVerificationProgress(host, () => get('/api/ledger', null, { signal }), signal);
      mount(statusHost, integrityBadge(reply), h('span', { class: 'muted' }, reply.message || ''));
      table.setRows(reply.entries);
      mount(host, table.el, h('p', { class: 'muted small' }, 'Shows the 500 newest entries; verification covers the whole chain.'));
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  recheck.addEventListener('click', () => busy(recheck, refresh, 'Verifying…'));
  mount(
    main,
    pageHeader(
      'Ledger integrity',
      'Every posting is chained to the one before it by a SHA-256 hash; any change to a past entry breaks the chain.',
      recheck,
    ),
    card(null, statusHost),
    card(null, host),
  );
  await refresh();
}
