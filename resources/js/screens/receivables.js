// Receivables: what each customer owes at the end of a chosen day, in buckets
// of how long it is overdue, with the bills and advances behind each figure,
// the lines of Accounts Receivable that are no bill, and the grand total beside
// the ledger's own balance. A customer's receipt and statement of account are
// reached from its bills, and its receipts are listed there: a cheque returned
// unpaid is cancelled from that list.

import { h, mount, nextId } from '../dom.js';
import { get, isAbort } from '../api.js';
import { money, date, integer, today } from '../format.js';
import {
  pageHeader,
  card,
  loading,
  failure,
  field,
  dateInput,
  emptyState,
  tableBox,
  stat,
  moneyFigure,
  badge,
  messageArea,
  toast,
} from '../ui.js';
import { voucherTypeLabel } from '../accounting/common.js';
import { recordReceipt, receiptSummary, customerReceipts, toPaise } from '../payments.js';
import { statementDialog } from '../statement.js';

const BUCKETS = [
  ['b0_30', '0–30 days'],
  ['b31_60', '31–60 days'],
  ['b61_90', '61–90 days'],
  ['b90_plus', 'Over 90 days'],
];

const th = (label, num = false) => h('th', { scope: 'col', class: num ? 'num' : null }, label);
const cell = (content, num = false, extra = {}) => h('td', { class: num ? 'num' : null, ...extra }, content ?? '');
const plural = (n, one, many = `${one}s`) => `${integer(n)} ${n === 1 ? one : many}`;

function billsTable(party) {
  return tableBox(
    h(
      'table',
      { class: 'table table--compact', 'aria-label': `Bills of ${party.party}` },
      h(
        'thead',
        null,
        h(
          'tr',
          null,
          th('Invoice'),
          th('Date'),
          th('Due'),
          th('Total', true),
          th('Received', true),
          th('Credited', true),
          th('Balance due', true),
          th('Overdue', true),
        ),
      ),
      h(
        'tbody',
        null,
        party.bills.map((b) =>
          h(
            'tr',
            null,
            cell(h('a', { class: 'cell-strong', href: `#/documents/${b.doc_id}` }, b.doc_number)),
            cell(date(b.date), false, { class: 'nowrap' }),
            cell(date(b.due_date), false, { class: 'nowrap' }),
            cell(money(b.total), true),
            cell(money(b.paid), true),
            cell(money(b.credited), true),
            cell(h('strong', null, money(b.balance_due)), true),
            cell(b.days_overdue > 0 ? plural(b.days_overdue, 'day') : h('span', { class: 'muted' }, 'Not due'), true),
          ),
        ),
      ),
    ),
    `Bills of ${party.party}`,
  );
}

function advancesList(party) {
  return h(
    'ul',
    { class: 'advances__list' },
    party.advances.map((a) =>
      h(
        'li',
        null,
        h(
          'span',
          null,
          h('strong', null, a.receipt_number),
          ` of ${date(a.date)}: `,
          h('strong', null, money(a.unallocated)),
          ' received and not allocated to a bill',
        ),
      ),
    ),
  );
}

export default async function receivables({ main, query, signal }) {
  const asOf = dateInput({ value: query.get('as_of') || today(), name: 'as_of', required: true });
  const search = h('input', { type: 'search', placeholder: 'Customer name', autocomplete: 'off' });
  const msg = messageArea('page-msg');
  const host = h('div');
  let report = null;
  let controller = null;
  const open = new Set(); // customers whose bills are shown, kept across a reload

  async function reload() {
    if (asOf.problem) return;
    controller?.abort();
    const mine = new AbortController();
    controller = mine;
    signal.addEventListener('abort', () => mine.abort(), { once: true });
    mount(host, loading('Working out what is owed…'));
    try {
      report = await get('/api/receivables', { as_of: asOf.value }, { signal: mine.signal });
    } catch (err) {
      if (!isAbort(err) && !mine.signal.aborted) mount(host, failure(err));
      return;
    }
    if (mine.signal.aborted) return;
    draw();
  }

  function summary(r) {
    const t = r.totals;
    const difference = toPaise(t.total) - toPaise(r.ledger_balance);
    const agreement =
      difference === 0
        ? badge('Agrees with the ledger', 'ok')
        : badge(`Differs from the ledger by ${money(Math.abs(difference) / 100)}`, 'danger');
    return h(
      'div',
      { class: 'grid receivable-figures' },
      stat('Bills outstanding', Number(t.bills) || 0, `as of ${date(r.as_of)}`),
      stat('Advances', Number(t.advances) || 0, 'received, not yet allocated'),
      stat('On account', Number(t.on_account) || 0, 'entries that are no bill'),
      h(
        'div',
        { class: 'stat stat--pair', 'data-agrees': String(difference === 0) },
        h(
          'div',
          { class: 'pair' },
          h('div', null, h('div', { class: 'stat__label' }, 'Total receivable'), figureOf(t.total, 'total')),
          h(
            'div',
            null,
            h('div', { class: 'stat__label' }, `${r.ledger || 'Accounts Receivable'} ledger`),
            figureOf(r.ledger_balance, 'ledger'),
          ),
        ),
        h('div', { class: 'stat__note' }, agreement),
      ),
    );
  }

  function figureOf(value, name) {
    const figure = moneyFigure(Number(value) || 0);
    figure.dataset.figure = name;
    return figure;
  }

  function partyRows(p) {
    const detailId = nextId('bills');
    const expanded = open.has(p.party);
    const toggle = h(
      'button',
      { type: 'button', class: 'disclosure', 'aria-expanded': String(expanded), 'aria-controls': detailId },
      h('span', { class: 'disclosure__mark', 'aria-hidden': 'true' }),
      p.party,
    );
    const counts = [p.bills.length ? plural(p.bills.length, 'bill') : null, p.advances.length ? plural(p.advances.length, 'advance') : null]
      .filter(Boolean)
      .join(' · ');
    const receipt = h('button', { type: 'button', class: 'btn btn--secondary btn--sm' }, `Record a receipt from ${p.party}`);
    receipt.addEventListener('click', async () => {
      msg.clear();
      try {
        const recorded = await recordReceipt({ customerName: p.party, trigger: receipt, signal });
        if (!recorded) return;
        toast(`Recorded receipt ${recorded.receipt_number}`);
        msg.ok(receiptSummary(recorded));
        await reload();
      } catch (err) {
        msg.error(err);
      }
    });
    const statement = h('button', { type: 'button', class: 'btn btn--ghost btn--sm' }, `Statement of account of ${p.party}`);
    statement.addEventListener('click', () => statementDialog(p.party));
    const receiptsHost = h('div', { class: 'receivable-receipts' });
    const detail = h(
      'tr',
      { class: 'receivable-detail', id: detailId, hidden: !expanded },
      h(
        'td',
        { colSpan: BUCKETS.length + 3 },
        h(
          'div',
          { class: 'stack receivable-detail__body' },
          p.bills.length ? billsTable(p) : null,
          p.advances.length ? advancesList(p) : null,
          receiptsHost,
          h('div', { class: 'row' }, receipt, statement),
        ),
      ),
    );
    // The receipts are asked for when the customer is opened, not for every row of the report.
    let receiptsAsked = false;
    async function showReceipts() {
      if (receiptsAsked) return;
      receiptsAsked = true;
      mount(receiptsHost, h('p', { class: 'muted small' }, 'Loading the receipts…'));
      try {
        const list = await customerReceipts(p.party, {
          signal,
          changed: (note) => {
            msg.ok(note);
            reload();
          },
        });
        mount(receiptsHost, h('h3', { class: 'dialog__subtitle' }, `Receipts of ${p.party}`), list);
      } catch (err) {
        receiptsAsked = false;
        if (!isAbort(err)) mount(receiptsHost, h('p', { class: 'msg msg--error' }, `The receipts could not be loaded: ${err.message}`));
      }
    }
    if (expanded) showReceipts();
    toggle.addEventListener('click', () => {
      const show = toggle.getAttribute('aria-expanded') !== 'true';
      toggle.setAttribute('aria-expanded', String(show));
      detail.hidden = !show;
      if (show) open.add(p.party);
      else open.delete(p.party);
      if (show) showReceipts();
    });
    const row = h(
      'tr',
      { class: 'receivable-party', dataset: { party: p.party } },
      h('td', null, toggle, counts ? h('span', { class: 'cell-sub disclosure__sub' }, counts) : null),
      BUCKETS.map(([key]) => cell(Number(p[key]) ? money(p[key]) : h('span', { class: 'muted' }, '—'), true)),
      cell(Number(p.advances_total) ? money(-p.advances_total) : h('span', { class: 'muted' }, '—'), true),
      cell(h('strong', null, money(p.balance)), true, { dataset: { balance: String(p.balance) } }),
    );
    return h('tbody', null, row, detail);
  }

  function partiesTable(r) {
    const wanted = search.value.trim().toLowerCase();
    const shown = r.parties.filter((p) => !wanted || p.party.toLowerCase().includes(wanted));
    const t = r.totals;
    const onAccount = toPaise(t.on_account);
    return tableBox(
      h(
        'table',
        { class: 'table receivable-table', 'aria-label': 'Receivables by customer' },
        h(
          'thead',
          null,
          h(
            'tr',
            null,
            th('Customer'),
            BUCKETS.map(([, label]) => th(label, true)),
            th('Advances', true),
            th('Balance', true),
          ),
        ),
        shown.length
          ? shown.map(partyRows)
          : h(
              'tbody',
              null,
              h(
                'tr',
                { class: 'table-empty' },
                h(
                  'td',
                  { colSpan: BUCKETS.length + 3 },
                  r.parties.length ? 'No customer matches the search.' : 'No customer owes anything on this day.',
                ),
              ),
            ),
        h(
          'tbody',
          null,
          onAccount
            ? h(
                'tr',
                { class: 'is-muted' },
                cell('On account (not against a bill)'),
                BUCKETS.map(() => cell('')),
                cell(''),
                cell(money(t.on_account), true),
              )
            : null,
          h(
            'tr',
            { class: 'is-total' },
            cell(wanted ? 'Total of all customers' : 'Total'),
            BUCKETS.map(([key]) => cell(money(t[key]), true)),
            cell(Number(t.advances) ? money(-t.advances) : '—', true),
            cell(money(t.total), true, { dataset: { total: String(t.total) } }),
          ),
        ),
      ),
      'Receivables by customer',
    );
  }

  function onAccountCard(r) {
    if (!r.on_account.length) return null;
    return card(
      'On account: entries of Accounts Receivable that are no bill',
      tableBox(
        h(
          'table',
          { class: 'table table--compact', 'aria-label': 'On-account entries' },
          h('thead', null, h('tr', null, th('Date'), th('Voucher'), th('Type'), th('Narration'), th('Amount', true))),
          h(
            'tbody',
            null,
            r.on_account.map((line) =>
              h(
                'tr',
                null,
                cell(line.date ? date(line.date) : '—', false, { class: 'nowrap' }),
                cell(line.voucher_number || '—'),
                cell(line.voucher_type === 'OPENING' ? 'Opening balance' : voucherTypeLabel(line.voucher_type)),
                cell(line.narration || ''),
                cell(money(line.amount), true),
              ),
            ),
          ),
        ),
        'On-account entries',
      ),
      h('p', { class: 'muted small' }, 'Debits add to what is owed, credits (shown below zero) take from it.'),
    );
  }

  const tableHost = h('div');
  function draw() {
    const r = report;
    if (!r.parties.length && !r.on_account.length) {
      mount(host, summary(r), card(null, emptyState('Nothing outstanding', `No customer owed anything at the end of ${date(r.as_of)}.`)));
      return;
    }
    mount(tableHost, partiesTable(r));
    mount(host, summary(r), card('By customer', tableHost), onAccountCard(r));
  }

  asOf.addEventListener('change', () => {
    msg.clear();
    reload();
  });
  search.addEventListener('input', () => {
    if (report?.parties.length) mount(tableHost, partiesTable(report));
  });

  mount(
    main,
    pageHeader('Receivables', 'What each customer owes at the end of a day, bill by bill, by how long it is past its due date.'),
    msg.el,
    card(
      null,
      h(
        'div',
        { class: 'inline-form' },
        field('As of', asOf),
        field('Customer', search),
        h('p', { class: 'muted small', style: { margin: '0 0 8px' } }, 'Click a customer to see its bills, advances and receipts.'),
      ),
    ),
    host,
  );
  await reload();
}
