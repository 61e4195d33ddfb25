// Money received against invoices and paid against vendors' bills: the receipt dialog with its
// allocations to the customer's open invoices, the payment dialog with its allocations to a vendor's
// open bills, the credit note dialog, applying an advance to an invoice, releasing a receipt from an
// invoice and cancelling a receipt (a cheque returned unpaid), a customer's list of receipts, and the
// payment panel of an issued invoice or credit note in the editor. Amounts are worked in whole paise
// here, as the server keeps them, so that no sum is off by a paisa.

import { h, mount, nextId } from './dom.js';
import { get, post, isAbort } from './api.js';
import { money, date, today, integer } from './format.js';
import { openDialog, confirmDialog, messageArea, busy, field, dateInput, tableBox, paymentBadge, statusBadge, badge, toast } from './ui.js';
import { payingLedgers, fillLedgerSelect } from './ledgers.js';

/** Rupees (a number or its text) in whole paise. */
export const toPaise = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.round(Number((n * 100).toPrecision(15))) : 0;
};

/** Paise as the plain figure an amount field shows: 11800.50; "" for nothing. */
const plain = (paise) => (paise ? (paise / 100).toFixed(2) : '');

/**
 * Reads a typed amount of rupees: 11800, 11,800.50 or ₹11,800. Resolves to {paise} (null when
 * nothing was typed) or to {error} in words.
 */
export function readAmount(text) {
  const typed = String(text ?? '').replace(/[₹,\s]/g, '');
  if (!typed) return { paise: null };
  if (!/^\d+(\.\d{1,2})?$/.test(typed) && !/^\d*\.\d{1,2}$/.test(typed)) {
    return { error: 'Enter an amount in rupees, such as 11800 or 11,800.50.' };
  }
  return { paise: toPaise(typed) };
}

const sameName = (name) =>
  String(name ?? '')
    .trim()
    .toLowerCase();

/** A document number that may wrap after each slash in a narrow figure. */
const breakable = (text) =>
  String(text)
    .split('/')
    .flatMap((part, i) => (i ? ['/', h('wbr'), part] : [part]));

// Oldest first: by the date of issue, then the order of issue.
const byIssue = (a, b) => String(a.issued_at ?? '').localeCompare(String(b.issued_at ?? '')) || a.id - b.id;

/**
 * The issued invoices of exactly this customer that still have a balance due, oldest first. The
 * search of the documents list also finds other customers whose names hold this one; they are left out.
 */
export async function openInvoicesOf(customerName, { signal } = {}) {
  const pageSize = 200;
  const found = [];
  for (let offset = 0; ; offset += pageSize) {
    const reply = await get(
      '/api/documents',
      { type: 'INVOICE', status: 'ISSUED', q: customerName.trim(), limit: pageSize, offset },
      { signal },
    );
    const rows = reply.documents || [];
    found.push(...rows);
    if (typeof reply.total_count !== 'number' || !rows.length || offset + pageSize >= reply.total_count) break;
  }
  const wanted = sameName(customerName);
  return found.filter((d) => sameName(d.customer_name) === wanted && toPaise(d.balance_due) > 0).sort(byIssue);
}

/** The cash and bank ledgers money can be received into, in option groups. */
async function moneyLedgers(signal) {
  const [l, g] = await Promise.all([get('/api/accounting/ledgers', null, { signal }), get('/api/accounting/groups', null, { signal })]);
  const active = l.ledgers.filter((x) => x.is_active !== 0 && x.is_active !== false);
  return payingLedgers(active, g.groups).paidFrom;
}

/** A text field for rupees, with its name and label for screen readers when it has no visible one. */
function amountInput(props = {}) {
  return h('input', { type: 'text', inputMode: 'decimal', autocomplete: 'off', class: 'num', placeholder: '0.00', ...props });
}

/* ---------- receipts ---------- */

/**
 * Records money received from a customer: loads what the dialog offers (the cash and bank ledgers
 * and the customer's open invoices), then asks. Resolves to the receipt recorded, or null when the
 * dialog is dismissed. current: the id of the invoice the dialog was opened from, marked in its list.
 */
export async function recordReceipt({ customerName, current = null, trigger, signal }) {
  const load = () => Promise.all([moneyLedgers(signal), openInvoicesOf(customerName, { signal })]);
  const [ledgers, invoices] = trigger ? await busy(trigger, load, 'Loading…') : await load();
  return receiptDialog({ customerName, ledgers, invoices, current });
}

function receiptDialog({ customerName, ledgers, invoices, current }) {
  return openDialog((dialog, finish) => {
    dialog.classList.add('dialog--wide');
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    const msg = messageArea();
    const f = {
      date: dateInput({ value: today(), name: 'date', required: true }),
      amount: amountInput({ name: 'amount', autofocus: true }),
      tds: amountInput({ name: 'tds_amount' }),
      paidInto: h('select', { name: 'paid_into' }),
      reference: h('input', { type: 'text', name: 'reference', autocomplete: 'off', placeholder: 'Cheque, UTR or UPI reference' }),
    };
    fillLedgerSelect(f.paidInto, ledgers, 'Cash');

    // One row per open invoice, each with the amount allocated to it.
    let byHand = false; // an allocation typed by the user is not filled over
    const rows = invoices.map((d) => {
      const balance = toPaise(d.balance_due);
      const input = amountInput({ 'aria-label': `Allocate to ${d.doc_number}`, name: 'allocation' });
      input.addEventListener('input', () => {
        byHand = true;
        summarise();
      });
      const overdue = d.payment_status === 'OVERDUE';
      const tr = h(
        'tr',
        { class: d.id === current ? 'is-current' : null },
        h(
          'td',
          { class: 'nowrap' },
          h('span', { class: 'cell-strong' }, d.doc_number),
          d.id === current ? h('span', { class: 'cell-sub' }, 'This invoice') : null,
        ),
        h('td', { class: 'nowrap' }, date(d.issued_at)),
        h('td', { class: 'nowrap' }, date(d.due_date), overdue ? h('span', { class: 'cell-sub cell-sub--danger' }, 'Overdue') : null),
        h('td', { class: 'num' }, money(d.balance_due)),
        h('td', { class: 'col-alloc' }, input),
      );
      return { doc: d, balance, input, tr };
    });

    const allocatedEl = h('strong', { dataset: { allocated: '' } });
    const advanceEl = h('strong', { dataset: { advance: '' } });
    const overEl = h('span', { class: 'alloc-summary__over', hidden: true });
    const summary = h(
      'div',
      { class: 'alloc-summary', 'aria-live': 'polite' },
      h('span', null, 'Allocated ', allocatedEl),
      h('span', null, 'Left as an advance ', advanceEl),
      overEl,
    );

    const received = () => (readAmount(f.amount.value).paise ?? 0) + (readAmount(f.tds.value).paise ?? 0);
    function summarise() {
      const total = received();
      const allocated = rows.reduce((sum, r) => sum + (readAmount(r.input.value).paise ?? 0), 0);
      allocatedEl.textContent = money(allocated / 100);
      const left = total - allocated;
      advanceEl.textContent = money(Math.max(left, 0) / 100);
      summary.classList.toggle('alloc-summary--over', left < 0);
      overEl.hidden = left >= 0;
      overEl.textContent = left < 0 ? `${money(-left / 100)} more than received` : '';
    }
    // Oldest first, each invoice up to its balance, until the money received (and the TDS) runs out.
    function fillOldestFirst() {
      let left = received();
      for (const r of rows) {
        const part = Math.max(0, Math.min(left, r.balance));
        r.input.value = plain(part);
        left -= part;
      }
      byHand = false;
      summarise();
    }
    for (const el of [f.amount, f.tds]) {
      el.addEventListener('input', () => {
        if (byHand) summarise();
        else fillOldestFirst();
      });
    }
    const refill = h('button', { type: 'button', class: 'btn btn--link' }, 'Allocate oldest first');
    refill.addEventListener('click', fillOldestFirst);

    const invoicesPart = rows.length
      ? [
          h(
            'div',
            { class: 'row alloc-head' },
            h('h3', { class: 'dialog__subtitle' }, `Open invoices of ${customerName}`),
            h('span', { class: 'spacer' }),
            refill,
          ),
          tableBox(
            h(
              'table',
              { class: 'table table--compact', 'aria-label': 'Open invoices' },
              h(
                'thead',
                null,
                h(
                  'tr',
                  null,
                  h('th', { scope: 'col' }, 'Invoice'),
                  h('th', { scope: 'col' }, 'Date'),
                  h('th', { scope: 'col' }, 'Due'),
                  h('th', { scope: 'col', class: 'num' }, 'Balance due'),
                  h('th', { scope: 'col', class: 'num' }, 'Allocate (₹)'),
                ),
              ),
              h(
                'tbody',
                null,
                rows.map((r) => r.tr),
              ),
            ),
            'Open invoices',
          ),
          summary,
        ]
      : h(
          'p',
          { class: 'msg msg--info' },
          `${customerName} has no invoice with a balance due: the whole amount is kept as an advance, to be applied to a later invoice.`,
        );

    const submit = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Record receipt');
    const form = h(
      'form',
      { class: 'form', novalidate: true },
      h('p', { class: 'dialog__intro' }, `From ${customerName}. Money not allocated to an invoice is kept as an advance.`),
      h(
        'div',
        { class: 'form-grid form-grid--3' },
        field('Date', f.date),
        field('Amount received (₹)', f.amount),
        field('TDS deducted (₹)', f.tds, 'Tax the customer withheld; it settles the bill too.'),
      ),
      h('div', { class: 'form-grid' }, field('Paid into', f.paidInto), field('Reference', f.reference)),
      invoicesPart,
      msg.el,
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(null) }, 'Cancel'),
        submit,
      ),
    );

    /** The request, or a problem {text, focus} that stops it. */
    function request() {
      if (f.date.problem) return { problem: { text: `Date: ${f.date.problem}`, focus: f.date } };
      const amount = readAmount(f.amount.value);
      if (amount.error) return { problem: { text: `Amount received: ${amount.error}`, focus: f.amount } };
      const tds = readAmount(f.tds.value);
      if (tds.error) return { problem: { text: `TDS deducted: ${tds.error}`, focus: f.tds } };
      const total = (amount.paise ?? 0) + (tds.paise ?? 0);
      if (!total) return { problem: { text: 'Enter the amount received.', focus: f.amount } };
      if (!f.paidInto.value) return { problem: { text: 'Choose the cash or bank ledger the money went into.', focus: f.paidInto } };
      const allocations = [];
      let allocated = 0;
      for (const r of rows) {
        const read = readAmount(r.input.value);
        if (read.error) return { problem: { text: `${r.doc.doc_number}: ${read.error}`, focus: r.input } };
        if (!read.paise) continue;
        if (read.paise > r.balance) {
          return { problem: { text: `${r.doc.doc_number} has only ${money(r.balance / 100)} left to pay.`, focus: r.input } };
        }
        allocated += read.paise;
        allocations.push({ doc_id: r.doc.id, amount: read.paise / 100 });
      }
      if (allocated > total) {
        return {
          problem: {
            text: `The allocations add up to ${money(allocated / 100)}, more than the ${money(total / 100)} received${tds.paise ? ' with the TDS' : ''}.`,
            focus: rows[0]?.input,
          },
        };
      }
      return {
        body: {
          customer_name: customerName,
          date: f.date.value,
          amount: (amount.paise ?? 0) / 100,
          tds_amount: (tds.paise ?? 0) / 100,
          paid_into: f.paidInto.value,
          reference: f.reference.value.trim(),
          allocations,
        },
      };
    }

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      const { problem, body } = request();
      if (problem) {
        msg.show('error', problem.text);
        problem.focus?.focus();
        return;
      }
      try {
        const reply = await busy(submit, () => post('/api/receipts', body), 'Recording…');
        finish(reply.receipt);
      } catch (err) {
        msg.error(err);
      }
    });
    summarise();
    mount(dialog, h('h2', { class: 'dialog__title', id: titleId }, 'Record a receipt'), form);
  });
}

/** What a recorded receipt did, in a sentence: what came in, where it went, what is kept as an advance. */
export function receiptSummary(receipt) {
  const tds = toPaise(receipt.tds_amount);
  const came = `${money(receipt.amount)} received${tds ? ` and ${money(receipt.tds_amount)} of TDS` : ''} from ${receipt.customer_name}`;
  const to = (receipt.allocations || []).map((a) => `${a.doc_number} ${money(a.amount)}`).join(', ');
  const allocated = to ? ` Allocated to ${to}.` : '';
  const advance = toPaise(receipt.unallocated) > 0 ? ` ${money(receipt.unallocated)} is kept as an advance.` : '';
  return `Receipt ${receipt.receipt_number}: ${came}.${allocated}${advance}`;
}

/* ---------- payments to vendors ---------- */

/** The purchase bills of this vendor with a balance left to pay today, oldest first, as the payables report has them. */
export async function openBillsOf(vendor, { signal } = {}) {
  const report = await get('/api/payables', { as_of: today() }, { signal });
  const party = (report.parties || []).find((p) => sameName(p.party) === sameName(vendor));
  return (party?.bills || []).filter((b) => toPaise(b.balance_due) > 0);
}

/**
 * Records money paid to a vendor: loads the cash and bank ledgers and the vendor's open bills, then
 * asks. Resolves to {payment, allocations: [{voucher_number, amount}]}, or null when the dialog is
 * dismissed.
 */
export async function recordPayment({ vendor, trigger, signal }) {
  const load = () => Promise.all([moneyLedgers(signal), openBillsOf(vendor, { signal })]);
  const [ledgers, bills] = trigger ? await busy(trigger, load, 'Loading…') : await load();
  return paymentDialog({ vendor, ledgers, bills });
}

function paymentDialog({ vendor, ledgers, bills }) {
  return openDialog((dialog, finish) => {
    dialog.classList.add('dialog--wide');
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    const msg = messageArea();
    const f = {
      date: dateInput({ value: today(), name: 'date', required: true }),
      amount: amountInput({ name: 'amount', autofocus: true }),
      tds: amountInput({ name: 'tds_amount' }),
      paidFrom: h('select', { name: 'paid_from' }),
      reference: h('input', { type: 'text', name: 'reference', autocomplete: 'off', placeholder: 'Cheque, UTR or UPI reference' }),
    };
    fillLedgerSelect(f.paidFrom, ledgers, 'Cash');

    // One row per open bill, each with the amount allocated to it.
    let byHand = false; // an allocation typed by the user is not filled over
    const rows = bills.map((b) => {
      const balance = toPaise(b.balance_due);
      const input = amountInput({ 'aria-label': `Allocate to ${b.voucher_number}`, name: 'allocation' });
      input.addEventListener('input', () => {
        byHand = true;
        summarise();
      });
      const tr = h(
        'tr',
        null,
        h('td', { class: 'nowrap' }, h('span', { class: 'cell-strong' }, b.voucher_number)),
        h('td', { class: 'nowrap' }, date(b.date)),
        h(
          'td',
          { class: 'nowrap' },
          date(b.due_date),
          b.days_overdue > 0 ? h('span', { class: 'cell-sub cell-sub--danger' }, 'Overdue') : null,
        ),
        h('td', { class: 'num' }, money(b.balance_due)),
        h('td', { class: 'col-alloc' }, input),
      );
      return { bill: b, balance, input, tr };
    });

    const allocatedEl = h('strong', { dataset: { allocated: '' } });
    const advanceEl = h('strong', { dataset: { advance: '' } });
    const overEl = h('span', { class: 'alloc-summary__over', hidden: true });
    const summary = h(
      'div',
      { class: 'alloc-summary', 'aria-live': 'polite' },
      h('span', null, 'Allocated ', allocatedEl),
      h('span', null, 'Left unallocated (an advance) ', advanceEl),
      overEl,
    );

    // A bill is settled by the money paid and the TDS withheld from it alike.
    const settles = () => (readAmount(f.amount.value).paise ?? 0) + (readAmount(f.tds.value).paise ?? 0);
    function summarise() {
      const total = settles();
      const allocated = rows.reduce((sum, r) => sum + (readAmount(r.input.value).paise ?? 0), 0);
      allocatedEl.textContent = money(allocated / 100);
      const left = total - allocated;
      advanceEl.textContent = money(Math.max(left, 0) / 100);
      summary.classList.toggle('alloc-summary--over', left < 0);
      overEl.hidden = left >= 0;
      overEl.textContent = left < 0 ? `${money(-left / 100)} more than paid` : '';
    }
    // Oldest first, each bill up to its balance, until the money paid (and the TDS) runs out.
    function fillOldestFirst() {
      let left = settles();
      for (const r of rows) {
        const part = Math.max(0, Math.min(left, r.balance));
        r.input.value = plain(part);
        left -= part;
      }
      byHand = false;
      summarise();
    }
    for (const el of [f.amount, f.tds]) {
      el.addEventListener('input', () => {
        if (byHand) summarise();
        else fillOldestFirst();
      });
    }
    const refill = h('button', { type: 'button', class: 'btn btn--link' }, 'Allocate oldest first');
    refill.addEventListener('click', fillOldestFirst);

    const billsPart = rows.length
      ? [
          h(
            'div',
            { class: 'row alloc-head' },
            h('h3', { class: 'dialog__subtitle' }, `Open bills of ${vendor}`),
            h('span', { class: 'spacer' }),
            refill,
          ),
          tableBox(
            h(
              'table',
              { class: 'table table--compact', 'aria-label': 'Open bills' },
              h(
                'thead',
                null,
                h(
                  'tr',
                  null,
                  h('th', { scope: 'col' }, 'Bill'),
                  h('th', { scope: 'col' }, 'Date'),
                  h('th', { scope: 'col' }, 'Due'),
                  h('th', { scope: 'col', class: 'num' }, 'Balance due'),
                  h('th', { scope: 'col', class: 'num' }, 'Allocate (₹)'),
                ),
              ),
              h(
                'tbody',
                null,
                rows.map((r) => r.tr),
              ),
            ),
            'Open bills',
          ),
          summary,
        ]
      : h(
          'p',
          { class: 'msg msg--info' },
          `${vendor} has no purchase bill left to pay: the whole amount is kept as an advance to the vendor.`,
        );

    const submit = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Record payment');
    const form = h(
      'form',
      { class: 'form', novalidate: true },
      h('p', { class: 'dialog__intro' }, `To ${vendor}. Money not allocated to a bill is kept as an advance to the vendor.`),
      h(
        'div',
        { class: 'form-grid form-grid--3' },
        field('Date', f.date),
        field('Amount paid (₹)', f.amount),
        field('TDS deducted (₹)', f.tds, 'Tax withheld from the vendor; it settles the bill too.'),
      ),
      h('div', { class: 'form-grid' }, field('Paid from', f.paidFrom), field('Reference', f.reference)),
      billsPart,
      msg.el,
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(null) }, 'Cancel'),
        submit,
      ),
    );

    /** The request and the bills it allocates to, or a problem {text, focus} that stops it. */
    function request() {
      if (f.date.problem) return { problem: { text: `Date: ${f.date.problem}`, focus: f.date } };
      const amount = readAmount(f.amount.value);
      if (amount.error) return { problem: { text: `Amount paid: ${amount.error}`, focus: f.amount } };
      const tds = readAmount(f.tds.value);
      if (tds.error) return { problem: { text: `TDS deducted: ${tds.error}`, focus: f.tds } };
      const total = (amount.paise ?? 0) + (tds.paise ?? 0);
      if (!total) return { problem: { text: 'Enter the amount paid.', focus: f.amount } };
      if (!f.paidFrom.value) return { problem: { text: 'Choose the cash or bank ledger the money was paid from.', focus: f.paidFrom } };
      const allocations = [];
      const named = [];
      let allocated = 0;
      for (const r of rows) {
        const read = readAmount(r.input.value);
        if (read.error) return { problem: { text: `${r.bill.voucher_number}: ${read.error}`, focus: r.input } };
        if (!read.paise) continue;
        if (read.paise > r.balance) {
          return { problem: { text: `${r.bill.voucher_number} has only ${money(r.balance / 100)} left to pay.`, focus: r.input } };
        }
        allocated += read.paise;
        allocations.push({ voucher_id: r.bill.voucher_id, amount: read.paise / 100 });
        named.push({ voucher_number: r.bill.voucher_number, amount: read.paise / 100 });
      }
      if (allocated > total) {
        return {
          problem: {
            text: `The allocations add up to ${money(allocated / 100)}, more than the ${money(total / 100)} paid${tds.paise ? ' with the TDS' : ''}.`,
            focus: rows[0]?.input,
          },
        };
      }
      return {
        named,
        body: {
          vendor,
          date: f.date.value,
          amount: (amount.paise ?? 0) / 100,
          tds_amount: (tds.paise ?? 0) / 100,
          paid_from: f.paidFrom.value,
          reference: f.reference.value.trim(),
          allocations,
        },
      };
    }

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      const { problem, body, named } = request();
      if (problem) {
        msg.show('error', problem.text);
        problem.focus?.focus();
        return;
      }
      try {
        const reply = await busy(submit, () => post('/api/payments', body), 'Recording…');
        finish({ payment: reply.payment, allocations: named });
      } catch (err) {
        msg.error(err);
      }
    });
    summarise();
    mount(dialog, h('h2', { class: 'dialog__title', id: titleId }, 'Record a payment'), form);
  });
}

/** What a recorded payment did, in a sentence: what went out and from where, the bills it settled, what is kept as an advance. */
export function paymentSummary({ payment, allocations = [] }) {
  const tds = toPaise(payment.tds_amount);
  const went = `${money(payment.amount)} paid to ${payment.vendor} from ${payment.paid_from}${tds ? `, with ${money(payment.tds_amount)} of TDS deducted` : ''}`;
  const to = allocations.map((a) => `${a.voucher_number} ${money(a.amount)}`).join(', ');
  const allocated = to ? ` Allocated to ${to}.` : '';
  const advance = toPaise(payment.unallocated) > 0 ? ` ${money(payment.unallocated)} is kept as an advance to the vendor.` : '';
  return `Payment ${payment.payment_number}: ${went}.${allocated}${advance}`;
}

/* ---------- credit notes ---------- */

/** Asks for a credit note against an issued invoice; resolves to the credit note issued, or null. */
export function creditNoteDialog(invoice) {
  return openDialog((dialog, finish) => {
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    const msg = messageArea();
    const amount = amountInput({ name: 'amount', autofocus: true });
    const reason = h('input', {
      type: 'text',
      name: 'credit_reason',
      autocomplete: 'off',
      placeholder: 'Such as: an item not moved, a damage claim settled',
    });
    const withTax = h('input', { type: 'checkbox', name: 'with_tax', checked: true });
    const taxHint = h(
      'small',
      { class: 'field__hint', id: nextId('hint') },
      "The GST in the amount is credited in the invoice's own proportion. Clear it to credit the price alone.",
    );
    withTax.setAttribute('aria-describedby', taxHint.id);
    const submit = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Issue credit note');
    const form = h(
      'form',
      { class: 'form', novalidate: true },
      h(
        'p',
        { class: 'dialog__intro' },
        `Against ${invoice.doc_number} of ${money(invoice.total_amount)}, with ${money(invoice.balance_due)} left to settle. The credit note is numbered, signed and posted to the books.`,
      ),
      field('Amount credited (₹, GST included)', amount),
      field('Reason', reason, 'Printed on the credit note.'),
      h('div', { class: 'check-with-hint' }, field('With tax', withTax, null, 'field--check'), taxHint),
      msg.el,
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(null) }, 'Cancel'),
        submit,
      ),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      const read = readAmount(amount.value);
      if (read.error || !read.paise) {
        msg.show('error', read.error ? `Amount credited: ${read.error}` : 'Enter the amount credited.');
        amount.focus();
        return;
      }
      if (!reason.value.trim()) {
        msg.show('error', 'Give the reason for the credit note.');
        reason.focus();
        return;
      }
      try {
        const reply = await busy(
          submit,
          () =>
            post('/api/documents/credit-note', {
              doc_id: invoice.id,
              amount: read.paise / 100,
              reason: reason.value.trim(),
              with_tax: withTax.checked,
            }),
          'Issuing…',
        );
        finish(reply.document);
      } catch (err) {
        msg.error(err);
      }
    });
    mount(dialog, h('h2', { class: 'dialog__title', id: titleId }, `Credit note against ${invoice.doc_number}`), form);
  });
}

/* ---------- advances ---------- */

/** Applies what is left of an earlier receipt to this invoice; resolves to {receipt, paise applied}, or null. */
function applyAdvanceDialog(receipt, invoice) {
  return openDialog((dialog, finish) => {
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    const msg = messageArea();
    const most = Math.min(toPaise(receipt.unallocated), toPaise(invoice.balance_due));
    const amount = amountInput({ name: 'amount', value: plain(most), autofocus: true });
    const submit = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Apply');
    const form = h(
      'form',
      { class: 'form', novalidate: true },
      h(
        'p',
        { class: 'dialog__intro' },
        `${receipt.receipt_number} of ${date(receipt.date)} has ${money(receipt.unallocated)} not allocated yet; ${invoice.doc_number} has ${money(invoice.balance_due)} left to pay.`,
      ),
      field('Amount to apply (₹)', amount),
      msg.el,
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(null) }, 'Cancel'),
        submit,
      ),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      const read = readAmount(amount.value);
      if (read.error || !read.paise) {
        msg.show('error', read.error || 'Enter the amount to apply.');
        amount.focus();
        return;
      }
      try {
        const reply = await busy(
          submit,
          () =>
            post('/api/receipts/allocate', {
              receipt_id: receipt.id,
              allocations: [{ doc_id: invoice.id, amount: read.paise / 100 }],
            }),
          'Applying…',
        );
        finish({ receipt: reply.receipt, paise: read.paise });
      } catch (err) {
        msg.error(err);
      }
    });
    mount(dialog, h('h2', { class: 'dialog__title', id: titleId }, `Apply an advance to ${invoice.doc_number}`), form);
  });
}

/* ---------- releasing and cancelling receipts ---------- */

const isCancelled = (receipt) => receipt.status === 'CANCELLED';

/** What of the receipt is allocated to the invoice today, in paise: its allocations not released. */
function inForceOn(receipt, docId) {
  return (receipt.allocations || []).filter((a) => a.doc_id === docId && !a.released_on).reduce((sum, a) => sum + toPaise(a.amount), 0);
}

/**
 * Asks before releasing what a receipt allocated to an invoice, then releases it from today: the
 * invoice owes the money again and the receipt has it to allocate again. Earlier days keep what stood
 * on them, so the books of a closed month do not move. Resolves to the receipt as it now is, or null
 * when the administrator keeps the allocation.
 */
export async function releaseReceipt(receipt, invoice, trigger) {
  const allocated = inForceOn(receipt, invoice.id);
  const reason = h('input', {
    type: 'text',
    name: 'release_reason',
    autocomplete: 'off',
    placeholder: 'Such as: allocated to the wrong invoice',
  });
  const ok = await confirmDialog({
    title: `Release ${receipt.receipt_number} from ${invoice.doc_number}?`,
    body: [
      h(
        'p',
        null,
        `${money(allocated / 100)} of receipt ${receipt.receipt_number} is allocated to this invoice. ` +
          'Released from today, the invoice owes that money again and the receipt keeps it to allocate again, as an advance.',
      ),
      h('p', null, 'What the books show for earlier days does not change.'),
      field('Reason (optional)', reason),
    ],
    confirmText: 'Release',
    cancelText: 'Keep it',
  });
  if (!ok) return null;
  const body = { receipt_id: receipt.id, doc_id: invoice.id };
  if (reason.value.trim()) body.reason = reason.value.trim();
  const reply = await busy(trigger, () => post('/api/receipts/release', body), 'Releasing…');
  return reply.receipt;
}

/**
 * Cancels a receipt, for a cheque returned unpaid or a receipt recorded in error: every allocation of
 * it is released and its entry in the books reversed. The reason is required; the server says so when
 * it is left empty. Resolves to the cancelled receipt, or null when the dialog is dismissed.
 */
export function cancelReceiptDialog(receipt) {
  return openDialog((dialog, finish) => {
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    const msg = messageArea();
    const reason = h('input', {
      type: 'text',
      name: 'cancel_reason',
      autocomplete: 'off',
      autofocus: true,
      placeholder: 'Such as: Cheque returned unpaid',
    });
    const paid = [...new Set((receipt.allocations || []).filter((a) => !a.released_on).map((a) => a.doc_number))];
    const submit = h('button', { type: 'submit', class: 'btn btn--danger' }, 'Cancel receipt');
    const form = h(
      'form',
      { class: 'form', novalidate: true },
      h(
        'p',
        { class: 'dialog__intro' },
        `${money(receipt.amount)} received on ${date(receipt.date)}${receipt.paid_into ? ` into ${receipt.paid_into}` : ''}${receipt.reference ? ` (${receipt.reference})` : ''}.`,
      ),
      h(
        'div',
        { class: 'dialog__body' },
        h(
          'p',
          null,
          paid.length
            ? `Its allocations are released: ${paid.join(', ')} ${paid.length === 1 ? 'is' : 'are'} owed again.`
            : 'Nothing of it is allocated to an invoice now.',
        ),
        h('p', null, 'Its entry in the books is reversed. The receipt stays on record as cancelled, with the reason.'),
      ),
      field('Reason', reason, 'Such as "Cheque returned unpaid" or "Recorded in error".'),
      msg.el,
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(null) }, 'Keep it'),
        submit,
      ),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      try {
        const reply = await busy(
          submit,
          () => post('/api/receipts/cancel', { receipt_id: receipt.id, reason: reason.value.trim() }),
          'Cancelling…',
        );
        finish(reply.receipt);
      } catch (err) {
        msg.error(err);
        reason.focus();
      }
    });
    mount(dialog, h('h2', { class: 'dialog__title', id: titleId }, `Cancel receipt ${receipt.receipt_number}?`), form);
  });
}

/** The sentence that confirms a cancelled receipt. */
const cancelledNote = (receipt) =>
  `Receipt ${receipt.receipt_number} is cancelled (${receipt.cancel_reason}) and its entry in the books reversed.`;

/** The status of a receipt: a badge, and for a cancelled one when and why. */
function receiptStatus(receipt) {
  if (!isCancelled(receipt)) return badge('Active', 'ok');
  return [
    badge('Cancelled', 'danger'),
    h('span', { class: 'cell-sub' }, `on ${date(receipt.cancelled_on)}${receipt.cancel_reason ? `: ${receipt.cancel_reason}` : ''}`),
  ];
}

/** A "Cancel receipt" button for an active receipt; changed(note) follows a cancellation. */
function cancelReceiptButton(receipt, changed) {
  const button = h(
    'button',
    { type: 'button', class: 'btn btn--ghost btn--sm', 'aria-label': `Cancel receipt ${receipt.receipt_number}` },
    'Cancel receipt',
  );
  button.addEventListener('click', async () => {
    const cancelled = await cancelReceiptDialog(receipt);
    if (!cancelled) return;
    toast(`Cancelled receipt ${cancelled.receipt_number}`);
    changed?.(cancelledNote(cancelled));
  });
  return button;
}

/**
 * The receipts of a customer, latest first, each with what it allocated and what is left, its status,
 * and (while active) the action that cancels it. changed(note) follows a cancellation.
 */
export async function customerReceipts(customerName, { signal, changed } = {}) {
  const receipts = (await get('/api/receipts', { customer_name: customerName }, { signal })).receipts || [];
  if (!receipts.length) return h('p', { class: 'muted small' }, `No receipt recorded from ${customerName}.`);
  const latestFirst = [...receipts].sort((a, b) => String(b.date).localeCompare(String(a.date)) || b.id - a.id);
  const label = `Receipts of ${customerName}`;
  return tableBox(
    h(
      'table',
      { class: 'table table--compact', 'aria-label': label },
      h(
        'thead',
        null,
        h(
          'tr',
          null,
          h('th', { scope: 'col' }, 'Receipt'),
          h('th', { scope: 'col' }, 'Date'),
          h('th', { scope: 'col', class: 'num' }, 'Received'),
          h('th', { scope: 'col', class: 'num' }, 'Allocated'),
          h('th', { scope: 'col', class: 'num' }, 'Not allocated'),
          h('th', { scope: 'col' }, 'Status'),
          h('th', { scope: 'col' }, h('span', { class: 'sr-only' }, 'Action')),
        ),
      ),
      h(
        'tbody',
        null,
        latestFirst.map((r) =>
          h(
            'tr',
            { class: isCancelled(r) ? 'is-muted' : null, dataset: { receipt: r.receipt_number } },
            h(
              'td',
              null,
              h('span', { class: 'cell-strong' }, r.receipt_number),
              h('span', { class: 'cell-sub' }, [r.paid_into, r.reference].filter(Boolean).join(' · ')),
            ),
            h('td', { class: 'nowrap' }, date(r.date)),
            h(
              'td',
              { class: 'num' },
              money(r.amount),
              toPaise(r.tds_amount) ? h('span', { class: 'cell-sub' }, `TDS ${money(r.tds_amount)}`) : null,
            ),
            h('td', { class: 'num' }, money(r.allocated)),
            h('td', { class: 'num' }, money(r.unallocated)),
            h('td', null, receiptStatus(r)),
            h('td', null, isCancelled(r) ? null : cancelReceiptButton(r, changed)),
          ),
        ),
      ),
    ),
    label,
  );
}

/* ---------- the editor's panels ---------- */

function figure(label, value, extra = {}) {
  return h('div', { class: 'pay-figure', ...extra }, h('dt', null, label), h('dd', null, value));
}

/** Whole days from one YYYY-MM-DD date to another. */
function daysBetween(from, to) {
  const day = (iso) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10)));
  return Math.round((day(to) - day(from)) / 86400000);
}

/**
 * The payment card of an issued invoice: what was billed, received, credited and is left, the due
 * date, and the receipts, credit notes and advances behind the figures. changed(note) is called
 * after an advance has been applied, a receipt released from the invoice or a receipt cancelled here.
 */
export function invoicePaymentCard(invoice, { isAdmin, signal, changed }) {
  const overdueDays = invoice.payment_status === 'OVERDUE' && invoice.due_date ? daysBetween(invoice.due_date, today()) : 0;
  const figures = h(
    'dl',
    { class: 'pay-figures' },
    figure('Invoice total', money(invoice.total_amount)),
    figure('Received', money(invoice.amount_paid), { dataset: { figure: 'paid' } }),
    figure('Credited', money(invoice.amount_credited), { dataset: { figure: 'credited' } }),
    figure('Balance due', money(invoice.balance_due), { class: 'pay-figure pay-figure--main', dataset: { figure: 'balance' } }),
    figure(
      'Due date',
      [
        date(invoice.due_date) || '—',
        overdueDays > 0
          ? h('span', { class: 'cell-sub cell-sub--danger' }, `${integer(overdueDays)} day${overdueDays === 1 ? '' : 's'} overdue`)
          : null,
      ],
      { dataset: { figure: 'due' } },
    ),
  );
  const history = h('div', { class: 'pay-history' });
  const titleId = nextId('pay');
  const msg = messageArea();
  fillHistory(history, invoice, { isAdmin, signal, changed, msg });
  return h(
    'section',
    { class: 'card', 'aria-labelledby': titleId },
    h('h2', { class: 'card__title', id: titleId }, 'Payment', paymentBadge(invoice.payment_status)),
    figures,
    msg.el,
    history,
  );
}

/**
 * A receipt's line in the payment card: one allocation of it to the invoice. A released allocation
 * stays on view, struck through with the day it was released, since it counted until that day.
 * actions: the buttons at the end of the line (an administrator's only).
 */
function receiptLine(receipt, allocation, actions) {
  const cancelled = isCancelled(receipt);
  const released = Boolean(allocation.released_on);
  let fate = null;
  if (cancelled) fate = `Receipt cancelled on ${date(receipt.cancelled_on)}${receipt.cancel_reason ? `: ${receipt.cancel_reason}` : ''}`;
  else if (released) fate = `Released on ${date(allocation.released_on)}`;
  const details = [
    receipt.paid_into,
    receipt.reference,
    toPaise(receipt.tds_amount) ? `TDS ${money(receipt.tds_amount)} of the receipt` : null,
  ];
  return h(
    'tr',
    { class: released ? 'is-muted is-released' : null, dataset: { receipt: receipt.receipt_number, released: String(released) } },
    h('td', { class: 'nowrap' }, date(allocation.date || receipt.date)),
    h(
      'td',
      null,
      h('span', { class: 'cell-strong' }, `Receipt ${receipt.receipt_number}`),
      ' ',
      cancelled ? badge('Cancelled', 'danger') : null,
      h('span', { class: 'cell-sub' }, details.filter(Boolean).join(' · ')),
      fate ? h('span', { class: 'cell-sub cell-sub--danger' }, fate) : null,
    ),
    h('td', { class: 'num' }, released ? h('s', null, money(allocation.amount)) : money(allocation.amount)),
    actions ? h('td', { class: 'col-actions' }, h('span', { class: 'row-actions' }, actions)) : null,
  );
}

async function fillHistory(host, invoice, { isAdmin, signal, changed, msg }) {
  mount(host, h('p', { class: 'muted small' }, 'Loading the receipts and credit notes…'));
  let receipts = [];
  let notes = [];
  try {
    [receipts, notes] = await Promise.all([
      isAdmin ? get('/api/receipts', { customer_name: invoice.customer_name }, { signal }).then((r) => r.receipts || []) : [],
      get('/api/documents', { type: 'CREDIT_NOTE', q: invoice.customer_name, limit: 200 }, { signal }).then((r) =>
        (r.documents || []).filter((d) => d.against_doc_id === invoice.id),
      ),
    ]);
  } catch (err) {
    if (!isAbort(err)) mount(host, h('p', { class: 'msg msg--error' }, `The receipts could not be loaded: ${err.message}`));
    return;
  }
  // Only an administrator sees receipts here, and only an administrator releases or cancels them.
  const release = (r, button) => async () => {
    msg.clear();
    try {
      const after = await releaseReceipt(r, invoice, button);
      if (!after) return;
      const released = inForceOn(r, invoice.id) - inForceOn(after, invoice.id);
      toast(`Released ${r.receipt_number} from ${invoice.doc_number}`);
      changed?.(
        `Released ${money(released / 100)} of ${r.receipt_number} from this invoice. ` +
          `${r.receipt_number} has ${money(after.unallocated)} to allocate again, or to cancel if the money never came.`,
      );
    } catch (err) {
      msg.error(err);
    }
  };
  const lines = [];
  for (const r of receipts) {
    let first = true; // the receipt is cancelled from its first line only
    for (const a of r.allocations || []) {
      if (a.doc_id !== invoice.id) continue;
      const actions = [];
      if (!isCancelled(r) && !a.released_on) {
        const button = h(
          'button',
          { type: 'button', class: 'btn btn--secondary btn--sm', 'aria-label': `Release ${r.receipt_number} from this invoice` },
          'Release',
        );
        button.addEventListener('click', release(r, button));
        actions.push(button);
      }
      if (!isCancelled(r) && first) actions.push(cancelReceiptButton(r, changed));
      first = false;
      lines.push({ when: a.date || r.date, row: receiptLine(r, a, isAdmin ? actions : null) });
    }
  }
  for (const n of notes) {
    const cancelled = n.status !== 'ISSUED';
    lines.push({
      when: String(n.issued_at ?? '').slice(0, 10),
      row: h(
        'tr',
        { class: cancelled ? 'is-muted' : null },
        h('td', { class: 'nowrap' }, date(n.issued_at)),
        h(
          'td',
          null,
          h('a', { class: 'cell-strong', href: `#/documents/${n.id}` }, `Credit note ${n.doc_number}`),
          ' ',
          cancelled ? statusBadge(n.status) : null,
          n.credit_reason ? h('span', { class: 'cell-sub' }, n.credit_reason) : null,
        ),
        h('td', { class: 'num' }, money(n.total_amount)),
        isAdmin ? h('td', { class: 'col-actions' }) : null,
      ),
    });
  }
  lines.sort((a, b) => a.when.localeCompare(b.when));
  const advances = receipts.filter((r) => !isCancelled(r) && toPaise(r.unallocated) > 0);
  const parts = [];
  if (lines.length) {
    parts.push(
      tableBox(
        h(
          'table',
          { class: 'table table--compact', 'aria-label': 'Receipts and credit notes' },
          h(
            'thead',
            null,
            h(
              'tr',
              null,
              h('th', { scope: 'col' }, 'Date'),
              h('th', { scope: 'col' }, 'Settled by'),
              h('th', { scope: 'col', class: 'num' }, 'Amount'),
              isAdmin ? h('th', { scope: 'col', class: 'col-actions' }, h('span', { class: 'sr-only' }, 'Actions')) : null,
            ),
          ),
          h(
            'tbody',
            null,
            lines.map((l) => l.row),
          ),
        ),
        'Receipts and credit notes',
      ),
    );
  } else {
    parts.push(
      h(
        'p',
        { class: 'muted small' },
        isAdmin ? 'No receipt or credit note against this invoice yet.' : 'No credit note against this invoice.',
      ),
    );
  }
  if (isAdmin && advances.length && toPaise(invoice.balance_due) > 0) {
    parts.push(
      h(
        'div',
        { class: 'advances' },
        h('p', { class: 'small' }, `${invoice.customer_name} has money received and not yet allocated:`),
        h(
          'ul',
          { class: 'advances__list' },
          advances.map((r) => {
            // The name a screen reader gives holds the words shown, as speech control needs.
            const apply = h(
              'button',
              { type: 'button', class: 'btn btn--secondary btn--sm', 'aria-label': `Apply ${r.receipt_number} to this invoice` },
              'Apply',
            );
            apply.addEventListener('click', async () => {
              const applied = await applyAdvanceDialog(r, invoice);
              if (!applied) return;
              toast(`Applied ${r.receipt_number} to ${invoice.doc_number}`);
              const left =
                toPaise(applied.receipt.unallocated) > 0 ? ` ${money(applied.receipt.unallocated)} of it is still an advance.` : '';
              changed?.(`Applied ${money(applied.paise / 100)} of ${r.receipt_number} to this invoice.${left}`);
            });
            return h(
              'li',
              null,
              h(
                'span',
                null,
                h('strong', null, r.receipt_number),
                ` of ${date(r.date)}: `,
                h('strong', null, money(r.unallocated)),
                ' not allocated',
              ),
              apply,
            );
          }),
        ),
      ),
    );
  }
  mount(host, parts);
}

/** The card of a credit note: the invoice it is against and why. */
export function creditNoteCard(note) {
  const against = note.against_doc_id
    ? h('a', { href: `#/documents/${note.against_doc_id}` }, breakable(note.against_doc_number || `Invoice #${note.against_doc_id}`))
    : '—';
  return h(
    'section',
    { class: 'card' },
    h('h2', { class: 'card__title' }, 'Credit note'),
    h(
      'dl',
      { class: 'pay-figures' },
      figure('Against invoice', against),
      figure('Invoice date', date(note.against_doc_date) || '—'),
      figure('Amount credited', money(note.total_amount), { class: 'pay-figure pay-figure--main' }),
      figure('GST credited', toPaise(note.total_tax) ? money(note.total_tax) : 'None (price only)'),
      figure('Reason', note.credit_reason || '—', { class: 'pay-figure pay-figure--wide' }),
    ),
  );
}
