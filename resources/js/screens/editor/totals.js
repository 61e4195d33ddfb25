// The totals of the document: the taxable value, the tax rate by rate, the total and the amount in
// words, and for an administrator the job's cost and margin. A draft's are worked out here as they
// will be printed; an issued document shows what it was issued with.

import { h, mount } from '../../dom.js';
import { money, amountInWords } from '../../format.js';
import { computeTotals, toPaise, fromPaise } from '../../calc.js';
import { field } from '../../ui.js';
import { stateLabel } from '../../states.js';
import { num, yes } from './state.js';

/**
 * The taxes of an issued document rate by rate, from its stored item amounts. With one rate and
 * the tax charged, they are the stored figures themselves.
 */
function issuedGroups(doc, items, intra) {
  const stored = items.map((it) => ({ qty: 1, rate: it.stored ?? num(it.qty) * num(it.rate), gstRate: it.gstRate }));
  const groups = computeTotals({ items: stored, gstRate: doc.gst_rate, intra }).rate_groups;
  if (groups.length === 1 && !yes(doc.reverse_charge)) {
    Object.assign(groups[0], { cgst: num(doc.cgst_amount), sgst: num(doc.sgst_amount), igst: num(doc.igst_amount) });
  }
  return groups;
}

/** A CGST and an SGST row, or an IGST row, for each rate; with several, each says what it is on. */
function taxRows(groups, intra) {
  const on = (g) => (groups.length > 1 ? ` on ${money(g.taxable)}` : '');
  const half = (g) => (g.rate / 2).toFixed(1);
  return groups.flatMap((g) =>
    intra
      ? [
          [`CGST (${half(g)}%)${on(g)}`, money(g.cgst)],
          [`SGST (${half(g)}%)${on(g)}`, money(g.sgst)],
        ]
      : [[`IGST (${g.rate.toFixed(1)}%)${on(g)}`, money(g.igst)]],
  );
}

/**
 * The figures shown: a draft's as worked out (totals), an issued document's as stored. intra: whether
 * its tax is CGST and SGST; an issued document's stored tax says which it bears, one without tax (nil
 * rated, reverse charge) its tax type.
 */
function shownFigures(ed, totals) {
  const { doc, items, editable } = ed;
  if (editable) return { shown: totals, intra: totals.tax_type === 'CGST_SGST', groups: totals.rate_groups };
  const intra = num(doc.igst_amount) > 0 ? false : num(doc.cgst_amount) > 0 || doc.tax_type !== 'IGST';
  const shown = {
    subtotal: doc.subtotal,
    cgst_amount: doc.cgst_amount,
    sgst_amount: doc.sgst_amount,
    igst_amount: doc.igst_amount,
    total_tax: doc.total_tax,
    total_amount: doc.total_amount,
    gst_rate: doc.gst_rate,
    tax_type: doc.tax_type,
    cost_amount: doc.cost_amount,
  };
  return { shown, intra, groups: issuedGroups(doc, items, intra) };
}

/** The totals list; under reverse charge the tax is set apart, as the customer pays it. */
function drawTotals(host, { shown, groups, intra, reverse, editable }) {
  const tax = fromPaise(groups.reduce((sum, g) => sum + toPaise(g.cgst) + toPaise(g.sgst) + toPaise(g.igst), 0));
  // The editor shows every rate's tax, nil or not; an issued document only tax it charged or the customer pays.
  const rows = editable || tax > 0 ? taxRows(groups, intra) : [];
  const row = ([k, v], cls) => [h('dt', { class: cls }, k), h('dd', { class: cls }, v)];
  mount(
    host,
    row(['Taxable value', money(shown.subtotal)]),
    reverse
      ? [
          row(['Tax payable on reverse charge', 'Yes']),
          row(['GST the customer pays, not in the total', money(tax)], 'totals__reverse'),
          rows.map((r) => row(r, 'totals__reverse')),
        ]
      : rows.map((r) => row(r)),
    h('dt', { class: 'totals__grand' }, 'Total'),
    h('dd', { class: 'totals__grand', 'data-total': String(shown.total_amount) }, money(shown.total_amount)),
  );
}

function drawCost(host, cost, subtotal) {
  const margin = num(subtotal) - cost;
  mount(
    host,
    h('div', { class: 'stat__label' }, 'Internal cost (administrators only)'),
    h(
      'div',
      { class: 'row', style: { justifyContent: 'space-between', marginTop: '6px' } },
      h('span', null, 'Job cost'),
      h('strong', { 'data-cost': String(cost) }, money(cost)),
    ),
    h(
      'div',
      { class: 'row', style: { justifyContent: 'space-between' } },
      h('span', null, 'Margin on taxable value'),
      h('strong', null, money(margin)),
    ),
  );
}

/**
 * The totals and what shows them. recalculate() works out the place of supply and the totals again
 * (kept in ed.place and ed.totals) and shows them everywhere they appear; summary() is the part of the
 * items card under the table. tax, place, lines: the parts the figures come from and go to.
 */
export function totalsPart(ed, { tax, place, lines }) {
  const { cfg, isAdmin, editable } = ed;
  const host = h('dl', { class: 'totals' });
  const words = h('div', { class: 'words', 'aria-live': 'polite' });
  const taxHint = h('p', { class: 'tax-hint' });
  const costBox = isAdmin ? h('div', { class: 'cost-box' }) : null;

  function recalculate() {
    const supply = (ed.place = place.decide());
    const reverse = tax.reverseCharge();
    const totals = (ed.totals = computeTotals({
      items: ed.items,
      gstRate: ed.fields.gst_rate.value,
      intra: supply.intra,
      withCost: isAdmin,
      reverseCharge: reverse,
    }));
    place.show(supply);
    tax.showBoxes();
    lines.showAmounts(totals.lineAmounts);
    const { shown, intra, groups } = shownFigures(ed, totals);
    drawTotals(host, { shown, groups, intra, reverse, editable });
    mount(words, h('strong', null, 'Amount in words'), amountInWords(shown.total_amount) || '—');
    const where = supply.state ? stateLabel(supply.state) : ed.fields.customer_state.value.trim();
    taxHint.textContent = supply.intra
      ? `Intra-state supply (${where || cfg.company_state || 'company state'}): CGST and SGST, each at half the item's rate.`
      : `Inter-state supply to ${where}: IGST at the item's full rate.`;
    if (costBox) drawCost(costBox, editable ? totals.cost_amount : num(ed.doc.cost_amount), shown.subtotal);
  }

  function summary() {
    return h(
      'div',
      { class: 'doc-summary' },
      h(
        'div',
        { class: 'stack', style: { gap: '12px' } },
        h(
          'div',
          { class: 'row', style: { alignItems: 'flex-end' } },
          h('div', { style: { width: '140px' } }, field('GST rate (%)', tax.rate)),
          taxHint,
        ),
        tax.rateNote,
        editable || tax.registered() || tax.reverseCharge() ? tax.reverseField : null,
        editable || tax.sezSupply() ? tax.sezField : null,
        words,
        costBox,
      ),
      h('div', null, host),
    );
  }

  return { recalculate, summary };
}
