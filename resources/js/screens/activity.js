// Activity log: who did what, newest first, with a search over user, action
// and detail.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { dateTime } from '../format.js';
import { pageHeader, card, loading, failure, DataTable, badge, emptyState } from '../ui.js';

export default async function activity({ main, signal }) {
  const host = h('div');
  const search = h('input', { type: 'search', placeholder: 'Search user, action or detail', 'aria-label': 'Search the activity log' });
  const table = new DataTable({
    label: 'Activity log',
    columns: [
      { key: 'id', label: 'When', className: 'nowrap', value: (r) => r.id, render: (r) => dateTime(r.timestamp) },
      { key: 'username', label: 'User', render: (r) => h('span', { class: 'cell-strong' }, r.username) },
      { key: 'role', label: 'Role', render: (r) => badge(r.role, r.role === 'admin' ? 'info' : 'neutral') },
      { key: 'action', label: 'Action', render: (r) => h('code', null, r.action) },
      { key: 'detail', label: 'Detail' },
    ],
    empty: () => emptyState('Nothing logged', 'Sign-ins, saved documents and changes appear here as they happen.'),
  });
  let controller = null;
  let timer = null;
  async function refresh() {
    controller?.abort();
    controller = new AbortController();
    const mine = controller;
    signal.addEventListener('abort', () => mine.abort(), { once: true });
    mount(host, loading('Loading the activity log…'));
    try {
      const reply = await get('/api/activity-log', { q: search.value.trim() }, { signal: mine.signal });
      table.setRows(reply.logs);
      mount(host, table.el, h('p', { class: 'muted small' }, 'Shows the 500 most recent lines that match.'));
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  search.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(refresh, 250);
  });
  mount(main, pageHeader('Activity log', 'The audit trail of the whole system.'),
    card(null, h('div', { class: 'table-toolbar' }, search), host));
  await refresh();
}
