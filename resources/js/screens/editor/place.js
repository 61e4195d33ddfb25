// The place of supply, which decides between CGST and SGST within the state and IGST across states.

import { h, nextId } from '../../dom.js';
import { select } from '../../ui.js';
import { findState, stateLabel, placeOfSupply } from '../../states.js';

/**
 * The place of supply as the server will decide it at issue, by the states' codes. Without the list
 * of states (it could not be loaded) a customer in the company's state, or in none, is intra-state.
 * pick: an administrator's choice, if shown; tax: the tax part, for an SEZ supply.
 */
function decide(ed, stateList, pick, tax) {
  const { cfg, fields: f } = ed;
  if (!stateList.length) {
    const typed = f.customer_state.value.trim().toLowerCase();
    return {
      state: null,
      from: null,
      problem: null,
      intra:
        typed === '' ||
        typed ===
          String(cfg.company_state ?? '')
            .trim()
            .toLowerCase(),
    };
  }
  const decided = placeOfSupply(stateList, {
    chosen: pick ? pick.value : ed.doc.place_of_supply,
    gstin: f.customer_gstin.value,
    customerState: f.customer_state.value,
    origin: f.origin.value,
    companyState: cfg.company_state,
    companyGstin: cfg.company_gstin,
  });
  return tax.sezSupply() ? { ...decided, intra: false } : decided;
}

/** The place of supply line: as issued for an issued document, else as it will be decided. */
function show(ed, stateList, { line, note }, place) {
  if (!ed.editable) {
    const stored = ed.doc.place_of_supply;
    const issuedAt = findState(stateList, stored);
    line.textContent = issuedAt ? `Place of supply: ${stateLabel(issuedAt)}` : stored ? `Place of supply: ${stored}` : '';
    line.hidden = !line.textContent;
    return;
  }
  line.textContent = place.state ? `Place of supply: ${stateLabel(place.state)}, from ${place.from}.` : '';
  line.hidden = !line.textContent;
  // A state the list does not have is pointed out before issuing; when it decides, the server refuses the invoice.
  const typed = ed.fields.customer_state.value.trim();
  if (stateList.length && typed && !findState(stateList, typed)) {
    note.textContent = place.problem ?? `"${typed}" is not a state or union territory of the list; choose it from the list.`;
    note.hidden = false;
  } else {
    note.textContent = '';
    note.hidden = true;
  }
}

/**
 * The place of supply's choice (an administrator's, put in ed.fields), the line that says where it is
 * and the note under the customer's state; decide() works it out and show(place) says it.
 */
export function placePart(ed, stateList, tax) {
  const { doc, editable, fields: f } = ed;
  // An administrator may set the place of supply of an invoice; "Default" leaves it to the GSTIN or state.
  const pick =
    ed.isAdmin && editable && !ed.isCreditNote && stateList.length
      ? select(
          [{ value: '', label: 'Default' }, ...stateList.map((s) => ({ value: s.code, label: stateLabel(s) }))],
          doc.place_of_supply ?? '',
          { name: 'place_of_supply' },
        )
      : null;
  if (pick) f.place_of_supply = pick;
  const line = h('p', { class: 'pos-line', 'aria-live': 'polite' });
  const note = h('small', { class: 'field__warn', id: nextId('state-note'), 'aria-live': 'polite', hidden: true });
  f.customer_state.setAttribute('aria-describedby', note.id);
  // The customer's state and GSTIN decide the place of supply, and the GSTIN whether the customer is registered.
  for (const el of [f.customer_state, f.customer_gstin]) el.addEventListener('input', () => ed.recalculate());
  pick?.addEventListener('change', () => ed.recalculate());
  return {
    pick,
    line,
    note,
    decide: () => decide(ed, stateList, pick, tax),
    show: (place) => show(ed, stateList, { line, note }, place),
  };
}
