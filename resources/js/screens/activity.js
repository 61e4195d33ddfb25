// Activity log: who did what, newest first, one page at a time from the
// server, with a search over user, action and detail.

import { h, mount } from '../dom.js';
import { dateTime } from '../format.js';
import { pageHeader, card, DataTable, serverPages, badge, emptyState } from '../ui.js';
import { roleTone } from '../roles.js';

export default async function activity({ main, signal }) {
  const search = h('input', { type: 'search', placeholder: 'Search user, action or detail', 'aria-label': 'Search the activity log' });
  const table = new DataTable({
    label: 'Activity log',
    load: serverPages('/api/activity-log', 'logs', { sendSearch: true }),
    searchInput: search,
    signal,
    columns: [
      { key: 'id', serverSort: true, label: 'When', className: 'nowrap', render: (r) => dateTime(r.timestamp) },
      { key: 'username', serverSort: true, label: 'User', render: (r) => h('span', { class: 'cell-strong' }, r.username) },
      { key: 'role', serverSort: true, label: 'Role', render: (r) => badge(r.role, roleTone(r.role)) },
      { key: 'action', serverSort: true, label: 'Action', render: (r) => h('code', null, r.action) },
      { key: 'detail', label: 'Detail' },
    ],
    empty: () => emptyState('Nothing logged', 'Sign-ins, saved documents and changes appear here as they happen.'),
  });
  mount(
    main,
    pageHeader('Activity log', 'The audit trail of the whole system.'),
    card(null, h('div', { class: 'table-toolbar' }, search), table.el),
  );
  await table.reload();
}
