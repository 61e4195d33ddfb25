// The Indian states and union territories with their GST state codes. The list is data kept in one
// file that the server reads too (data/states.json), so that both agree on every name and code.
// What is stored for a company or a customer is the state's name; the code is what a GSTIN begins with.

import { h, mount, nextId } from './dom.js';
import { get } from './api.js';
import { select, datalist } from './ui.js';

const SOURCE = new URL('../data/states.json', import.meta.url);

// Codes above 90 are not states (a buyer abroad, a territory outside the states): offered last.
const outsideStates = (s) => Number(s.code) > 90;

let loading = null;

/** The list [{code, name}], states by name and then the two codes for places outside them; loaded once. */
export function loadStates() {
  loading ??= fetch(SOURCE)
    .then(async (response) => {
      if (!response.ok) throw new Error('The list of states could not be loaded.');
      const rows = (await response.json()).filter((s) => /^\d{2}$/.test(s?.code) && typeof s.name === 'string');
      return rows.sort((a, b) => outsideStates(a) - outsideStates(b) || a.name.localeCompare(b.name, 'en-IN'));
    })
    .catch((err) => {
      loading = null; // the next screen tries again
      throw err;
    });
  return loading;
}

/** The list, or none when it cannot be had: a state field then still takes what is typed or stored. */
export const statesOrNone = () => loadStates().catch(() => []);

/**
 * What a GSTIN says before it is complete: its first two digits are the state's GST code, characters 3
 * to 12 the PAN. Either is null until enough has been typed.
 */
export function readGstin(text) {
  const gstin = String(text ?? '')
    .trim()
    .toUpperCase();
  return { code: /^\d{2}/.test(gstin) ? gstin.slice(0, 2) : null, pan: gstin.length >= 12 ? gstin.slice(2, 12) : null };
}

/**
 * A drop-down of the states by name, value being the name. A stored name not on the list stays offered,
 * marked as such, so that opening and saving a record never loses what it held.
 */
export function stateSelect(states, value, props = {}) {
  const stored = String(value ?? '').trim();
  const options = [{ value: '', label: '— Choose the state —' }, ...states.map((s) => ({ value: s.name, label: s.name }))];
  if (stored && states.length && !states.some((s) => s.name === stored))
    options.push({ value: stored, label: `${stored} (not in the list)` });
  return select(options, value, props);
}

/** The state a name or a two-digit code stands for, or null; names are compared without regard to case. */
export function findState(states, text) {
  const wanted = String(text ?? '')
    .trim()
    .toLowerCase();
  if (!wanted) return null;
  return states.find((s) => s.code === wanted || s.name.toLowerCase() === wanted) ?? null;
}

/** "Maharashtra (27)" */
export const stateLabel = (state) => `${state.name} (${state.code})`;

/** The GST code of the company's own state: that of its state, else the first two digits of its GSTIN. */
export function companyStateCode(states, { companyState, companyGstin }) {
  return findState(states, companyState)?.code ?? findState(states, readGstin(companyGstin).code)?.code ?? null;
}

/**
 * The place of supply of an invoice, decided as the server decides it when the invoice is issued: the
 * place an administrator chose on the document, else the state code the customer's GSTIN begins with,
 * else the customer's state, else the company's own state. Supply within the company's state is taxed
 * CGST and SGST, any other IGST. Returns {state, from, intra, problem}: state is null and problem says
 * why when the customer's state is one the list does not have (the server refuses such an invoice).
 */
export function placeOfSupply(states, { chosen, gstin, customerState, origin, companyState, companyGstin }) {
  const company = companyStateCode(states, { companyState, companyGstin });
  const decided = (state, from) => ({ state, from, intra: company === null || state.code === company, problem: null });
  const picked = findState(states, chosen);
  if (picked) return decided(picked, 'the choice made on this document');
  const registered = findState(states, readGstin(gstin).code);
  if (registered) return decided(registered, "the customer's GSTIN");
  const typed = String(customerState ?? '').trim();
  const abroad = findState(states, typed);
  if (abroad && abroad.code === '96') return decided(abroad, "the customer's country");
  // An unregistered customer's goods are supplied where they are handed over: the origin, when it names a state.
  const handedOver = stateNamedIn(states, origin);
  if (handedOver) return decided(handedOver, 'the origin of the move');
  if (typed) {
    const known = findState(states, typed);
    if (known) return decided(known, "the customer's state");
    return {
      state: null,
      from: null,
      intra: false,
      problem: `The customer's state "${typed}" is not a state or union territory of the list: choose it from the list, or choose the place of supply.`,
    };
  }
  const own = findState(states, company);
  return own ? decided(own, "the company's own state (the customer has none)") : { state: null, from: null, intra: true, problem: null };
}

/** The state a place names: the whole text ("Maharashtra") or its part after the last comma ("Pune, Maharashtra"); a town alone names none. */
export function stateNamedIn(states, place) {
  const text = String(place ?? '').trim();
  const byName = (name) => (name.length > 2 ? (states.find((s) => s.name.toLowerCase() === name.toLowerCase()) ?? null) : null);
  return byName(text) ?? (text.includes(',') ? byName(text.slice(text.lastIndexOf(',') + 1).trim()) : null);
}

/** A <datalist> of the state names for a field that also takes other places; filled once the list is in. */
export function statesDatalist() {
  const list = datalist([]);
  statesOrNone().then((states) => list.el.append(...states.map((s) => h('option', { value: s.name }))));
  return list;
}

/**
 * Fills the state and the PAN as a GSTIN is typed. Returns a note, to be placed under the GSTIN, that
 * says when its first two digits are no state's code or the state chosen is another one.
 * onlyEmpty: fill a field only while it is empty or still holds what the GSTIN put there, never over
 * what was typed or stored. check(gstin, state): asks the server about the GSTIN (a promise of its
 * warnings); its words then stand in the note in place of what is worked out here.
 * The note has show(warnings), for the warnings a save answers with.
 */
export function fillFromGstin({ gstin, state, pan, states, onlyEmpty = false, check = null }) {
  const byCode = new Map(states.map((s) => [s.code, s]));
  const note = h('small', { class: 'field__warn', id: nextId('gstin-note'), 'aria-live': 'polite', hidden: true });
  gstin.setAttribute('aria-describedby', [gstin.getAttribute('aria-describedby'), note.id].filter(Boolean).join(' '));
  const show = (lines) => {
    mount(
      note,
      lines.map((line, i) => [i ? h('br') : null, line]),
    );
    note.hidden = !lines.length;
  };
  note.show = show;
  const local = () => {
    const { code } = readGstin(gstin.value);
    const known = code && byCode.get(code);
    if (code && !known) return [`A GSTIN begins with the state's two-digit code; ${code} is not one. Check the first two digits.`];
    if (known && state.value && state.value !== known.name)
      return [`This GSTIN is registered in ${known.name} (${known.code}), not in ${state.value}.`];
    return [];
  };
  // The server is asked once typing pauses; a reply to an earlier GSTIN is not shown over a later one.
  let asked = 0;
  let pause = null;
  const explain = () => {
    show(local());
    if (!check) return;
    clearTimeout(pause);
    const ticket = ++asked;
    const text = gstin.value.trim().toUpperCase();
    if (!text) return;
    pause = setTimeout(() => {
      check(text, state.value.trim())
        .then((warnings) => {
          if (ticket === asked && Array.isArray(warnings)) show(warnings);
        })
        .catch(() => {}); // the note worked out here stays
    }, 300);
  };
  const filled = { state: null, pan: null };
  const fill = (el, key, value) => {
    if (onlyEmpty && el.value !== '' && el.value !== filled[key]) return;
    el.value = value;
    filled[key] = value;
  };
  gstin.addEventListener('input', () => {
    const { code, pan: fromGstin } = readGstin(gstin.value);
    const known = code && byCode.get(code);
    if (known) fill(state, 'state', known.name);
    if (fromGstin) fill(pan, 'pan', fromGstin);
    explain();
  });
  // Written back in capitals once typed, not while typing, which would move the cursor.
  gstin.addEventListener('change', () => {
    gstin.value = gstin.value.trim().toUpperCase();
  });
  state.addEventListener('change', explain);
  state.addEventListener('input', explain);
  explain();
  return note;
}

/** The server's warnings about a GSTIN of a state, or [] for no GSTIN; what the check route answers. */
export async function gstinWarnings(gstin, state, options = {}) {
  const text = String(gstin ?? '').trim();
  if (!text) return [];
  const reply = await get('/api/gstin/check', { gstin: text, state: String(state ?? '').trim() }, options);
  return Array.isArray(reply.warnings) ? reply.warnings : [];
}
