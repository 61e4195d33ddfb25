// What is done with the document: save the draft, issue, print, cancel, reissue, convert a quotation,
// and for an issued invoice record a receipt or a credit note; and the cards of what was recorded
// against the document.

import { h, mount } from '../../dom.js';
import { get, post } from '../../api.js';
import { busy, confirmDialog, pathNote, toast } from '../../ui.js';
import { documentLabel, docTypeLabel, openPdf, pdfAddress } from '../../docs.js';
import { recordReceipt, receiptSummary, creditNoteDialog, invoicePaymentCard, creditNoteCard } from '../../payments.js';
import { einvoicingOn, takesEinvoice, einvoiceCard } from '../../einvoice.js';
import { settles } from './state.js';
import { issueAction } from './issue.js';

const button = (kind, text) => h('button', { type: 'button', class: `btn ${kind}` }, text);

/** Saves the draft; what stops even a draft from being saved is said first, at the field. */
function onSave(ed, { msg, save }, saveBtn) {
  return async () => {
    msg.clear();
    const problem = save.draftProblem();
    if (problem) {
      msg.show('error', problem.text);
      problem.focus.focus();
      return;
    }
    try {
      const saved = await busy(saveBtn, save.saveDraft, 'Saving…');
      ed.redraw(saved);
      toast(`Draft #${saved.id} saved`);
    } catch (err) {
      msg.error(err);
    }
  };
}

// Printing opens the PDF in a new tab, then shows where the file was written for those who
// want the file itself. What is typed is saved first, so that the PDF shows it.
function onPrint(ed, { msg, resultHost, save }, printBtn) {
  return async () => {
    msg.clear();
    mount(resultHost);
    try {
      const reply = await busy(
        printBtn,
        async () => {
          if (ed.editable && (ed.dirty || !ed.doc.id)) {
            const problem = save.draftProblem();
            if (problem) throw new Error(problem.text.replace('before saving', 'before printing'));
            await save.saveDraft();
          }
          const opened = openPdf(ed.doc.id);
          return { opened, ...(await post('/api/documents/pdf', { doc_id: ed.doc.id, open: false })) };
        },
        'Writing PDF…',
      );
      mount(
        resultHost,
        reply.opened
          ? h('div', { class: 'msg msg--ok' }, 'The PDF opened in a new tab.')
          : h(
              'div',
              { class: 'msg msg--info' },
              'The browser did not open a new tab for the PDF. ',
              h('a', { href: pdfAddress(ed.doc.id), target: '_blank', rel: 'noopener', class: 'btn btn--link' }, 'Open the PDF'),
            ),
        pathNote('Saved to', reply.pdf_path),
      );
    } catch (err) {
      msg.error(err);
    }
  };
}

function onCancel(ed, { msg }, cancelBtn) {
  return async () => {
    msg.clear();
    const doc = ed.doc;
    const ok = await confirmDialog({
      title: `Cancel ${doc.doc_number}?`,
      body: [
        h(
          'p',
          null,
          'The document stays on record as cancelled and its number goes back to the pool, to be used by the next document of the same series.',
        ),
        doc.doc_type === 'INVOICE' || ed.isCreditNote ? h('p', null, 'Reversing entries are posted to the books.') : null,
        ed.isCreditNote && doc.against_doc_number ? h('p', null, `What it credited is owed again on ${doc.against_doc_number}.`) : null,
      ],
      confirmText: 'Cancel document',
      cancelText: 'Keep it',
      danger: true,
    });
    if (!ok) return;
    try {
      const cancelled = (await busy(cancelBtn, () => post('/api/documents/cancel', { doc_id: ed.doc.id }), 'Cancelling…')).document;
      ed.redraw(cancelled);
      toast(`Cancelled ${cancelled.doc_number}`);
    } catch (err) {
      msg.error(err);
    }
  };
}

function onReissue(ed, { msg, navigate }, reissueBtn) {
  return async () => {
    msg.clear();
    const ok = await confirmDialog({
      title: `Reissue ${documentLabel(ed.doc)}?`,
      body: [
        h(
          'p',
          null,
          'A new document is issued with the same customer, move and items. It takes the oldest recycled number of its series, or the next number.',
        ),
        h('p', null, 'This document is not changed.'),
      ],
      confirmText: 'Reissue',
    });
    if (!ok) return;
    try {
      const copy = (await busy(reissueBtn, () => post('/api/documents/reissue', { doc_id: ed.doc.id }), 'Reissuing…')).document;
      toast(`Reissued as ${copy.doc_number}`);
      navigate(`#/documents/${copy.id}`);
    } catch (err) {
      msg.error(err);
    }
  };
}

// The server converts the quotation as it has it: what is typed is saved first. The invoice
// draft it makes has the quotation's customer and items, with the tax worked out again.
function onConvert(ed, { msg, save, navigate }, convertBtn) {
  return async () => {
    msg.clear();
    try {
      const invoice = await busy(
        convertBtn,
        async () => {
          if (ed.editable && ed.dirty) {
            const problem = save.draftProblem();
            if (problem) throw new Error(problem.text.replace('before saving', 'before converting'));
            await save.saveDraft();
          }
          return (await post('/api/documents/convert', { doc_id: ed.doc.id })).document;
        },
        'Converting…',
      );
      toast(`Invoice draft #${invoice.id} made from ${documentLabel(ed.doc)}`);
      navigate(`#/documents/${invoice.id}`);
    } catch (err) {
      msg.error(err);
    }
  };
}

function onReceipt(ed, { msg, reload }, receiptBtn) {
  return async () => {
    msg.clear();
    try {
      const receipt = await recordReceipt({
        customerName: ed.doc.customer_name,
        current: ed.doc.id,
        trigger: receiptBtn,
        signal: ed.signal,
      });
      if (!receipt) return;
      toast(`Recorded receipt ${receipt.receipt_number}`);
      await reload(receiptSummary(receipt));
    } catch (err) {
      msg.error(err);
    }
  };
}

function onCredit(ed, { msg, navigate }) {
  return async () => {
    msg.clear();
    const issued = await creditNoteDialog(ed.doc);
    if (!issued) return;
    toast(`Issued credit note ${issued.doc_number}`);
    navigate(`#/documents/${issued.id}`);
  };
}

/** The buttons the document takes as it stands, in the order they are shown. */
function shownButtons(ed, b) {
  const { doc, editable, isCreditNote } = ed;
  const shown = [];
  if (editable) shown.push(b.issue, b.save);
  // Both settle what is left of the invoice; a settled invoice takes neither.
  if (settles(doc) && ed.isAdmin && Number(doc.balance_due) > 0) shown.push(b.receipt, b.credit);
  // Converted once, the quotation links to its invoice instead of making another one.
  if (doc.doc_type === 'QUOTATION' && doc.id && doc.status !== 'CANCELLED' && !doc.converted_doc_id) shown.push(b.convert);
  if (doc.id || editable) shown.push(b.print);
  if (doc.status === 'ISSUED') shown.push(b.cancel);
  // A credit note is made from its invoice, never issued again on its own.
  if (doc.status === 'CANCELLED' && !isCreditNote) shown.push(b.issue);
  if ((doc.status === 'ISSUED' || doc.status === 'CANCELLED') && !isCreditNote) shown.push(b.reissue);
  return shown;
}

/**
 * The document's buttons with what each does. form and save: the parts that hold and save what is
 * typed; msg: where failures are said; resultHost: where the PDF's file is shown. Returns shown, the
 * buttons to show; save, the save button (Ctrl+S presses it); reload(note), which draws the document
 * again as the server now has it, with note confirming what was done.
 */
export function actionsPart(ed, { form, save, msg, resultHost, navigate }) {
  const b = {
    save: button('btn--secondary', 'Save draft'),
    issue: button('btn--primary', ed.doc.status === 'CANCELLED' ? 'Issue again' : `Issue ${docTypeLabel(ed.doc.doc_type).toLowerCase()}`),
    print: button('btn--navy', 'Print PDF'),
    cancel: button('btn--ghost', 'Cancel document'),
    reissue: button('btn--secondary', 'Reissue as a new document'),
    receipt: button('btn--primary', 'Record receipt'),
    credit: button('btn--secondary', 'Credit note'),
    convert: button('btn--secondary', 'Convert to invoice'),
  };
  async function reload(text) {
    const fresh = (await get(`/api/documents/${encodeURIComponent(ed.doc.id)}`, null, { signal: ed.signal })).document;
    ed.redraw(fresh, { note: text });
  }
  const ctx = { msg, resultHost, save, navigate, reload };
  b.receipt.addEventListener('click', onReceipt(ed, ctx, b.receipt));
  b.credit.addEventListener('click', onCredit(ed, ctx));
  b.convert.addEventListener('click', onConvert(ed, ctx, b.convert));
  b.save.addEventListener('click', onSave(ed, ctx, b.save));
  b.issue.addEventListener('click', issueAction(ed, { button: b.issue, msg, form, save }));
  b.print.addEventListener('click', onPrint(ed, ctx, b.print));
  b.cancel.addEventListener('click', onCancel(ed, ctx, b.cancel));
  b.reissue.addEventListener('click', onReissue(ed, ctx, b.reissue));
  return { shown: shownButtons(ed, b), save: b.save, reload };
}

/**
 * The cards of what was recorded against the document: the receipts and credit notes of an issued
 * invoice, the invoice a credit note is against, and for an administrator the e-invoice. A change
 * made from a card draws the document again.
 */
export function recordCards(ed, { reload, msg }) {
  const { doc, isAdmin, signal } = ed;
  const changed = (text) => reload(text).catch((err) => msg.error(err));
  return [
    settles(doc) ? invoicePaymentCard(doc, { isAdmin, signal, changed }) : null,
    ed.isCreditNote ? creditNoteCard(doc) : null,
    isAdmin && einvoicingOn(ed.cfg) && takesEinvoice(doc) ? einvoiceCard(doc, { signal, changed }) : null,
  ];
}
