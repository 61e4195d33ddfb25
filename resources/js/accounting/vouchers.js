// Vouchers: posting double-entry vouchers, the voucher register and the day book.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { money, date, today } from '../format.js';
import { toPaise } from '../calc.js';
import {
  card,
  loading,
  failure,
  messageArea,
  busy,
  field,
  input,
  dateInput,
  select,
  datalist,
  DataTable,
  serverPages,
  badge,
  emptyState,
  toast,
} from '../ui.js';
import { VOUCHER_TYPES, voucherTypeLabel, exportBar, csvExport } from './common.js';
import { gstRatesOrNone, ratesInForce, rateLabel } from '../gstrates.js';
import { periodPicker } from '../period.js';

function linesList(v) {
  return h(
    'ul',
    { class: 'voucher-lines' },
    (v.lines || []).map((l) =>
      h(
        'li',
        null,
        h('span', { class: 'side' }, l.type === 'DR' ? 'Dr' : 'Cr'),
        h('span', { style: { flex: 1 } }, l.ledger_name),
        h('span', { class: 'num' }, money(l.amount)),
      ),
    ),
  );
}

const voucherColumns = [
  { key: 'date', label: 'Date', className: 'nowrap', render: (v) => date(v.date) },
  {
    key: 'voucher_number',
    serverSort: true,
    label: 'Voucher',
    className: 'nowrap',
    render: (v) =>
      h(
        'span',
        null,
        h('span', { class: 'cell-strong' }, v.voucher_number),
        h('span', { class: 'cell-sub' }, voucherTypeLabel(v.voucher_type)),
      ),
  },
  {
    key: 'narration',
    label: 'Narration',
    render: (v) => h('span', null, v.narration || '', v.reference_no ? h('span', { class: 'cell-sub' }, `Ref. ${v.reference_no}`) : null),
  },
  { key: 'lines', label: 'Lines', sortable: false, render: linesList },
  {
    key: 'total_amount',
    serverSort: true,
    label: 'Amount',
    align: 'right',
    value: (v) => Number(v.total_amount) || 0,
    render: (v) => money(v.total_amount),
  },
  { key: 'is_reconciled', label: 'Bank', render: (v) => (v.is_reconciled ? badge(`Cleared ${date(v.reconciliation_date)}`, 'ok') : '') },
];

/* ---------- the voucher form and register ---------- */

export async function vouchers({ main, signal }) {
  const formHost = h('div');
  const typeFilter = select(
    [{ value: '', label: 'All types' }, ...VOUCHER_TYPES.map((t) => ({ value: t, label: voucherTypeLabel(t) }))],
    '',
  );
  // The current financial year first, as the accounts are kept; any other year, quarter, month or
  // dates on request (both dates left empty: every voucher).
  const period = periodPicker({ custom: 'Leave both dates empty for every voucher.' });
  // Years of vouchers: the server sends one page at a time, newest first, for the type and dates chosen.
  const table = new DataTable({
    label: 'Vouchers',
    load: serverPages('/api/accounting/vouchers', 'vouchers', {
      filters: () => {
        const { from, to } = period.range();
        return { type: typeFilter.value, start_date: from, end_date: to };
      },
      sendSearch: true,
    }),
    search: true,
    searchPlaceholder: 'Number, narration, reference or ledger',
    signal,
    columns: voucherColumns,
    pageSize: 25,
    empty: () => emptyState('No vouchers', 'Post the first voucher with the form above, or choose other dates.'),
  });
  for (const el of [typeFilter, period.el])
    el.addEventListener('change', () => {
      if (!period.problem) table.reload();
    });

  let ledgerNames = [];
  let costCentres = [];
  mount(main, loading('Loading ledgers…'));
  try {
    const [l, c] = await Promise.all([
      get('/api/accounting/ledgers', null, { signal }),
      get('/api/accounting/cost-centers', null, { signal }).catch(() => ({ cost_centers: [] })),
    ]);
    ledgerNames = l.ledgers.map((x) => x.name);
    costCentres = c.cost_centers.map((x) => x.code);
  } catch (err) {
    if (isAbort(err)) return;
    mount(main, failure(err));
    return;
  }

  function showForm(note) {
    const msg = messageArea();
    if (note) msg.ok(note);
    const names = datalist(ledgerNames);
    const centres = [{ value: '', label: '—' }, ...costCentres.map((c) => ({ value: c, label: c }))];
    const vType = select(
      VOUCHER_TYPES.map((t) => ({ value: t, label: voucherTypeLabel(t) })),
      'JOURNAL',
      { name: 'voucher_type' },
    );
    const vDate = dateInput({ value: today(), name: 'voucher_date', required: true });
    const ref = input({ name: 'reference_no', placeholder: 'Cheque, bill or document number' });
    const narration = input({ name: 'narration', placeholder: 'What the voucher records' });
    const centre = select(centres, '', { name: 'cost_center_code' });
    const lines = [
      { ledger_name: '', type: 'DR', amount: '', particulars: '' },
      { ledger_name: '', type: 'CR', amount: '', particulars: '' },
    ];
    const body = h('tbody');
    const balance = h('div', { class: 'balance-bar', 'aria-live': 'polite' });
    // A purchase on reverse charge (truck hire from a transport agency): the vendor's bill has no
    // GST; the server adds the tax we pay at the chosen rate.
    const reverseCharge = h('input', { type: 'checkbox', name: 'reverse_charge' });
    const rcmRate = select(
      [
        { value: '5', label: '5%' },
        { value: '18', label: '18%' },
      ],
      '5',
      { name: 'gst_rate' },
    );
    const interState = h('input', { type: 'checkbox', name: 'inter_state' });
    const rcmDetails = h(
      'div',
      { class: 'inline-form', hidden: true },
      field('GST rate we pay', rcmRate),
      field('Vendor in another state (IGST)', interState, null, 'field--check'),
    );
    const rcmBox = h(
      'div',
      { class: 'stack', hidden: true },
      field('Reverse charge: we pay the GST on this bill (truck hire from a transport agency)', reverseCharge, null, 'field--check'),
      rcmDetails,
      h(
        'p',
        { class: 'muted small' },
        'Enter the bill without GST lines; the tax is added as input credit against “GST Payable on Reverse Charge”.',
      ),
    );
    async function offerRates() {
      const rates = ratesInForce(await gstRatesOrNone(), vDate.value || today()).filter((r) => r > 0);
      if (!rates.length) return;
      const chosen = rcmRate.value;
      mount(
        rcmRate,
        rates.map((r) => h('option', { value: String(r), selected: String(r) === chosen }, rateLabel(r))),
      );
    }
    vType.addEventListener('change', () => {
      rcmBox.hidden = vType.value !== 'PURCHASE';
    });
    reverseCharge.addEventListener('change', () => {
      rcmDetails.hidden = !reverseCharge.checked;
    });
    vDate.addEventListener('change', offerRates);
    offerRates();

    function sums() {
      let dr = 0;
      let cr = 0;
      for (const l of lines) {
        const p = toPaise(l.amount);
        if (l.type === 'DR') dr += p;
        else cr += p;
      }
      return { dr, cr };
    }
    function showBalance() {
      const { dr, cr } = sums();
      mount(
        balance,
        h('span', null, 'Debits ', h('strong', null, money(dr / 100))),
        h('span', null, 'Credits ', h('strong', null, money(cr / 100))),
        dr === cr && dr > 0
          ? badge('Balanced', 'ok')
          : badge(`Difference ${money(Math.abs(dr - cr) / 100)}`, dr === cr ? 'neutral' : 'danger'),
      );
    }
    function draw() {
      mount(
        body,
        lines.map((line, i) => {
          const ledger = input({ value: line.ledger_name, list: names.id, 'aria-label': `Line ${i + 1} ledger`, placeholder: 'Ledger' });
          const side = select(
            [
              { value: 'DR', label: 'Dr' },
              { value: 'CR', label: 'Cr' },
            ],
            line.type,
            { 'aria-label': `Line ${i + 1} side` },
          );
          const amount = input({
            type: 'number',
            min: 0,
            step: 0.01,
            value: line.amount,
            class: 'num',
            'aria-label': `Line ${i + 1} amount`,
          });
          const particulars = input({ value: line.particulars, 'aria-label': `Line ${i + 1} particulars`, placeholder: 'Particulars' });
          ledger.addEventListener('input', () => {
            line.ledger_name = ledger.value;
          });
          side.addEventListener('change', () => {
            line.type = side.value;
            showBalance();
          });
          amount.addEventListener('input', () => {
            line.amount = amount.value;
            showBalance();
          });
          particulars.addEventListener('input', () => {
            line.particulars = particulars.value;
          });
          const remove = h(
            'button',
            { type: 'button', class: 'btn btn--ghost btn--icon', 'aria-label': `Remove line ${i + 1}`, disabled: lines.length <= 2 },
            '✕',
          );
          remove.addEventListener('click', () => {
            lines.splice(i, 1);
            draw();
          });
          return h(
            'tr',
            null,
            h('td', { style: { width: '34%' } }, ledger),
            h('td', { style: { width: '90px' } }, side),
            h('td', { style: { width: '160px' } }, amount),
            h('td', null, particulars),
            h('td', { style: { width: '40px' } }, remove),
          );
        }),
      );
      showBalance();
    }
    const addLine = h('button', { type: 'button', class: 'btn btn--secondary btn--sm' }, '+ Add line');
    addLine.addEventListener('click', () => {
      const { dr, cr } = sums();
      lines.push({
        ledger_name: '',
        type: dr > cr ? 'CR' : 'DR',
        amount: dr !== cr ? String(Math.abs(dr - cr) / 100) : '',
        particulars: '',
      });
      draw();
      body.lastElementChild?.querySelector('input')?.focus();
    });
    const save = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Post voucher');
    const form = h(
      'form',
      { class: 'form', novalidate: true, 'aria-label': 'New voucher' },
      h(
        'div',
        { class: 'form-grid form-grid--4' },
        field('Type', vType),
        field('Date', vDate),
        field('Reference', ref),
        field('Cost centre', centre),
        field('Narration', narration, null, 'span-all'),
      ),
      rcmBox,
      h(
        'table',
        { class: 'items-table lines-table', 'aria-label': 'Voucher lines' },
        h(
          'thead',
          null,
          h(
            'tr',
            null,
            h('th', null, 'Ledger'),
            h('th', null, 'Side'),
            h('th', { class: 'num' }, 'Amount (₹)'),
            h('th', null, 'Particulars'),
            h('th', null, h('span', { class: 'sr-only' }, 'Remove')),
          ),
        ),
        body,
      ),
      names.el,
      h('div', { class: 'row' }, addLine),
      balance,
      msg.el,
      h('div', null, save),
      h('p', { class: 'muted small' }, 'A posted voucher cannot be changed; correct it with a reversing voucher.'),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      const filled = lines.filter((l) => l.ledger_name.trim() || l.amount);
      const { dr, cr } = sums();
      if (vDate.problem) return msg.show('error', `Date: ${vDate.problem}`);
      if (filled.length < 2) return msg.show('error', 'A voucher needs at least two lines.');
      const missing = filled.findIndex((l) => !l.ledger_name.trim());
      if (missing >= 0) return msg.show('error', `Line ${missing + 1} needs a ledger.`);
      if (filled.some((l) => !(Number.parseFloat(l.amount) > 0))) return msg.show('error', 'Every line needs an amount greater than zero.');
      if (dr !== cr) return msg.show('error', `Debits and credits differ by ${money(Math.abs(dr - cr) / 100)}.`);
      const payload = {
        voucher_type: vType.value,
        date: vDate.value,
        reference_no: ref.value.trim(),
        narration: narration.value.trim(),
        cost_center_code: centre.value || null,
        lines: filled.map((l) => ({
          ledger_name: l.ledger_name.trim(),
          type: l.type,
          amount: Number.parseFloat(l.amount),
          particulars: l.particulars.trim(),
        })),
      };
      if (vType.value === 'PURCHASE' && reverseCharge.checked) {
        Object.assign(payload, { reverse_charge: true, gst_rate: Number(rcmRate.value), inter_state: interState.checked });
      }
      try {
        const v = (await busy(save, () => post('/api/accounting/vouchers', payload), 'Posting…')).voucher;
        toast(`Posted ${v.voucher_number}`);
        showForm(`Posted ${v.voucher_number} for ${money(v.total_amount)}.`);
        await table.reload();
      } catch (err) {
        msg.error(err);
      }
    });
    draw();
    mount(formHost, card('New voucher', form));
  }

  mount(
    main,
    h(
      'div',
      { class: 'stack' },
      formHost,
      card(
        'Voucher register',
        h('div', { class: 'inline-form', style: { marginBottom: '12px' } }, field('Type', typeFilter), period.el),
        table.el,
      ),
    ),
  );
  showForm();
  await table.reload();
}

/* ---------- day book ---------- */

export async function daybook({ main, signal }) {
  const host = h('div');
  const day = dateInput();
  const from = dateInput();
  const to = dateInput();
  const table = new DataTable({
    label: 'Day book',
    search: (v) => `${v.voucher_number} ${v.narration} ${v.reference_no} ${(v.lines || []).map((l) => l.ledger_name).join(' ')}`,
    columns: voucherColumns.slice(0, 5),
    pageSize: 50,
    empty: () => emptyState('No vouchers in this period', 'Choose another day or range, or post a voucher.'),
  });
  async function reload() {
    mount(host, loading('Loading the day book…'));
    try {
      const rows = (await get('/api/accounting/daybook', { date: day.value, start_date: from.value, end_date: to.value }, { signal }))
        .daybook;
      table.setRows(rows);
      const total = rows.reduce((s, v) => s + toPaise(v.total_amount), 0);
      mount(host, table.el, h('p', { class: 'muted small' }, `${rows.length} vouchers, ${money(total / 100)} in total. Oldest first.`));
    } catch (err) {
      if (!isAbort(err)) mount(host, failure(err));
    }
  }
  day.addEventListener('change', () => {
    if (day.value) {
      from.value = '';
      to.value = '';
    }
    reload();
  });
  for (const el of [from, to])
    el.addEventListener('change', () => {
      if (el.value) day.value = '';
      reload();
    });
  mount(
    main,
    card(
      null,
      h('div', { class: 'inline-form', style: { marginBottom: '12px' } }, field('One day', day), field('or from', from), field('to', to)),
      exportBar([{ label: 'Export day book (CSV)', run: csvExport('daybook') }]),
      host,
    ),
  );
  await reload();
}
