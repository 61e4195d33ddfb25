// The document editor: customer, move and line items of an invoice or a
// quotation, with the amounts worked out here as they will be printed; then
// save, issue, print, cancel and reissue. An issued invoice shows what has been
// received and credited against it, and an administrator records receipts and
// credit notes from it, releases a receipt from it or cancels a receipt (a
// cheque returned unpaid); a credit note shows the invoice it is against. A
// quotation is converted to an invoice draft, and each of the two links to the
// other. Each item carries its own GST rate, one of those in force, and the tax
// is worked out rate by rate; a registered customer may pay the tax itself
// under reverse charge. What is typed and not saved yet is kept in the tab's
// session storage and offered back when the editor opens the same document (or
// a new one of the same kind) again. With e-invoicing on, an administrator
// downloads the e-invoice JSON of an issued invoice or credit note and records
// the portal's answer to it.
//
// This is the screen's entry and puts the editor together; each part of it is
// built in screens/editor/ from the one state object of editor/state.js.

import { h, mount } from '../dom.js';
import { isAbort } from '../api.js';
import { pageHeader, loading, failure, messageArea } from '../ui.js';
import { keptKey, readKept, dropKept } from '../keep.js';
import { openDocument } from './editor/open.js';
import { blankDocument, editorState } from './editor/state.js';
import { customerPart, customerCard } from './editor/customer.js';
import { movePart, moveCard } from './editor/move.js';
import { taxPart } from './editor/tax.js';
import { placePart } from './editor/place.js';
import { linesPart, itemsCard } from './editor/lines.js';
import { totalsPart } from './editor/totals.js';
import { savingPart } from './editor/save.js';
import { keptWork } from './editor/kept.js';
import { actionsPart, recordCards } from './editor/actions.js';
import { documentHead } from './editor/head.js';

export default async function editor({ main, parts, query, user, isAdmin, signal, navigate, settings, setLeaveGuard, replaceHash }) {
  mount(main, loading('Opening the document…'));
  let opened;
  try {
    opened = await openDocument({ parts, query, settings, signal });
  } catch (err) {
    if (!isAbort(err)) mount(main, pageHeader('Document'), failure(err));
    return;
  }
  const { cfg, customers } = opened;
  const doc =
    opened.doc ??
    blankDocument(
      cfg,
      query.get('type'),
      customers.find((c) => String(c.id) === query.get('customer')),
    );
  // What outlives one drawing of the document: the screen, what was read at opening, the customers
  // last looked up, where the work not saved yet is kept (a new document moves to its own entry once
  // saved), and what Ctrl+S and the leave guard do for the document as last drawn.
  const screen = {
    main,
    user,
    isAdmin,
    signal,
    navigate,
    replaceHash,
    cfg,
    inventory: opened.inventory,
    stateList: opened.stateList,
    rateTable: opened.rateTable,
    known: { customers },
    keeping: { key: keptKey(doc.id, doc.doc_type) },
    shortcut: null,
    unsaved: () => null,
  };
  const kept = readKept(screen.keeping.key, user.username);

  // Ctrl+S saves a draft. Leaving with unsaved changes asks first: within the application, and
  // (through the browser) when the tab is closed or reloaded. Leaving on purpose drops what was kept.
  document.addEventListener(
    'keydown',
    (event) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's' && screen.shortcut) {
        event.preventDefault();
        screen.shortcut();
      }
    },
    { signal },
  );
  window.addEventListener(
    'beforeunload',
    (event) => {
      if (!screen.unsaved()) return;
      event.preventDefault();
      event.returnValue = '';
    },
    { signal },
  );
  setLeaveGuard(
    () => screen.unsaved(),
    () => dropKept(screen.keeping.key),
  );
  render(screen, doc, { offer: kept });
}

/**
 * Draws the document. offer: work kept from earlier, offered back rather than applied unasked;
 * restored: the document carries such work, so it starts with unsaved changes; note: what was just
 * done, confirmed under the head.
 */
function render(screen, current, { offer = null, restored = false, note = null } = {}) {
  const { main, cfg, isAdmin, signal } = screen;
  const redraw = (doc, options) => render(screen, doc, options);
  const ed = editorState(current, { cfg, isAdmin, signal, restored, redraw });
  const msg = messageArea();
  const offerMsg = messageArea();
  const resultHost = h('div');

  const customer = customerPart(ed, screen.known);
  const move = movePart(ed);
  const tax = taxPart(ed, screen.rateTable);
  const place = placePart(ed, screen.stateList, tax);
  const lines = linesPart(ed, screen.inventory, tax.offered);
  const totals = totalsPart(ed, { tax, place, lines });
  const form = { customer, docType: move.docType, tax, place, lines };
  const save = savingPart(ed, form, screen);
  const kept = keptWork(ed, { keeping: screen.keeping, username: screen.user.username, offerMsg, snapshot: save.snapshot });
  ed.recalculate = totals.recalculate;
  ed.markDirty = kept.touched;
  // Any change to the form is kept, after what the change itself does.
  for (const el of [...Object.values(ed.fields), move.docType]) {
    el.addEventListener('input', kept.touched);
    el.addEventListener('change', kept.touched);
  }
  const actions = actionsPart(ed, { form, save, msg, resultHost, navigate: screen.navigate });

  const fieldset = h(
    'fieldset',
    { disabled: !ed.editable, class: 'stack' },
    customerCard(ed, customer, place),
    moveCard(move),
    itemsCard(ed, lines, totals.summary()),
  );
  mount(
    main,
    documentHead(ed.doc, { actions: actions.shown, feedback: [offerMsg.el, msg.el, resultHost] }),
    recordCards(ed, { reload: actions.reload, msg }),
    fieldset,
  );
  main.scrollTop = 0;
  lines.draw();
  screen.shortcut = ed.editable ? () => actions.save.click() : null;
  screen.unsaved = () => (ed.editable && ed.dirty ? 'The changes to this document have not been saved.' : null);
  if (offer) kept.offer(offer);
  if (restored) kept.keep();
  if (note) msg.ok(note);
}
