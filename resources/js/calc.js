// Document arithmetic. Amounts are worked out in whole paise, so the total is
// always exactly the subtotal plus the taxes and an issued invoice always
// balances in the books.

const num = (value) => {
  const n = typeof value === 'number' ? value : Number.parseFloat(String(value ?? '').trim());
  return Number.isFinite(n) ? n : 0;
};

/** Rupees to whole paise, half away from zero, tolerant of binary fractions (1.005 → 101). */
export function toPaise(rupees) {
  const value = num(rupees) * 100;
  const cleaned = Number(value.toPrecision(12));
  return Math.sign(cleaned) * Math.round(Math.abs(cleaned));
}

export const fromPaise = (paise) => paise / 100;

/** A line's GST rate: its own when it carries one, else the document's. */
export function lineGstRate(item, documentRate) {
  const own = item.gstRate ?? item.gst_rate;
  return own === undefined || own === null || String(own).trim() === '' ? num(documentRate) : num(own);
}

/**
 * The taxes of the lines at each rate, in paise, the rates in the order they first appear. Each
 * rate's tax is rounded once on the whole taxable value at that rate, so that one rate gives
 * exactly the figures of an invoice taxed as a whole. No lines: one rate, the document's, on nothing.
 */
function rateGroups(lineAmounts, lineRates, documentRate, intra) {
  const taxable = new Map();
  lineRates.forEach((rate, i) => taxable.set(rate, (taxable.get(rate) ?? 0) + lineAmounts[i]));
  if (!taxable.size) taxable.set(documentRate, 0);
  return [...taxable].map(([rate, paise]) => {
    const half = intra ? Math.round((paise * rate) / 200) : 0;
    return { rate, taxable: paise, cgst: half, sgst: half, igst: intra ? 0 : Math.round((paise * rate) / 100) };
  });
}

/**
 * Works out a document's amounts.
 * items: [{qty, rate, cost?, gstRate?}] → each item's amount is qty × rate in paise, taxed at its own
 * GST rate or else at gstRate, the document's.
 * intra: the supply is within the company's own state (CGST + SGST), else IGST; the place of supply
 * that decides it is worked out by the states' codes (placeOfSupply in states.js).
 * reverseCharge: the recipient pays the tax, so none is stored or added to the total; what the
 * recipient pays is in reverse_charge_tax and in rate_groups, to be shown.
 * Returns the values the server stores, in rupees, and rate_groups: [{rate, taxable, cgst, sgst, igst}].
 */
export function computeTotals({ items, gstRate, intra, withCost, reverseCharge = false }) {
  const rate = num(gstRate);
  const lineAmounts = items.map((item) => toPaise(num(item.qty) * num(item.rate)));
  const subtotal = lineAmounts.reduce((sum, p) => sum + p, 0);
  const groups = rateGroups(
    lineAmounts,
    items.map((item) => lineGstRate(item, rate)),
    rate,
    Boolean(intra),
  );
  const sum = (key) => groups.reduce((total, g) => total + g[key], 0);
  const owed = sum('cgst') + sum('sgst') + sum('igst');
  const stored = (paise) => fromPaise(reverseCharge ? 0 : paise);
  const result = {
    lineAmounts: lineAmounts.map(fromPaise),
    subtotal: fromPaise(subtotal),
    gst_rate: rate,
    tax_type: intra ? 'CGST_SGST' : 'IGST',
    cgst_amount: stored(sum('cgst')),
    sgst_amount: stored(sum('sgst')),
    igst_amount: stored(sum('igst')),
    total_tax: stored(owed),
    total_amount: fromPaise(subtotal + (reverseCharge ? 0 : owed)),
    rate_groups: groups.map((g) => ({
      rate: g.rate,
      taxable: fromPaise(g.taxable),
      cgst: fromPaise(g.cgst),
      sgst: fromPaise(g.sgst),
      igst: fromPaise(g.igst),
    })),
  };
  if (reverseCharge) result.reverse_charge_tax = fromPaise(owed);
  if (withCost) result.cost_amount = fromPaise(items.reduce((total, item) => total + toPaise(item.cost), 0));
  return result;
}
