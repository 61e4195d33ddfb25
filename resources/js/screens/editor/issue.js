// Issuing a document: it gets its number and is signed, and cannot be edited afterwards. The
// GSTINs are checked with the server first, and an administrator may give the document a number
// from the recycled pool.

import { h } from '../../dom.js';
import { get, post } from '../../api.js';
import { money, date } from '../../format.js';
import { busy, field, select, confirmDialog, toast } from '../../ui.js';
import { docTypeLabel } from '../../docs.js';
import { stateLabel, gstinWarnings } from '../../states.js';

/**
 * The cancelled numbers of the document's series that an administrator may reuse: none for another
 * user or from a server without the pool, null when asking failed (said in msg).
 */
async function recycledNumbers(ed, msg) {
  if (!ed.isAdmin) return [];
  try {
    return (await get('/api/recycled-pool')).pool.filter((p) => p.doc_type === ed.doc.doc_type);
  } catch (err) {
    if (err.unavailable) return [];
    msg.error(err);
    return null;
  }
}

const numberChoice = (pool) =>
  pool.length
    ? select(
        [
          { value: '', label: 'Automatic: oldest recycled number of the series, else the next one' },
          ...pool.map((p) => ({ value: p.cancelled_doc_number, label: `${p.cancelled_doc_number} (cancelled ${date(p.created_at)})` })),
        ],
        '',
        { name: 'reassign' },
      )
    : null;

/**
 * What the server finds wrong in the customer's GSTIN and in the company's, each line saying whose.
 * A server that cannot be asked stops nothing: the issue goes on as before.
 */
async function gstinProblems(ed) {
  const { cfg, editable, fields: f } = ed;
  const customerGstin = editable ? f.customer_gstin.value : ed.doc.customer_gstin;
  const customerState = editable ? f.customer_state.value : ed.doc.customer_state;
  const ask = (gstin, state, whose) =>
    gstinWarnings(gstin, state, { signal: ed.signal })
      .then((warnings) => warnings.map((w) => `${whose}: ${w}`))
      .catch(() => []);
  const found = await Promise.all([
    ask(customerGstin, customerState, "Customer's GSTIN"),
    ask(cfg.company_gstin, cfg.company_state, "Company's GSTIN (Settings)"),
  ]);
  return found.flat();
}

/** What the confirmation says: the warnings, who the document is for, its total and the number to take. */
function confirmation(ed, { warnings, total, reverse, numberPick }) {
  const place = ed.place;
  return [
    h('p', null, 'Issuing gives the document its number and signs it. It cannot be edited afterwards.'),
    warnings.length
      ? h(
          'div',
          { class: 'msg msg--warn issue-warnings' },
          h('p', null, 'Check these before issuing: a wrong GSTIN or place of supply is turned back in the GST return.'),
          h(
            'ul',
            null,
            warnings.map((w) => h('li', null, w)),
          ),
        )
      : null,
    h(
      'dl',
      null,
      h('dt', null, 'Customer'),
      h('dd', null, ed.fields.customer_name.value.trim()),
      place?.state && ed.editable ? [h('dt', null, 'Place of supply'), h('dd', null, stateLabel(place.state))] : null,
      h('dt', null, 'Total'),
      h('dd', null, money(total)),
      reverse ? [h('dt', null, 'Reverse charge'), h('dd', null, 'Yes: the customer pays the GST')] : null,
    ),
    numberPick ? field('Document number', numberPick, 'Administrators may reuse a number from the recycled pool.') : null,
  ];
}

/**
 * The issue button's action. A draft is checked and saved first; a cancelled document is issued
 * again as it stands. button: the issue button; form: docType and tax; save: the saving part.
 */
export function issueAction(ed, { button, msg, form, save }) {
  return async () => {
    msg.clear();
    if (ed.editable) {
      const problem = save.problems();
      if (problem) {
        msg.show('error', problem.text);
        problem.focus?.focus();
        return;
      }
    }
    const pool = await recycledNumbers(ed, msg);
    if (!pool) return;
    const numberPick = numberChoice(pool);
    const total = ed.editable ? save.payload().total_amount : ed.doc.total_amount;
    const warnings = form.docType.value === 'INVOICE' ? await busy(button, () => gstinProblems(ed), 'Checking the GSTINs…') : [];
    const ok = await confirmDialog({
      title: `Issue this ${docTypeLabel(ed.doc.doc_type).toLowerCase()}?`,
      body: confirmation(ed, { warnings, total, reverse: form.tax.reverseCharge(), numberPick }),
      confirmText: warnings.length ? 'Issue anyway' : 'Issue now',
    });
    if (!ok) return;
    const reassign = numberPick?.value || undefined;
    try {
      const issued = await busy(
        button,
        async () => {
          if (ed.editable) await save.saveDraft();
          const body = { doc_id: ed.doc.id };
          if (reassign) body.reassign_recycled_num = reassign;
          return (await post('/api/documents/issue', body)).document;
        },
        'Issuing…',
      );
      ed.redraw(issued);
      toast(`Issued ${issued.doc_number}`);
    } catch (err) {
      msg.error(err);
    }
  };
}
