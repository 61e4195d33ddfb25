// Reading the form: the document as the server takes it, what is kept of it across a reload, and what
// stops it from being saved or issued; and saving the draft. form: the parts that hold what is typed
// (customer, docType, tax, place, lines).

import { post } from '../../api.js';
import { lineGstRate } from '../../calc.js';
import { rateLabel, ratesInWords } from '../../gstrates.js';
import { keptKey, dropKept } from '../../keep.js';
import { num } from './state.js';

/** What is typed, as it is kept across a reload and put back over the document. */
function snapshot(ed, { customer, docType, tax }) {
  return {
    ...Object.fromEntries(Object.entries(ed.fields).map(([key, el]) => [key, el.value])),
    doc_type: docType.value,
    customer_id: customer.id(),
    reverse_charge: tax.reverseBox.checked,
    sez: tax.sezBox.checked,
    items: ed.items.map(({ description, sac, qty, rate, cost, gstRate }) => ({ description, sac, qty, rate, cost, gst_rate: gstRate })),
  };
}

function lineOf(ed, it, i) {
  const line = {
    description: it.description.trim(),
    sac: it.sac,
    qty: num(it.qty),
    rate: num(it.rate),
    amount: ed.totals.lineAmounts[i],
    gst_rate: lineGstRate(it, ed.fields.gst_rate.value),
  };
  if (ed.isAdmin) line.cost = num(it.cost);
  return line;
}

/** The document as the server takes it, with the amounts worked out again. */
function payload(ed, { customer, docType, tax, place }) {
  ed.recalculate();
  const { totals, fields: f } = ed;
  const body = {
    doc_type: docType.value,
    customer_id: customer.id(),
    customer_name: f.customer_name.value.trim(),
    customer_address: f.customer_address.value.trim(),
    customer_state: f.customer_state.value.trim(),
    customer_gstin: f.customer_gstin.value.trim().toUpperCase(),
    customer_pan: f.customer_pan.value.trim().toUpperCase(),
    customer_phone: f.customer_phone.value.trim(),
    customer_email: f.customer_email.value.trim(),
    relocation_type: f.relocation_type.value,
    mode: f.mode.value,
    origin: f.origin.value,
    destination: f.destination.value,
    move_date: f.move_date.value,
    items: ed.items.map((it, i) => lineOf(ed, it, i)),
    subtotal: totals.subtotal,
    gst_rate: totals.gst_rate,
    tax_type: totals.tax_type,
    cgst_amount: totals.cgst_amount,
    sgst_amount: totals.sgst_amount,
    igst_amount: totals.igst_amount,
    total_tax: totals.total_tax,
    total_amount: totals.total_amount,
    reverse_charge: tax.reverseCharge(),
    sez: tax.sezSupply(),
  };
  if (ed.isAdmin) body.cost_amount = totals.cost_amount;
  // Sent only by an administrator's editor: "" clears the choice, and a draft saved without it keeps it.
  if (place.pick) body.place_of_supply = place.pick.value;
  if (ed.doc.id) body.id = ed.doc.id;
  return body;
}

// What stops even a draft from being saved.
function draftProblem({ fields: f }) {
  if (!f.customer_name.value.trim()) return { text: 'Enter the customer name before saving.', focus: f.customer_name };
  if (f.move_date.problem) return { text: `Move date: ${f.move_date.problem}`, focus: f.move_date };
  return null;
}

// What stops the document from being issued.
function problems(ed, { docType, tax, place, lines }) {
  const { items, fields: f } = ed;
  if (!f.customer_name.value.trim()) return { text: 'Enter the customer name.', focus: f.customer_name };
  if (f.move_date.problem) return { text: `Move date: ${f.move_date.problem}`, focus: f.move_date };
  if (!items.length) return { text: 'Add at least one item.', focus: null };
  const blank = items.findIndex((it) => !it.description.trim());
  if (blank >= 0) return { text: `Item ${blank + 1} needs a description.`, focus: lines.body.rows[blank]?.querySelector('input') };
  if (!(num(f.gst_rate.value) > 0)) return { text: 'Enter a GST rate above 0%.', focus: f.gst_rate };
  // The server refuses a rate no longer (or not yet) in force; said here with where to change it.
  const offered = tax.offered;
  const outOfForce = offered.length ? items.findIndex((it) => !offered.includes(lineGstRate(it, f.gst_rate.value))) : -1;
  if (outOfForce >= 0) {
    return {
      text: `Item ${outOfForce + 1}: GST at ${rateLabel(lineGstRate(items[outOfForce], f.gst_rate.value))} is not a rate in force today (the rates are ${ratesInWords(offered)}). Choose one in the item's GST column.`,
      focus: lines.body.rows[outOfForce]?.querySelector('select[name=item_gst_rate]'),
    };
  }
  ed.recalculate();
  if (docType.value === 'INVOICE' && ed.place.problem) return { text: ed.place.problem, focus: place.pick ?? f.customer_state };
  return null;
}

/**
 * The form's readings for this drawing, and saveDraft(), which saves it and makes what the server
 * answers the document. keeping.key is where the work not saved yet is kept, which a new document
 * changes once saved; replaceHash gives a new document its address.
 */
export function savingPart(ed, form, { keeping, replaceHash }) {
  async function saveDraft() {
    const reply = await post('/api/documents/draft', payload(ed, form));
    ed.dirty = false;
    const saved = reply.document;
    dropKept(keeping.key);
    keeping.key = keptKey(saved.id);
    if (!ed.doc.id) replaceHash(`#/documents/${saved.id}`);
    ed.doc = saved;
    return saved;
  }
  return {
    snapshot: () => snapshot(ed, form),
    payload: () => payload(ed, form),
    draftProblem: () => draftProblem(ed),
    problems: () => problems(ed, form),
    saveDraft,
  };
}
