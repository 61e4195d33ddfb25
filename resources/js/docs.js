// Small helpers shared by the screens that show customer documents.

export const DOC_TYPES = [
  { value: 'INVOICE', label: 'Tax invoice' },
  { value: 'QUOTATION', label: 'Quotation' },
];

export function documentLabel(doc) {
  return doc.doc_number || `Draft #${doc.id}`;
}

export function docTypeLabel(type) {
  if (type === 'INVOICE') return 'Invoice';
  if (type === 'QUOTATION') return 'Quotation';
  if (type === 'CREDIT_NOTE') return 'Credit note';
  const text = String(type || '').replaceAll('_', ' ');
  return text.charAt(0) + text.slice(1).toLowerCase();
}

export const MOVE_MODES = ['Road', 'Rail', 'Air', 'Sea', 'Road + Sea', 'Road + Air', 'Multimodal'];

/**
 * The address of a document's PDF. The server answers it to a browser tab of its own, which the
 * session cookie set at sign-in lets in; the file is also written to the documents folder.
 */
export const pdfAddress = (id) => `/api/documents/${encodeURIComponent(id)}/pdf`;

/**
 * Opens the document's PDF in a new tab. False when the browser blocked the tab (it allows one only
 * soon after a click), so that the caller can offer a link instead.
 */
export function openPdf(id) {
  const tab = window.open(pdfAddress(id), '_blank');
  if (!tab) return false;
  tab.opener = null; // the PDF's tab has no hold on this one
  return true;
}
