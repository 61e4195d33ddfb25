// The ledgers money moves through: the cash and bank ledgers that pay or receive, and the expense
// ledgers costs are booked to, as the chart of accounts holds them.

import { h, mount } from './dom.js';

// The groups whose ledgers (and those of their sub-groups) hold money that can pay or be received.
export const MONEY_GROUPS = ['Cash-in-hand', 'Bank Accounts'];

/**
 * Sorts the chart into what the forms offer: cash and bank ledgers by the top group they fall
 * under, and every ledger of the Expense category.
 */
export function payingLedgers(ledgers, groups) {
  const parentOf = new Map(groups.map((g) => [g.name, g.parent_group || null]));
  const categoryOf = new Map(groups.map((g) => [g.name, g.category]));
  const moneyRoot = (group) => {
    const seen = new Set();
    for (let g = group; g && !seen.has(g); g = parentOf.get(g)) {
      if (MONEY_GROUPS.includes(g)) return g;
      seen.add(g);
    }
    return null;
  };
  const byName = (a, b) => a.name.localeCompare(b.name, 'en-IN');
  const paidFrom = new Map(MONEY_GROUPS.map((g) => [g, []]));
  const expense = [];
  for (const l of ledgers) {
    const root = moneyRoot(l.group_name);
    if (root) paidFrom.get(root).push(l);
    else if ((l.category || categoryOf.get(l.group_name)) === 'Expense') expense.push(l);
  }
  return {
    paidFrom: MONEY_GROUPS.map((g) => ({ group: g, ledgers: paidFrom.get(g).sort(byName) })).filter((g) => g.ledgers.length),
    expense: expense.sort(byName),
  };
}

/**
 * A <select> of ledger names, in option groups when given [{group, ledgers}]. When the preferred
 * ledger is not offered, nothing is chosen for the user: money must not move through another
 * ledger unasked.
 */
export function fillLedgerSelect(el, entries, preferred) {
  const option = (l) => h('option', { value: l.name }, l.name);
  mount(
    el,
    entries.map((e) => (e.ledgers ? h('optgroup', { label: e.group }, e.ledgers.map(option)) : option(e))),
  );
  if (Array.from(el.options).some((o) => o.value === preferred)) {
    el.value = preferred;
  } else {
    el.prepend(h('option', { value: '', disabled: true }, 'Choose a ledger…'));
    el.value = '';
  }
}
