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

/**
 * Works out a document's amounts.
 * items: [{qty, rate, cost?}] → each item's amount is qty × rate in paise.
 * intra: the supply is within the company's own state (CGST + SGST), else IGST; the place of supply
 * that decides it is worked out by the states' codes (placeOfSupply in states.js).
 * Returns the values the server stores, in rupees.
 */
export function computeTotals({ items, gstRate, intra, withCost }) {
  const rate = num(gstRate);
  const lineAmounts = items.map((item) => toPaise(num(item.qty) * num(item.rate)));
  const subtotal = lineAmounts.reduce((sum, p) => sum + p, 0);
  let cgst = 0;
  let sgst = 0;
  let igst = 0;
  if (intra) {
    cgst = Math.round((subtotal * rate) / 200);
    sgst = cgst;
  } else {
    igst = Math.round((subtotal * rate) / 100);
  }
  const totalTax = cgst + sgst + igst;
  const result = {
    lineAmounts: lineAmounts.map(fromPaise),
    subtotal: fromPaise(subtotal),
    gst_rate: rate,
    tax_type: intra ? 'CGST_SGST' : 'IGST',
    cgst_amount: fromPaise(cgst),
    sgst_amount: fromPaise(sgst),
    igst_amount: fromPaise(igst),
    total_tax: fromPaise(totalTax),
    total_amount: fromPaise(subtotal + totalTax),
  };
  if (withCost) result.cost_amount = fromPaise(items.reduce((sum, item) => sum + toPaise(item.cost), 0));
  return result;
}
