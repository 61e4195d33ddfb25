// Inventory: the catalogue of household goods offered when a move is
// surveyed. Everybody reads it; administrators add, change and remove items.

import { h, mount } from '../dom.js';
import { get, post, put, del, isAbort } from '../api.js';
import {
  pageHeader,
  card,
  loading,
  failure,
  messageArea,
  busy,
  field,
  input,
  emptyState,
  DataTable,
  badge,
  confirmDialog,
  toast,
  datalist,
} from '../ui.js';

const yes = (v) => v === true || v === 1;

export default async function inventory({ main, isAdmin, signal }) {
  const host = h('div');
  const formHost = h('div');
  let rows = [];
  const columns = [
    { key: 'category', label: 'Category' },
    { key: 'name', label: 'Item', render: (i) => h('span', { class: 'cell-strong' }, i.name) },
    {
      key: 'kind',
      label: 'Described by',
      sortable: false,
      render: (i) =>
        h(
          'span',
          { class: 'row' },
          yes(i.has_seater) ? badge('Seats', 'info') : null,
          yes(i.has_size_type) ? badge('Size type', 'info') : null,
          yes(i.is_carton) ? badge('Carton', 'neutral') : null,
          !yes(i.has_seater) && !yes(i.has_size_type) && !yes(i.is_carton) ? h('span', { class: 'muted' }, 'Count only') : null,
        ),
    },
    { key: 'sizes', label: 'Sizes', sortable: false, render: (i) => (i.sizes || []).join(', ') || '—' },
  ];
  const table = new DataTable({
    label: 'Inventory',
    search: (i) => `${i.category} ${i.name} ${(i.sizes || []).join(' ')}`,
    columns,
    onRowClick: isAdmin ? (i) => showForm(i) : null,
    empty: () => emptyState('The catalogue is empty', isAdmin ? 'Add the first item with the form.' : 'An administrator can add items.'),
  });

  async function reload() {
    rows = (await get('/api/inventory', null, { signal })).inventory;
    table.setRows(rows);
  }

  function showForm(item) {
    if (!isAdmin) return;
    const msg = messageArea();
    const categories = datalist([...new Set(rows.map((r) => r.category))]);
    const category = input({ value: item?.category ?? '', list: categories.id, required: true });
    const name = input({ value: item?.name ?? '', required: true });
    const seater = h('input', { type: 'checkbox', checked: yes(item?.has_seater) });
    const sizeType = h('input', { type: 'checkbox', checked: yes(item?.has_size_type) });
    const carton = h('input', { type: 'checkbox', checked: yes(item?.is_carton) });
    const sizes = input({ value: (item?.sizes || []).join(', '), placeholder: 'Standard, Large' });
    const save = h('button', { type: 'submit', class: 'btn btn--primary' }, item ? 'Save changes' : 'Add item');
    const remove = item ? h('button', { type: 'button', class: 'btn btn--ghost' }, 'Remove') : null;
    const form = h(
      'form',
      { class: 'form', novalidate: true, 'aria-label': 'Inventory item' },
      field('Category', category),
      field('Item name', name),
      field('Described by its number of seats', seater, null, 'field--check'),
      field('Described by a size type', sizeType, null, 'field--check'),
      field('Packing carton with sizes', carton, null, 'field--check'),
      field('Carton sizes', sizes, 'Separate sizes with commas.'),
      categories.el,
      msg.el,
      h(
        'div',
        { class: 'row' },
        save,
        remove,
        item ? h('button', { type: 'button', class: 'btn btn--ghost', onclick: () => showForm(null) }, 'New item') : null,
      ),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      if (!category.value.trim() || !name.value.trim()) {
        msg.show('error', 'Enter the category and the item name.');
        return;
      }
      const body = {
        category: category.value.trim(),
        name: name.value.trim(),
        has_seater: seater.checked,
        has_size_type: sizeType.checked,
        is_carton: carton.checked,
        sizes: sizes.value
          .split(',')
          .map((s) => s.trim())
          .filter(Boolean),
      };
      try {
        await busy(save, () => (item ? put(`/api/inventory/${item.id}`, body) : post('/api/inventory', body)), 'Saving…');
        await reload();
        toast(item ? `Saved ${body.name}` : `Added ${body.name}`);
        showForm(null);
      } catch (err) {
        msg.error(err);
      }
    });
    remove?.addEventListener('click', async () => {
      const ok = await confirmDialog({
        title: `Remove ${item.name}?`,
        body: [h('p', null, 'It is no longer offered for new surveys.')],
        confirmText: 'Remove',
        danger: true,
      });
      if (!ok) return;
      try {
        await busy(remove, () => del(`/api/inventory/${item.id}`), 'Removing…');
        await reload();
        toast(`Removed ${item.name}`);
        showForm(null);
      } catch (err) {
        msg.error(err);
      }
    });
    mount(formHost, card(item ? `Edit ${item.name}` : 'New item', form));
  }

  mount(
    main,
    pageHeader(
      'Inventory',
      isAdmin
        ? 'Household goods offered when a move is surveyed. Click an item to change it.'
        : 'Household goods offered when a move is surveyed.',
    ),
    isAdmin ? h('div', { class: 'grid grid--side' }, card(null, host), formHost) : card(null, host),
  );
  mount(host, loading('Loading the catalogue…'));
  try {
    await reload();
    mount(host, table.el);
    showForm(null);
  } catch (err) {
    if (!isAbort(err)) mount(host, failure(err));
  }
}
