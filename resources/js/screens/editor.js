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

import { h, mount, nextId } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { money, date, dateTime, today, amountInWords } from '../format.js';
import { computeTotals, lineGstRate, toPaise, fromPaise } from '../calc.js';
import {
  pageHeader,
  card,
  loading,
  failure,
  statusBadge,
  messageArea,
  busy,
  field,
  select,
  input,
  dateInput,
  datalist,
  confirmDialog,
  pathNote,
  toast,
  badge,
  paymentBadge,
} from '../ui.js';
import { DOC_TYPES, MOVE_MODES, documentLabel, docTypeLabel, openPdf, pdfAddress } from '../docs.js';
import { statesDatalist, statesOrNone, findState, stateLabel, placeOfSupply, gstinWarnings } from '../states.js';
import { gstRatesOrNone, ratesInForce, rateLabel, ratesInWords } from '../gstrates.js';
import { keptKey, readKept, writeKept, dropKept } from '../keep.js';
import { recordReceipt, receiptSummary, creditNoteDialog, invoicePaymentCard, creditNoteCard } from '../payments.js';
import { einvoicingOn, takesEinvoice, einvoiceCard } from '../einvoice.js';

const num = (value) => {
  const n = Number.parseFloat(String(value ?? '').trim());
  return Number.isFinite(n) ? n : 0;
};

// A flag as the server sends it: true or 1.
const yes = (value) => value === true || value === 1 || value === '1' || value === 'true';

/**
 * An item as the editor holds it. gstRate is the item's own GST rate, or '' when it takes the
 * document's: an item stored at the document's rate takes it, so that changing the document's rate
 * moves every item that was not given another one.
 */
function itemFromRecord(item, defaultSac, documentRate) {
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

// How many saved customers the picker offers for what is typed.
const CUSTOMER_MATCHES = 20;

export default async function editor({ main, parts, query, user, isAdmin, signal, navigate, settings, setLeaveGuard, replaceHash }) {
  mount(main, loading('Opening the document…'));
  const isNew = parts[0] === 'new';
  let cfg;
  let customers;
  let inventory;
  let doc;
  let stateList;
  let rateTable;
  try {
    [cfg, customers, inventory, doc, stateList, rateTable] = await Promise.all([
      settings(),
      // Saved customers are looked up as a name is typed; only the one asked for is read now.
      query.get('customer')
        ? get('/api/customers', { id: query.get('customer') }, { signal })
            .then((r) => r.customers)
            .catch(() => [])
        : Promise.resolve([]),
      get('/api/inventory', null, { signal })
        .then((r) => r.inventory)
        .catch(() => []),
      isNew ? Promise.resolve(null) : get(`/api/documents/${encodeURIComponent(parts[0])}`, null, { signal }).then((r) => r.document),
      statesOrNone(),
      gstRatesOrNone(),
    ]);
    if (doc?.customer_id != null && !customers.some((c) => c.id === doc.customer_id)) {
      customers = customers.concat(
        await get('/api/customers', { id: doc.customer_id }, { signal })
          .then((r) => r.customers)
          .catch(() => []),
      );
    }
  } catch (err) {
    if (!isAbort(err)) mount(main, pageHeader('Document'), failure(err));
    return;
  }
  const type = String(query.get('type') || 'INVOICE').toUpperCase();
  if (!doc) {
    const customer = customers.find((c) => String(c.id) === query.get('customer'));
    doc = {
      id: null,
      doc_type: type === 'QUOTATION' ? 'QUOTATION' : 'INVOICE',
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
  // Where the work not saved yet is kept; a new document moves to its own entry once saved.
  let keepKey = keptKey(doc.id, doc.doc_type);
  const kept = readKept(keepKey, user.username);

  // Ctrl+S saves a draft. Leaving with unsaved changes asks first: within the application, and
  // (through the browser) when the tab is closed or reloaded. Leaving on purpose drops what was kept.
  let shortcut = null;
  let unsaved = () => null;
  document.addEventListener(
    'keydown',
    (event) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's' && shortcut) {
        event.preventDefault();
        shortcut();
      }
    },
    { signal },
  );
  window.addEventListener(
    'beforeunload',
    (event) => {
      if (!unsaved()) return;
      event.preventDefault();
      event.returnValue = '';
    },
    { signal },
  );
  setLeaveGuard(
    () => unsaved(),
    () => dropKept(keepKey),
  );
  render(doc, { offer: kept });

  /**
   * Draws the document. offer: work kept from earlier, offered back rather than applied unasked;
   * restored: the document carries such work, so it starts with unsaved changes.
   */
  function render(current, { offer = null, restored = false, note = null } = {}) {
    doc = current;
    const isCreditNote = doc.doc_type === 'CREDIT_NOTE';
    // The payment figures come with an issued invoice from a server that keeps receipts.
    const settles = doc.doc_type === 'INVOICE' && doc.status === 'ISSUED' && doc.balance_due !== undefined;
    const sacList = Array.isArray(cfg.sac_list) ? cfg.sac_list : [];
    const defaultSac = sacList[0]?.sac ?? '';
    const editable = !doc.status || doc.status === 'DRAFT';
    let dirty = restored;
    // While the offer is open, what is typed now is not kept over the work on offer.
    let offerOpen = false;
    const items = (Array.isArray(doc.items) ? doc.items : []).map((it) => itemFromRecord(it, defaultSac, doc.gst_rate));
    if (editable && !items.length) items.push(itemFromRecord({ qty: 1 }, defaultSac));

    const msg = messageArea();
    const offerMsg = messageArea();
    const resultHost = h('div');

    /* customer */
    // Saved customers are found by typing: the server is asked for the first matches once typing
    // pauses, so that thousands of customers are never all loaded; each is offered as
    // "name · state · phone".
    const byLabel = new Map();
    const customerOptions = datalist([]);
    function offerCustomers(found) {
      byLabel.clear();
      for (const c of found) {
        let label = [c.name, c.state, c.phone].filter(Boolean).join(' · ');
        if (byLabel.has(label)) label = `${label} · #${c.id}`;
        byLabel.set(label, c);
      }
      mount(
        customerOptions.el,
        [...byLabel.keys()].map((v) => h('option', { value: v })),
      );
    }
    offerCustomers(customers);
    const linked = customers.find((c) => c.id === doc.customer_id);
    const customerPick = input({
      list: customerOptions.id,
      'aria-label': 'Saved customer',
      placeholder: 'Type a name, phone or GSTIN to find a saved customer',
      value: linked ? [...byLabel].find(([, c]) => c === linked)[0] : '',
    });
    let lookup = null;
    let lookupTimer = null;
    customerPick.addEventListener('input', () => {
      if (byLabel.has(customerPick.value)) return;
      clearTimeout(lookupTimer);
      // A whole label pasted or typed ("name · state · phone") is looked up by its name.
      const text = customerPick.value.split(' · ')[0].trim();
      if (!text) return;
      lookupTimer = setTimeout(async () => {
        lookup?.abort();
        lookup = new AbortController();
        try {
          const found = (await get('/api/customers', { q: text, limit: CUSTOMER_MATCHES }, { signal: lookup.signal })).customers;
          customers = found;
          if (customerPick.value.split(' · ')[0].trim() !== text) return;
          offerCustomers(found);
          // The label was complete before the matches came: pick it now.
          if (byLabel.has(customerPick.value)) customerPick.dispatchEvent(new Event('input'));
        } catch (err) {
          if (!isAbort(err)) offerCustomers([]);
        }
      }, 200);
    });
    signal?.addEventListener(
      'abort',
      () => {
        clearTimeout(lookupTimer);
        lookup?.abort();
      },
      { once: true },
    );
    const states = statesDatalist();
    const f = {
      customer_name: input({ value: doc.customer_name ?? '', required: true, name: 'customer_name' }),
      customer_address: input({ name: 'customer_address' }),
      customer_state: input({
        value: doc.customer_state ?? '',
        list: states.id,
        name: 'customer_state',
        placeholder: `Empty: ${cfg.company_state || 'company state'}`,
      }),
      customer_gstin: input({
        value: doc.customer_gstin ?? '',
        maxLength: 15,
        name: 'customer_gstin',
        style: { textTransform: 'uppercase' },
      }),
      customer_pan: input({ value: doc.customer_pan ?? '', maxLength: 10, name: 'customer_pan', style: { textTransform: 'uppercase' } }),
      customer_phone: input({ value: doc.customer_phone ?? '', type: 'tel', name: 'customer_phone' }),
      customer_email: input({ value: doc.customer_email ?? '', type: 'email', name: 'customer_email' }),
      relocation_type: select(
        ['', ...(cfg.service_catalog || [])].map((v) => ({ value: v, label: v || '— Choose a service —' })),
        doc.relocation_type,
        { name: 'relocation_type' },
      ),
      mode: select(
        ['', ...MOVE_MODES].map((v) => ({ value: v, label: v || '— Choose a mode —' })),
        doc.mode,
        { name: 'mode' },
      ),
      origin: select(
        ['', ...(cfg.origin_cities || [])].map((v) => ({ value: v, label: v || '— Choose origin —' })),
        doc.origin,
        { name: 'origin' },
      ),
      destination: select(
        ['', ...(cfg.destinations || [])].map((v) => ({ value: v, label: v || '— Choose destination —' })),
        doc.destination,
        { name: 'destination' },
      ),
      move_date: dateInput({ value: doc.move_date ?? '', name: 'move_date' }),
      gst_rate: input({
        type: 'number',
        min: 0,
        max: 100,
        step: 0.5,
        value: String(doc.gst_rate ?? cfg.default_gst_rate ?? 18),
        class: 'num',
        name: 'gst_rate',
      }),
    };
    f.customer_address.value = doc.customer_address ?? '';
    // Reverse charge is for a registered customer only: the box shows once a GSTIN is filled in.
    const reverseBox = h('input', { type: 'checkbox', name: 'reverse_charge', checked: yes(doc.reverse_charge) });
    const reverseField = h(
      'div',
      { class: 'check-with-hint' },
      field('Reverse charge (recipient pays the tax)', reverseBox, null, 'field--check'),
      h('small', { class: 'field__hint' }, 'The customer pays the GST to the government: it is shown, not added to the total.'),
    );
    // A supply to an SEZ unit or developer (registered too) is zero rated: IGST, or none under a letter
    // of undertaking (a 0% rate), even within the state.
    const sezBox = h('input', { type: 'checkbox', name: 'sez', checked: yes(doc.sez) });
    const sezField = h(
      'div',
      { class: 'check-with-hint' },
      field('Supply to an SEZ unit or developer', sezBox, null, 'field--check'),
      h('small', { class: 'field__hint' }, 'Taxed IGST even within the state; at 0% under a letter of undertaking.'),
    );
    const registered = () => Boolean((editable ? f.customer_gstin.value : (doc.customer_gstin ?? '')).trim());
    const sezSupply = () => (editable ? registered() && sezBox.checked : yes(doc.sez));
    const reverseCharge = () => (editable ? registered() && reverseBox.checked : yes(doc.reverse_charge));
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
    if (rateNote) f.gst_rate.setAttribute('aria-describedby', rateNote.id);
    // An administrator may set the place of supply of an invoice; "Default" leaves it to the GSTIN or state.
    const placePick =
      isAdmin && editable && !isCreditNote && stateList.length
        ? select(
            [{ value: '', label: 'Default' }, ...stateList.map((s) => ({ value: s.code, label: stateLabel(s) }))],
            doc.place_of_supply ?? '',
            { name: 'place_of_supply' },
          )
        : null;
    if (placePick) f.place_of_supply = placePick;
    const placeLine = h('p', { class: 'pos-line', 'aria-live': 'polite' });
    const stateNote = h('small', { class: 'field__warn', id: nextId('state-note'), 'aria-live': 'polite', hidden: true });
    f.customer_state.setAttribute('aria-describedby', stateNote.id);
    const docType = select(isCreditNote ? [...DOC_TYPES, { value: 'CREDIT_NOTE', label: 'Credit note' }] : DOC_TYPES, doc.doc_type, {
      name: 'doc_type',
      disabled: Boolean(doc.id),
    });
    let customerId = doc.customer_id ?? null;

    customerPick.addEventListener('input', () => {
      const c = byLabel.get(customerPick.value);
      if (!c) return;
      customerId = c.id;
      f.customer_name.value = c.name ?? '';
      f.customer_address.value = c.address ?? '';
      f.customer_state.value = c.state ?? '';
      f.customer_gstin.value = c.gstin ?? '';
      f.customer_pan.value = c.pan ?? '';
      f.customer_phone.value = c.phone ?? '';
      f.customer_email.value = c.email ?? '';
      changed();
    });
    f.customer_name.addEventListener('input', () => {
      const c = customers.find((x) => x.id === customerId);
      if (c && c.name !== f.customer_name.value) {
        customerId = null;
        customerPick.value = '';
      }
    });

    /* items */
    const inventoryNames = datalist([...new Set([...inventory.map((i) => i.name), ...sacList.map((s) => s.desc)])]);
    const itemsBody = h('tbody');
    const amountCells = [];
    const sacOptions = sacList.map((s) => ({ value: s.sac, label: `${s.sac} – ${s.desc}` }));

    function readOnlyRow(item, index) {
      const sac = sacList.find((x) => x.sac === item.sac);
      const cell = h('td', { class: 'num' });
      amountCells[index] = cell;
      return h(
        'tr',
        { class: 'item-row' },
        h('td', { class: 'col-n' }, String(index + 1)),
        h('td', null, item.description),
        h('td', { class: 'col-sac', title: sac?.desc || '' }, item.sac || ''),
        h('td', { class: 'col-qty num' }, item.qty),
        h('td', { class: 'col-rate num' }, money(item.rate)),
        cell,
        h('td', { class: 'col-gst num' }, rateLabel(lineGstRate(item, doc.gst_rate))),
        isAdmin ? h('td', { class: 'col-cost num', 'data-item-cost': item.cost }, money(item.cost)) : null,
      );
    }
    /**
     * The item's GST rate, one of those in force. An item at the document's rate follows that rate;
     * a rate no longer in force (an older draft) stays offered, so that opening and saving loses nothing.
     */
    function gstSelect(item, index) {
      const current = lineGstRate(item, f.gst_rate.value);
      const known = offered.includes(current);
      const rates = known ? offered : [...offered, current].sort((a, b) => a - b);
      const el = select(
        rates.map((r) => ({ value: String(r), label: rateLabel(r) })),
        String(current),
        {
          'aria-label': `Item ${index + 1} GST rate`,
          name: 'item_gst_rate',
          title: known ? '' : `${rateLabel(current)} is not a GST rate in force today`,
        },
      );
      el.addEventListener('change', () => {
        item.gstRate = el.value;
        changed();
      });
      return el;
    }
    function itemRow(item, index) {
      if (!editable) return readOnlyRow(item, index);
      const desc = input({
        value: item.description,
        list: inventoryNames.id,
        placeholder: 'What is moved or done',
        'aria-label': `Item ${index + 1} description`,
        name: 'description',
      });
      const sac = select(sacOptions, item.sac, { 'aria-label': `Item ${index + 1} SAC` });
      const qty = input({ type: 'number', min: 0, step: 'any', value: item.qty, class: 'num', 'aria-label': `Item ${index + 1} quantity` });
      const rate = input({ type: 'number', min: 0, step: 'any', value: item.rate, class: 'num', 'aria-label': `Item ${index + 1} rate` });
      const cost = isAdmin
        ? input({
            type: 'number',
            min: 0,
            step: 'any',
            value: item.cost,
            class: 'num',
            'aria-label': `Item ${index + 1} cost`,
            name: 'item_cost',
          })
        : null;
      const amountCell = h('td', { class: 'num' });
      amountCells[index] = amountCell;
      const bind = (el, key) =>
        el.addEventListener('input', () => {
          item[key] = el.value;
          changed();
        });
      bind(desc, 'description');
      sac.addEventListener('change', () => {
        item.sac = sac.value;
        changed();
      });
      bind(qty, 'qty');
      bind(rate, 'rate');
      if (cost) bind(cost, 'cost');
      const remove = h(
        'button',
        { type: 'button', class: 'btn btn--ghost btn--icon', 'aria-label': `Remove item ${index + 1}`, title: 'Remove this item' },
        '✕',
      );
      remove.addEventListener('click', () => {
        items.splice(index, 1);
        drawItems();
        changed();
      });
      const row = h(
        'tr',
        { class: 'item-row' },
        h('td', { class: 'col-n' }, String(index + 1)),
        h('td', null, desc),
        h('td', { class: 'col-sac' }, sac),
        h('td', { class: 'col-qty' }, qty),
        h('td', { class: 'col-rate' }, rate),
        amountCell,
        h('td', { class: 'col-gst' }, gstSelect(item, index)),
        isAdmin ? h('td', { class: 'col-cost' }, cost) : null,
        editable ? h('td', { class: 'col-x' }, remove) : null,
      );
      row.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && editable && event.target.tagName === 'INPUT') {
          event.preventDefault();
          if (index === items.length - 1) addItem();
          else itemsBody.rows[index + 1]?.querySelector('input')?.focus();
        }
      });
      return row;
    }
    function drawItems() {
      amountCells.length = 0;
      mount(itemsBody, items.map(itemRow));
      if (!items.length) {
        mount(itemsBody, h('tr', { class: 'table-empty' }, h('td', { colSpan: 9 }, 'No items. Add the first item of the move.')));
      }
      recompute();
    }
    function addItem() {
      items.push(itemFromRecord({ qty: 1 }, defaultSac));
      drawItems();
      itemsBody.rows[items.length - 1]?.querySelector('input')?.focus();
    }

    /* totals */
    const totalsHost = h('dl', { class: 'totals' });
    const wordsHost = h('div', { class: 'words', 'aria-live': 'polite' });
    const taxHint = h('p', { class: 'tax-hint' });
    const costHost = isAdmin ? h('div', { class: 'cost-box' }) : null;
    let totals = null;

    /**
     * The place of supply as the server will decide it at issue, by the states' codes. Without the list
     * of states (it could not be loaded) a customer in the company's state, or in none, is intra-state.
     */
    function supply() {
      if (!stateList.length) {
        const typed = f.customer_state.value.trim().toLowerCase();
        return {
          state: null,
          from: null,
          problem: null,
          intra:
            typed === '' ||
            typed ===
              String(cfg.company_state ?? '')
                .trim()
                .toLowerCase(),
        };
      }
      const decided = placeOfSupply(stateList, {
        chosen: placePick ? placePick.value : doc.place_of_supply,
        gstin: f.customer_gstin.value,
        customerState: f.customer_state.value,
        origin: f.origin.value,
        companyState: cfg.company_state,
        companyGstin: cfg.company_gstin,
      });
      return sezSupply() ? { ...decided, intra: false } : decided;
    }
    let place = null;

    /** The place of supply line: as issued for an issued document, else as it will be decided. */
    function showPlace() {
      if (!editable) {
        const issuedAt = findState(stateList, doc.place_of_supply);
        placeLine.textContent = issuedAt
          ? `Place of supply: ${stateLabel(issuedAt)}`
          : doc.place_of_supply
            ? `Place of supply: ${doc.place_of_supply}`
            : '';
        placeLine.hidden = !placeLine.textContent;
        return;
      }
      placeLine.textContent = place.state ? `Place of supply: ${stateLabel(place.state)}, from ${place.from}.` : '';
      placeLine.hidden = !placeLine.textContent;
      // A state the list does not have is pointed out before issuing; when it decides, the server refuses the invoice.
      const typed = f.customer_state.value.trim();
      if (stateList.length && typed && !findState(stateList, typed)) {
        stateNote.textContent = place.problem ?? `"${typed}" is not a state or union territory of the list; choose it from the list.`;
        stateNote.hidden = false;
      } else {
        stateNote.textContent = '';
        stateNote.hidden = true;
      }
    }

    /**
     * The taxes of an issued document rate by rate, from its stored item amounts. With one rate and
     * the tax charged, they are the stored figures themselves.
     */
    function issuedGroups(intra) {
      const stored = items.map((it) => ({ qty: 1, rate: it.stored ?? num(it.qty) * num(it.rate), gstRate: it.gstRate }));
      const groups = computeTotals({ items: stored, gstRate: doc.gst_rate, intra }).rate_groups;
      if (groups.length === 1 && !yes(doc.reverse_charge)) {
        Object.assign(groups[0], { cgst: num(doc.cgst_amount), sgst: num(doc.sgst_amount), igst: num(doc.igst_amount) });
      }
      return groups;
    }

    /** A CGST and an SGST row, or an IGST row, for each rate; with several, each says what it is on. */
    function taxRows(groups, intra) {
      const on = (g) => (groups.length > 1 ? ` on ${money(g.taxable)}` : '');
      const half = (g) => (g.rate / 2).toFixed(1);
      return groups.flatMap((g) =>
        intra
          ? [
              [`CGST (${half(g)}%)${on(g)}`, money(g.cgst)],
              [`SGST (${half(g)}%)${on(g)}`, money(g.sgst)],
            ]
          : [[`IGST (${g.rate.toFixed(1)}%)${on(g)}`, money(g.igst)]],
      );
    }

    function recompute() {
      place = supply();
      const reverse = reverseCharge();
      totals = computeTotals({
        items,
        gstRate: f.gst_rate.value,
        intra: place.intra,
        withCost: isAdmin,
        reverseCharge: reverse,
      });
      showPlace();
      reverseField.hidden = !registered();
      sezField.hidden = !registered();
      totals.lineAmounts.forEach((a, i) => {
        const shownAmount = editable || items[i].stored === undefined ? a : items[i].stored;
        if (amountCells[i]) amountCells[i].textContent = money(shownAmount);
      });
      // An issued document shows what was stored, not a recomputation.
      const shown = editable
        ? totals
        : {
            subtotal: doc.subtotal,
            cgst_amount: doc.cgst_amount,
            sgst_amount: doc.sgst_amount,
            igst_amount: doc.igst_amount,
            total_tax: doc.total_tax,
            total_amount: doc.total_amount,
            gst_rate: doc.gst_rate,
            tax_type: doc.tax_type,
            cost_amount: doc.cost_amount,
          };
      // An issued document's stored tax says which it bears; one without tax (nil rated, reverse charge) its tax type.
      const intra = editable
        ? totals.tax_type === 'CGST_SGST'
        : num(doc.igst_amount) > 0
          ? false
          : num(doc.cgst_amount) > 0 || doc.tax_type !== 'IGST';
      const groups = editable ? totals.rate_groups : issuedGroups(intra);
      const tax = fromPaise(groups.reduce((sum, g) => sum + toPaise(g.cgst) + toPaise(g.sgst) + toPaise(g.igst), 0));
      // The editor shows every rate's tax, nil or not; an issued document only tax it charged or the customer pays.
      const rows = editable || tax > 0 ? taxRows(groups, intra) : [];
      const row = ([k, v], cls) => [h('dt', { class: cls }, k), h('dd', { class: cls }, v)];
      mount(
        totalsHost,
        row(['Taxable value', money(shown.subtotal)]),
        reverse
          ? [
              row(['Tax payable on reverse charge', 'Yes']),
              row(['GST the customer pays, not in the total', money(tax)], 'totals__reverse'),
              rows.map((r) => row(r, 'totals__reverse')),
            ]
          : rows.map((r) => row(r)),
        h('dt', { class: 'totals__grand' }, 'Total'),
        h('dd', { class: 'totals__grand', 'data-total': String(shown.total_amount) }, money(shown.total_amount)),
      );
      mount(wordsHost, h('strong', null, 'Amount in words'), amountInWords(shown.total_amount) || '—');
      const where = place.state ? stateLabel(place.state) : f.customer_state.value.trim();
      taxHint.textContent = place.intra
        ? `Intra-state supply (${where || cfg.company_state || 'company state'}): CGST and SGST, each at half the item's rate.`
        : `Inter-state supply to ${where}: IGST at the item's full rate.`;
      if (costHost) {
        const cost = editable ? totals.cost_amount : num(doc.cost_amount);
        const margin = num(shown.subtotal) - cost;
        mount(
          costHost,
          h('div', { class: 'stat__label' }, 'Internal cost (administrators only)'),
          h(
            'div',
            { class: 'row', style: { justifyContent: 'space-between', marginTop: '6px' } },
            h('span', null, 'Job cost'),
            h('strong', { 'data-cost': String(cost) }, money(cost)),
          ),
          h(
            'div',
            { class: 'row', style: { justifyContent: 'space-between' } },
            h('span', null, 'Margin on taxable value'),
            h('strong', null, money(margin)),
          ),
        );
      }
    }
    function changed() {
      touched();
      recompute();
    }
    for (const el of [f.customer_state, f.customer_gstin]) el.addEventListener('input', recompute);
    // The items that take the document's rate show the new one.
    f.gst_rate.addEventListener('input', drawItems);
    reverseBox.addEventListener('change', changed);
    sezBox.addEventListener('change', changed);
    placePick?.addEventListener('change', recompute);
    f.origin.addEventListener('change', recompute); // where an unregistered customer's goods are handed over
    for (const el of [...Object.values(f), docType]) {
      el.addEventListener('input', touched);
      el.addEventListener('change', touched);
    }

    /* work kept across a reload */
    function touched() {
      dirty = true;
      keep();
    }
    function snapshot() {
      return {
        ...Object.fromEntries(Object.entries(f).map(([key, el]) => [key, el.value])),
        doc_type: docType.value,
        customer_id: customerId,
        reverse_charge: reverseBox.checked,
        sez: sezBox.checked,
        items: items.map(({ description, sac, qty, rate, cost, gstRate }) => ({ description, sac, qty, rate, cost, gst_rate: gstRate })),
      };
    }
    function keep() {
      if (!editable || offerOpen) return;
      writeKept(keepKey, { username: user.username, savedAt: new Date().toISOString(), base: doc.updated_at ?? null, doc: snapshot() });
    }
    function showOffer(earlier) {
      if (!editable) {
        dropKept(keepKey);
        offerMsg.show('info', 'Changes typed earlier were not restored: this document has been issued or cancelled since.');
        return;
      }
      offerOpen = true;
      const restore = h('button', { type: 'button', class: 'btn btn--primary btn--sm' }, 'Restore the changes');
      const discard = h('button', { type: 'button', class: 'btn btn--ghost btn--sm' }, 'Discard them');
      restore.addEventListener('click', () => {
        render({ ...doc, ...earlier.doc }, { restored: true });
        toast('Changes restored. Save them to keep them.');
      });
      discard.addEventListener('click', () => {
        offerOpen = false;
        dropKept(keepKey);
        offerMsg.clear();
        if (dirty) keep();
      });
      const since =
        earlier.base !== (doc.updated_at ?? null) ? ' The document has been saved since; restoring puts them over the saved version.' : '';
      offerMsg.show('info', `Changes typed ${dateTime(earlier.savedAt)} were not saved.${since}`, restore, discard);
    }

    /* saving and the lifecycle */
    function payload() {
      recompute();
      const body = {
        doc_type: docType.value,
        customer_id: customerId,
        customer_name: f.customer_name.value.trim(),
        customer_address: f.customer_address.value.trim(),
        customer_state: f.customer_state.value.trim(),
        customer_gstin: f.customer_gstin.value.trim().toUpperCase(),
        customer_pan: f.customer_pan.value.trim().toUpperCase(),
        customer_phone: f.customer_phone.value.trim(),
        customer_email: f.customer_email.value.trim(),
        relocation_type: f.relocation_type.value,
        mode: f.mode.value,
        origin: f.origin.value,
        destination: f.destination.value,
        move_date: f.move_date.value,
        items: items.map((it, i) => {
          const line = {
            description: it.description.trim(),
            sac: it.sac,
            qty: num(it.qty),
            rate: num(it.rate),
            amount: totals.lineAmounts[i],
            gst_rate: lineGstRate(it, f.gst_rate.value),
          };
          if (isAdmin) line.cost = num(it.cost);
          return line;
        }),
        subtotal: totals.subtotal,
        gst_rate: totals.gst_rate,
        tax_type: totals.tax_type,
        cgst_amount: totals.cgst_amount,
        sgst_amount: totals.sgst_amount,
        igst_amount: totals.igst_amount,
        total_tax: totals.total_tax,
        total_amount: totals.total_amount,
        reverse_charge: reverseCharge(),
        sez: sezSupply(),
      };
      if (isAdmin) body.cost_amount = totals.cost_amount;
      // Sent only by an administrator's editor: "" clears the choice, and a draft saved without it keeps it.
      if (placePick) body.place_of_supply = placePick.value;
      if (doc.id) body.id = doc.id;
      return body;
    }
    // What stops even a draft from being saved.
    function draftProblem() {
      if (!f.customer_name.value.trim()) return { text: 'Enter the customer name before saving.', focus: f.customer_name };
      if (f.move_date.problem) return { text: `Move date: ${f.move_date.problem}`, focus: f.move_date };
      return null;
    }
    function problems() {
      if (!f.customer_name.value.trim()) return { text: 'Enter the customer name.', focus: f.customer_name };
      if (f.move_date.problem) return { text: `Move date: ${f.move_date.problem}`, focus: f.move_date };
      if (!items.length) return { text: 'Add at least one item.', focus: null };
      const blank = items.findIndex((it) => !it.description.trim());
      if (blank >= 0) return { text: `Item ${blank + 1} needs a description.`, focus: itemsBody.rows[blank]?.querySelector('input') };
      if (!(num(f.gst_rate.value) > 0)) return { text: 'Enter a GST rate above 0%.', focus: f.gst_rate };
      // The server refuses a rate no longer (or not yet) in force; said here with where to change it.
      const outOfForce = offered.length ? items.findIndex((it) => !offered.includes(lineGstRate(it, f.gst_rate.value))) : -1;
      if (outOfForce >= 0) {
        return {
          text: `Item ${outOfForce + 1}: GST at ${rateLabel(lineGstRate(items[outOfForce], f.gst_rate.value))} is not a rate in force today (the rates are ${ratesInWords(offered)}). Choose one in the item's GST column.`,
          focus: itemsBody.rows[outOfForce]?.querySelector('select[name=item_gst_rate]'),
        };
      }
      recompute();
      if (docType.value === 'INVOICE' && place.problem) return { text: place.problem, focus: placePick ?? f.customer_state };
      return null;
    }
    async function saveDraft() {
      const reply = await post('/api/documents/draft', payload());
      dirty = false;
      const saved = reply.document;
      dropKept(keepKey);
      keepKey = keptKey(saved.id);
      if (!doc.id) replaceHash(`#/documents/${saved.id}`);
      doc = saved;
      return saved;
    }

    const saveBtn = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Save draft');
    const issueBtn = h(
      'button',
      { type: 'button', class: 'btn btn--primary' },
      doc.status === 'CANCELLED' ? 'Issue again' : `Issue ${docTypeLabel(doc.doc_type).toLowerCase()}`,
    );
    const printBtn = h('button', { type: 'button', class: 'btn btn--navy' }, 'Print PDF');
    const cancelBtn = h('button', { type: 'button', class: 'btn btn--ghost' }, 'Cancel document');
    const reissueBtn = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Reissue as a new document');
    const receiptBtn = h('button', { type: 'button', class: 'btn btn--primary' }, 'Record receipt');
    const creditBtn = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Credit note');
    const convertBtn = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Convert to invoice');

    /** Draws the document again as the server now has it, with note confirming what was done. */
    async function reload(text) {
      const fresh = (await get(`/api/documents/${encodeURIComponent(doc.id)}`, null, { signal })).document;
      render(fresh, { note: text });
    }

    receiptBtn.addEventListener('click', async () => {
      msg.clear();
      try {
        const receipt = await recordReceipt({ customerName: doc.customer_name, current: doc.id, trigger: receiptBtn, signal });
        if (!receipt) return;
        toast(`Recorded receipt ${receipt.receipt_number}`);
        await reload(receiptSummary(receipt));
      } catch (err) {
        msg.error(err);
      }
    });

    creditBtn.addEventListener('click', async () => {
      msg.clear();
      const issued = await creditNoteDialog(doc);
      if (!issued) return;
      toast(`Issued credit note ${issued.doc_number}`);
      navigate(`#/documents/${issued.id}`);
    });

    // The server converts the quotation as it has it: what is typed is saved first. The invoice
    // draft it makes has the quotation's customer and items, with the tax worked out again.
    convertBtn.addEventListener('click', async () => {
      msg.clear();
      try {
        const invoice = await busy(
          convertBtn,
          async () => {
            if (editable && dirty) {
              const problem = draftProblem();
              if (problem) throw new Error(problem.text.replace('before saving', 'before converting'));
              await saveDraft();
            }
            return (await post('/api/documents/convert', { doc_id: doc.id })).document;
          },
          'Converting…',
        );
        toast(`Invoice draft #${invoice.id} made from ${documentLabel(doc)}`);
        navigate(`#/documents/${invoice.id}`);
      } catch (err) {
        msg.error(err);
      }
    });

    saveBtn.addEventListener('click', async () => {
      msg.clear();
      const problem = draftProblem();
      if (problem) {
        msg.show('error', problem.text);
        problem.focus.focus();
        return;
      }
      try {
        const saved = await busy(saveBtn, saveDraft, 'Saving…');
        render(saved);
        toast(`Draft #${saved.id} saved`);
      } catch (err) {
        msg.error(err);
      }
    });

    /**
     * What the server finds wrong in the customer's GSTIN and in the company's, each line saying whose.
     * A server that cannot be asked stops nothing: the issue goes on as before.
     */
    async function gstinProblems() {
      const customerGstin = editable ? f.customer_gstin.value : doc.customer_gstin;
      const customerState = editable ? f.customer_state.value : doc.customer_state;
      const ask = (gstin, state, whose) =>
        gstinWarnings(gstin, state, { signal })
          .then((warnings) => warnings.map((w) => `${whose}: ${w}`))
          .catch(() => []);
      const found = await Promise.all([
        ask(customerGstin, customerState, "Customer's GSTIN"),
        ask(cfg.company_gstin, cfg.company_state, "Company's GSTIN (Settings)"),
      ]);
      return found.flat();
    }

    issueBtn.addEventListener('click', async () => {
      msg.clear();
      if (editable) {
        const problem = problems();
        if (problem) {
          msg.show('error', problem.text);
          problem.focus?.focus();
          return;
        }
      }
      let pool = [];
      if (isAdmin) {
        try {
          pool = (await get('/api/recycled-pool')).pool.filter((p) => p.doc_type === doc.doc_type);
        } catch (err) {
          if (!err.unavailable) {
            msg.error(err);
            return;
          }
        }
      }
      const numberPick = pool.length
        ? select(
            [
              { value: '', label: 'Automatic: oldest recycled number of the series, else the next one' },
              ...pool.map((p) => ({ value: p.cancelled_doc_number, label: `${p.cancelled_doc_number} (cancelled ${date(p.created_at)})` })),
            ],
            '',
            { name: 'reassign' },
          )
        : null;
      const shownTotal = editable ? payload().total_amount : doc.total_amount;
      const warnings = docType.value === 'INVOICE' ? await busy(issueBtn, gstinProblems, 'Checking the GSTINs…') : [];
      const ok = await confirmDialog({
        title: `Issue this ${docTypeLabel(doc.doc_type).toLowerCase()}?`,
        body: [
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
            h('dd', null, f.customer_name.value.trim()),
            place?.state && editable ? [h('dt', null, 'Place of supply'), h('dd', null, stateLabel(place.state))] : null,
            h('dt', null, 'Total'),
            h('dd', null, money(shownTotal)),
            reverseCharge() ? [h('dt', null, 'Reverse charge'), h('dd', null, 'Yes: the customer pays the GST')] : null,
          ),
          numberPick ? field('Document number', numberPick, 'Administrators may reuse a number from the recycled pool.') : null,
        ],
        confirmText: warnings.length ? 'Issue anyway' : 'Issue now',
      });
      if (!ok) return;
      const reassign = numberPick?.value || undefined;
      try {
        const issued = await busy(
          issueBtn,
          async () => {
            if (editable) await saveDraft();
            const body = { doc_id: doc.id };
            if (reassign) body.reassign_recycled_num = reassign;
            return (await post('/api/documents/issue', body)).document;
          },
          'Issuing…',
        );
        render(issued);
        toast(`Issued ${issued.doc_number}`);
      } catch (err) {
        msg.error(err);
      }
    });

    // Printing opens the PDF in a new tab, then shows where the file was written for those who
    // want the file itself. What is typed is saved first, so that the PDF shows it.
    printBtn.addEventListener('click', async () => {
      msg.clear();
      mount(resultHost);
      try {
        const reply = await busy(
          printBtn,
          async () => {
            if (editable && (dirty || !doc.id)) {
              const problem = draftProblem();
              if (problem) throw new Error(problem.text.replace('before saving', 'before printing'));
              await saveDraft();
            }
            const opened = openPdf(doc.id);
            return { opened, ...(await post('/api/documents/pdf', { doc_id: doc.id, open: false })) };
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
                h('a', { href: pdfAddress(doc.id), target: '_blank', rel: 'noopener', class: 'btn btn--link' }, 'Open the PDF'),
              ),
          pathNote('Saved to', reply.pdf_path),
        );
      } catch (err) {
        msg.error(err);
      }
    });

    cancelBtn.addEventListener('click', async () => {
      msg.clear();
      const ok = await confirmDialog({
        title: `Cancel ${doc.doc_number}?`,
        body: [
          h(
            'p',
            null,
            'The document stays on record as cancelled and its number goes back to the pool, to be used by the next document of the same series.',
          ),
          doc.doc_type === 'INVOICE' || isCreditNote ? h('p', null, 'Reversing entries are posted to the books.') : null,
          isCreditNote && doc.against_doc_number ? h('p', null, `What it credited is owed again on ${doc.against_doc_number}.`) : null,
        ],
        confirmText: 'Cancel document',
        cancelText: 'Keep it',
        danger: true,
      });
      if (!ok) return;
      try {
        const cancelled = (await busy(cancelBtn, () => post('/api/documents/cancel', { doc_id: doc.id }), 'Cancelling…')).document;
        render(cancelled);
        toast(`Cancelled ${cancelled.doc_number}`);
      } catch (err) {
        msg.error(err);
      }
    });

    reissueBtn.addEventListener('click', async () => {
      msg.clear();
      const ok = await confirmDialog({
        title: `Reissue ${documentLabel(doc)}?`,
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
        const copy = (await busy(reissueBtn, () => post('/api/documents/reissue', { doc_id: doc.id }), 'Reissuing…')).document;
        toast(`Reissued as ${copy.doc_number}`);
        navigate(`#/documents/${copy.id}`);
      } catch (err) {
        msg.error(err);
      }
    });

    /* layout */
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
    // Between a quotation and the invoice made from it; either may still be a draft.
    const related = (text, id, number) =>
      h('p', { class: 'page-head__sub doc-related' }, `${text} `, h('a', { href: `#/documents/${id}` }, number || `draft #${id}`));
    const origin = doc.source_doc_id ? related('From quotation', doc.source_doc_id, doc.source_doc_number) : null;
    const conversion = doc.converted_doc_id ? related('Converted to invoice', doc.converted_doc_id, doc.converted_doc_number) : null;

    const actions = [];
    if (editable) actions.push(issueBtn, saveBtn);
    // Both settle what is left of the invoice; a settled invoice takes neither.
    if (settles && isAdmin && Number(doc.balance_due) > 0) actions.push(receiptBtn, creditBtn);
    // Converted once, the quotation links to its invoice instead of making another one.
    if (doc.doc_type === 'QUOTATION' && doc.id && doc.status !== 'CANCELLED' && !doc.converted_doc_id) actions.push(convertBtn);
    if (doc.id || editable) actions.push(printBtn);
    if (doc.status === 'ISSUED') actions.push(cancelBtn);
    // A credit note is made from its invoice, never issued again on its own.
    if (doc.status === 'CANCELLED' && !isCreditNote) actions.push(issueBtn);
    if ((doc.status === 'ISSUED' || doc.status === 'CANCELLED') && !isCreditNote) actions.push(reissueBtn);

    const itemHead = h(
      'tr',
      null,
      h('th', { class: 'col-n' }, '#'),
      h('th', null, 'Description'),
      h('th', { class: 'col-sac' }, 'SAC'),
      h('th', { class: 'col-qty num' }, 'Qty'),
      h('th', { class: 'col-rate num' }, 'Rate (₹)'),
      h('th', { class: 'col-amount num' }, 'Amount'),
      h('th', { class: 'col-gst num' }, 'GST %'),
      isAdmin ? h('th', { class: 'col-cost num' }, 'Cost (₹)') : null,
      editable ? h('th', { class: 'col-x' }, h('span', { class: 'sr-only' }, 'Remove')) : null,
    );

    const form = h(
      'fieldset',
      { disabled: !editable, class: 'stack' },
      card(
        'Customer',
        h(
          'div',
          { class: 'form-grid form-grid--4' },
          editable ? field('Saved customer', customerPick, 'Picking one fills the fields below.', 'span-2') : null,
          customerOptions.el,
          field('Customer name', f.customer_name, null, 'span-2'),
          field('Address', f.customer_address, null, 'span-2'),
          h('div', null, field('Customer state', f.customer_state), stateNote),
          field('GSTIN', f.customer_gstin),
          field('PAN', f.customer_pan),
          field('Phone', f.customer_phone),
          field('E-mail', f.customer_email, null, 'span-2'),
          placePick ? field('Place of supply', placePick, "Default: the GSTIN's state, else the customer's.") : null,
        ),
        placeLine,
        states.el,
      ),
      card(
        'Move',
        h(
          'div',
          { class: 'form-grid form-grid--6' },
          field('Document type', docType),
          field('Service', f.relocation_type),
          field('Mode', f.mode),
          field('Origin', f.origin),
          field('Destination', f.destination),
          field('Move date', f.move_date),
        ),
      ),
      card(
        'Items',
        h('table', { class: 'items-table', 'aria-label': 'Line items' }, h('thead', null, itemHead), itemsBody),
        inventoryNames.el,
        editable
          ? h(
              'div',
              { class: 'row', style: { marginTop: '10px' } },
              h('button', { type: 'button', class: 'btn btn--secondary btn--sm', onclick: addItem }, '+ Add item'),
              h('span', { class: 'muted small' }, 'Enter in an item moves to the next one, or adds one after the last.'),
            )
          : null,
        h(
          'div',
          { class: 'doc-summary' },
          h(
            'div',
            { class: 'stack', style: { gap: '12px' } },
            h(
              'div',
              { class: 'row', style: { alignItems: 'flex-end' } },
              h('div', { style: { width: '140px' } }, field('GST rate (%)', f.gst_rate)),
              taxHint,
            ),
            rateNote,
            editable || registered() || reverseCharge() ? reverseField : null,
            editable || sezSupply() ? sezField : null,
            wordsHost,
            costHost,
          ),
          h('div', null, totalsHost),
        ),
      ),
    );

    mount(
      main,
      h(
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
              settles ? paymentBadge(doc.payment_status) : null,
            ),
            facts ? h('p', { class: 'page-head__sub' }, facts) : null,
            origin,
            conversion,
          ),
          h('div', { class: 'doc-head__actions' }, actions, h('a', { class: 'btn btn--ghost', href: '#/documents' }, 'All documents')),
        ),
        h('div', { class: 'doc-feedback' }, offerMsg.el, msg.el, resultHost),
      ),
      settles ? invoicePaymentCard(doc, { isAdmin, signal, changed: (text) => reload(text).catch((err) => msg.error(err)) }) : null,
      isCreditNote ? creditNoteCard(doc) : null,
      isAdmin && einvoicingOn(cfg) && takesEinvoice(doc)
        ? einvoiceCard(doc, { signal, changed: (text) => reload(text).catch((err) => msg.error(err)) })
        : null,
      form,
    );
    main.scrollTop = 0;
    drawItems();
    shortcut = editable ? () => saveBtn.click() : null;
    unsaved = () => (editable && dirty ? 'The changes to this document have not been saved.' : null);
    if (offer) showOffer(offer);
    if (restored) keep();
    if (note) msg.ok(note);
  }
}
