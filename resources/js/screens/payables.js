// Payables: what the company owes each vendor at the end of a chosen day, in
// buckets of how long each purchase bill is past its due date, with the bills,
// the advances paid and the entries of the vendor's ledger that are no bill
// behind each figure; each vendor's balance beside its ledger's, and the grand
// total beside the ledgers of all vendors. A payment is recorded from a vendor's row.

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
import { recordPayment, paymentSummary, toPaise } from '../payments.js';

const BUCKETS = [
  ['b0_30', '0–30 days'],
  ['b31_60', '31–60 days'],
  ['b61_90', '61–90 days'],
  ['b90_plus', 'Over 90 days'],
];
// The vendor, the buckets, advances, on account, the balance and the ledger's balance.
const COLUMNS = BUCKETS.length + 5;

const th = (label, num = false) => h('th', { scope: 'col', class: num ? 'num' : null }, label);
const cell = (content, num = false, extra = {}) => h('td', { class: num ? 'num' : null, ...extra }, content ?? '');
const plural = (n, one, many = `${one}s`) => `${integer(n)} ${n === 1 ? one : many}`;
const orDash = (value, shown = money(value)) => (toPaise(value) ? shown : h('span', { class: 'muted' }, '—'));
const sumOf = (parties, key) => parties.reduce((sum, p) => sum + toPaise(p[key]), 0) / 100;

function billsTable(party) {
  return tableBox(
    h(
      'table',
      { class: 'table table--compact', 'aria-label': `Bills of ${party.party}` },
      h(
        'thead',
        null,
        h('tr', null, th('Bill'), th('Date'), th('Due'), th('Total', true), th('Paid', true), th('Balance due', true), th('Overdue', true)),
      ),
      h(
        'tbody',
        null,
        party.bills.map((b) =>
          h(
            'tr',
            null,
            cell(h('span', { class: 'cell-strong' }, b.voucher_number)),
            cell(date(b.date), false, { class: 'nowrap' }),
            cell(date(b.due_date), false, { class: 'nowrap' }),
            cell(money(b.total), true),
            cell(money(b.paid), true),
            cell(h('strong', null, money(b.balance_due)), true),
            cell(b.days_overdue > 0 ? plural(b.days_overdue, 'day') : h('span', { class: 'muted' }, 'Not due'), true),
          ),
        ),
      ),
    ),
    `Bills of ${party.party}`,
  );
}

function onAccountTable(party) {
  return tableBox(
    h(
      'table',
      { class: 'table table--compact', 'aria-label': `On account with ${party.party}` },
      h('thead', null, h('tr', null, th('Date'), th('Voucher'), th('Narration'), th('Amount', true))),
      h(
        'tbody',
        null,
        party.on_account.map((line) =>
          h(
            'tr',
            null,
            cell(line.date ? date(line.date) : '—', false, { class: 'nowrap' }),
            cell(line.voucher_number || '—'),
            cell(line.narration || ''),
            cell(money(line.amount), true),
          ),
        ),
      ),
      h('tbody', null, h('tr', { class: 'is-total' }, cell('On account'), cell(''), cell(''), cell(money(party.on_account_total), true))),
    ),
    `On account with ${party.party}`,
  );
}

export default async function payables({ main, query, signal }) {
  const asOf = dateInput({ value: query.get('as_of') || today(), name: 'as_of', required: true });
  const search = h('input', { type: 'search', placeholder: 'Vendor name', autocomplete: 'off' });
  const msg = messageArea('page-msg');
  const host = h('div');
  let report = null;
  let controller = null;
  const open = new Set(); // vendors whose bills are shown, kept across a reload

  async function reload() {
    if (asOf.problem) return;
    controller?.abort();
    const mine = new AbortController();
    controller = mine;
    signal.addEventListener('abort', () => mine.abort(), { once: true });
    mount(host, loading('Working out what is owed…'));
    try {
      report = await get('/api/payables', { as_of: asOf.value }, { signal: mine.signal });
    } catch (err) {
      if (!isAbort(err) && !mine.signal.aborted) mount(host, failure(err));
      return;
    }
    if (mine.signal.aborted) return;
    draw();
  }

  function figureOf(value, name) {
    const figure = moneyFigure(Number(value) || 0);
    figure.dataset.figure = name;
    return figure;
  }

  function summary(r) {
    const difference = toPaise(r.totals.total) - toPaise(r.ledger_balance);
    const agreement =
      difference === 0
        ? badge('Agrees with the ledgers', 'ok')
        : badge(`Differs from the ledgers by ${money(Math.abs(difference) / 100)}`, 'danger');
    return h(
      'div',
      { class: 'grid receivable-figures' },
      stat('Bills outstanding', sumOf(r.parties, 'bills_total'), `as of ${date(r.as_of)}`),
      stat('Advances', sumOf(r.parties, 'advances_total'), 'paid, not yet allocated'),
      stat('On account', sumOf(r.parties, 'on_account_total'), 'entries that are no bill'),
      h(
        'div',
        { class: 'stat stat--pair', 'data-agrees': String(difference === 0) },
        h(
          'div',
          { class: 'pair' },
          h('div', null, h('div', { class: 'stat__label' }, 'Total payable'), figureOf(r.totals.total, 'total')),
          h('div', null, h('div', { class: 'stat__label' }, 'Vendor ledgers'), figureOf(r.ledger_balance, 'ledger')),
        ),
        h('div', { class: 'stat__note' }, agreement),
      ),
    );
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
    const counts = [
      p.bills.length ? plural(p.bills.length, 'bill') : null,
      p.on_account.length ? plural(p.on_account.length, 'entry', 'entries') + ' on account' : null,
    ]
      .filter(Boolean)
      .join(' · ');
    const pay = h('button', { type: 'button', class: 'btn btn--secondary btn--sm' }, `Record a payment to ${p.party}`);
    pay.addEventListener('click', async () => {
      msg.clear();
      try {
        const recorded = await recordPayment({ vendor: p.party, trigger: pay, signal });
        if (!recorded) return;
        toast(`Recorded payment ${recorded.payment.payment_number}`);
        msg.ok(paymentSummary(recorded));
        await reload();
      } catch (err) {
        msg.error(err);
      }
    });
    const ledgerLink = h(
      'a',
      { class: 'btn btn--ghost btn--sm', href: `#/accounting/statement?ledger=${encodeURIComponent(p.party)}` },
      `Ledger of ${p.party} →`,
    );
    const advance = toPaise(p.advances_total)
      ? h(
          'p',
          { class: 'small muted' },
          `${money(p.advances_total)} paid to ${p.party} is not yet allocated to a bill; it is taken from the balance.`,
        )
      : null;
    const detail = h(
      'tr',
      { class: 'receivable-detail', id: detailId, hidden: !expanded },
      h(
        'td',
        { colSpan: COLUMNS },
        h(
          'div',
          { class: 'stack receivable-detail__body' },
          p.bills.length ? billsTable(p) : null,
          advance,
          p.on_account.length ? onAccountTable(p) : null,
          h('div', { class: 'row' }, pay, ledgerLink),
        ),
      ),
    );
    toggle.addEventListener('click', () => {
      const show = toggle.getAttribute('aria-expanded') !== 'true';
      toggle.setAttribute('aria-expanded', String(show));
      detail.hidden = !show;
      if (show) open.add(p.party);
      else open.delete(p.party);
    });
    const differs = toPaise(p.balance) - toPaise(p.ledger_balance);
    const row = h(
      'tr',
      { class: 'receivable-party', dataset: { party: p.party } },
      h('td', null, toggle, counts ? h('span', { class: 'cell-sub disclosure__sub' }, counts) : null),
      BUCKETS.map(([key]) => cell(orDash(p[key]), true)),
      cell(orDash(p.advances_total, money(-p.advances_total)), true),
      cell(orDash(p.on_account_total), true),
      cell(h('strong', null, money(p.balance)), true, { dataset: { balance: String(p.balance) } }),
      cell(
        [
          money(p.ledger_balance),
          differs ? h('span', { class: 'cell-sub cell-sub--danger' }, `Differs by ${money(Math.abs(differs) / 100)}`) : null,
        ],
        true,
        { dataset: { ledger: String(p.ledger_balance) } },
      ),
    );
    return h('tbody', null, row, detail);
  }

  function partiesTable(r) {
    const wanted = search.value.trim().toLowerCase();
    const shown = r.parties.filter((p) => !wanted || p.party.toLowerCase().includes(wanted));
    const t = r.totals;
    const advances = sumOf(r.parties, 'advances_total');
    return tableBox(
      h(
        'table',
        { class: 'table receivable-table', 'aria-label': 'Payables by vendor' },
        h(
          'thead',
          null,
          h(
            'tr',
            null,
            th('Vendor'),
            BUCKETS.map(([, label]) => th(label, true)),
            th('Advances', true),
            th('On account', true),
            th('Balance', true),
            th('Ledger', true),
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
                  { colSpan: COLUMNS },
                  r.parties.length ? 'No vendor matches the search.' : 'Nothing is owed to any vendor on this day.',
                ),
              ),
            ),
        h(
          'tbody',
          null,
          h(
            'tr',
            { class: 'is-total' },
            cell(wanted ? 'Total of all vendors' : 'Total'),
            BUCKETS.map(([key]) => cell(money(t[key]), true)),
            cell(toPaise(advances) ? money(-advances) : '—', true),
            cell(money(sumOf(r.parties, 'on_account_total')), true),
            cell(money(t.total), true, { dataset: { total: String(t.total) } }),
            cell(money(r.ledger_balance), true),
          ),
        ),
      ),
      'Payables by vendor',
    );
  }

  const tableHost = h('div');
  function draw() {
    const r = report;
    if (!r.parties.length) {
      mount(host, summary(r), card(null, emptyState('Nothing owed', `No vendor was owed anything at the end of ${date(r.as_of)}.`)));
      return;
    }
    mount(tableHost, partiesTable(r));
    mount(
      host,
      summary(r),
      card('By vendor', tableHost),
      h(
        'p',
        { class: 'muted small' },
        "Amounts are what the company owes. Advances paid and debits on a vendor's ledger are taken from its balance.",
      ),
    );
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
    pageHeader('Payables', 'What the company owes each vendor at the end of a day, bill by bill, by how long it is past its due date.'),
    msg.el,
    card(
      null,
      h(
        'div',
        { class: 'inline-form' },
        field('As of', asOf),
        field('Vendor', search),
        h('p', { class: 'muted small', style: { margin: '0 0 8px' } }, 'Click a vendor to see its bills and record a payment.'),
      ),
    ),
    host,
  );
  await reload();
}
