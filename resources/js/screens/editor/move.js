// The move: the kind of document, the service, the mode, where from and where to, and the day.

import { h } from '../../dom.js';
import { card, field, select, dateInput } from '../../ui.js';
import { DOC_TYPES, MOVE_MODES } from '../../docs.js';

/** A choice among the values of the settings, led by an empty one that asks for a choice. */
const choice = (values, value, name, prompt) =>
  select(
    ['', ...values].map((v) => ({ value: v, label: v || prompt })),
    value,
    { name },
  );

/** The move's fields, put in ed.fields, and the document type, fixed once the document is saved. */
export function movePart(ed) {
  const { doc, cfg } = ed;
  const fields = {
    relocation_type: choice(cfg.service_catalog || [], doc.relocation_type, 'relocation_type', '— Choose a service —'),
    mode: choice(MOVE_MODES, doc.mode, 'mode', '— Choose a mode —'),
    origin: choice(cfg.origin_cities || [], doc.origin, 'origin', '— Choose origin —'),
    destination: choice(cfg.destinations || [], doc.destination, 'destination', '— Choose destination —'),
    move_date: dateInput({ value: doc.move_date ?? '', name: 'move_date' }),
  };
  Object.assign(ed.fields, fields);
  const docType = select(ed.isCreditNote ? [...DOC_TYPES, { value: 'CREDIT_NOTE', label: 'Credit note' }] : DOC_TYPES, doc.doc_type, {
    name: 'doc_type',
    disabled: Boolean(doc.id),
  });
  fields.origin.addEventListener('change', () => ed.recalculate()); // where an unregistered customer's goods are handed over
  return { fields, docType };
}

export function moveCard(move) {
  const f = move.fields;
  return card(
    'Move',
    h(
      'div',
      { class: 'form-grid form-grid--6' },
      field('Document type', move.docType),
      field('Service', f.relocation_type),
      field('Mode', f.mode),
      field('Origin', f.origin),
      field('Destination', f.destination),
      field('Move date', f.move_date),
    ),
  );
}
