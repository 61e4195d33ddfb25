// The editor's own state: numbers and flags read leniently from what is typed or sent, an item as
// the editor holds it, the document a new one starts from, and the one object that every part of
// the editor is built from.

export const num = (value) => {
  const n = Number.parseFloat(String(value ?? '').trim());
  return Number.isFinite(n) ? n : 0;
};

// A flag as the server sends it: true or 1.
export const yes = (value) => value === true || value === 1 || value === '1' || value === 'true';

/** The services (SAC codes) of the settings; the first is what a new item takes. */
export const sacsOf = (cfg) => (Array.isArray(cfg.sac_list) ? cfg.sac_list : []);

/**
 * An item as the editor holds it. gstRate is the item's own GST rate, or '' when it takes the
 * document's: an item stored at the document's rate takes it, so that changing the document's rate
 * moves every item that was not given another one.
 */
export function itemFromRecord(item, defaultSac, documentRate) {
  const qty = item.qty ?? item.quantity ?? 1;
  let rate = item.rate;
  if ((rate === undefined || rate === null || rate === '') && item.amount) rate = num(item.amount) / (num(qty) || 1);
  const ownRate = item.gst_rate;
  return {
    description: item.description ?? '',
    sac: item.sac ?? defaultSac,
    qty: String(qty ?? ''),
    rate: rate === undefined || rate === null ? '' : String(rate),
    cost: item.cost === undefined || item.cost === null ? '' : String(item.cost),
    gstRate:
      ownRate === undefined || ownRate === null || String(ownRate).trim() === '' || num(ownRate) === num(documentRate)
        ? ''
        : String(ownRate),
    stored: item.amount,
  };
}

/** An empty item of one, for the first service of the settings, at the document's rate. */
export const newItem = (cfg) => itemFromRecord({ qty: 1 }, sacsOf(cfg)[0]?.sac ?? '');

/** A document not saved yet: an invoice unless a quotation is asked for, for the customer picked if any. */
export function blankDocument(cfg, type, customer) {
  return {
    id: null,
    doc_type: String(type || 'INVOICE').toUpperCase() === 'QUOTATION' ? 'QUOTATION' : 'INVOICE',
    status: null,
    customer_id: customer?.id ?? null,
    customer_name: customer?.name ?? '',
    customer_address: customer?.address ?? '',
    customer_state: customer?.state ?? '',
    customer_gstin: customer?.gstin ?? '',
    customer_pan: customer?.pan ?? '',
    customer_phone: customer?.phone ?? '',
    customer_email: customer?.email ?? '',
    relocation_type: '',
    mode: '',
    origin: '',
    destination: '',
    move_date: '',
    items: [],
    gst_rate: num(cfg.default_gst_rate) || 18,
    reverse_charge: false,
    sez: false,
  };
}

// The payment figures come with an issued invoice from a server that keeps receipts.
export const settles = (doc) => doc.doc_type === 'INVOICE' && doc.status === 'ISSUED' && doc.balance_due !== undefined;

/**
 * What every part of the editor is built from, one for each drawing of the document. doc is replaced
 * by what the server answers a save with; the parts put their controls in fields under the names the
 * API gives their values; totals and place are the figures last worked out. The parts tell each other
 * of a change through markDirty, recalculate and changed, which the editor connects once all are built;
 * redraw(doc, options) draws the document afresh.
 */
export function editorState(doc, { cfg, isAdmin, signal, restored, redraw }) {
  const editable = !doc.status || doc.status === 'DRAFT';
  const defaultSac = sacsOf(cfg)[0]?.sac ?? '';
  const items = (Array.isArray(doc.items) ? doc.items : []).map((it) => itemFromRecord(it, defaultSac, doc.gst_rate));
  if (editable && !items.length) items.push(newItem(cfg));
  const ed = {
    doc,
    items,
    cfg,
    isAdmin,
    signal,
    editable,
    isCreditNote: doc.doc_type === 'CREDIT_NOTE',
    fields: {},
    dirty: restored,
    totals: null,
    place: null,
    redraw,
    markDirty: () => {},
    recalculate: () => {},
    changed() {
      ed.markDirty();
      ed.recalculate();
    },
  };
  return ed;
}
