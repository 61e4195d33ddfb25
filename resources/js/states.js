// The Indian states and union territories with their GST state codes. The list is data kept in one
// file that the server reads too (data/states.json), so that both agree on every name and code.
// What is stored for a company or a customer is the state's name; the code is what a GSTIN begins with.

import { h, nextId } from './dom.js';
import { select, datalist } from './ui.js';

const SOURCE = new URL('../data/states.json', import.meta.url);

// Codes above 90 are not states (a buyer abroad, a territory outside the states): offered last.
const outsideStates = (s) => Number(s.code) > 90;

let loading = null;

/** The list [{code, name}], states by name and then the two codes for places outside them; loaded once. */
export function loadStates() {
  loading ??= fetch(SOURCE).then(async (response) => {
    if (!response.ok) throw new Error('The list of states could not be loaded.');
    const rows = (await response.json()).filter((s) => /^\d{2}$/.test(s?.code) && typeof s.name === 'string');
    return rows.sort((a, b) => outsideStates(a) - outsideStates(b) || a.name.localeCompare(b.name, 'en-IN'));
  }).catch((err) => {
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
  const gstin = String(text ?? '').trim().toUpperCase();
  return { code: /^\d{2}/.test(gstin) ? gstin.slice(0, 2) : null, pan: gstin.length >= 12 ? gstin.slice(2, 12) : null };
}

/** A drop-down of the states by name, value being the name; a stored name not on the list stays offered. */
export function stateSelect(states, value, props = {}) {
  return select([{ value: '', label: '— Choose the state —' }, ...states.map((s) => ({ value: s.name, label: s.name }))], value, props);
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
 */
export function fillFromGstin({ gstin, state, pan, states }) {
  const byCode = new Map(states.map((s) => [s.code, s]));
  const note = h('small', { class: 'field__warn', id: nextId('gstin-note'), 'aria-live': 'polite', hidden: true });
  gstin.setAttribute('aria-describedby', [gstin.getAttribute('aria-describedby'), note.id].filter(Boolean).join(' '));
  const explain = () => {
    const { code } = readGstin(gstin.value);
    const known = code && byCode.get(code);
    if (code && !known) note.textContent = `A GSTIN begins with the state's two-digit code; ${code} is not one. Check the first two digits.`;
    else if (known && state.value && state.value !== known.name) note.textContent = `This GSTIN is registered in ${known.name} (${known.code}), not in ${state.value}.`;
    else note.textContent = '';
    note.hidden = !note.textContent;
  };
  gstin.addEventListener('input', () => {
    const { code, pan: fromGstin } = readGstin(gstin.value);
    const known = code && byCode.get(code);
    if (known) state.value = known.name;
    if (fromGstin) pan.value = fromGstin;
    explain();
  });
  // Written back in capitals once typed, not while typing, which would move the cursor.
  gstin.addEventListener('change', () => { gstin.value = gstin.value.trim().toUpperCase(); });
  state.addEventListener('change', explain);
  state.addEventListener('input', explain);
  explain();
  return note;
}
