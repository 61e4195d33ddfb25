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

const norm = (text) => String(text ?? '').trim().toLowerCase();

/** Intra-state supply (CGST + SGST) when the customer's state is empty or equals the company's. */
export function isIntraState(customerState, companyState) {
  const state = norm(customerState);
  return state === '' || state === norm(companyState);
}

/**
 * Works out a document's amounts.
 * items: [{qty, rate, cost?}] → each item's amount is qty × rate in paise.
 * Returns the values the server stores, in rupees.
 */
export function computeTotals({ items, gstRate, customerState, companyState, withCost }) {
  const rate = num(gstRate);
  const lineAmounts = items.map((item) => toPaise(num(item.qty) * num(item.rate)));
  const subtotal = lineAmounts.reduce((sum, p) => sum + p, 0);
  const intra = isIntraState(customerState, companyState);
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
