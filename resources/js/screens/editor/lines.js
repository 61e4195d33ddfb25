// The items of the document: a row each, typed in a draft and read only once issued, each with its
// own GST rate.

import { h, mount } from '../../dom.js';
import { money } from '../../format.js';
import { lineGstRate } from '../../calc.js';
import { card, select, input, datalist } from '../../ui.js';
import { rateLabel } from '../../gstrates.js';
import { sacsOf, newItem } from './state.js';

function readOnlyRow(table, item, index) {
  const { ed, sacList, amountCells } = table;
  const sac = sacList.find((x) => x.sac === item.sac);
  const cell = h('td', { class: 'num' });
  amountCells[index] = cell;
  return h(
    'tr',
    { class: 'item-row' },
    h('td', { class: 'col-n' }, String(index + 1)),
    h('td', null, item.description),
    h('td', { class: 'col-sac', title: sac?.desc || '' }, item.sac || ''),
    h('td', { class: 'col-qty num' }, item.qty),
    h('td', { class: 'col-rate num' }, money(item.rate)),
    cell,
    h('td', { class: 'col-gst num' }, rateLabel(lineGstRate(item, ed.doc.gst_rate))),
    ed.isAdmin ? h('td', { class: 'col-cost num', 'data-item-cost': item.cost }, money(item.cost)) : null,
  );
}

/**
 * The item's GST rate, one of those in force. An item at the document's rate follows that rate;
 * a rate no longer in force (an older draft) stays offered, so that opening and saving loses nothing.
 */
function gstSelect(table, item, index) {
  const { ed, offered } = table;
  const current = lineGstRate(item, ed.fields.gst_rate.value);
  const known = offered.includes(current);
  const rates = known ? offered : [...offered, current].sort((a, b) => a - b);
  const el = select(
    rates.map((r) => ({ value: String(r), label: rateLabel(r) })),
    String(current),
    {
      'aria-label': `Item ${index + 1} GST rate`,
      name: 'item_gst_rate',
      title: known ? '' : `${rateLabel(current)} is not a GST rate in force today`,
    },
  );
  el.addEventListener('change', () => {
    item.gstRate = el.value;
    ed.changed();
  });
  return el;
}

/** The controls of a typed item, each writing what is typed into the item. */
function itemControls(table, item, index) {
  const { ed } = table;
  const number = (key, label, more = {}) =>
    input({ type: 'number', min: 0, step: 'any', value: item[key], class: 'num', 'aria-label': `Item ${index + 1} ${label}`, ...more });
  const controls = {
    desc: input({
      value: item.description,
      list: table.names.id,
      placeholder: 'What is moved or done',
      'aria-label': `Item ${index + 1} description`,
      name: 'description',
    }),
    sac: select(table.sacOptions, item.sac, { 'aria-label': `Item ${index + 1} SAC` }),
    qty: number('qty', 'quantity'),
    rate: number('rate', 'rate'),
    cost: ed.isAdmin ? number('cost', 'cost', { name: 'item_cost' }) : null,
  };
  const bind = (el, key) =>
    el.addEventListener('input', () => {
      item[key] = el.value;
      ed.changed();
    });
  bind(controls.desc, 'description');
  controls.sac.addEventListener('change', () => {
    item.sac = controls.sac.value;
    ed.changed();
  });
  bind(controls.qty, 'qty');
  bind(controls.rate, 'rate');
  if (controls.cost) bind(controls.cost, 'cost');
  return controls;
}

function itemRow(table, item, index) {
  const { ed, body } = table;
  const { items, editable, isAdmin } = ed;
  if (!editable) return readOnlyRow(table, item, index);
  const { desc, sac, qty, rate, cost } = itemControls(table, item, index);
  const amountCell = h('td', { class: 'num' });
  table.amountCells[index] = amountCell;
  const remove = h(
    'button',
    { type: 'button', class: 'btn btn--ghost btn--icon', 'aria-label': `Remove item ${index + 1}`, title: 'Remove this item' },
    '✕',
  );
  remove.addEventListener('click', () => {
    items.splice(index, 1);
    table.draw();
    ed.changed();
  });
  const row = h(
    'tr',
    { class: 'item-row' },
    h('td', { class: 'col-n' }, String(index + 1)),
    h('td', null, desc),
    h('td', { class: 'col-sac' }, sac),
    h('td', { class: 'col-qty' }, qty),
    h('td', { class: 'col-rate' }, rate),
    amountCell,
    h('td', { class: 'col-gst' }, gstSelect(table, item, index)),
    isAdmin ? h('td', { class: 'col-cost' }, cost) : null,
    editable ? h('td', { class: 'col-x' }, remove) : null,
  );
  row.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && editable && event.target.tagName === 'INPUT') {
      event.preventDefault();
      if (index === items.length - 1) table.add();
      else body.rows[index + 1]?.querySelector('input')?.focus();
    }
  });
  return row;
}

/**
 * The table body of the items and what draws it: draw() draws every row again, add() adds an empty
 * item and goes to it, showAmounts(amounts) writes the amounts worked out. The items are ed.items,
 * changed in place; offered: the GST rates an item may carry.
 */
export function linesPart(ed, inventory, offered) {
  const { items, editable } = ed;
  const sacList = sacsOf(ed.cfg);
  const table = {
    ed,
    offered,
    sacList,
    names: datalist([...new Set([...inventory.map((i) => i.name), ...sacList.map((s) => s.desc)])]),
    body: h('tbody'),
    amountCells: [],
    sacOptions: sacList.map((s) => ({ value: s.sac, label: `${s.sac} – ${s.desc}` })),
    draw() {
      table.amountCells.length = 0;
      mount(
        table.body,
        items.map((item, index) => itemRow(table, item, index)),
      );
      if (!items.length) {
        mount(table.body, h('tr', { class: 'table-empty' }, h('td', { colSpan: 9 }, 'No items. Add the first item of the move.')));
      }
      ed.recalculate();
    },
    add() {
      items.push(newItem(ed.cfg));
      table.draw();
      table.body.rows[items.length - 1]?.querySelector('input')?.focus();
    },
  };
  /** An issued document shows each item's stored amount, not a recomputation. */
  function showAmounts(amounts) {
    amounts.forEach((a, i) => {
      const shownAmount = editable || items[i].stored === undefined ? a : items[i].stored;
      if (table.amountCells[i]) table.amountCells[i].textContent = money(shownAmount);
    });
  }
  // The items that take the document's rate show the new one.
  ed.fields.gst_rate.addEventListener('input', table.draw);
  return { body: table.body, names: table.names, draw: table.draw, add: table.add, showAmounts };
}

/** The items card: the table, the button that adds an item, and summary, the taxes and totals under it. */
export function itemsCard(ed, lines, summary) {
  const head = h(
    'tr',
    null,
    h('th', { class: 'col-n' }, '#'),
    h('th', null, 'Description'),
    h('th', { class: 'col-sac' }, 'SAC'),
    h('th', { class: 'col-qty num' }, 'Qty'),
    h('th', { class: 'col-rate num' }, 'Rate (₹)'),
    h('th', { class: 'col-amount num' }, 'Amount'),
    h('th', { class: 'col-gst num' }, 'GST %'),
    ed.isAdmin ? h('th', { class: 'col-cost num' }, 'Cost (₹)') : null,
    ed.editable ? h('th', { class: 'col-x' }, h('span', { class: 'sr-only' }, 'Remove')) : null,
  );
  return card(
    'Items',
    h('table', { class: 'items-table', 'aria-label': 'Line items' }, h('thead', null, head), lines.body),
    lines.names.el,
    ed.editable
      ? h(
          'div',
          { class: 'row', style: { marginTop: '10px' } },
          h('button', { type: 'button', class: 'btn btn--secondary btn--sm', onclick: lines.add }, '+ Add item'),
          h('span', { class: 'muted small' }, 'Enter in an item moves to the next one, or adds one after the last.'),
        )
      : null,
    summary,
  );
}
