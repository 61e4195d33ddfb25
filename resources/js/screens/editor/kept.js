// Work kept across a reload: what is typed and not saved yet is written to the tab's session
// storage at each change, and offered back (never applied unasked) when the editor opens the same
// document, or a new one of the same kind, again.

import { h } from '../../dom.js';
import { dateTime } from '../../format.js';
import { toast } from '../../ui.js';
import { writeKept, dropKept } from '../../keep.js';

/**
 * keeping.key: where the work is kept; username: whose it is; offerMsg: where the offer is shown;
 * snapshot(): what is typed. touched() marks the document changed and keeps it.
 */
export function keptWork(ed, { keeping, username, offerMsg, snapshot }) {
  // While the offer is open, what is typed now is not kept over the work on offer.
  let offerOpen = false;

  function keep() {
    if (!ed.editable || offerOpen) return;
    writeKept(keeping.key, { username, savedAt: new Date().toISOString(), base: ed.doc.updated_at ?? null, doc: snapshot() });
  }

  function touched() {
    ed.dirty = true;
    keep();
  }

  function offer(earlier) {
    if (!ed.editable) {
      dropKept(keeping.key);
      offerMsg.show('info', 'Changes typed earlier were not restored: this document has been issued or cancelled since.');
      return;
    }
    offerOpen = true;
    const restore = h('button', { type: 'button', class: 'btn btn--primary btn--sm' }, 'Restore the changes');
    const discard = h('button', { type: 'button', class: 'btn btn--ghost btn--sm' }, 'Discard them');
    restore.addEventListener('click', () => {
      ed.redraw({ ...ed.doc, ...earlier.doc }, { restored: true });
      toast('Changes restored. Save them to keep them.');
    });
    discard.addEventListener('click', () => {
      offerOpen = false;
      dropKept(keeping.key);
      offerMsg.clear();
      if (ed.dirty) keep();
    });
    const since =
      earlier.base !== (ed.doc.updated_at ?? null) ? ' The document has been saved since; restoring puts them over the saved version.' : '';
    offerMsg.show('info', `Changes typed ${dateTime(earlier.savedAt)} were not saved.${since}`, restore, discard);
  }

  return { keep, touched, offer };
}
