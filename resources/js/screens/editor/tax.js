// How the document is taxed: its GST rate, which its items take unless given their own, reverse
// charge and a supply to an SEZ.

import { h, nextId } from '../../dom.js';
import { field, input } from '../../ui.js';
import { today } from '../../format.js';
import { ratesInForce } from '../../gstrates.js';
import { yes } from './state.js';

/** A check box with its hint, as reverse charge and an SEZ supply are shown. */
const checkWithHint = (label, box, hint) =>
  h('div', { class: 'check-with-hint' }, field(label, box, null, 'field--check'), h('small', { class: 'field__hint' }, hint));

/**
 * The document's GST rate (put in ed.fields), the rates an item may carry and the two boxes of a
 * registered customer. Reverse charge and an SEZ supply are for a registered customer only: the
 * boxes show once a GSTIN is filled in, and what an issued document says is what it was issued with.
 */
export function taxPart(ed, rateTable) {
  const { doc, cfg, editable } = ed;
  const rate = input({
    type: 'number',
    min: 0,
    max: 100,
    step: 0.5,
    value: String(doc.gst_rate ?? cfg.default_gst_rate ?? 18),
    class: 'num',
    name: 'gst_rate',
  });
  ed.fields.gst_rate = rate;
  const reverseBox = h('input', { type: 'checkbox', name: 'reverse_charge', checked: yes(doc.reverse_charge) });
  const reverseField = checkWithHint(
    'Reverse charge (recipient pays the tax)',
    reverseBox,
    'The customer pays the GST to the government: it is shown, not added to the total.',
  );
  // A supply to an SEZ unit or developer (registered too) is zero rated: IGST, or none under a letter
  // of undertaking (a 0% rate), even within the state.
  const sezBox = h('input', { type: 'checkbox', name: 'sez', checked: yes(doc.sez) });
  const sezField = checkWithHint(
    'Supply to an SEZ unit or developer',
    sezBox,
    'Taxed IGST even within the state; at 0% under a letter of undertaking.',
  );
  const gstin = ed.fields.customer_gstin;
  const registered = () => Boolean((editable ? gstin.value : (ed.doc.customer_gstin ?? '')).trim());
  // The rates an item may carry: those in force today, the day a draft is issued.
  const offered = editable ? ratesInForce(rateTable, today()) : [];
  const rateNote = editable
    ? h(
        'small',
        { class: 'field__hint rate-note', id: nextId('rate-note') },
        rateTable.sets.length
          ? rateTable.note
          : "The list of GST rates could not be loaded: each item is offered the document's rate only.",
      )
    : null;
  if (rateNote) rate.setAttribute('aria-describedby', rateNote.id);
  reverseBox.addEventListener('change', () => ed.changed());
  sezBox.addEventListener('change', () => ed.changed());
  return {
    rate,
    rateNote,
    offered,
    reverseBox,
    reverseField,
    sezBox,
    sezField,
    registered,
    sezSupply: () => (editable ? registered() && sezBox.checked : yes(ed.doc.sez)),
    reverseCharge: () => (editable ? registered() && reverseBox.checked : yes(ed.doc.reverse_charge)),
    /** Shows the boxes of a registered customer only. */
    showBoxes() {
      reverseField.hidden = !registered();
      sezField.hidden = !registered();
    },
  };
}
