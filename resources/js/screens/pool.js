// Recycled numbers: numbers of cancelled documents waiting to be given to the
// next document of their series.

import { h, mount } from '../dom.js';
import { get, isAbort } from '../api.js';
import { dateTime } from '../format.js';
import { pageHeader, card, loading, failure, DataTable, emptyState } from '../ui.js';
import { docTypeLabel } from '../docs.js';

export default async function pool({ main, signal }) {
  const host = h('div');
  const table = new DataTable({
    label: 'Recycled numbers',
    search: (p) => `${p.cancelled_doc_number} ${p.doc_type} ${p.prefix} ${p.year}`,
    columns: [
      {
        key: 'cancelled_doc_number',
        label: 'Number',
        className: 'nowrap',
        render: (p) => h('span', { class: 'cell-strong' }, p.cancelled_doc_number),
      },
      { key: 'doc_type', label: 'Type', render: (p) => docTypeLabel(p.doc_type) },
      { key: 'prefix', label: 'Prefix' },
      { key: 'year', label: 'Year', align: 'right' },
      { key: 'seq', label: 'Sequence', align: 'right' },
      { key: 'id', label: 'Cancelled', className: 'nowrap', value: (p) => p.id, render: (p) => dateTime(p.created_at) },
    ],
    empty: () =>
      emptyState(
        'The pool is empty',
        'When an issued document is cancelled, its number waits here for the next document of the same series.',
      ),
  });
  mount(
    main,
    pageHeader(
      'Recycled numbers',
      'Oldest first. The next document of a series takes its oldest number here before a new one is made; an administrator may pick one when issuing.',
    ),
    card(null, host),
  );
  mount(host, loading('Loading the pool…'));
  try {
    table.setRows((await get('/api/recycled-pool', null, { signal })).pool);
    mount(host, table.el);
  } catch (err) {
    if (!isAbort(err)) mount(host, failure(err));
  }
}
