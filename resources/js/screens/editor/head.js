// The head of the document: its number (or what it is while a draft), its status and kind, who made
// and issued it, the quotation or invoice it is linked to, its buttons and the messages of the editor.

import { h } from '../../dom.js';
import { dateTime } from '../../format.js';
import { statusBadge, badge, paymentBadge } from '../../ui.js';
import { docTypeLabel } from '../../docs.js';
import { settles } from './state.js';

// Between a quotation and the invoice made from it; either may still be a draft.
const related = (text, id, number) =>
  h('p', { class: 'page-head__sub doc-related' }, `${text} `, h('a', { href: `#/documents/${id}` }, number || `draft #${id}`));

/** actions: the buttons the document takes; feedback: the offer of kept work, the messages and the PDF's file. */
export function documentHead(doc, { actions, feedback }) {
  const title = doc.doc_number
    ? h('h1', { class: 'doc-id__number', 'data-doc-number': doc.doc_number }, doc.doc_number)
    : h(
        'h1',
        { class: 'doc-id__number doc-id__number--draft' },
        doc.id ? `Draft #${doc.id}` : `New ${docTypeLabel(doc.doc_type).toLowerCase()}`,
      );
  const facts = [
    doc.created_by ? `Created by ${doc.created_by}` : null,
    doc.issued_at ? `issued ${dateTime(doc.issued_at)}` : null,
    doc.cancelled_at ? `cancelled ${dateTime(doc.cancelled_at)}` : null,
  ]
    .filter(Boolean)
    .join(', ');
  return h(
    'div',
    { class: 'doc-head' },
    h(
      'div',
      { class: 'doc-head__row' },
      h(
        'div',
        null,
        h(
          'div',
          { class: 'doc-id' },
          title,
          doc.status ? statusBadge(doc.status) : badge('Not saved', 'neutral'),
          badge(docTypeLabel(doc.doc_type), 'info'),
          settles(doc) ? paymentBadge(doc.payment_status) : null,
        ),
        facts ? h('p', { class: 'page-head__sub' }, facts) : null,
        doc.source_doc_id ? related('From quotation', doc.source_doc_id, doc.source_doc_number) : null,
        doc.converted_doc_id ? related('Converted to invoice', doc.converted_doc_id, doc.converted_doc_number) : null,
      ),
      h('div', { class: 'doc-head__actions' }, actions, h('a', { class: 'btn btn--ghost', href: '#/documents' }, 'All documents')),
    ),
    h('div', { class: 'doc-feedback' }, feedback),
  );
}
