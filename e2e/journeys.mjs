// The journeys: what a clerk and an administrator do in the browser, end to end
// against a real server.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  apiCall,
  apiToken,
  missingRoute,
  openPage,
  signIn,
  signInAs,
  openScreen,
  settled,
  sessionToken,
  accessibilityCheck,
  AXE_VERSION,
  completeSetup,
  serverOver,
} from './harness.mjs';

// Shared between journeys: the invoice the administrator issues is later printed and
// looked at by the employee.
const shared = { invoice: null };

const ADMIN_ROUTES = [
  'receivables',
  'payables',
  'accounting',
  'ledger',
  'expenses',
  'reports',
  'users',
  'activity',
  'pool',
  'settings',
  'backup',
  'setup',
];

// Every screen an administrator can open, each accounting tab included.
const ADMIN_SCREENS = [
  'dashboard',
  'documents',
  'documents/new?type=QUOTATION',
  'customers',
  'inventory',
  'verify',
  'receivables',
  'payables',
  'accounting/ledgers',
  'accounting/groups',
  'accounting/cost-centres',
  'accounting/vouchers',
  'accounting/daybook',
  'accounting/statement?ledger=Cash',
  'accounting/trial-balance',
  'accounting/pnl',
  'accounting/balance-sheet',
  'accounting/cash-bank',
  'accounting/aging',
  'accounting/gst',
  'accounting/brs',
  'accounting/exchange',
  'expenses',
  'reports',
  'users',
  'activity',
  'pool',
  'settings',
  'backup',
  'ledger',
  'setup',
];
const EMPLOYEE_SCREENS = ['dashboard', 'documents', 'documents/new?type=INVOICE', 'customers', 'inventory', 'verify'];

// A 1x1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

// The figure the office's screens must hold: ₹1,23,45,67,890.00 billed before tax.
const LARGE_BILL = 1234567890;

/**
 * The server of the whole-screen journeys, with something on every screen: a customer with a long
 * name, an issued invoice of LARGE_BILL, a cancelled one whose number waits in the pool, a draft, an
 * expense and a bank payment, and receipts against the issued invoice where the server keeps them.
 * Resolves to {server, issued, draft} (document ids) and withReceipts.
 */

// Today's date (YYYY-MM-DD) in a time zone, from its parts: the "en-CA" short form is not ISO
// under every ICU (Debian's Node.js with ICU 72 writes 12/17/2026).
function dayIn(timeZone, at = new Date()) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-US', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' })
      .formatToParts(at)
      .map((p) => [p.type, p.value]),
  );
  return `${parts.year}-${parts.month}-${parts.day}`;
}

// The calendar year a financial year (April to March) starts in, for a YYYY-MM-DD day, and its
// name as the office writes it: 2026-27.
const financialYearOf = (iso) => Number(iso.slice(0, 4)) - (Number(iso.slice(5, 7)) < 4 ? 1 : 0);
const financialYearName = (start) => `${start}-${String((start + 1) % 100).padStart(2, '0')}`;

function screensServer(ctx) {
  shared.screens ??= (async () => {
    const server = await ctx.server('screens');
    const token = await apiToken(server, 'admin');
    const call = async (route, body) => {
      const r = await apiCall(server, 'POST', route, { token, body });
      assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.json)}`);
      return r.json;
    };
    const { customer } = await call('/api/customers', {
      name: 'Sahyadri Infrastructure & Logistics Private Limited',
      address: 'Unit 1204, Tower B, Bandra Kurla Complex, Mumbai 400051',
      state: 'Maharashtra',
      gstin: '27AABCS1234F1Z5',
      phone: '+91 98200 11223',
      email: 'accounts@sahyadri-logistics.example.in',
    });
    const invoice = async (subtotal, extra = {}) => {
      const tax = Math.round(subtotal * 18) / 100;
      return (
        await call('/api/documents/draft', {
          customer_id: customer.id,
          customer_name: customer.name,
          customer_address: customer.address,
          customer_state: customer.state,
          customer_gstin: customer.gstin,
          relocation_type: 'Office & IT Relocation',
          mode: 'Road + Sea',
          origin: 'Bangalore',
          destination: 'Netherlands',
          move_date: '2026-03-14',
          items: [
            { description: 'Office move, Bandra Kurla Complex to Rotterdam', sac: '996511', qty: 1, rate: subtotal, amount: subtotal },
          ],
          subtotal,
          gst_rate: 18,
          tax_type: 'IGST',
          igst_amount: tax,
          total_tax: tax,
          total_amount: subtotal + tax,
          ...extra,
        })
      ).document;
    };
    const large = await invoice(LARGE_BILL);
    const issued = (await call('/api/documents/issue', { doc_id: large.id })).document;
    const cancelled = await invoice(98765.43);
    await call('/api/documents/issue', { doc_id: cancelled.id });
    await call('/api/documents/cancel', { doc_id: cancelled.id });
    const draft = await invoice(45000, {
      customer_id: null,
      customer_name: 'Kaveri Packers',
      customer_state: 'Karnataka',
      customer_gstin: '',
    });
    await call('/api/expenses', {
      date: '2026-03-15',
      category: 'Labour / Porterage',
      amount: 45678.9,
      description: 'Loading crew for the office move, three days',
      payee: 'Ramesh Loaders',
      doc_number: issued.doc_number,
      paid_from: 'HDFC Bank',
      expense_ledger: 'Labor & Porterage',
    });
    await call('/api/accounting/vouchers', {
      voucher_type: 'PAYMENT',
      reference_no: 'CHQ 004211',
      narration: 'Truck hire, Delhi depot',
      lines: [
        { ledger_name: 'Truck Freight & Fuel', type: 'DR', amount: 1000 },
        { ledger_name: 'HDFC Bank', type: 'CR', amount: 1000 },
      ],
    });
    // The large invoice's payment card with each kind of receipt line: one in force, one released
    // from it and then cancelled as a cheque returned unpaid. A server without receipts has neither.
    const receipts = await apiCall(server, 'GET', `/api/receipts?customer_name=${encodeURIComponent(customer.name)}`, { token });
    const withReceipts = receipts.status === 200;
    if (withReceipts) {
      const receipt = (amount, reference) =>
        call('/api/receipts', {
          customer_name: customer.name,
          date: '2026-03-20',
          amount,
          paid_into: 'HDFC Bank',
          reference,
          allocations: [{ doc_id: issued.id, amount }],
        });
      await receipt(1500000, 'UTR 7781 2210 0913');
      const { receipt: bounced } = await receipt(250000, 'CHQ 004377');
      await call('/api/receipts/cancel', { receipt_id: bounced.id, reason: 'Cheque returned unpaid: funds insufficient' });
    }
    return { server, issued: issued.id, draft: draft.id, withReceipts };
  })();
  return shared.screens;
}

/**
 * What does not fit the window on the screen shown: sideways scrolling of the page or the work area,
 * a table scrolling in its box without its first column in view, a drop-down or a date field
 * cutting its text, a figure cut by its card.
 */
async function layoutFaults(page) {
  // Figures are fitted to their cards just before the next paint.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(() => {
    const faults = [];
    const describe = (el) => el.getAttribute('aria-label') || el.name || el.id || el.className;
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) faults.push(`the page scrolls sideways (${root.scrollWidth} > ${root.clientWidth} px)`);
    const main = document.querySelector('#main');
    if (main.scrollWidth > main.clientWidth + 1)
      faults.push(`the work area scrolls sideways (${main.scrollWidth} > ${main.clientWidth} px)`);
    for (const box of document.querySelectorAll('.table-wrap')) {
      if (box.scrollWidth <= box.clientWidth + 1) continue;
      const inner = box.getBoundingClientRect().left + box.clientLeft;
      box.scrollLeft = box.scrollWidth;
      const lost = [...box.querySelectorAll('tr')].some(
        (tr) => tr.cells[0] && Math.abs(tr.cells[0].getBoundingClientRect().left - inner) > 1,
      );
      box.scrollLeft = 0;
      if (lost) faults.push(`the table ${describe(box.querySelector('table'))} scrolls sideways and its first column goes out of view`);
    }
    // A copy sized to its content shows the width the drop-down needs for its choice.
    for (const select of document.querySelectorAll('select')) {
      if (!select.offsetParent) continue;
      const copy = select.cloneNode(true);
      copy.removeAttribute('id');
      copy.removeAttribute('name');
      Object.assign(copy.style, { position: 'absolute', visibility: 'hidden', width: 'auto', minWidth: '0', fieldSizing: 'content' });
      copy.selectedIndex = select.selectedIndex;
      select.after(copy);
      const wanted = copy.offsetWidth;
      copy.remove();
      if (wanted > select.offsetWidth + 1) {
        faults.push(
          `the drop-down ${describe(select)} cuts "${select.selectedOptions[0]?.textContent}" (${wanted} px wanted, ${select.offsetWidth} px wide)`,
        );
      }
    }
    for (const input of document.querySelectorAll('.date-input__text')) {
      if (input.offsetParent && input.scrollWidth > input.clientWidth)
        faults.push(`the date field ${describe(input)} cuts "${input.value}"`);
    }
    for (const figure of document.querySelectorAll('.stat__value')) {
      if (figure.scrollWidth > figure.clientWidth) faults.push(`the figure "${figure.textContent}" does not fit its card`);
    }
    return faults;
  });
}

async function shot(ctx, page, name) {
  await page.screenshot({ path: path.join(ctx.screenshots, `${name}.png`) });
}

async function text(locator) {
  return (await locator.innerText()).trim();
}

async function waitForText(page, selector, expected) {
  const locator = page.locator(selector, { hasText: expected });
  await locator.first().waitFor();
  return locator.first();
}

/* ---------- money received ---------- */

/**
 * What the journeys of receipts and credit notes bill with: the API of a server as administrator,
 * customers in the company's state (CGST and SGST) and invoices issued to them.
 */
async function billing(server) {
  const token = await apiToken(server, 'admin');
  const call = async (route, body) => {
    const r = await apiCall(server, 'POST', route, { token, body });
    assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.json)}`);
    return r.json;
  };
  const read = async (route) => {
    const r = await apiCall(server, 'GET', route, { token });
    assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.json)}`);
    return r.json;
  };
  const state = (await read('/api/settings')).settings.company_state;
  return {
    token,
    call,
    read,
    customer: async (name, extra = {}) => (await call('/api/customers', { name, state, ...extra })).customer,
    /** An issued invoice of subtotal plus 18% GST for customer. */
    invoice: async (customer, subtotal) => {
      const tax = Math.round(subtotal * 9) / 100;
      const { document } = await call('/api/documents/draft', {
        customer_id: customer.id,
        customer_name: customer.name,
        customer_state: state,
        items: [{ description: 'Packing and road transport', sac: '996511', qty: 1, rate: subtotal, amount: subtotal }],
        subtotal,
        gst_rate: 18,
        tax_type: 'CGST_SGST',
        cgst_amount: tax,
        sgst_amount: tax,
        total_tax: 2 * tax,
        total_amount: subtotal + 2 * tax,
      });
      return (await call('/api/documents/issue', { doc_id: document.id })).document;
    },
    document: async (id) => (await read(`/api/documents/${id}`)).document,
  };
}

/** The reason to skip a journey of money received on a server that does not keep receipts yet. */
async function withoutReceipts(server) {
  const token = await apiToken(server, 'admin');
  return missingRoute(server, 'GET', '/api/receivables', token);
}

const paymentBadge = (page) => page.locator('.doc-id [data-payment]');
const payFigure = (page, name) => page.locator(`.pay-figure[data-figure=${name}] dd`);

/** Accessibility faults of the page as it is now, each "rule: element: what is wrong". */
async function axeFaults(page) {
  return (await accessibilityCheck(page)).faults;
}

// The run's own server program and front end (node run.mjs BINARY RESOURCES CHROMIUM).
const [BINARY, RESOURCES] = process.argv.slice(2);

/**
 * The program over folders of root, in the time zone given: it dates its days by its local clock,
 * so that the books one server wrote in a zone west of everyone are read a day or two later by the
 * next one started over them in a zone east of everyone. stop() resolves once the program has ended.
 */
async function serverInZone(root, timeZone, name) {
  return serverOver(root, { binary: BINARY, resources: RESOURCES, name: `${name} (${timeZone})`, extraEnv: { TZ: timeZone } });
}

/** YYYY-MM-DD days after a YYYY-MM-DD date. */
function addDays(iso, days) {
  const d = new Date(`${iso}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

const ddmmyyyy = (iso) => iso.split('-').reverse().join('-');

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
/** A YYYY-MM-DD date as the screens write it: 20 Oct 2026. */
const indianDate = (iso) => `${iso.slice(8, 10)} ${MONTHS[Number(iso.slice(5, 7)) - 1]} ${iso.slice(0, 4)}`;

/* ---------- GST: place of supply, GSTINs and the GSTR-1 ---------- */

/**
 * A GSTIN of the first 14 characters given whose check character is right: the server's check of one
 * ending in a wrong character says which it should be.
 */
async function validGstin(server, token, first14) {
  const probe = `${first14}0`;
  const r = await apiCall(server, 'GET', `/api/gstin/check?gstin=${probe}`, { token });
  assert.equal(r.status, 200, JSON.stringify(r.json));
  const wanted = r.json.warnings.map((w) => /check character should be (\w)/.exec(w)?.[1]).find(Boolean);
  return wanted ? `${first14}${wanted}` : probe;
}

/**
 * The server of the GST journeys: the demonstration company in Delhi, its GSTIN put right (the
 * demonstration one is of Haryana, with a wrong check character) so that only what a journey sets
 * up is warned about. Resolves to {server, token, call, gstin: {delhi, maharashtra}}.
 */
function gstServer(ctx) {
  shared.gst ??= (async () => {
    const server = await ctx.server('gst');
    const token = await apiToken(server, 'admin');
    const missing = await missingRoute(server, 'GET', '/api/gstin/check?gstin=', token);
    if (missing) return { missing };
    const call = async (route, body) => {
      const r = await apiCall(server, 'POST', route, { token, body });
      assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.json)}`);
      return r.json;
    };
    const gstin = {
      delhi: await validGstin(server, token, '07AABCP1234L1Z'),
      maharashtra: await validGstin(server, token, '27AAECM5678K1Z'),
    };
    const { settings } = (await apiCall(server, 'GET', '/api/settings', { token })).json;
    assert.equal(settings.company_state, 'Delhi', 'the journeys bill from a company in Delhi');
    const saved = await call('/api/settings', { ...settings, company_gstin: gstin.delhi, company_pan: 'AABCP1234L' });
    assert.deepEqual(saved.warnings ?? [], [], 'the company GSTIN put right is not warned about');
    return { server, token, call, gstin };
  })();
  return shared.gst;
}

export const journeys = [
  {
    name: 'the start page loads and is interactive (timing report)',
    async run(ctx) {
      const server = await ctx.server('timing');
      const measure = (page) =>
        page.evaluate(() => {
          const nav = performance.getEntriesByType('navigation')[0];
          const ready = performance.getEntriesByName('plovex-ready').at(-1);
          return { interactive: nav.domInteractive, contentLoaded: nav.domContentLoadedEventEnd, ready: ready ? ready.startTime : NaN };
        });
      const median = (values) => {
        const v = values.slice().sort((a, b) => a - b);
        return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
      };
      const ms = (v) => `${v.toFixed(0)} ms`;
      const summary = (loads) =>
        `DOM interactive ${ms(median(loads.map((t) => t.interactive)))}, ` +
        `DOMContentLoaded ${ms(median(loads.map((t) => t.contentLoaded)))}, sign-in form ready ${ms(median(loads.map((t) => t.ready)))}`;

      // New windows each start a renderer of their own; the first is also cold on the server.
      const fresh = [];
      for (let i = 0; i < 4; i += 1) {
        const page = await openPage(ctx.browser, server);
        await page.getByLabel('User name').waitFor();
        fresh.push(await measure(page));
        await page.context().close();
      }
      // Reloads in one window, as in the application window the program opens.
      const page = await openPage(ctx.browser, server);
      const reloads = [];
      for (let i = 0; i < 5; i += 1) {
        await page.reload();
        await page.getByLabel('User name').waitFor();
        reloads.push(await measure(page));
      }
      assert.ok(
        [...fresh, ...reloads].every((t) => Number.isFinite(t.ready)),
        'the sign-in form marks the page ready',
      );
      const started = Date.now();
      await signIn(page, 'admin');
      await page.locator('.datatable, .empty').first().waitFor();
      const dashboard = Date.now() - started;
      ctx.report(
        `start page, first window: ${summary(fresh.slice(0, 1))}; new windows (median of 3): ${summary(fresh.slice(1))}; ` +
          `reloads in one window (median of 5): ${summary(reloads)}; sign-in click to dashboard data ${dashboard} ms`,
      );
      await page.context().close();
    },
  },

  {
    name: 'a wrong password shows the message and keeps the sign-in screen',
    async run(ctx) {
      const server = await ctx.server('main');
      const page = await openPage(ctx.browser, server);
      await page.getByRole('button', { name: 'Sign in' }).click();
      await waitForText(page, '.msg--error', 'Enter your user name and password.');
      await signIn(page, 'admin', 'not-the-password');
      const msg = await waitForText(page, '.msg--error', 'Invalid username or password.');
      assert.equal(await text(msg), 'Invalid username or password.');
      assert.equal(await page.locator('.sidebar').count(), 0, 'no application frame after a failed sign-in');
      assert.equal(await sessionToken(page), null);
      await shot(ctx, page, '01-sign-in-wrong-password');
      await page.context().close();
    },
  },

  {
    name: 'administrator: customer, three-item invoice, issue, cancel, reissue with the same number',
    async run(ctx) {
      const server = await ctx.server('main');
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');

      // A customer in another state, so the invoice carries IGST.
      await openScreen(page, '#/customers');
      await page.getByLabel('Customer name').fill('Sharma Logistics');
      await page.getByLabel('Address').fill('12 Marine Drive, Mumbai 400002');
      await page.getByLabel('State').selectOption('Maharashtra');
      await page.getByLabel('GSTIN').fill('27aabcs1234f1z5');
      await page.getByLabel('Phone').fill('+91 98200 11223');
      await page.getByRole('button', { name: 'Add customer' }).click();
      await waitForText(page, '.msg--ok', 'prefix SHA');
      await page.locator('.table tbody tr', { hasText: 'Sharma Logistics' }).waitFor();
      await shot(ctx, page, '02-customers');

      // The invoice: picking the customer fills the fields.
      await page.getByRole('link', { name: '+ New invoice' }).click();
      await settled(page);
      // Saved customers are looked up on the server as one types (none are loaded with the editor).
      const lookups = [];
      page.on('request', (r) => {
        if (new URL(r.url()).pathname === '/api/customers') lookups.push(Object.fromEntries(new URL(r.url()).searchParams));
      });
      await page.getByLabel('Saved customer').fill('Sharma Logistics · Maharashtra · +91 98200 11223');
      await page.waitForFunction(() => document.querySelector('input[name=customer_name]').value === 'Sharma Logistics');
      assert.deepEqual(lookups, [{ q: 'Sharma Logistics', limit: '20' }]);
      assert.equal(await page.getByLabel('Customer state').inputValue(), 'Maharashtra');
      assert.equal(await page.getByLabel('GSTIN').inputValue(), '27AABCS1234F1Z5');
      await page.getByLabel('Service').selectOption('Door-to-Door Domestic');
      await page.getByLabel('Mode').selectOption('Road');
      await page.getByLabel('Origin').selectOption('Delhi');
      await page.getByLabel('Destination').selectOption('Mumbai');
      await page.getByLabel('Move date').fill('2026-03-14');
      const items = [
        ['Packing of household goods', '998540', '1', '12000', '7000'],
        ['Road transport Delhi to Mumbai', '996511', '1', '45000', '30000'],
        ['Transit insurance', '996511', '2', '1250.50', '0'],
      ];
      for (const [i, [desc, sac, qty, rate, cost]] of items.entries()) {
        if (i > 0) await page.getByRole('button', { name: '+ Add item' }).click();
        const n = i + 1;
        await page.getByLabel(`Item ${n} description`).fill(desc);
        await page.getByLabel(`Item ${n} SAC`).selectOption(sac);
        await page.getByLabel(`Item ${n} quantity`).fill(qty);
        await page.getByLabel(`Item ${n} rate`).fill(rate);
        await page.getByLabel(`Item ${n} cost`).fill(cost);
      }
      // 12000 + 45000 + 2 x 1250.50 = 59501.00; IGST 18% = 10710.18.
      assert.equal(await text(page.locator('.totals dd[data-total]')), '₹70,211.18');
      assert.match(await text(page.locator('.totals')), /IGST \(18\.0%\)\s+₹10,710\.18/);
      assert.equal(await page.locator('.totals', { hasText: 'CGST' }).count(), 0);
      assert.match(await text(page.locator('.words')), /Rupees Seventy Thousand Two Hundred Eleven and Eighteen Paise Only/);
      assert.equal(await text(page.locator('[data-cost]')), '₹37,000.00');

      // Leaving with unsaved work asks first; staying keeps every field.
      await page.locator('.nav__link', { hasText: 'Documents' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Stay here' }).click();
      assert.equal(await page.getByLabel('Item 3 rate').inputValue(), '1250.50');
      assert.match(page.url(), /#\/documents\/new/);

      await page.getByRole('button', { name: 'Save draft' }).click();
      await page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }).waitFor();
      await shot(ctx, page, '03-invoice-draft');

      await page.getByRole('button', { name: 'Issue invoice' }).click();
      const dialog = page.getByRole('dialog');
      assert.match(await text(dialog), /₹70,211\.18/);
      // The customer's GSTIN is one character off, and the demonstration company's GSTIN is of Haryana
      // while its state is Delhi: both are listed, and issuing goes on only when asked to.
      assert.match(await text(dialog), /Customer's GSTIN: GSTIN check character should be/);
      await dialog.getByRole('button', { name: 'Issue anyway' }).click();
      const number = await text(page.locator('[data-doc-number]'));
      assert.match(number, /^Plovex\/SHA\/001\/\d{4}$/);
      await waitForText(page, '.badge', 'Issued');
      const docId = Number(page.url().split('/').pop());
      await shot(ctx, page, '04-invoice-issued');

      // What the server holds is what the screen worked out, costs included.
      const token = await apiToken(server, 'admin');
      const stored = (await apiCall(server, 'GET', `/api/documents/${docId}`, { token })).json.document;
      assert.equal(stored.doc_number, number);
      assert.equal(stored.status, 'ISSUED');
      assert.deepEqual(
        [stored.subtotal, stored.igst_amount, stored.cgst_amount, stored.total_amount, stored.tax_type, stored.cost_amount],
        [59501, 10710.18, 0, 70211.18, 'IGST', 37000],
      );
      assert.deepEqual(
        stored.items.map((it) => [it.description, it.sac, it.qty, it.rate, it.amount, it.cost]),
        [
          ['Packing of household goods', '998540', 1, 12000, 12000, 7000],
          ['Road transport Delhi to Mumbai', '996511', 1, 45000, 45000, 30000],
          ['Transit insurance', '996511', 2, 1250.5, 2501, 0],
        ],
      );

      // Cancel: asks first; the number goes to the recycled pool.
      await page.getByRole('button', { name: 'Cancel document' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Cancel document' }).click();
      await waitForText(page, '.badge', 'Cancelled');
      await openScreen(page, '#/pool');
      await page.locator('.table tbody tr', { hasText: number }).waitFor();
      await shot(ctx, page, '05-recycled-pool');

      // Reissue: a new document with the same number.
      await openScreen(page, `#/documents/${docId}`);
      await page.getByRole('button', { name: 'Reissue as a new document' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Reissue' }).click();
      await page.waitForFunction((id) => /#\/documents\/\d+$/.test(location.hash) && !location.hash.endsWith(`/${id}`), docId);
      await settled(page);
      assert.equal(await text(page.locator('[data-doc-number]')), number);
      await waitForText(page, '.badge', 'Issued');
      const copyId = Number(page.url().split('/').pop());
      assert.notEqual(copyId, docId);
      await openScreen(page, '#/documents');
      await page.locator('.table tbody tr', { hasText: 'Cancelled' }).waitFor();
      await shot(ctx, page, '06-documents');
      assert.deepEqual(page.errors, []);
      shared.invoice = { id: copyId, number };
      await page.context().close();
    },
  },

  {
    name: 'administrator gives a new invoice a number from the recycled pool',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const body = {
        customer_name: 'Mehta Movers',
        items: [{ description: 'Packing', qty: 1, rate: 100, amount: 100 }],
        subtotal: 100,
        cgst_amount: 9,
        sgst_amount: 9,
        total_tax: 18,
        total_amount: 118,
      };
      const draft = (await apiCall(server, 'POST', '/api/documents/draft', { token, body })).json.document;
      const issued = (await apiCall(server, 'POST', '/api/documents/issue', { token, body: { doc_id: draft.id } })).json.document;
      assert.equal((await apiCall(server, 'POST', '/api/documents/cancel', { token, body: { doc_id: draft.id } })).status, 200);

      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, '#/documents/new?type=INVOICE');
      await page.getByLabel('Customer name').fill('Rao Packers');
      await page.getByLabel('Item 1 description').fill('Loading and unloading');
      await page.getByLabel('Item 1 rate').fill('2500');
      await page.getByRole('button', { name: 'Issue invoice' }).click();
      const dialog = page.getByRole('dialog');
      const pick = dialog.getByLabel('Document number');
      const option = await pick.locator('option', { hasText: issued.doc_number }).getAttribute('value');
      await pick.selectOption(option);
      // The demonstration company's GSTIN carries warnings, so issuing is confirmed over them.
      await dialog.getByRole('button', { name: 'Issue anyway' }).click();
      await waitForText(page, '.badge', 'Issued');
      assert.equal(await text(page.locator('[data-doc-number]')), issued.doc_number);
      const pool = (await apiCall(server, 'GET', '/api/recycled-pool', { token })).json.pool;
      assert.equal(
        pool.some((p) => p.cancelled_doc_number === issued.doc_number),
        false,
      );
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator prints the invoice; the PDF path is shown and the file exists',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const missing = await missingRoute(server, 'POST', '/api/documents/pdf', token);
      if (missing) ctx.skip(missing);
      if (!shared.invoice) ctx.skip('needs the invoice of the issuing journey');
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, `#/documents/${shared.invoice.id}`);
      await page.getByRole('button', { name: 'Print PDF' }).click();
      const shown = await text(page.locator('.path-note__path'));
      assert.ok(shown.endsWith('.pdf'), `a PDF path is shown: ${shown}`);
      assert.ok(shown.startsWith(path.join(server.home, 'Documents')), `the PDF is under the documents folder: ${shown}`);
      assert.ok(fs.statSync(shown).size > 0, 'the PDF file exists and is not empty');
      assert.equal(fs.readFileSync(shown).subarray(0, 5).toString(), '%PDF-');
      await shot(ctx, page, '07-invoice-printed');
      await page.context().close();
    },
  },

  {
    name: 'printing opens the PDF in a new tab from the editor and from the documents list, as administrator and as employee',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const body = {
        customer_name: 'Krishna Cargo Movers',
        items: [{ description: 'Packing', qty: 1, rate: 4000, amount: 4000 }],
        subtotal: 4000,
        cgst_amount: 360,
        sgst_amount: 360,
        total_tax: 720,
        total_amount: 4720,
      };
      const draft = (await apiCall(server, 'POST', '/api/documents/draft', { token, body })).json.document;
      const issue = await apiCall(server, 'POST', '/api/documents/issue', { token, body: { doc_id: draft.id } });
      assert.equal(issue.status, 200, JSON.stringify(issue.json));
      const issued = issue.json.document;

      /** Runs click and resolves to the tab it opened and the answer to the tab's address. */
      const newTab = async (page, click) => {
        const context = page.context();
        const answered = context.waitForEvent('response', (r) => /^\/api\/documents\/\d+\/pdf$/.test(new URL(r.url()).pathname));
        const [tab] = await Promise.all([context.waitForEvent('page'), click()]);
        const response = await answered;
        assert.equal(response.frame().page(), tab, 'the PDF is answered to the new tab');
        assert.equal(response.status(), 200);
        assert.equal(response.headers()['content-type'], 'application/pdf');
        // The tab is let in by the session cookie set at sign-in; it sends no token of its own.
        assert.equal(response.request().headers().authorization, undefined);
        return { tab, path: new URL(response.url()).pathname };
      };

      for (const role of ['admin', 'employee']) {
        const page = await openPage(ctx.browser, server);
        await signInAs(page, role);

        // The issued invoice, printed from the editor: a tab with its PDF, and the path of the file.
        await openScreen(page, `#/documents/${issued.id}`);
        const printed = await newTab(page, () => page.getByRole('button', { name: 'Print PDF' }).click());
        assert.equal(printed.path, `/api/documents/${issued.id}/pdf`);
        await waitForText(page, '.doc-feedback .msg--ok', 'The PDF opened in a new tab.');
        assert.ok((await text(page.locator('.path-note__path'))).endsWith('.pdf'), 'the path of the file is still shown');
        await printed.tab.close();

        // A new invoice typed and printed at once is saved first, and the tab shows the saved draft.
        if (role === 'employee') {
          await openScreen(page, '#/documents/new?type=INVOICE');
          await page.getByLabel('Customer name').fill('Nilgiri Home Shifting');
          await page.getByLabel('Item 1 description').fill('Packing of a one-bedroom flat');
          await page.getByLabel('Item 1 rate').fill('9500');
          const fresh = await newTab(page, () => page.getByRole('button', { name: 'Print PDF' }).click());
          const savedId = Number(/^#\/documents\/(\d+)$/.exec(await page.evaluate(() => location.hash))?.[1]);
          assert.equal(fresh.path, `/api/documents/${savedId}/pdf`);
          const saved = (await apiCall(server, 'GET', `/api/documents/${savedId}`, { token })).json.document;
          assert.deepEqual([saved.status, saved.customer_name, saved.items.length], ['DRAFT', 'Nilgiri Home Shifting', 1]);
          await fresh.tab.close();
        }

        // From the documents list: each row opens its own document's PDF, and the list stays.
        await openScreen(page, '#/documents');
        const row = page.locator('.table tbody tr', { hasText: issued.doc_number });
        const listed = await newTab(page, () =>
          row.getByRole('link', { name: `Open the PDF of ${issued.doc_number} in a new tab` }).click(),
        );
        assert.equal(listed.path, `/api/documents/${issued.id}/pdf`);
        assert.match(page.url(), /#\/documents$/);
        if (role === 'admin') await shot(ctx, page, '07-documents-pdf-link');

        // Signed out, the address no longer answers the PDF: the cookie went with the session.
        await page.getByRole('button', { name: 'Sign out' }).click();
        await waitForText(page, '.msg--info', 'You have signed out.');
        const after = await page.context().request.get(`${server.base}/api/documents/${issued.id}/pdf`);
        assert.equal(after.status(), 401);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
    },
  },

  {
    name: 'employee sees no cost field or figure anywhere and no admin screen',
    async run(ctx) {
      const server = await ctx.server('main');
      if (!shared.invoice) ctx.skip('needs the invoice of the issuing journey');
      const page = await openPage(ctx.browser, server);
      const documentReplies = [];
      page.on('response', async (r) => {
        if (new URL(r.url()).pathname.startsWith('/api/documents')) documentReplies.push(await r.text().catch(() => ''));
      });
      await signInAs(page, 'employee');
      const nav = await page.locator('.nav__link').allInnerTexts();
      assert.deepEqual(
        nav.map((s) => s.trim()),
        ['Dashboard', 'Documents', 'Customers', 'Inventory', 'Verify a document'],
      );

      const screens = [
        '#/dashboard',
        '#/documents',
        `#/documents/${shared.invoice.id}`,
        '#/customers',
        '#/inventory',
        '#/documents/new?type=INVOICE',
      ];
      for (const hash of screens) {
        await openScreen(page, hash);
        const body = await page.locator('body').innerText();
        assert.doesNotMatch(body, /\bcost/i, `no cost on ${hash}`);
        assert.equal(await page.locator('input[name=item_cost], [data-cost]').count(), 0, `no cost field on ${hash}`);
      }
      await openScreen(page, `#/documents/${shared.invoice.id}`);
      assert.equal(await text(page.locator('[data-doc-number]')), shared.invoice.number);
      assert.equal(await text(page.locator('.totals dd[data-total]')), '₹70,211.18');
      await shot(ctx, page, '08-employee-invoice');
      assert.ok(documentReplies.length >= 3);
      for (const reply of documentReplies) assert.doesNotMatch(reply, /cost/);

      for (const route of ADMIN_ROUTES) {
        await openScreen(page, `#/${route}`);
        assert.equal(await text(page.locator('#crumb')), 'Dashboard', `#/${route} is not shown to an employee`);
      }
      await waitForText(page, '.toast', 'administrators only');
      await shot(ctx, page, '09-employee-dashboard');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator posts a journal voucher; the day book shows it and the trial balance stays balanced',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const missing =
        (await missingRoute(server, 'POST', '/api/accounting/vouchers', token)) ||
        (await missingRoute(server, 'GET', '/api/accounting/daybook', token)) ||
        (await missingRoute(server, 'GET', '/api/accounting/trial-balance', token));
      if (missing) ctx.skip(missing);
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, '#/accounting/vouchers');
      await page.getByLabel('Narration').fill('December office rent');
      await page.getByLabel('Line 1 ledger').fill('Office Rent');
      await page.getByLabel('Line 1 side').selectOption('DR');
      await page.getByLabel('Line 1 amount').fill('15000');
      await page.getByLabel('Line 2 ledger').fill('Cash');
      await page.getByLabel('Line 2 side').selectOption('CR');
      await page.getByLabel('Line 2 amount').fill('15000');
      await waitForText(page, '.balance-bar .badge', 'Balanced');
      await page.getByRole('button', { name: 'Post voucher' }).click();
      const ok = await waitForText(page, '.msg--ok', 'Posted JOURNAL-');
      const number = /JOURNAL-\d{4}-\d{4,}/.exec(await text(ok))[0];
      await shot(ctx, page, '10-voucher-posted');

      // Truck hire on reverse charge: the bill is entered without GST and the tax we pay is added at the rate chosen.
      await page.locator('select[name=voucher_type]').selectOption('PURCHASE');
      await page.getByLabel(/Reverse charge: we pay the GST/).check();
      await page.getByLabel('GST rate we pay').selectOption('5');
      await page.getByLabel('Line 1 ledger').fill('Truck Freight & Fuel');
      await page.getByLabel('Line 1 amount').fill('10000');
      await page.getByLabel('Line 2 ledger').fill('Apex Trucking Logistics');
      await page.getByLabel('Line 2 side').selectOption('CR');
      await page.getByLabel('Line 2 amount').fill('10000');
      await page.getByRole('button', { name: 'Post voucher' }).click();
      await waitForText(page, '.msg--ok', 'Posted PURCHASE-');
      assert.match(await text(page.locator('.msg--ok')), /₹10,500\.00/);

      await openScreen(page, '#/accounting/daybook');
      const row = page.locator('.table tbody tr', { hasText: number });
      await row.waitFor();
      assert.match(await text(row), /December office rent/);
      await shot(ctx, page, '11-day-book');

      await openScreen(page, '#/accounting/trial-balance');
      await waitForText(page, '.badge', 'Balanced');
      assert.equal(await page.locator('.badge', { hasText: 'Not balanced' }).count(), 0);
      await shot(ctx, page, '12-trial-balance');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator marks a bank payment as cleared in the bank reconciliation',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const missing =
        (await missingRoute(server, 'POST', '/api/accounting/brs/reconcile', token)) ||
        (await missingRoute(server, 'GET', '/api/accounting/brs', token));
      if (missing) ctx.skip(missing);
      const voucher = await apiCall(server, 'POST', '/api/accounting/vouchers', {
        token,
        body: {
          voucher_type: 'PAYMENT',
          reference_no: 'CHQ 004211',
          narration: 'Truck hire, Delhi depot',
          lines: [
            { ledger_name: 'Truck Freight & Fuel', type: 'DR', amount: 1000 },
            { ledger_name: 'HDFC Bank', type: 'CR', amount: 1000 },
          ],
        },
      });
      assert.equal(voucher.status, 200, JSON.stringify(voucher.json));
      const number = voucher.json.voucher.voucher_number;

      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, '#/accounting/brs?bank=HDFC%20Bank');
      const figures = page.locator('.statement-head');
      await waitForText(page, '.statement-head', 'Balance as per bank statement');
      assert.match(await text(figures), /books\s+₹2,49,000\.00[\s\S]*not presented \(1\)\s+₹1,000\.00[\s\S]*statement\s+₹2,50,000\.00/i);
      const row = page.locator('.table tbody tr', { hasText: number });
      await row.getByRole('button', { name: 'Mark cleared' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByLabel('Cheque or bank reference').fill('CHQ 004211');
      await dialog.getByRole('button', { name: 'Mark cleared' }).click();
      await row.locator('.badge', { hasText: 'Cleared' }).waitFor();
      await waitForText(page, '.statement-head', 'not presented (0)');
      assert.match(await text(figures), /statement\s+₹2,49,000\.00/i);
      await shot(ctx, page, '17-bank-reconciliation');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator records an expense for the invoice; job costing counts it',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const missing =
        (await missingRoute(server, 'POST', '/api/expenses', token)) || (await missingRoute(server, 'GET', '/api/costing', token));
      if (missing) ctx.skip(missing);
      if (!shared.invoice) ctx.skip('needs the invoice of the issuing journey');
      const before = (await apiCall(server, 'GET', '/api/costing', { token })).json.costing;
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, '#/expenses');
      await page.getByRole('button', { name: 'Record expense' }).click();
      await waitForText(page, '.msg--error', 'Enter an amount greater than zero.');
      await page.getByLabel('Amount (₹)').fill('2345');
      await page.getByLabel('Invoice', { exact: true }).fill(shared.invoice.number);
      await page.getByLabel('Description').fill('Diesel, Delhi to Mumbai');
      await page.getByRole('button', { name: 'Record expense' }).click();
      await waitForText(page, '.msg--ok', `Recorded ₹2,345.00 (Transport / Fuel) for ${shared.invoice.number}.`);
      await page.locator('.table tbody tr', { hasText: 'Diesel, Delhi to Mumbai' }).waitFor();
      const expected = new Intl.NumberFormat('en-IN', { style: 'currency', currency: 'INR' }).format(before.direct_expenses + 2345);
      await waitForText(page, '.stat', expected);
      await page.getByLabel('Only the expenses of invoice').fill('Plovex/NONE/000/2000');
      await page.locator('.table-empty').waitFor();
      await shot(ctx, page, '18-expenses');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator pays expenses from chosen ledgers; a large cash payment warns, a ledger that cannot pay is refused',
    async run(ctx) {
      // A server of its own: these payments move the bank balances that other journeys check.
      const server = await ctx.server('expense-ledgers');
      const token = await apiToken(server, 'admin');
      const missing = await missingRoute(server, 'POST', '/api/expenses', token);
      if (missing) ctx.skip(missing);
      // A bank ledger one group below Bank Accounts can pay too.
      const group = await apiCall(server, 'POST', '/api/accounting/groups', {
        token,
        body: { name: 'Current Accounts', category: 'Asset', parent_group: 'Bank Accounts' },
      });
      assert.equal(group.status, 200, JSON.stringify(group.json));
      const icici = await apiCall(server, 'POST', '/api/accounting/ledgers', {
        token,
        body: { name: 'ICICI Current Account', group_name: 'Current Accounts' },
      });
      assert.equal(icici.status, 200, JSON.stringify(icici.json));

      const page = await openPage(ctx.browser, server);
      await page.setViewportSize({ width: 1366, height: 768 });
      await signInAs(page, 'admin');
      await openScreen(page, '#/expenses');
      const paidFrom = page.getByLabel('Paid from');
      const expenseLedger = page.getByLabel('Expense ledger');
      assert.equal(await paidFrom.inputValue(), 'Cash');
      assert.equal(await expenseLedger.inputValue(), 'Direct Move Expenses');
      const offered = async (select) => (await select.locator('option').allInnerTexts()).map((s) => s.trim());
      const payers = await offered(paidFrom);
      const heads = await offered(expenseLedger);
      for (const name of ['Cash', 'HDFC Bank', 'Bank of Baroda', 'ICICI Current Account'])
        assert.ok(payers.includes(name), `${name} can pay: ${payers}`);
      for (const name of ['Office Rent', 'Accounts Payable', 'Direct Move Expenses'])
        assert.ok(!payers.includes(name), `${name} cannot pay: ${payers}`);
      for (const name of ['Office Rent', 'Truck Freight & Fuel', 'Direct Move Expenses'])
        assert.ok(heads.includes(name), `${name} is an expense ledger: ${heads}`);
      for (const name of ['Cash', 'HDFC Bank', 'Relocation Income'])
        assert.ok(!heads.includes(name), `${name} is not an expense ledger: ${heads}`);

      const record = async (fields) => {
        for (const [label, value] of Object.entries(fields)) {
          if (label === 'Paid from' || label === 'Expense ledger') await page.getByLabel(label).selectOption(value);
          else await page.getByLabel(label, { exact: true }).fill(value);
        }
        const [response] = await Promise.all([
          page.waitForResponse((r) => new URL(r.url()).pathname === '/api/expenses' && r.request().method() === 'POST'),
          page.getByRole('button', { name: 'Record expense' }).click(),
        ]);
        return { status: response.status(), json: await response.json() };
      };
      const paidFromColumn = (await page.locator('.table thead th').allTextContents()).findIndex((t) => t.trim().startsWith('Paid from'));
      assert.ok(paidFromColumn >= 0, 'the table has a Paid from column');
      const rowOf = async (description) => {
        const row = page.locator('.table tbody tr', { hasText: description });
        await row.waitFor();
        return row;
      };

      // Rent paid by bank: booked to Office Rent, and no cash warning however large.
      const rent = await record({
        Category: 'Office rent',
        'Amount (₹)': '15000',
        'Paid from': 'HDFC Bank',
        'Expense ledger': 'Office Rent',
        Payee: 'Kapoor Estates',
        Description: 'December rent, Karol Bagh office',
      });
      assert.equal(rent.status, 200, JSON.stringify(rent.json));
      assert.deepEqual(rent.json.warnings, []);
      await waitForText(page, '.msg--ok', 'Recorded ₹15,000.00 (Office rent). Paid from HDFC Bank, booked to Office Rent.');
      assert.equal(await page.locator('.msg--warn:visible').count(), 0, 'no warning for a bank payment');
      const rentRow = await rowOf('December rent, Karol Bagh office');
      assert.equal((await rentRow.locator('td').nth(paidFromColumn).textContent()).trim(), 'HDFC Bank');
      assert.match(await text(rentRow), /Office Rent/);

      // Cash above ₹10,000 to one payee: saved, with the warning shown beside the confirmation.
      const crew = await record({
        Category: 'Labour / Porterage',
        'Amount (₹)': '12500',
        'Paid from': 'Cash',
        'Expense ledger': 'Labor & Porterage',
        Payee: 'Ramesh Loaders',
        Description: 'Loading crew, Lajpat Nagar',
      });
      assert.equal(crew.status, 200, JSON.stringify(crew.json));
      assert.ok(
        Array.isArray(crew.json.warnings) && crew.json.warnings.length > 0,
        `a cash payment above ₹10,000 warns: ${JSON.stringify(crew.json)}`,
      );
      await waitForText(page, '.msg--ok', 'Recorded ₹12,500.00 (Labour / Porterage). Paid from Cash, booked to Labor & Porterage.');
      const warning = await text(page.locator('.msg--warn'));
      for (const w of crew.json.warnings) assert.ok(warning.includes(w), `the warning "${w}" is shown: ${warning}`);
      assert.equal(await page.locator('form .msg--error:visible').count(), 0, 'the warning is not shown as an error');
      await shot(ctx, page, '19-expenses-cash-warning');
      const crewRow = await rowOf('Loading crew, Lajpat Nagar');
      assert.equal((await crewRow.locator('td').nth(paidFromColumn).textContent()).trim(), 'Cash');

      // The ledger stops being a bank account after the form was loaded: refused, nothing written.
      const moved = await apiCall(server, 'POST', '/api/accounting/ledgers', {
        token,
        body: { id: icici.json.ledger.id, name: 'ICICI Current Account', group_name: 'Sundry Creditors' },
      });
      assert.equal(moved.status, 200, JSON.stringify(moved.json));
      const refused = await record({
        'Amount (₹)': '800',
        'Paid from': 'ICICI Current Account',
        'Expense ledger': 'Direct Move Expenses',
        Description: 'Courier of documents',
      });
      assert.equal(refused.status, 400, JSON.stringify(refused.json));
      const error = await waitForText(page, 'form .msg--error', 'The expense was not recorded:');
      assert.ok((await text(error)).includes(refused.json.error), `the reason is shown: ${await text(error)}`);
      assert.equal(
        await page.locator('form .msg--ok:visible, form .msg--warn:visible').count(),
        0,
        'no confirmation left from the last expense',
      );
      // The lists are filled again without it, and no other ledger is chosen in its place.
      await paidFrom.locator('option', { hasText: 'ICICI Current Account' }).waitFor({ state: 'detached' });
      assert.equal(await paidFrom.inputValue(), '');
      await page.getByRole('button', { name: 'Record expense' }).click();
      await waitForText(page, 'form .msg--error', 'Choose the cash or bank ledger that paid.');

      const stored = (await apiCall(server, 'GET', '/api/expenses', { token })).json.expenses;
      assert.deepEqual(
        stored.map((e) => [e.description, e.amount, e.paid_from, e.expense_ledger]),
        [
          ['Loading crew, Lajpat Nagar', 12500, 'Cash', 'Labor & Porterage'],
          ['December rent, Karol Bagh office', 15000, 'HDFC Bank', 'Office Rent'],
        ],
      );

      // The screen fits a 1366 px wide window: no sideways scrolling of the page or the table.
      const overflow = await page.evaluate(() => {
        const wide = (el) => el && el.scrollWidth > el.clientWidth + 1;
        return {
          page: wide(document.documentElement),
          main: wide(document.querySelector('#main')),
          table: wide(document.querySelector('.table-wrap')),
        };
      });
      assert.deepEqual(overflow, { page: false, main: false, table: false });
      await shot(ctx, page, '19-expenses-refused');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'an ended session returns to sign-in with a message; signing out clears the session',
    async run(ctx) {
      const server = await ctx.server('main');
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      // The dashboard's own requests finish first, so that the 401 is met by the click below.
      await settled(page);
      const token = await sessionToken(page);
      assert.match(token, /^[0-9a-f]{64}$/);
      // The server forgets the session (as when it expires); the next request meets a 401.
      await apiCall(server, 'POST', '/api/auth/logout', { body: { token } });
      await page.locator('.nav__link', { hasText: 'Customers' }).click();
      await waitForText(page, '.msg--info', 'Your session has ended. Please sign in again.');
      await page.getByLabel('User name').waitFor();
      assert.equal(await sessionToken(page), null);
      await shot(ctx, page, '13-session-ended');

      await signInAs(page, 'admin');
      await page.getByRole('button', { name: 'Sign out' }).click();
      await waitForText(page, '.msg--info', 'You have signed out.');
      assert.equal(await sessionToken(page), null);
      const after = await apiCall(server, 'GET', '/api/auth/me', { token: token });
      assert.equal(after.status, 401);
      await page.context().close();
    },
  },

  {
    name: 'administrator manages a user: create, sign in, reset the password, disable',
    async run(ctx) {
      const server = await ctx.server('main');
      const admin = await openPage(ctx.browser, server);
      await signInAs(admin, 'admin');
      await openScreen(admin, '#/users');
      await admin.getByLabel('User name').fill('  Clerk ');
      await admin.locator('input[name=new_password]').fill('123');
      await admin.getByRole('button', { name: 'Create user' }).click();
      await waitForText(admin, '.msg--error', 'Password must be at least 6 characters');
      await admin.locator('input[name=new_password]').fill('clerk-pass-1');
      await admin.getByRole('button', { name: 'Create user' }).click();
      await waitForText(admin, '.msg--ok', 'Created clerk.');
      const row = admin.locator('.table tbody tr', { hasText: 'clerk' });
      assert.match(await text(row), /Employee\s+Active/);

      const clerk = await openPage(ctx.browser, server);
      await signIn(clerk, 'clerk', 'clerk-pass-1');
      await waitForText(clerk, '.user-chip', 'Employee');

      // A new password ends the clerk's session.
      await row.getByRole('button', { name: 'Reset password' }).click();
      const dialog = admin.getByRole('dialog');
      await dialog.getByLabel('New password').fill('clerk-pass-2');
      await dialog.getByLabel('Repeat the password').fill('clerk-pass-3');
      await dialog.getByRole('button', { name: 'Set password' }).click();
      await waitForText(admin, 'dialog .msg--error', 'The two passwords differ.');
      await dialog.getByLabel('Repeat the password').fill('clerk-pass-2');
      await dialog.getByRole('button', { name: 'Set password' }).click();
      await waitForText(admin, '.toast', 'Password of clerk changed');
      await clerk.locator('.nav__link', { hasText: 'Documents' }).click();
      await waitForText(clerk, '.msg--info', 'Your session has ended.');

      // Disabled: the clerk can no longer sign in.
      await row.getByRole('button', { name: 'Disable' }).click();
      await admin.getByRole('dialog').getByRole('button', { name: 'Disable' }).click();
      await row.locator('.badge', { hasText: 'Disabled' }).waitFor();
      await signIn(clerk, 'clerk', 'clerk-pass-2');
      await waitForText(clerk, '.msg--error', 'Invalid username or password.');
      await shot(ctx, admin, '14-users');

      // The activity log finds what was done.
      await openScreen(admin, '#/activity');
      await admin.getByLabel('Search the activity log').fill('toggle_user');
      // Only matching lines are left once the search has answered.
      await admin.waitForFunction(() => {
        const rows = [...document.querySelectorAll('.table tbody tr')];
        return rows.length > 0 && rows.every((r) => r.innerText.includes('toggle_user'));
      });
      assert.match(await text(admin.locator('.table tbody tr').first()), /Set status of user ID \d+ to False/);
      assert.deepEqual([...admin.errors, ...clerk.errors], []);
      await clerk.context().close();
      await admin.context().close();
    },
  },

  {
    name: 'administrator changes the default GST rate and uploads a signature image',
    async run(ctx) {
      const server = await ctx.server('main');
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, '#/settings');
      await page.getByLabel('Default GST rate (%)').fill('12');
      await page.getByRole('button', { name: 'Save settings' }).click();
      await waitForText(page, '.msg--ok', 'Settings saved.');

      const png = PNG;
      const card = page.locator('.card', { hasText: 'Signature image' });
      await card.getByRole('button', { name: 'Upload' }).click();
      await waitForText(page, '.card .msg--error', 'Choose a file first.');
      await card.locator('input[type=file]').setInputFiles({ name: 'signature.png', mimeType: 'image/png', buffer: png });
      await card.getByRole('button', { name: 'Upload' }).click();
      await waitForText(page, '.card .msg--ok', 'Signature uploaded successfully.');
      const stored = await text(card.locator('.path-note__path'));
      assert.ok(stored.endsWith('signature.png'));
      assert.deepEqual(fs.readFileSync(stored), png);
      await shot(ctx, page, '15-settings');

      // New documents offer the new rate and tax at it.
      await openScreen(page, '#/documents/new?type=QUOTATION');
      assert.equal(await page.getByLabel('GST rate (%)').inputValue(), '12');
      await page.getByLabel('Item 1 rate').fill('1000');
      assert.match(await text(page.locator('.totals')), /CGST \(6\.0%\)\s+₹60\.00/);
      assert.equal(await text(page.locator('.totals dd[data-total]')), '₹1,120.00');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator imports a long Tally file and sees the vouchers counted while it runs',
    timeout: 120000,
    async run(ctx) {
      const server = await ctx.server('tally-import');
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, '#/accounting/exchange');
      const count = 6000; // a few seconds of posting, so the screen looks at least once
      const vouchers = Array.from(
        { length: count },
        (_, i) =>
          `<VOUCHER VCHTYPE="Journal"><DATE>20260401</DATE>` +
          `<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>-${100 + i}</AMOUNT></ALLLEDGERENTRIES.LIST>` +
          `<ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><AMOUNT>${100 + i}</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>`,
      ).join('');
      const xml = `<ENVELOPE><BODY><IMPORTDATA><REQUESTDATA>${vouchers}</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>`;
      await page.getByLabel('Tally XML file').setInputFiles({ name: 'vouchers.xml', mimeType: 'text/xml', buffer: Buffer.from(xml) });
      await page.getByRole('button', { name: 'Import' }).click();
      await waitForText(page, '[aria-live=polite]', 'of 6,000 vouchers posted');
      assert.equal(await page.getByRole('progressbar', { name: 'Vouchers posted' }).getAttribute('max'), String(count));
      await waitForText(page, '.msg--ok', `Imported 0 ledgers and ${count} vouchers.`);
      assert.equal(await page.getByRole('progressbar', { name: 'Vouchers posted' }).isVisible(), false);
      await shot(ctx, page, 'tally-import');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'set-up of a fresh installation: the administrator is led to it, the GSTIN fills state and PAN, the books start empty; never the employee',
    timeout: 120000,
    async run(ctx) {
      // A server as installed: the set-up not done, the demonstration balances in the books.
      const server = await ctx.server('setup', { fresh: true });
      const token = await apiToken(server, 'admin');
      const missing = await missingRoute(server, 'GET', '/api/setup', token);
      if (missing) ctx.skip(missing);
      const setupNow = async () => (await apiCall(server, 'GET', '/api/setup', { token })).json;
      const openings = async () =>
        (await apiCall(server, 'GET', '/api/accounting/trial-balance', { token })).json.trial_balance.groups
          .flatMap((g) => g.ledgers)
          .map((l) => [l.name, l.opening_balance]);
      const installed = await setupNow();
      assert.deepEqual([installed.setup_completed, installed.can_empty_books], [false, true]);
      assert.ok(
        (await openings()).some(([, amount]) => amount !== 0),
        'the installation comes with demonstration balances',
      );
      const states = JSON.parse(fs.readFileSync(new URL('../resources/data/states.json', import.meta.url), 'utf8'));
      const stateOfCode = new Map(states.map((s) => [s.code, s.name]));

      // The employee is never sent there, nor let in.
      const clerk = await openPage(ctx.browser, server);
      await signInAs(clerk, 'employee');
      await settled(clerk);
      assert.equal(await text(clerk.locator('#crumb')), 'Dashboard');
      await openScreen(clerk, '#/setup');
      assert.equal(await text(clerk.locator('#crumb')), 'Dashboard');
      await waitForText(clerk, '.toast', 'administrators only');
      assert.deepEqual(clerk.errors, []);
      await clerk.context().close();

      // The administrator signing in is led to the set-up, on a laptop's screen.
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await page.waitForFunction(() => location.hash === '#/setup');
      await settled(page);
      assert.equal(await text(page.locator('.page-head__title')), 'Set up Plovex Relocation');
      assert.equal(await page.getByLabel('Company name').inputValue(), installed.settings.company_legal_name);
      // A stored GSTIN whose state code is not the stored state's is pointed out.
      const note = page.locator('.field__warn');
      const registered = stateOfCode.get(installed.settings.company_gstin.slice(0, 2));
      if (registered && registered !== installed.settings.company_state)
        assert.match(await text(note), new RegExp(`registered in ${registered} .*not in ${installed.settings.company_state}`));
      assert.deepEqual(await layoutFaults(page), []);
      const a11y = await accessibilityCheck(page);
      assert.deepEqual(a11y.faults, []);
      await shot(ctx, page, '37-setup-fresh');

      const typed = {
        company_legal_name: 'Kaveri Relocations Private Limited',
        company_address: '14 Residency Road\nBengaluru 560025',
        company_phones: '+91 80 4000 1234, +91 98450 12345',
        company_email: 'accounts@kaveri.example.in',
        company_website: 'www.kaveri.example.in',
        company_bank_details: 'Canara Bank, Residency Road branch\nAccount 0412 2010 0456 78\nIFSC CNRB0000412',
        terms_text: "Goods travel at the owner's risk unless insured.\n\nPayment is due within 15 days of the invoice.",
      };
      const labels = {
        company_legal_name: 'Company name',
        company_address: 'Address',
        company_phones: 'Phone numbers',
        company_email: 'E-mail',
        company_website: 'Website',
        company_bank_details: 'Bank details for payments',
        terms_text: 'Terms and conditions',
      };
      for (const [key, label] of Object.entries(labels)) await page.getByLabel(label, { exact: true }).fill(typed[key]);
      // The GSTIN fills the state (its first two digits) and the PAN (characters 3 to 12). Its check
      // character is typed one off, so that the server's warning is certain to be shown before the dashboard.
      const rightGstin = await validGstin(server, token, '29ABCDE1234F1Z');
      const typedGstin = `29ABCDE1234F1Z${rightGstin.endsWith('5') ? '6' : '5'}`;
      await page.getByLabel('GSTIN', { exact: true }).fill(typedGstin);
      assert.equal(await page.getByLabel('State', { exact: true }).inputValue(), 'Karnataka');
      assert.equal(await page.getByLabel('PAN', { exact: true }).inputValue(), 'ABCDE1234F');
      assert.equal(await note.isVisible(), false, 'no warning once GSTIN and state agree');
      // A state chosen against the GSTIN is pointed out.
      await page.getByLabel('State', { exact: true }).selectOption('Kerala');
      assert.match(await text(note), /registered in Karnataka \(29\), not in Kerala/);
      await page.getByLabel('State', { exact: true }).selectOption('Karnataka');

      // The books are a choice to make; a file that is no PNG is refused by the server before anything is saved.
      const save = page.getByRole('button', { name: 'Save the set-up' });
      await save.click();
      await waitForText(page, 'form .msg--error', 'Choose how the books start');
      await page.getByRole('radio', { name: 'Start with empty books' }).check();
      await page
        .getByLabel('Logo image')
        .setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: Buffer.from('not a picture at all') });
      await save.click();
      const refusedLogo = await waitForText(page, 'form .msg--error', 'The logo was not saved:');
      assert.ok((await text(refusedLogo)).length > 'The logo was not saved: '.length, 'the server says why');
      assert.equal((await setupNow()).setup_completed, false);
      assert.ok(
        (await openings()).some(([, amount]) => amount !== 0),
        'a refused logo leaves the books as they were',
      );

      // The logo as a WebP image (the built-in logo's own file), kept byte for byte.
      const webp = fs.readFileSync(new URL('../resources/logo.webp', import.meta.url));
      await page.getByLabel('Logo image').setInputFiles({ name: 'logo.webp', mimeType: 'image/webp', buffer: webp });
      await page.getByLabel('Signature image').setInputFiles({ name: 'signature.png', mimeType: 'image/png', buffer: PNG });
      await page.locator('.setup-preview:visible').nth(1).waitFor();
      const [reply] = await Promise.all([
        page.waitForResponse((r) => new URL(r.url()).pathname === '/api/setup' && r.request().method() === 'POST'),
        save.click(),
      ]);
      const answer = await reply.json();
      assert.equal(reply.status(), 200, JSON.stringify(answer));
      // The server's warnings are shown before the dashboard: the check character among them.
      const warnings = answer.warnings || [];
      assert.ok(
        warnings.some((w) => w.includes(`GSTIN check character should be ${rightGstin.slice(-1)}`)),
        JSON.stringify(warnings),
      );
      {
        const dialog = page.getByRole('dialog');
        for (const w of warnings) assert.ok((await text(dialog)).includes(w), `the warning "${w}" is shown`);
        assert.deepEqual((await accessibilityCheck(page)).faults, []);
        await shot(ctx, page, '38-setup-warnings');
        await dialog.getByRole('button', { name: 'Go to the dashboard' }).click();
      }
      await page.waitForFunction(() => location.hash === '#/dashboard');
      await settled(page);
      assert.equal(await text(page.locator('#crumb')), 'Dashboard');
      ctx.report(`set-up: the server warned ${warnings.length ? warnings.map((w) => `"${w}"`).join(', ') : 'nothing'}`);

      // Saved as typed, with the state and PAN the GSTIN gave; the opening balances are all zero.
      const done = await setupNow();
      assert.equal(done.setup_completed, true);
      assert.deepEqual(Object.fromEntries(Object.keys(typed).map((key) => [key, done.settings[key]])), typed);
      assert.deepEqual(
        [done.settings.company_gstin, done.settings.company_state, done.settings.company_pan],
        [typedGstin, 'Karnataka', 'ABCDE1234F'],
      );
      const stored = (await apiCall(server, 'GET', '/api/settings', { token })).json.settings;
      assert.equal(stored.setup_completed, true);
      assert.ok(stored.signature_path.endsWith('signature.png'), stored.signature_path);
      assert.deepEqual(fs.readFileSync(stored.signature_path), PNG);
      assert.deepEqual(fs.readFileSync(stored.logo_path), webp, 'the WebP logo is kept as uploaded');
      const afterwards = await openings();
      assert.ok(afterwards.length > 0);
      assert.deepEqual(
        afterwards.filter(([, amount]) => amount !== 0),
        [],
        'empty books: no opening balance left',
      );

      // Done once, it is not asked again.
      await page.getByRole('button', { name: 'Sign out' }).click();
      await signInAs(page, 'admin');
      await settled(page);
      assert.equal(await text(page.locator('#crumb')), 'Dashboard');
      assert.equal(await page.evaluate(() => location.hash), '#/dashboard');

      // Settings opens it again, with what was saved; once an entry is posted, empty books are refused.
      await openScreen(page, '#/settings');
      await page.getByRole('link', { name: 'Run the set-up again' }).click();
      await page.waitForFunction(() => location.hash === '#/setup');
      await settled(page);
      assert.equal(await page.getByLabel('Company name').inputValue(), typed.company_legal_name);
      assert.equal(await page.getByLabel('State', { exact: true }).inputValue(), 'Karnataka');
      assert.equal(await page.getByRole('link', { name: 'Do this later' }).count(), 0);
      const voucher = await apiCall(server, 'POST', '/api/accounting/vouchers', {
        token,
        body: {
          voucher_type: 'JOURNAL',
          narration: 'First entry after the set-up',
          lines: [
            { ledger_name: 'Office Rent', type: 'DR', amount: 100 },
            { ledger_name: 'Cash', type: 'CR', amount: 100 },
          ],
        },
      });
      assert.equal(voucher.status, 200, JSON.stringify(voucher.json));
      await page.getByRole('radio', { name: 'Start with empty books' }).check();
      const [refused] = await Promise.all([
        page.waitForResponse((r) => new URL(r.url()).pathname === '/api/setup' && r.request().method() === 'POST'),
        save.click(),
      ]);
      const refusal = await refused.json();
      assert.equal(refused.status(), 400, JSON.stringify(refusal));
      assert.equal(await text(await waitForText(page, 'form .msg--error', refusal.error)), refusal.error);
      // Leaving asks first, since what was typed is not saved; opened again, the screen offers only to keep the books.
      await page.locator('.nav__link', { hasText: 'Dashboard' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Leave without saving' }).click();
      await page.waitForFunction(() => document.getElementById('crumb').textContent === 'Dashboard');
      await openScreen(page, '#/setup');
      assert.equal(await page.getByRole('radio', { name: 'Start with empty books' }).isDisabled(), true);
      assert.equal(await page.getByRole('radio', { name: 'Keep the books as they are' }).isChecked(), true);
      assert.deepEqual((await accessibilityCheck(page)).faults, []);
      await shot(ctx, page, '39-setup-again');

      // A GSTIN cut short is saved with the server's warning, which stays in view for correcting.
      const gstin = page.getByLabel('GSTIN', { exact: true });
      await gstin.fill('29ABCDE1234F1');
      const [warned] = await Promise.all([
        page.waitForResponse((r) => new URL(r.url()).pathname === '/api/setup' && r.request().method() === 'POST'),
        save.click(),
      ]);
      const warnedReply = await warned.json();
      assert.equal(warned.status(), 200, JSON.stringify(warnedReply));
      assert.ok(warnedReply.warnings?.length > 0, `a GSTIN of 13 characters is warned about: ${JSON.stringify(warnedReply)}`);
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      for (const w of warnedReply.warnings) assert.ok((await text(dialog)).includes(w), `the warning "${w}" is shown`);
      assert.deepEqual((await accessibilityCheck(page)).faults, []);
      await shot(ctx, page, '40-setup-warned');
      await dialog.getByRole('button', { name: 'Stay and correct' }).click();
      const kept = await text(page.locator('form .msg--warn'));
      for (const w of warnedReply.warnings) assert.ok(kept.includes(w), `the warning "${w}" stays in view`);
      assert.equal((await setupNow()).settings.company_gstin, '29ABCDE1234F1');
      await gstin.fill(rightGstin);
      await save.click();
      await page.waitForFunction(() => location.hash === '#/dashboard');
      assert.equal((await setupNow()).settings.company_gstin, rightGstin);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator backs up into a chosen folder; the last backup is shown',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const missing =
        (await missingRoute(server, 'POST', '/api/backup/run', token, { target_folder: '' })) ||
        (await missingRoute(server, 'GET', '/api/backup/detect', token));
      if (missing) ctx.skip(missing);
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      await openScreen(page, '#/backup');
      await page.getByRole('button', { name: 'Back up now' }).click();
      await waitForText(page, '.msg--error', 'Choose or type the folder to back up into.');
      const target = path.join(server.root, 'backups here');
      await page.getByLabel('Target folder').fill(target);
      await page.getByRole('button', { name: 'Back up now' }).click();
      const written = await text(await waitForText(page, '.path-note__path', 'Plovex_Backup_'));
      assert.equal(path.dirname(written), target);
      assert.ok(fs.statSync(path.join(written, 'plovex.db')).size > 0);
      await waitForText(page, '.card', 'Last backup:');
      await shot(ctx, page, '16-backup');

      // Restoring the backup just made: the check shows what it holds before anything changes.
      if (!(await missingRoute(server, 'POST', '/api/backup/restore/check', token, { backup_folder: '' }))) {
        await page.getByLabel('Backup folder').fill(path.join(target, 'no such backup'));
        await page.getByRole('button', { name: 'Restore…' }).click();
        await waitForText(page, '.msg--error', 'There is no backup folder');
        await page.getByLabel('Backup folder').fill(written);
        await page.getByRole('button', { name: 'Restore…' }).click();
        await waitForText(page, '.dialog', 'The backup holds');
        await page.locator('.dialog').getByRole('button', { name: 'Restore' }).click();
        await waitForText(page, '.msg--ok', 'The backup was restored');
        const aside = fs.readdirSync(path.join(server.root, 'lad', 'PlovexRelocation', 'data', 'set-aside'));
        assert.equal(aside.length, 1);
        assert.ok(aside[0].startsWith('Before_restore_'));
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'names typed by users are shown as text, never as markup',
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const name = '<img src=x onerror="window.injected=1"><b>Bold</b> & Sons';
      const saved = await apiCall(server, 'POST', '/api/customers', {
        token,
        body: { name, address: '<script>window.injected=2</script>' },
      });
      assert.equal(saved.status, 200);
      const draft = await apiCall(server, 'POST', '/api/documents/draft', {
        token,
        body: {
          customer_name: name,
          items: [{ description: '<i>fragile</i>', qty: 1, rate: 10, amount: 10 }],
          subtotal: 10,
          total_amount: 10,
        },
      });
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'employee');
      for (const hash of ['#/customers', '#/documents', `#/documents/${draft.json.document.id}`]) {
        await openScreen(page, hash);
        if (hash.endsWith('s')) await page.locator('.table td', { hasText: name }).first().waitFor();
        else assert.equal(await page.getByLabel('Customer name').inputValue(), name);
        assert.equal(await page.locator('#main img, #main b, #main i, #main script').count(), 0, `no markup from data on ${hash}`);
      }
      assert.equal(await page.getByLabel('Item 1 description').inputValue(), '<i>fragile</i>');
      assert.equal(await page.evaluate(() => window.injected), undefined);
      await page.context().close();
    },
  },

  {
    name: "fields stop at the server's length limits; a refusal that still happens is shown in the server's words",
    async run(ctx) {
      const server = await ctx.server('main');
      const token = await apiToken(server, 'admin');
      const { limits } = (await apiCall(server, 'GET', '/api/field-limits', { token })).json;
      assert.equal(limits.customer_name, 120);
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'employee');
      const maxLength = (locator) => locator.getAttribute('maxlength');

      // Typed key by key, the name stops at 120 characters.
      await openScreen(page, '#/customers');
      const name = page.getByLabel('Customer name');
      await name.waitFor();
      await page.waitForFunction(() => document.querySelector('input[name=name]')?.maxLength === 120);
      await name.pressSequentially('N'.repeat(130));
      assert.equal((await name.inputValue()).length, 120);
      assert.deepEqual(
        await Promise.all(['Address', 'GSTIN', 'E-mail'].map((label) => maxLength(page.getByLabel(label, { exact: true })))),
        [String(limits.address), String(limits.gstin), String(limits.email)],
      );

      // Should a text too long still reach the server, its refusal is shown as the server words it.
      const long = 'N'.repeat(130);
      const refusal = (await apiCall(server, 'POST', '/api/customers', { token, body: { name: long } })).json.error;
      assert.match(refusal, /too long/);
      await name.evaluate((el, text) => {
        el.removeAttribute('maxlength');
        el.value = text;
      }, long);
      await page.getByRole('button', { name: 'Add customer' }).click();
      assert.equal(await text(await waitForText(page, 'form .msg--error', 'too long')), refusal);

      // The editor: the customer's fields, and each item's description, also one added later; a
      // field with a shorter limit of its own keeps it.
      await openScreen(page, '#/documents/new?type=INVOICE');
      await page.getByRole('button', { name: '+ Add item' }).click();
      const editorLimits = await Promise.all(
        ['Customer name', 'Address', 'Item 1 description', 'Item 2 description', 'GSTIN'].map((label) =>
          maxLength(page.getByLabel(label, { exact: true })),
        ),
      );
      assert.deepEqual(editorLimits, [
        String(limits.customer_name),
        String(limits.customer_address),
        String(limits.description),
        String(limits.description),
        '15',
      ]);
      await page.getByLabel('Customer name').pressSequentially('K'.repeat(125));
      assert.equal((await page.getByLabel('Customer name').inputValue()).length, 120);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'every screen opens without a script error or a failed load (screenshots, load times)',
    async run(ctx) {
      const server = await ctx.server('main');
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'admin');
      const times = [];
      for (const [i, screen] of ADMIN_SCREENS.entries()) {
        const started = Date.now();
        await openScreen(page, `#/${screen}`);
        times.push(`${screen.split('?')[0]} ${Date.now() - started}`);
        assert.ok(await page.locator('.page-head__title, .doc-id__number').first().isVisible(), `${screen} has a heading`);
        const failures = await page.locator('#main .msg--error').allInnerTexts();
        assert.deepEqual(failures, [], `${screen} loads without an error`);
        await shot(ctx, page, `20-${String(i).padStart(2, '0')}-${screen.replace(/[^a-z0-9]+/gi, '-')}`);
      }
      ctx.report(`screen load times in ms (address change to data shown): ${times.join(', ')}`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'two customers added one after the other are both kept; editing is chosen on a row',
    async run(ctx) {
      // A server of its own, so that the customers stored are exactly the ones added here.
      const server = await ctx.server('customers');
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'employee');
      await openScreen(page, '#/customers');
      const form = page.locator('form[aria-label="Customer details"]');
      const heading = page.locator('.card', { has: form }).locator('.card__title');
      const fields = {
        name: 'Customer name',
        address: 'Address',
        state: 'State',
        gstin: 'GSTIN',
        pan: 'PAN',
        phone: 'Phone',
        email: 'E-mail',
      };
      const kaveri = {
        name: 'Kaveri Packers',
        address: '14 Residency Road, Bengaluru 560025',
        state: 'Karnataka',
        gstin: '29AABCK1234F1Z5',
        pan: 'AABCK1234F',
        phone: '+91 80 4000 1234',
        email: 'office@kaveri.example.in',
      };
      const sahyadri = {
        name: 'Sahyadri Movers',
        address: '7 FC Road, Pune 411004',
        state: 'Maharashtra',
        gstin: '',
        pan: '',
        phone: '+91 20 2553 0000',
        email: '',
      };
      const formValues = async () =>
        Object.fromEntries(
          await Promise.all(
            Object.entries(fields).map(async ([key, label]) => [key, await form.getByLabel(label, { exact: true }).inputValue()]),
          ),
        );
      // As the office types them: the fields, then Enter to save.
      const type = async (customer) => {
        for (const [key, label] of Object.entries(fields)) {
          const control = form.getByLabel(label, { exact: true });
          if (key === 'state') await control.selectOption(customer[key]);
          else await control.fill(customer[key]);
        }
        await form.getByLabel('Phone').press('Enter');
      };

      await type(kaveri);
      await waitForText(page, '.msg--ok', 'Added Kaveri Packers. Document numbers for this customer use the prefix KAV.');
      assert.equal(await text(heading), 'New customer', 'after a save the form is for a new customer again');
      assert.deepEqual(await formValues(), { name: '', address: '', state: '', gstin: '', pan: '', phone: '', email: '' });
      assert.equal(await page.evaluate(() => document.activeElement?.name), 'name', 'the next customer can be typed at once');
      await type(sahyadri);
      await waitForText(page, '.msg--ok', 'Added Sahyadri Movers.');
      await page.locator('.table tbody tr', { hasText: 'Sahyadri Movers' }).waitFor();

      const token = await apiToken(server, 'admin');
      const stored = async () =>
        (await apiCall(server, 'GET', '/api/customers', { token })).json.customers
          .map((c) => Object.fromEntries(Object.keys(fields).map((key) => [key, c[key] ?? ''])))
          .sort((a, b) => a.name.localeCompare(b.name));
      assert.deepEqual(await stored(), [kaveri, sahyadri]);

      // Editing is what a chosen row is for; saving it changes that customer only and clears the form.
      await page.locator('.table tbody tr', { hasText: 'Kaveri Packers' }).click();
      assert.equal(await text(heading), 'Edit Kaveri Packers');
      assert.deepEqual(await formValues(), kaveri);
      await form.getByLabel('Phone').fill('+91 80 4000 9999');
      await form.getByRole('button', { name: 'Save changes' }).click();
      await waitForText(page, '.msg--ok', 'Saved the changes to Kaveri Packers.');
      assert.equal(await text(heading), 'New customer');
      assert.deepEqual(await stored(), [{ ...kaveri, phone: '+91 80 4000 9999' }, sahyadri]);
      // Cancelling an edit leaves the customer as it was.
      await page.locator('.table tbody tr', { hasText: 'Sahyadri Movers' }).click();
      await form.getByLabel('Customer name').fill('Sahyadri Movers and Packers');
      await form.getByRole('button', { name: 'Cancel editing' }).click();
      assert.equal(await text(heading), 'New customer');
      assert.equal(await form.getByLabel('Customer name').inputValue(), '');
      assert.deepEqual(
        (await stored()).map((c) => c.name),
        ['Kaveri Packers', 'Sahyadri Movers'],
      );
      await shot(ctx, page, '31-customers-added-in-a-row');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: "a customer's credit days are saved and shown again when editing; a number the server does not take is refused in its words",
    async run(ctx) {
      const server = await ctx.server('customers');
      const token = await apiToken(server, 'admin');
      const stored = async (name) =>
        (await apiCall(server, 'GET', '/api/customers', { token })).json.customers.find((c) => c.name === name);
      const page = await openPage(ctx.browser, server);
      await signInAs(page, 'employee');
      await openScreen(page, '#/customers');
      const form = page.locator('form[aria-label="Customer details"]');
      const heading = page.locator('.card', { has: form }).locator('.card__title');
      const days = form.getByLabel('Credit days');
      const row = page.locator('.table tbody tr', { hasText: 'Krishna Freight' });

      await form.getByLabel('Customer name').fill('Krishna Freight');
      await form.getByLabel('State').selectOption('Karnataka');
      await days.fill('30');
      await form.getByRole('button', { name: 'Add customer' }).click();
      await waitForText(page, '.msg--ok', 'Added Krishna Freight.');
      assert.equal(await days.inputValue(), '', 'the form for the next customer starts without credit days');
      assert.equal((await stored('Krishna Freight')).credit_days, 30);
      await row.click();
      assert.equal(await text(heading), 'Edit Krishna Freight');
      assert.equal(await days.inputValue(), '30');

      // More days than the server takes: its refusal is shown, and the customer is still being edited.
      const refusal = await apiCall(server, 'POST', '/api/customers', { token, body: { name: 'Krishna Freight', credit_days: 5000 } });
      assert.equal(refusal.status, 400);
      await days.fill('5000');
      await form.getByRole('button', { name: 'Save changes' }).click();
      assert.equal(await text(await waitForText(page, 'form .msg--error', 'Credit days')), refusal.json.error);
      assert.equal(await text(heading), 'Edit Krishna Freight');
      assert.equal((await stored('Krishna Freight')).credit_days, 30);
      // Text that is no number is not taken for the default either.
      await days.fill('');
      await days.pressSequentially('3e');
      await form.getByRole('button', { name: 'Save changes' }).click();
      await waitForText(page, 'form .msg--error', 'Enter the credit days as a whole number');
      assert.equal((await stored('Krishna Freight')).credit_days, 30);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '32-customer-credit-days');

      // Emptied, the customer goes back to the company's default.
      await days.fill('');
      const listed = page.waitForResponse((r) => r.url().includes('/api/customers') && r.request().method() === 'GET');
      await form.getByRole('button', { name: 'Save changes' }).click();
      await waitForText(page, '.msg--ok', 'Saved the changes to Krishna Freight.');
      await listed;
      assert.equal((await stored('Krishna Freight')).credit_days, null);
      await row.click();
      assert.equal(await days.inputValue(), '');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'a half-typed invoice survives a reload: the browser warns, the editor offers the changes back until saved',
    async run(ctx) {
      const server = await ctx.server('main');
      const page = await openPage(ctx.browser, server);
      const dialogs = [];
      page.on('dialog', (dialog) => {
        dialogs.push(dialog.type());
        dialog.accept();
      });
      await signInAs(page, 'admin');
      await openScreen(page, '#/documents/new?type=INVOICE');
      await page.getByLabel('Customer name').fill('Tungabhadra Traders');
      await page.getByLabel('Customer state').fill('Karnataka');
      await page.getByLabel('Service').selectOption('Door-to-Door Domestic');
      await page.getByLabel('Move date').fill('21-05-2026');
      await page.getByLabel('Item 1 description').fill('Packing of a two-bedroom flat');
      await page.getByLabel('Item 1 rate').fill('18500');
      await page.getByRole('button', { name: '+ Add item' }).click();
      await page.getByLabel('Item 2 description').fill('Road transport Hubballi to Pune');
      await page.getByLabel('Item 2 quantity').fill('2');
      await page.getByLabel('Item 2 rate').fill('9750.50');
      const total = await text(page.locator('.totals dd[data-total]'));

      // Reloading asks the browser to confirm; the editor then opens empty and offers the changes.
      await page.reload();
      await settled(page);
      assert.deepEqual(dialogs, ['beforeunload']);
      const offer = await waitForText(page, '.doc-feedback .msg--info', 'were not saved');
      assert.equal(await page.getByLabel('Customer name').inputValue(), '', 'nothing is restored unasked');
      await shot(ctx, page, '32-unsaved-invoice-offered');
      await offer.getByRole('button', { name: 'Restore the changes' }).click();
      assert.equal(await page.getByLabel('Customer name').inputValue(), 'Tungabhadra Traders');
      assert.equal(await page.getByLabel('Customer state').inputValue(), 'Karnataka');
      assert.equal(await page.getByLabel('Service').inputValue(), 'Door-to-Door Domestic');
      assert.equal(await page.getByLabel('Move date').inputValue(), '21-05-2026');
      assert.equal(await page.getByLabel('Item 2 description').inputValue(), 'Road transport Hubballi to Pune');
      assert.equal(await page.getByLabel('Item 2 quantity').inputValue(), '2');
      assert.equal(await page.getByLabel('Item 2 rate').inputValue(), '9750.50');
      assert.equal(await text(page.locator('.totals dd[data-total]')), total);

      // Saved: nothing is kept any more, and neither a reload nor a new invoice asks about it.
      await page.getByRole('button', { name: 'Save draft' }).click();
      const draft = await text(page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }));
      const kept = () => page.evaluate(() => Object.keys(sessionStorage).filter((k) => k.startsWith('plovex.unsaved.')));
      assert.deepEqual(await kept(), []);
      await page.reload();
      await settled(page);
      assert.equal(await text(page.locator('.doc-id__number')), draft);
      assert.equal(await page.locator('.doc-feedback .msg--info').count(), 0);
      assert.deepEqual(dialogs, ['beforeunload'], 'no warning once saved');
      const token = await apiToken(server, 'admin');
      const stored = (await apiCall(server, 'GET', `/api/documents/${draft.slice('Draft #'.length)}`, { token })).json.document;
      assert.deepEqual(
        [stored.customer_name, stored.move_date, stored.items.length, stored.items[1].rate],
        ['Tungabhadra Traders', '2026-05-21', 2, 9750.5],
      );

      // The same document: a change, a reload, and the change offered back; discarded, the saved draft stays.
      await page.getByLabel('Phone').fill('+91 836 222 3344');
      await page.reload();
      await settled(page);
      assert.deepEqual(dialogs, ['beforeunload', 'beforeunload']);
      const again = await waitForText(page, '.doc-feedback .msg--info', 'were not saved');
      await again.getByRole('button', { name: 'Discard them' }).click();
      assert.equal(await page.getByLabel('Phone').inputValue(), '');
      assert.deepEqual(await kept(), []);
      await openScreen(page, '#/documents/new?type=INVOICE');
      assert.equal(await page.locator('.doc-feedback .msg--info').count(), 0);

      // Signing out asks first, and leaves nothing typed behind for the next user of the tab.
      await page.getByLabel('Customer name').fill('Kaveri Packers');
      assert.equal((await kept()).length, 1);
      await page.getByRole('button', { name: 'Sign out' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Sign out without saving' }).click();
      await waitForText(page, '.msg--info', 'You have signed out.');
      assert.deepEqual(await kept(), []);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'every screen fits a 1366×768 laptop and a 1920×1080 screen, as administrator and as employee',
    async run(ctx) {
      const { server, issued, draft } = await screensServer(ctx);
      const faults = [];
      const figures = {};
      for (const [role, screens] of [
        ['admin', [...ADMIN_SCREENS, `documents/${issued}`, `documents/${draft}`]],
        ['employee', [...EMPLOYEE_SCREENS, `documents/${issued}`]],
      ]) {
        const page = await openPage(ctx.browser, server);
        await signInAs(page, role);
        for (const viewport of [
          { width: 1366, height: 768 },
          { width: 1920, height: 1080 },
        ]) {
          await page.setViewportSize(viewport);
          for (const screen of screens) {
            await openScreen(page, `#/${screen}`);
            for (const fault of await layoutFaults(page)) faults.push(`${role} at ${viewport.width} px, #/${screen}: ${fault}`);
            if (role === 'admin' && screen === 'dashboard') {
              const billed = page
                .locator('.stat', { has: page.locator('.stat__label', { hasText: /^Gross billed$/ }) })
                .locator('.stat__value');
              figures[viewport.width] = [await text(billed), await billed.getAttribute('title')];
              await shot(ctx, page, `33-dashboard-${viewport.width}`);
            }
          }
        }
        if (role === 'employee') await shot(ctx, page, '34-employee-invoice-1920');
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
      assert.deepEqual(faults, []);
      // The crore figure: short with the full one as its tooltip on the laptop, in full on the large screen.
      assert.deepEqual(figures, { 1366: ['₹123.5 Cr', '₹1,23,45,67,890.00'], 1920: ['₹1,23,45,67,890.00', null] });
    },
  },

  {
    name: "dates read 16 Dec 2026 or 16-12-2026 whatever the browser's language; date fields take DD-MM-YYYY and say what is wrong",
    async run(ctx) {
      const server = await ctx.server('dates');
      const token = await apiToken(server, 'admin');
      const body = {
        customer_name: 'Godavari Freight',
        move_date: '2026-03-14',
        items: [{ description: 'Packing', qty: 1, rate: 100, amount: 100 }],
        subtotal: 100,
        total_amount: 118,
      };
      const draft = (await apiCall(server, 'POST', '/api/documents/draft', { token, body })).json.document;
      const storedDate = async () => (await apiCall(server, 'GET', `/api/documents/${draft.id}`, { token })).json.document.move_date;
      // A browser in American English, which writes 3/14/2026 and shows its own date inputs as mm/dd/yyyy.
      const page = await openPage(ctx.browser, server, { locale: 'en-US' });
      await signInAs(page, 'admin');
      assert.equal(await page.evaluate(() => navigator.language), 'en-US');

      // What every screen's dates go through, in this browser.
      const helpers = await page.evaluate(async () => {
        const f = await import(new URL('js/format.js', location.href).href);
        const typed = [
          '16-12-2026',
          '16/12/26',
          '1.3.2026',
          '16122026',
          '16 Dec 2026',
          '2026-12-16',
          '29-02-2028',
          '',
          '31-02-2026',
          '12-31-2026',
          '16-12-0026',
          '16 Dex 2026',
          'yesterday',
        ];
        return {
          read: typed.map((t) => [t, f.parseDateEntry(t)]),
          written: [f.date('2026-12-16'), f.dateEntry('2026-03-04'), f.dateTime('2026-12-16 16:05:09.123456'), f.longDate('2026-12-16')],
        };
      });
      const example = 'Type the date as DD-MM-YYYY, for example 16-12-2026.';
      assert.deepEqual(helpers.read, [
        ['16-12-2026', { iso: '2026-12-16' }],
        ['16/12/26', { iso: '2026-12-16' }],
        ['1.3.2026', { iso: '2026-03-01' }],
        ['16122026', { iso: '2026-12-16' }],
        ['16 Dec 2026', { iso: '2026-12-16' }],
        ['2026-12-16', { iso: '2026-12-16' }],
        ['29-02-2028', { iso: '2028-02-29' }],
        ['', { iso: '' }],
        ['31-02-2026', { error: 'February 2026 has 28 days; there is no day 31.' }],
        ['12-31-2026', { error: 'There is no month 31: the day comes first, then the month (DD-MM-YYYY).' }],
        ['16-12-0026', { error: `Check the year 0026. ${example}` }],
        ['16 Dex 2026', { error: `"Dex" is not a month. ${example}` }],
        ['yesterday', { error: example }],
      ]);
      assert.deepEqual(helpers.written, ['16 Dec 2026', '04-03-2026', '16 Dec 2026, 4:05 pm', 'Wednesday, 16 December 2026']);

      await openScreen(page, '#/documents');
      const row = page.locator('.table tbody tr', { hasText: 'Godavari Freight' });
      assert.match(await text(row), /14 Mar 2026/);
      assert.doesNotMatch(
        await page.locator('#main').innerText(),
        /\b\d{1,2}\/\d{1,2}\/\d{2,4}\b|\b[A-Z][a-z]{2} \d{1,2}, \d{4}\b/,
        'no date written the American way',
      );

      // The move date: a text field in DD-MM-YYYY; a date that does not exist is explained and not saved.
      await openScreen(page, `#/documents/${draft.id}`);
      const moveDate = page.getByLabel('Move date');
      assert.equal(await moveDate.getAttribute('type'), 'text');
      assert.equal(await moveDate.inputValue(), '14-03-2026');
      await moveDate.fill('31-02-2026');
      await moveDate.press('Tab');
      await waitForText(page, '.field__error', 'February 2026 has 28 days; there is no day 31.');
      assert.equal(await moveDate.getAttribute('aria-invalid'), 'true');
      await page.getByRole('button', { name: 'Save draft' }).click();
      await waitForText(page, '.msg--error', 'Move date: February 2026 has 28 days; there is no day 31.');
      assert.equal(await storedDate(), '2026-03-14');
      await shot(ctx, page, '35-date-refused');
      // Typed the short way: written back in full, and sent as YYYY-MM-DD.
      await moveDate.fill('1/4/26');
      await moveDate.press('Tab');
      assert.equal(await moveDate.inputValue(), '01-04-2026');
      assert.equal(await page.locator('.field__error:visible').count(), 0);
      await page.getByRole('button', { name: 'Save draft' }).click();
      await waitForText(page, '.toast', `Draft #${draft.id} saved`);
      assert.equal(await storedDate(), '2026-04-01');
      // The calendar button opens the browser's calendar; what it picks is written the same way.
      await page.getByRole('button', { name: 'Choose on a calendar' }).click();
      await page.locator('.date-input__picker').evaluate((picker) => {
        picker.value = '2026-04-20';
        picker.dispatchEvent(new Event('change', { bubbles: true }));
      });
      assert.equal(await moveDate.inputValue(), '20-04-2026');
      await page.getByRole('button', { name: 'Save draft' }).click();
      await page.waitForFunction(() => !document.querySelector('.is-busy'));
      assert.equal(await storedDate(), '2026-04-20');

      // An expense dated by typing: stored as YYYY-MM-DD, listed as 05 Jan 2026.
      await openScreen(page, '#/expenses');
      await page.getByLabel('Date', { exact: true }).fill('05-01-2026');
      await page.getByLabel('Amount (₹)').fill('750');
      await page.getByLabel('Description').fill('Courier of documents');
      await page.getByRole('button', { name: 'Record expense' }).click();
      await waitForText(page, '.msg--ok', 'Recorded ₹750.00');
      const expenses = (await apiCall(server, 'GET', '/api/expenses', { token })).json.expenses;
      assert.deepEqual(
        expenses.map((e) => [e.description, e.date]),
        [['Courier of documents', '2026-01-05']],
      );
      assert.match(await text(page.locator('.table tbody tr', { hasText: 'Courier of documents' })), /05 Jan 2026/);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'every screen passes the accessibility check (axe-core), as administrator and as employee',
    async run(ctx) {
      const { server, issued, draft, withReceipts } = await screensServer(ctx);
      const faults = [];
      const lesser = new Set();
      let views = 0;
      const check = async (page, where) => {
        const found = await accessibilityCheck(page);
        views += 1;
        faults.push(...found.faults.map((f) => `${where}: ${f}`));
        for (const rule of found.lesser) lesser.add(rule);
      };
      const signin = await openPage(ctx.browser, server);
      await signin.getByLabel('User name').waitFor();
      await check(signin, 'sign-in');
      await signin.context().close();

      for (const [role, screens] of [
        ['admin', [...ADMIN_SCREENS, `documents/${issued}`, `documents/${draft}`]],
        ['employee', [...EMPLOYEE_SCREENS, `documents/${issued}`]],
      ]) {
        const page = await openPage(ctx.browser, server);
        page.on('dialog', (dialog) => dialog.accept());
        await signInAs(page, role);
        for (const screen of screens) {
          await openScreen(page, `#/${screen}`);
          await check(page, `${role} #/${screen}`);
        }
        if (role === 'admin') {
          // What only shows on the way: a refused date, the issue dialog, a form dialog, a saved customer, the offer of unsaved work.
          await openScreen(page, `#/documents/${draft}`);
          await page.getByLabel('Move date').fill('32-01-2026');
          await page.getByLabel('Move date').press('Tab');
          await page.locator('.field__error:visible').waitFor();
          await page.getByRole('button', { name: 'Issue invoice' }).click();
          await page.locator('.doc-feedback .msg--error').waitFor();
          await check(page, 'admin: a refused move date');
          await page.getByLabel('Move date').fill('14-03-2026');
          await page.getByRole('button', { name: 'Issue invoice' }).click();
          await page.getByRole('dialog').waitFor();
          await check(page, 'admin: the issue dialog');
          await page.getByRole('dialog').getByRole('button', { name: 'Go back' }).click();
          await page.getByRole('button', { name: 'Save draft' }).click();
          await waitForText(page, '.toast', 'saved');
          await openScreen(page, '#/accounting/brs?bank=HDFC%20Bank');
          await page.getByRole('button', { name: 'Mark cleared' }).first().click();
          await page.getByRole('dialog').waitFor();
          await check(page, 'admin: the mark-cleared dialog');
          await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
          // The receipts of the large invoice: releasing one, cancelling one, and the customer's receipts in Receivables.
          if (withReceipts) {
            await openScreen(page, `#/documents/${issued}`);
            await page.getByRole('button', { name: /^Release RCT-\d+ from this invoice$/ }).click();
            await page.getByRole('dialog').waitFor();
            await check(page, 'admin: the release dialog');
            await page.getByRole('dialog').getByRole('button', { name: 'Keep it' }).click();
            await page.getByRole('button', { name: /^Cancel receipt RCT-\d+$/ }).click();
            await page.getByRole('dialog').getByRole('button', { name: 'Cancel receipt' }).click();
            await page.getByRole('dialog').locator('.msg--error').waitFor();
            await check(page, 'admin: the cancel-receipt dialog, the reason refused');
            await page.getByRole('dialog').getByRole('button', { name: 'Keep it' }).click();
            await openScreen(page, '#/receivables');
            await page.getByRole('button', { name: 'Sahyadri Infrastructure & Logistics Private Limited' }).click();
            await page.getByRole('table', { name: /^Receipts of / }).waitFor();
            await check(page, 'admin: a customer opened in Receivables, with its receipts');
          }
          await openScreen(page, '#/customers');
          await page.getByLabel('Customer name').fill('Narmada Relocations');
          await page.getByRole('button', { name: 'Add customer' }).click();
          await page.locator('.msg--ok').waitFor();
          await check(page, 'admin: a customer added');
          await openScreen(page, '#/documents/new?type=INVOICE');
          await page.getByLabel('Customer name').fill('Narmada Relocations');
          await page.reload();
          await page.locator('.doc-feedback .msg--info').waitFor();
          await check(page, 'admin: unsaved changes offered back');
        }
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
      ctx.report(
        `accessibility (axe-core ${AXE_VERSION}): ${views} views checked, ${faults.length} serious or critical faults; ` +
          `lesser rules reported: ${[...lesser].join(', ') || 'none'}`,
      );
      assert.deepEqual(faults, []);
    },
  },

  {
    name: 'documents, vouchers, expenses and the activity log ask the server for one page at a time; the dashboard asks for its summary',
    timeout: 120000,
    async run(ctx) {
      // A server of its own, so that every total is known: 52 drafts, 3 issued invoices, 55 expenses.
      const server = await ctx.server('paging');
      const token = await apiToken(server, 'admin');
      const call = async (route, body) => {
        const r = await apiCall(server, 'POST', route, { token, body });
        assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.json)}`);
        return r.json;
      };
      // Expenses of this month: in the calendar year and in the financial year the dashboard shows first.
      const today = dayIn('Asia/Kolkata');
      const year = Number(today.slice(0, 4));
      const thisMonthDay = (n) => `${today.slice(0, 8)}${String(1 + (n % Number(today.slice(8, 10)))).padStart(2, '0')}`;
      const draft = (name, subtotal) =>
        call('/api/documents/draft', {
          customer_name: name,
          items: [{ description: 'Packing', qty: 1, rate: subtotal, amount: subtotal }],
          subtotal,
          cgst_amount: subtotal * 0.09,
          sgst_amount: subtotal * 0.09,
          total_tax: subtotal * 0.18,
          total_amount: subtotal * 1.18,
        });
      const invoices = [];
      for (const subtotal of [1000, 2000, 3000]) {
        const { document } = await draft(`Paging Customer ${subtotal}`, subtotal);
        invoices.push((await call('/api/documents/issue', { doc_id: document.id })).document);
      }
      let made = 0;
      const worker = async (count, make) => {
        while (made < count) await make(made++);
      };
      await Promise.all(Array.from({ length: 4 }, () => worker(52, (n) => draft(`Paging Draft ${String(n).padStart(2, '0')}`, 100))));
      made = 0;
      await Promise.all(
        Array.from({ length: 4 }, () =>
          worker(55, (n) =>
            call('/api/expenses', {
              date: thisMonthDay(n),
              category: 'Packing Material',
              amount: 100 + n,
              description: `Paging expense ${String(n).padStart(2, '0')}`,
              ...(n < 2 ? { doc_number: invoices[0].doc_number } : {}),
            }),
          ),
        ),
      );
      const listed = async (route, query) => (await apiCall(server, 'GET', `${route}?${new URLSearchParams(query)}`, { token })).json;

      const page = await openPage(ctx.browser, server);
      const asked = [];
      page.on('request', (r) => {
        const url = new URL(r.url());
        if (r.method() === 'GET' && url.pathname.startsWith('/api/'))
          asked.push({ path: url.pathname, query: Object.fromEntries(url.searchParams) });
      });
      await signInAs(page, 'admin');
      const info = page.locator('.datatable .table-info');
      const firstRow = page.locator('.datatable tbody tr').first();

      // Each list: the first page with the server's total, the next page, and only pages asked for.
      const lists = [
        { hash: '#/documents', route: '/api/documents', key: 'documents', size: 50, cell: (r) => r.customer_name },
        { hash: '#/accounting/vouchers', route: '/api/accounting/vouchers', key: 'vouchers', size: 25, cell: (r) => r.voucher_number },
        { hash: '#/expenses', route: '/api/expenses', key: 'expenses', size: 50, cell: (r) => r.description },
        { hash: '#/activity', route: '/api/activity-log', key: 'logs', size: 50, cell: (r) => r.detail },
      ];
      for (const list of lists) {
        asked.length = 0;
        await openScreen(page, list.hash);
        const total = (await listed(list.route, { limit: 1 })).total_count;
        assert.ok(total > list.size, `${list.route} has more than one page: ${total}`);
        await info.filter({ hasText: `1–${list.size} of ${total}` }).waitFor();
        assert.equal(await page.locator('.datatable tbody tr').count(), list.size);
        const second = (await listed(list.route, { limit: list.size, offset: list.size }))[list.key];
        await page.getByRole('button', { name: 'Next ›' }).click();
        await info.filter({ hasText: `${list.size + 1}–${list.size + second.length} of ${total}` }).waitFor();
        assert.ok((await text(firstRow)).includes(list.cell(second[0])), `${list.hash}: page 2 starts with ${list.cell(second[0])}`);
        await page.getByRole('button', { name: '‹ Previous' }).click();
        await info.filter({ hasText: `1–${list.size} of ${total}` }).waitFor();
        const requests = asked.filter((a) => a.path === list.route);
        assert.deepEqual(
          requests.map((a) => [a.query.limit, a.query.offset]),
          [
            [String(list.size), '0'],
            [String(list.size), String(list.size)],
            [String(list.size), '0'],
          ],
        );
      }

      // The filters are the server's: status and search on documents, the invoice on expenses.
      await openScreen(page, '#/documents');
      asked.length = 0;
      await page.getByLabel('Status').selectOption('ISSUED');
      await info.filter({ hasText: '1–3 of 3' }).waitFor();
      await page.getByLabel('Search', { exact: true }).fill('Paging Draft 07');
      await page.getByLabel('Status').selectOption('');
      await info.filter({ hasText: '1–1 of 1' }).waitFor();
      assert.match(await text(firstRow), /Paging Draft 07/);
      // The list shows no line items and asks for its documents without them.
      assert.deepEqual(asked.filter((a) => a.path === '/api/documents').at(-1).query, {
        q: 'Paging Draft 07',
        items: '0',
        limit: '50',
        offset: '0',
      });
      await openScreen(page, '#/expenses');
      await page.getByLabel('Only the expenses of invoice').fill(invoices[0].doc_number);
      await info.filter({ hasText: '1–2 of 2' }).waitFor();
      await shot(ctx, page, '36-expenses-of-one-invoice');
      // The search box is the server's too, within the invoice's expenses.
      asked.length = 0;
      await page.getByLabel('Search Expenses').fill('Paging expense 01');
      await info.filter({ hasText: '1–1 of 1' }).waitFor();
      assert.match(await text(firstRow), /Paging expense 01/);
      assert.deepEqual(asked.filter((a) => a.path === '/api/expenses').at(-1).query, {
        doc_number: invoices[0].doc_number,
        q: 'Paging expense 01',
        limit: '50',
        offset: '0',
      });

      // A column sorts the whole list on the server, the first page again; a second click turns it round.
      await openScreen(page, '#/dashboard');
      await openScreen(page, '#/expenses');
      await info.filter({ hasText: '1–50 of' }).waitFor();
      asked.length = 0;
      const amountHead = page.locator('.datatable thead').getByRole('button', { name: 'Amount' });
      await amountHead.click();
      await page.waitForFunction(() => document.querySelector('.datatable thead th[aria-sort]')?.getAttribute('aria-sort') === 'ascending');
      await page.waitForFunction(() => !document.querySelector('.datatable--busy'));
      const cheapest = (await listed('/api/expenses', { sort: 'amount', dir: 'asc', limit: 1 })).expenses[0];
      assert.ok((await text(firstRow)).includes(cheapest.description), `the cheapest expense first: ${cheapest.description}`);
      await amountHead.click();
      await page.waitForFunction(
        () => document.querySelector('.datatable thead th[aria-sort]')?.getAttribute('aria-sort') === 'descending',
      );
      await page.waitForFunction(() => !document.querySelector('.datatable--busy'));
      assert.deepEqual(
        asked.filter((a) => a.path === '/api/expenses').map((a) => [a.query.sort, a.query.dir, a.query.offset]),
        [
          ['amount', 'asc', '0'],
          ['amount', 'desc', '0'],
        ],
      );

      // The dashboard: its figures from the summary, or worked out from the lists by a server without it.
      const drafts = (await listed('/api/documents', { status: 'DRAFT', limit: 1 })).total_count;
      const latest = (await listed('/api/documents', { limit: 1 })).documents[0];
      const spent = (await listed('/api/expenses', {})).expenses.reduce((sum, e) => sum + e.amount, 0);
      const rupees = (amount) => new Intl.NumberFormat('en-IN', { style: 'currency', currency: 'INR' }).format(amount);
      const dashboard = async () => {
        asked.length = 0;
        await openScreen(page, '#/documents');
        await openScreen(page, '#/dashboard');
        await page.locator('.legend').waitFor();
        return {
          drafts: await text(page.locator('.card', { hasText: 'Recent documents' }).locator('.muted.small').first()),
          latest: await text(page.locator('.datatable tbody tr').first().locator('td').nth(2)),
          legend: await text(page.locator('.legend')),
          // Whole lists asked for (a page has a limit).
          lists: asked.filter((a) => ['/api/documents', '/api/expenses'].includes(a.path) && !a.query.limit).map((a) => a.path),
          summary: asked.some((a) => a.path === '/api/dashboard/summary'),
        };
      };
      const expected = {
        drafts: `${drafts} drafts waiting to be issued`,
        latest: latest.customer_name,
        legend: `Turnover ${rupees(6000)}\nExpenses ${rupees(spent)}`,
        summary: true,
      };
      const served = (await missingRoute(server, 'GET', '/api/dashboard/summary', token)) === null;
      const direct = await dashboard();
      assert.deepEqual(direct, { ...expected, lists: served ? [] : ['/api/documents', '/api/expenses'] });
      await page.route('**/api/dashboard/summary', (route) => route.fulfill({ status: 404, contentType: 'text/html', body: 'Not found' }));
      assert.deepEqual(
        await dashboard(),
        { ...expected, lists: ['/api/documents', '/api/expenses'] },
        'without the summary the lists are summed',
      );
      // What the summary says is what is shown, and no list is loaded for it.
      await page.unroute('**/api/dashboard/summary');
      await page.route('**/api/dashboard/summary', (route) =>
        route.fulfill({
          status: 200,
          contentType: 'application/json',
          body: JSON.stringify({
            ok: true,
            recent: [{ ...latest, customer_name: 'Summary Customer' }],
            drafts: 1,
            year,
            turnover: [0, 1234.5, ...Array(10).fill(0)],
            expenses: Array(12).fill(10),
          }),
        }),
      );
      assert.deepEqual(await dashboard(), {
        drafts: '1 draft waiting to be issued',
        latest: 'Summary Customer',
        legend: `Turnover ${rupees(1234.5)}\nExpenses ${rupees(120)}`,
        summary: true,
        lists: [],
      });
      ctx.report(`dashboard: the server ${served ? 'answers' : 'does not answer yet'} /api/dashboard/summary`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'a list of two thousand customers shows one page at a time and searches quickly',
    timeout: 180000,
    async run(ctx) {
      const server = await ctx.server('large');
      const token = await apiToken(server, 'admin');
      const total = 2000;
      let next = 0;
      const worker = async () => {
        while (next < total) {
          const n = next++;
          const r = await apiCall(server, 'POST', '/api/customers', {
            token,
            body: { name: `Customer ${String(n).padStart(4, '0')}`, state: n % 2 ? 'Delhi' : 'Karnataka' },
          });
          assert.equal(r.status, 200);
        }
      };
      await Promise.all(Array.from({ length: 6 }, worker));
      const page = await openPage(ctx.browser, server);
      // What the screen asks of the server: one page at a time, never the whole list.
      const asked = [];
      page.on('request', (r) => {
        const url = new URL(r.url());
        if (url.pathname === '/api/customers' && r.method() === 'GET') asked.push(Object.fromEntries(url.searchParams));
      });
      await signInAs(page, 'admin');
      const started = Date.now();
      await openScreen(page, '#/customers');
      await page.locator('.table-info', { hasText: 'of 2,000' }).waitFor();
      const shown = Date.now() - started;
      assert.equal(await page.locator('.datatable tbody tr').count(), 50);
      assert.equal(await text(page.locator('.table-info')), '1–50 of 2,000');
      assert.match(await text(page.locator('.datatable tbody tr').first()), /^Customer 0000/);
      // Typed key by key, the search is sent once typing pauses, not at every key.
      const sent = asked.length;
      await page.getByLabel('Search Customers').pressSequentially('customer 1718');
      const searchStarted = Date.now();
      await page.locator('.table-info', { hasText: '1–1 of 1' }).waitFor();
      const searched = Date.now() - searchStarted;
      assert.match(await text(page.locator('.datatable tbody')), /Customer 1718/);
      const searches = asked.slice(sent);
      assert.ok(searches.length <= 2, `the search is sent when typing pauses: ${JSON.stringify(searches)}`);
      assert.deepEqual(searches.at(-1), { q: 'customer 1718', limit: '50', offset: '0' });
      await page.getByLabel('Search Customers').fill('');
      await page.locator('.table-info', { hasText: '1–50 of 2,000' }).waitFor();
      await page.getByRole('button', { name: 'Next ›' }).click();
      await page.locator('.table-info', { hasText: '51–100 of 2,000' }).waitFor();
      assert.match(await text(page.locator('.datatable tbody tr').first()), /^Customer 0050/);
      assert.equal(await text(page.locator('.pager__pos')), 'Page 2 of 40');
      await page.getByRole('button', { name: '‹ Previous' }).click();
      await page.locator('.table-info', { hasText: '1–50 of 2,000' }).waitFor();
      assert.ok(asked.length > 0 && asked.every((q) => q.limit === '50'), `every request asks for one page: ${JSON.stringify(asked)}`);
      await shot(ctx, page, '30-customers-2000');
      ctx.report(
        `2,000 customers: first page shown ${shown} ms after opening, search answered ${searched} ms after the last key (a pause of 250 ms included)`,
      );
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator records a part payment against an issued invoice: Part paid with its balance, and the invoice is not cancelled while it has receipts',
    async run(ctx) {
      const server = await ctx.server('receipts');
      const missing = await withoutReceipts(server);
      if (missing) ctx.skip(missing);
      const api = await billing(server);
      const customer = await api.customer('Godavari Movers');
      const invoice = await api.invoice(customer, 10000);
      assert.equal(invoice.total_amount, 11800);

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, `#/documents/${invoice.id}`);
      assert.equal(await text(paymentBadge(page)), 'Unpaid');
      assert.equal(await text(payFigure(page, 'balance')), '₹11,800.00');

      // The dialog offers the open invoice; the amount typed is allocated to it.
      await page.getByRole('button', { name: 'Record receipt' }).click();
      const dialog = page.getByRole('dialog');
      const allocation = dialog.getByLabel(`Allocate to ${invoice.doc_number}`);
      await allocation.waitFor();
      assert.equal(await allocation.inputValue(), '');
      await dialog.getByLabel('Amount received (₹)').fill('5,000');
      assert.equal(await allocation.inputValue(), '5000.00');
      assert.equal(await text(dialog.locator('[data-allocated]')), '₹5,000.00');
      assert.equal(await text(dialog.locator('[data-advance]')), '₹0.00');
      await dialog.getByLabel('Paid into').selectOption('HDFC Bank');
      await dialog.getByLabel('Reference').fill('UTR 4521');
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '40-receipt-dialog');
      await dialog.getByRole('button', { name: 'Record receipt' }).click();

      const done = await waitForText(page, '.doc-feedback .msg--ok', 'Receipt RCT-');
      const [receipt] = (await api.read(`/api/receipts?customer_name=${encodeURIComponent(customer.name)}`)).receipts;
      assert.deepEqual(
        [
          receipt.amount,
          receipt.tds_amount,
          receipt.paid_into,
          receipt.reference,
          receipt.unallocated,
          receipt.allocations.map((a) => [a.doc_id, a.amount]),
        ],
        [5000, 0, 'HDFC Bank', 'UTR 4521', 0, [[invoice.id, 5000]]],
      );
      assert.equal(
        await text(done),
        `Receipt ${receipt.receipt_number}: ₹5,000.00 received from Godavari Movers. Allocated to ${invoice.doc_number} ₹5,000.00.`,
      );
      assert.equal(await text(paymentBadge(page)), 'Part paid');
      assert.equal(await text(payFigure(page, 'paid')), '₹5,000.00');
      assert.equal(await text(payFigure(page, 'balance')), '₹6,800.00');
      const line = page.locator('.pay-history tbody tr', { hasText: `Receipt ${receipt.receipt_number}` });
      await line.waitFor();
      assert.match(await text(line), /HDFC Bank · UTR 4521\s+₹5,000\.00\s+Release\s+Cancel receipt$/);
      const stored = await api.document(invoice.id);
      assert.deepEqual([stored.amount_paid, stored.balance_due, stored.payment_status], [5000, 6800, 'PART_PAID']);
      await shot(ctx, page, '41-invoice-part-paid');

      // Cancelling is refused while receipts are allocated to it, in the server's words.
      await page.getByRole('button', { name: 'Cancel document' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Cancel document' }).click();
      const refused = await waitForText(page, '.doc-feedback .msg--error', 'Release its ₹5,000.00 of receipts first');
      const refusal = await apiCall(server, 'POST', '/api/documents/cancel', { token: api.token, body: { doc_id: invoice.id } });
      assert.equal(refusal.status, 400);
      assert.equal(await text(refused), refusal.json.error);
      assert.equal((await api.document(invoice.id)).status, 'ISSUED');

      // The documents list: the badge and the balance, and the filter by payment.
      await openScreen(page, '#/documents');
      await page.getByLabel('Payment').selectOption('PART_PAID');
      const row = page.locator('.table tbody tr', { hasText: invoice.doc_number });
      await row.waitFor();
      assert.match(await text(row), /₹11,800\.00\s+₹6,800\.00\s+Issued\s+Part paid/);
      assert.deepEqual(await layoutFaults(page), []);
      await page.getByLabel('Payment').selectOption('PAID');
      await row.waitFor({ state: 'detached' });
      await page.getByLabel('Payment').selectOption('');
      await row.waitFor();
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator releases a receipt from its invoice and cancels it as a cheque returned unpaid: the invoice is owed again, the receipt shows cancelled',
    async run(ctx) {
      const server = await ctx.server('receipts');
      const missing = await missingRoute(server, 'POST', '/api/receipts/cancel', await apiToken(server, 'admin'));
      if (missing) ctx.skip(missing);
      const api = await billing(server);
      const customer = await api.customer('Tapti Packers');
      const invoice = await api.invoice(customer, 10000);
      const receiptsOf = async () => (await api.read(`/api/receipts?customer_name=${encodeURIComponent(customer.name)}`)).receipts;

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, `#/documents/${invoice.id}`);
      await page.getByRole('button', { name: 'Record receipt' }).click();
      const receiptDialog = page.getByRole('dialog');
      await receiptDialog.getByLabel(`Allocate to ${invoice.doc_number}`).waitFor();
      await receiptDialog.getByLabel('Amount received (₹)').fill('11800');
      await receiptDialog.getByLabel('Paid into').selectOption('HDFC Bank');
      await receiptDialog.getByLabel('Reference').fill('CHQ 118822');
      await receiptDialog.getByRole('button', { name: 'Record receipt' }).click();
      await waitForText(page, '.doc-feedback .msg--ok', 'Receipt RCT-');
      const [receipt] = await receiptsOf();
      const number = receipt.receipt_number;
      assert.equal(await text(paymentBadge(page)), 'Paid');

      // While the receipt is allocated, the invoice is not cancelled: the server's words say to release it first.
      await page.getByRole('button', { name: 'Cancel document' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Cancel document' }).click();
      const refused = await waitForText(page, '.doc-feedback .msg--error', 'Release its ₹11,800.00 of receipts first');
      const refusal = await apiCall(server, 'POST', '/api/documents/cancel', { token: api.token, body: { doc_id: invoice.id } });
      assert.equal(refusal.status, 400);
      assert.equal(await text(refused), refusal.json.error);

      // Release asks first; kept, nothing changes.
      const line = page.locator(`.pay-history tbody tr[data-receipt="${number}"]`);
      const release = line.getByRole('button', { name: `Release ${number} from this invoice` });
      await release.click();
      const confirm = page.getByRole('dialog', { name: `Release ${number} from ${invoice.doc_number}?` });
      await confirm.waitFor();
      assert.match(await text(confirm), /₹11,800\.00 of receipt RCT-\d+ is allocated to this invoice/);
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '43-release-dialog');
      await confirm.getByRole('button', { name: 'Keep it' }).click();
      await confirm.waitFor({ state: 'detached' });
      assert.equal((await receiptsOf())[0].allocated, 11800);

      // Released: the invoice owes the money again, the line stays struck through with the day, the money is an advance.
      await release.click();
      await confirm.getByLabel('Reason (optional)').fill('Allocated before the cheque cleared');
      await confirm.getByRole('button', { name: 'Release' }).click();
      const note = await waitForText(page, '.doc-feedback .msg--ok', `Released ₹11,800.00 of ${number}`);
      assert.equal(
        await text(note),
        `Released ₹11,800.00 of ${number} from this invoice. ${number} has ₹11,800.00 to allocate again, or to cancel if the money never came.`,
      );
      const [released] = await receiptsOf();
      const releasedOn = released.allocations[0].released_on;
      assert.deepEqual([released.status, released.allocated, released.unallocated, released.allocations.length], ['ACTIVE', 0, 11800, 1]);
      assert.match(releasedOn, /^\d{4}-\d{2}-\d{2}$/);
      const stored = await api.document(invoice.id);
      assert.deepEqual([stored.amount_paid, stored.balance_due, stored.payment_status], [0, 11800, 'UNPAID']);
      assert.equal(await text(paymentBadge(page)), 'Unpaid');
      assert.equal(await text(payFigure(page, 'paid')), '₹0.00');
      assert.equal(await text(payFigure(page, 'balance')), '₹11,800.00');
      assert.equal(await line.getAttribute('data-released'), 'true');
      assert.equal(await text(line.locator('s')), '₹11,800.00');
      assert.match(await text(line), new RegExp(`Released on ${indianDate(releasedOn)}`));
      assert.equal(await release.count(), 0, 'a released allocation is not released again');
      await page.getByRole('button', { name: `Apply ${number} to this invoice` }).waitFor();
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '44-receipt-released');

      // Cancelled for a cheque returned unpaid: the reason is required, in the server's words.
      await line.getByRole('button', { name: `Cancel receipt ${number}`, exact: true }).click();
      const cancel = page.getByRole('dialog', { name: `Cancel receipt ${number}?` });
      await cancel.waitFor();
      assert.match(
        await text(cancel),
        /₹11,800\.00 received on .* into HDFC Bank \(CHQ 118822\)\.\s+Nothing of it is allocated to an invoice now\./,
      );
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await cancel.getByRole('button', { name: 'Cancel receipt' }).click();
      await waitForText(cancel, '.msg--error', 'Give the reason for cancelling the receipt, such as "Cheque returned unpaid"');
      assert.equal((await receiptsOf())[0].status, 'ACTIVE');
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '45-cancel-receipt-dialog');
      await cancel.getByLabel('Reason').fill('Cheque returned unpaid');
      await cancel.getByRole('button', { name: 'Cancel receipt' }).click();
      await waitForText(
        page,
        '.doc-feedback .msg--ok',
        `Receipt ${number} is cancelled (Cheque returned unpaid) and its entry in the books reversed.`,
      );
      const [cancelled] = await receiptsOf();
      assert.deepEqual([cancelled.status, cancelled.cancel_reason, cancelled.unallocated], ['CANCELLED', 'Cheque returned unpaid', 0]);
      assert.match(
        await text(line),
        new RegExp(`Cancelled[\\s\\S]*Receipt cancelled on ${indianDate(cancelled.cancelled_on)}: Cheque returned unpaid`),
      );
      assert.equal(await line.getByRole('button').count(), 0, 'a cancelled receipt has no action');
      assert.equal(
        await page.getByRole('button', { name: `Apply ${number} to this invoice` }).count(),
        0,
        'a cancelled receipt is no advance',
      );
      assert.equal(await text(payFigure(page, 'balance')), '₹11,800.00');

      // The customer's receipts in Receivables: the cancelled one as such, an advance cancelled from its row.
      const advance = (
        await api.call('/api/receipts', {
          customer_name: customer.name,
          date: receipt.date,
          amount: 2000,
          paid_into: 'Cash',
          allocations: [],
        })
      ).receipt;
      await openScreen(page, '#/receivables');
      await page.getByRole('button', { name: customer.name, exact: true }).click();
      const list = page.getByRole('table', { name: `Receipts of ${customer.name}` });
      const row = (n) => list.locator(`tbody tr[data-receipt="${n}"]`);
      await row(number).waitFor();
      assert.match(await text(row(number)), new RegExp(`Cancelled\\s+on ${indianDate(cancelled.cancelled_on)}: Cheque returned unpaid`));
      assert.match(await text(row(advance.receipt_number)), /₹2,000\.00\s+₹0\.00\s+₹2,000\.00\s+Active/);
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await list.scrollIntoViewIfNeeded();
      await shot(ctx, page, '46-receivables-receipts');
      await row(advance.receipt_number)
        .getByRole('button', { name: `Cancel receipt ${advance.receipt_number}`, exact: true })
        .click();
      const again = page.getByRole('dialog', { name: `Cancel receipt ${advance.receipt_number}?` });
      await again.getByLabel('Reason').fill('Recorded in error');
      await again.getByRole('button', { name: 'Cancel receipt' }).click();
      await waitForText(page, '.page-msg.msg--ok', `Receipt ${advance.receipt_number} is cancelled (Recorded in error)`);
      await page.locator(`.receivable-party[data-party="${customer.name}"] [data-balance="11800"]`).waitFor();
      await waitForText(page, `tr[data-receipt="${advance.receipt_number}"]`, 'Cancelled');
      assert.equal((await receiptsOf()).find((r) => r.id === advance.id).status, 'CANCELLED');
      assert.deepEqual(page.errors, []);
      await page.context().close();

      // An employee sees no receipt to release or cancel.
      const clerk = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(clerk, 'employee');
      await openScreen(clerk, `#/documents/${invoice.id}`);
      await waitForText(clerk, '.pay-history', 'No credit note against this invoice.');
      assert.equal(await clerk.getByRole('button', { name: /^(Release|Cancel receipt)/ }).count(), 0);
      assert.deepEqual(clerk.errors, []);
      await clerk.context().close();
    },
  },

  {
    name: "a ₹11,800 invoice settled from the customer's row with ₹11,600 received and ₹200 of TDS is Paid; money not allocated is kept as an advance and applied later",
    async run(ctx) {
      const server = await ctx.server('receipts');
      const missing = await withoutReceipts(server);
      if (missing) ctx.skip(missing);
      const api = await billing(server);
      const customer = await api.customer('Narmada Relocations');
      const older = await api.invoice(customer, 10000);
      const newer = await api.invoice(customer, 5000);
      assert.deepEqual([older.total_amount, newer.total_amount], [11800, 5900]);
      const receipts = async () => (await api.read(`/api/receipts?customer_name=${encodeURIComponent(customer.name)}`)).receipts;

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, '#/customers');
      assert.deepEqual(await layoutFaults(page), []);
      await page.getByRole('button', { name: 'Record a receipt from Narmada Relocations' }).click();
      const dialog = page.getByRole('dialog');
      const first = dialog.getByLabel(`Allocate to ${older.doc_number}`);
      const second = dialog.getByLabel(`Allocate to ${newer.doc_number}`);
      await first.waitFor();
      assert.deepEqual(await dialog.locator('tbody .cell-strong').allInnerTexts(), [older.doc_number, newer.doc_number], 'oldest first');
      // Filled oldest first up to what was received and what was deducted as TDS.
      await dialog.getByLabel('Amount received (₹)').fill('11600');
      assert.deepEqual([await first.inputValue(), await second.inputValue()], ['11600.00', '']);
      await dialog.getByLabel('TDS deducted (₹)').fill('200');
      assert.deepEqual([await first.inputValue(), await second.inputValue()], ['11800.00', '']);
      assert.deepEqual(
        [await text(dialog.locator('[data-allocated]')), await text(dialog.locator('[data-advance]'))],
        ['₹11,800.00', '₹0.00'],
      );
      await dialog.getByRole('button', { name: 'Record receipt' }).click();

      const note = page.locator('.page-msg.msg--ok .msg__text');
      await note.waitFor();
      const [settling] = await receipts();
      assert.equal(
        await text(note),
        `Receipt ${settling.receipt_number}: ₹11,600.00 received and ₹200.00 of TDS from Narmada Relocations. Allocated to ${older.doc_number} ₹11,800.00.`,
      );
      assert.deepEqual([settling.amount, settling.tds_amount, settling.allocated, settling.unallocated], [11600, 200, 11800, 0]);
      const settled = await api.document(older.id);
      assert.deepEqual([settled.amount_paid, settled.balance_due, settled.payment_status], [11800, 0, 'PAID']);
      assert.equal((await api.document(newer.id)).payment_status, 'UNPAID');
      await openScreen(page, `#/documents/${older.id}`);
      assert.equal(await text(paymentBadge(page)), 'Paid');
      assert.equal(await text(payFigure(page, 'balance')), '₹0.00');
      assert.equal(await page.getByRole('button', { name: 'Record receipt' }).count(), 0, 'a settled invoice takes no receipt');

      // A second receipt: allocations above the money received are refused; left unallocated, it is an advance.
      await openScreen(page, '#/customers');
      await page.getByRole('button', { name: 'Record a receipt from Narmada Relocations' }).click();
      await second.waitFor();
      assert.equal(await dialog.locator('tbody tr').count(), 1, 'only the invoice with a balance due is offered');
      await dialog.getByLabel('Amount received (₹)').fill('2000');
      assert.equal(await second.inputValue(), '2000.00');
      await second.fill('2500');
      assert.equal(await text(dialog.locator('.alloc-summary__over')), '₹500.00 more than received');
      await dialog.getByRole('button', { name: 'Record receipt' }).click();
      await waitForText(dialog, '.msg--error', 'The allocations add up to ₹2,500.00, more than the ₹2,000.00 received.');
      assert.equal((await receipts()).length, 1, 'nothing recorded');
      await second.fill('');
      assert.equal(await text(dialog.locator('[data-advance]')), '₹2,000.00');
      await dialog.getByRole('button', { name: 'Record receipt' }).click();
      await page.locator('.page-msg.msg--ok .msg__text', { hasText: 'kept as an advance' }).waitFor();
      const [advance] = await receipts();
      assert.equal(
        await text(note),
        `Receipt ${advance.receipt_number}: ₹2,000.00 received from Narmada Relocations. ₹2,000.00 is kept as an advance.`,
      );
      assert.deepEqual([advance.unallocated, advance.allocations], [2000, []]);

      // The advance is offered on the invoice still open, and applied to it.
      await openScreen(page, `#/documents/${newer.id}`);
      await page.getByRole('button', { name: `Apply ${advance.receipt_number} to this invoice` }).click();
      assert.equal(await page.getByRole('dialog').getByLabel('Amount to apply (₹)').inputValue(), '2000.00');
      await page.getByRole('dialog').getByRole('button', { name: 'Apply' }).click();
      await waitForText(page, '.doc-feedback .msg--ok', `Applied ₹2,000.00 of ${advance.receipt_number} to this invoice.`);
      assert.equal(await text(paymentBadge(page)), 'Part paid');
      assert.equal(await text(payFigure(page, 'balance')), '₹3,900.00');
      const [applied] = await receipts();
      assert.deepEqual([applied.unallocated, applied.allocations.map((a) => [a.doc_id, a.amount])], [0, [[newer.id, 2000]]]);
      await shot(ctx, page, '42-advance-applied');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'administrator issues a credit note against an invoice: it opens on its own, the invoice shows it credited; cancelled, the invoice is owed again',
    async run(ctx) {
      const server = await ctx.server('receipts');
      const missing = await withoutReceipts(server);
      if (missing) ctx.skip(missing);
      const api = await billing(server);
      const customer = await api.customer('Tapi Transport');
      const invoice = await api.invoice(customer, 10000);

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, `#/documents/${invoice.id}`);
      await page.getByRole('button', { name: 'Credit note' }).click();
      const dialog = page.getByRole('dialog');
      const amount = dialog.getByLabel('Amount credited (₹, GST included)');
      assert.equal(await amount.inputValue(), '', 'no amount is offered');
      assert.equal(await dialog.getByLabel('With tax').isChecked(), true);
      await dialog.getByRole('button', { name: 'Issue credit note' }).click();
      await waitForText(dialog, '.msg--error', 'Enter the amount credited.');
      await amount.fill('20000');
      await dialog.getByRole('button', { name: 'Issue credit note' }).click();
      await waitForText(dialog, '.msg--error', 'Give the reason for the credit note.');
      // More than is left on the invoice: the server's refusal is shown as it is.
      await dialog.getByLabel('Reason').fill('Two cartons not moved');
      await dialog.getByRole('button', { name: 'Issue credit note' }).click();
      await waitForText(dialog, '.msg--error', '₹20,000.00 is more than the ₹11,800.00 left');
      assert.deepEqual(await axeFaults(page), []);
      await amount.fill('2360');
      await dialog.getByRole('button', { name: 'Issue credit note' }).click();

      // The credit note opens: its number, the invoice it is against, the amount and the GST credited.
      await page.locator('[data-doc-number^="CN/"]').waitFor();
      await settled(page);
      const noteId = Number(page.url().split('/').pop());
      const note = await api.document(noteId);
      assert.match(note.doc_number, /^CN\/\d{4}-\d{2}\/\d{4}$/);
      assert.deepEqual(
        [note.doc_type, note.status, note.against_doc_id, note.total_amount, note.total_tax, note.credit_reason],
        ['CREDIT_NOTE', 'ISSUED', invoice.id, 2360, 360, 'Two cartons not moved'],
      );
      assert.equal(await text(page.locator('[data-doc-number]')), note.doc_number);
      assert.match(await text(page.locator('.doc-id')), /Issued\s+Credit note/);
      const card = page.locator('.card', { has: page.locator('.card__title', { hasText: /^Credit note$/ }) });
      // (The labels are shown in capitals.)
      assert.match(
        await text(card),
        new RegExp(
          `Against invoice\\s+${invoice.doc_number}[\\s\\S]*Amount credited\\s+₹2,360\\.00\\s+GST credited\\s+₹360\\.00\\s+Reason\\s+Two cartons not moved`,
          'i',
        ),
      );
      assert.equal(await page.getByRole('button', { name: 'Reissue as a new document' }).count(), 0);
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '43-credit-note');

      // The invoice: credited, part settled, and not cancelled while a credit note stands against it.
      await card.getByRole('link', { name: invoice.doc_number }).click();
      await page.locator(`[data-doc-number="${invoice.doc_number}"]`).waitFor();
      await settled(page);
      assert.equal(await text(paymentBadge(page)), 'Part paid');
      assert.deepEqual([await text(payFigure(page, 'credited')), await text(payFigure(page, 'balance'))], ['₹2,360.00', '₹9,440.00']);
      await page.locator('.pay-history tbody tr', { hasText: `Credit note ${note.doc_number}` }).waitFor();
      await page.getByRole('button', { name: 'Cancel document' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Cancel document' }).click();
      await waitForText(page, '.doc-feedback .msg--error', 'Record a credit note instead');

      // The credit note cancelled: what it credited is owed again.
      await openScreen(page, `#/documents/${noteId}`);
      await page.getByRole('button', { name: 'Cancel document' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Cancel document' }).click();
      await waitForText(page, '.doc-id .badge', 'Cancelled');
      assert.equal(await page.getByRole('button', { name: 'Issue again' }).count(), 0, 'a credit note is not issued again on its own');
      const owed = await api.document(invoice.id);
      assert.deepEqual([owed.amount_credited, owed.balance_due, owed.payment_status], [0, 11800, 'UNPAID']);
      await openScreen(page, `#/documents/${invoice.id}`);
      assert.equal(await text(paymentBadge(page)), 'Unpaid');
      const cancelledLine = page.locator('.pay-history tbody tr', { hasText: `Credit note ${note.doc_number}` });
      await cancelledLine.waitFor();
      assert.match(await text(cancelledLine), /Cancelled/);

      // Without tax, the price alone is credited.
      await page.getByRole('button', { name: 'Credit note' }).click();
      await dialog.getByLabel('Amount credited (₹, GST included)').fill('1000');
      await dialog.getByLabel('Reason').fill('Discount on the packing');
      await dialog.getByLabel('With tax').uncheck();
      await dialog.getByRole('button', { name: 'Issue credit note' }).click();
      await page.waitForFunction((id) => /^#\/documents\/\d+$/.test(location.hash) && location.hash !== `#/documents/${id}`, invoice.id);
      await page.locator('[data-doc-number^="CN/"]').waitFor();
      await settled(page);
      const plain = await api.document(Number(page.url().split('/').pop()));
      assert.notEqual(plain.id, note.id);
      assert.deepEqual([plain.total_amount, plain.total_tax, plain.subtotal], [1000, 0, 1000]);
      assert.match(await text(card), /GST credited\s+None \(price only\)/i);

      // Listed with the documents, newest first: the one without tax, then the cancelled one.
      await openScreen(page, '#/documents');
      await page.getByLabel('Type').selectOption('CREDIT_NOTE');
      const notes = page.locator('.table tbody tr', { hasText: 'Tapi Transport' });
      // The list of every type stays until the server's filtered page replaces it.
      await page.waitForFunction(() => [...document.querySelectorAll('.table tbody tr')].every((row) => /Credit note/.test(row.innerText)));
      await notes.nth(1).waitFor();
      assert.deepEqual(
        (await notes.allInnerTexts()).map((row) => [/Credit note/.test(row), /₹1,000\.00/.test(row), /Cancelled/.test(row)]),
        [
          [true, true, false],
          [true, false, true],
        ],
      );
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'employee converts an issued quotation to an invoice: the draft has its items and the tax worked out, each links to the other, the invoice is issued',
    async run(ctx) {
      const server = await ctx.server('receipts');
      const api = await billing(server);
      const missing = await missingRoute(server, 'POST', '/api/documents/convert', api.token);
      if (missing) ctx.skip(missing);
      // A customer in another state than the company's: the tax is IGST.
      const companyState = (await api.read('/api/settings')).settings.company_state;
      const state = companyState === 'Karnataka' ? 'Maharashtra' : 'Karnataka';
      const customer = (await api.call('/api/customers', { name: 'Cauvery Cargo', state })).customer;
      // 2 x 12,500 + 8,450.50 = 33,450.50; IGST 18% = 6,021.09.
      const items = [
        { description: 'Packing of office furniture', sac: '998540', qty: 2, rate: 12500, amount: 25000 },
        { description: 'Road transport to the new office', sac: '996511', qty: 1, rate: 8450.5, amount: 8450.5 },
      ];
      const { document: draft } = await api.call('/api/documents/draft', {
        doc_type: 'QUOTATION',
        customer_id: customer.id,
        customer_name: customer.name,
        customer_state: state,
        items,
        subtotal: 33450.5,
        gst_rate: 18,
        tax_type: 'IGST',
        igst_amount: 6021.09,
        total_tax: 6021.09,
        total_amount: 39471.59,
      });
      const quote = (await api.call('/api/documents/issue', { doc_id: draft.id })).document;
      const figures = { subtotal: 33450.5, tax_type: 'IGST', igst_amount: 6021.09, cgst_amount: 0, sgst_amount: 0, total_amount: 39471.59 };
      const pick = (doc) => Object.fromEntries(Object.keys(figures).map((key) => [key, doc[key]]));
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      const related = () => page.locator('.doc-related');
      // The items (description, quantity, rate, amount) and the totals as the editor shows them.
      const onScreen = async () => ({
        items: await page.locator('.items-table tbody tr.item-row').evaluateAll((rows) =>
          rows.map((row) => {
            const cell = (i) => row.cells[i].querySelector('input, select')?.value ?? row.cells[i].textContent.trim();
            return [cell(1), cell(3), cell(4), row.cells[5].textContent.trim()];
          }),
        ),
        totals: await page
          .locator('.totals')
          .evaluate((dl) => [...dl.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
      });

      await signInAs(page, 'employee');
      await openScreen(page, `#/documents/${quote.id}`);
      await page.getByRole('button', { name: 'Convert to invoice' }).click();
      await page.waitForFunction((id) => /^#\/documents\/\d+$/.test(location.hash) && location.hash !== `#/documents/${id}`, quote.id);
      await page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }).waitFor();
      await settled(page);
      const invoiceId = Number(page.url().split('/').pop());
      const invoice = await api.document(invoiceId);
      assert.deepEqual(
        [invoice.doc_type, invoice.status, invoice.source_doc_id, invoice.customer_id, invoice.customer_state],
        ['INVOICE', 'DRAFT', quote.id, customer.id, state],
      );
      assert.deepEqual(pick(invoice), figures);
      assert.match(await text(page.locator('.doc-id')), /Draft\s+Invoice/);
      assert.equal(await page.getByLabel('Customer name').inputValue(), 'Cauvery Cargo');
      const draftScreen = {
        items: [
          ['Packing of office furniture', '2', '12500', '₹25,000.00'],
          ['Road transport to the new office', '1', '8450.5', '₹8,450.50'],
        ],
        totals: [
          ['Taxable value', '₹33,450.50'],
          ['IGST (18.0%)', '₹6,021.09'],
          ['Total', '₹39,471.59'],
        ],
      };
      assert.deepEqual(await onScreen(), draftScreen);
      assert.equal(await text(related()), `From quotation ${quote.doc_number}`);
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '46-invoice-from-quotation');

      // Back to the quotation: it links to its invoice draft and is not converted twice.
      await related().getByRole('link', { name: quote.doc_number }).click();
      await page.locator(`[data-doc-number="${quote.doc_number}"]`).waitFor();
      await settled(page);
      assert.equal(await text(related()), `Converted to invoice draft #${invoiceId}`);
      assert.equal(await page.getByRole('button', { name: 'Convert to invoice' }).count(), 0);
      assert.equal((await api.document(quote.id)).converted_doc_id, invoiceId);

      // The invoice is issued as it was converted.
      await related()
        .getByRole('link', { name: `draft #${invoiceId}` })
        .click();
      await page.locator('.doc-id__number', { hasText: `Draft #${invoiceId}` }).waitFor();
      await settled(page);
      await page.getByRole('button', { name: 'Issue invoice' }).click();
      assert.match(await text(page.getByRole('dialog')), /₹39,471\.59/);
      await page.getByRole('dialog').getByRole('button', { name: 'Issue anyway' }).click();
      await waitForText(page, '.doc-id .badge', 'Issued');
      const issued = await api.document(invoiceId);
      assert.equal(issued.status, 'ISSUED');
      assert.deepEqual(pick(issued), figures);
      assert.equal(await text(page.locator('[data-doc-number]')), issued.doc_number);
      assert.deepEqual(await onScreen(), {
        ...draftScreen,
        items: draftScreen.items.map(([d, q, r, a]) => [d, q, r === '12500' ? '₹12,500.00' : '₹8,450.50', a]),
      });
      assert.equal(await text(related()), `From quotation ${quote.doc_number}`);
      await related().getByRole('link', { name: quote.doc_number }).click();
      await page.locator(`[data-doc-number="${quote.doc_number}"]`).waitFor();
      await settled(page);
      assert.equal(await text(related()), `Converted to invoice ${issued.doc_number}`);

      // A draft quotation is converted as typed: what is on screen is saved first.
      const { document: second } = await api.call('/api/documents/draft', {
        doc_type: 'QUOTATION',
        customer_id: customer.id,
        customer_name: customer.name,
        customer_state: state,
        items: [items[0]],
        subtotal: 25000,
        gst_rate: 18,
        tax_type: 'IGST',
        igst_amount: 4500,
        total_tax: 4500,
        total_amount: 29500,
      });
      await openScreen(page, `#/documents/${second.id}`);
      await page.getByLabel('Item 1 quantity').fill('3');
      await page.getByRole('button', { name: 'Convert to invoice' }).click();
      await page.waitForFunction((id) => /^#\/documents\/\d+$/.test(location.hash) && location.hash !== `#/documents/${id}`, second.id);
      await page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }).waitFor();
      await settled(page);
      const typed = await api.document(Number(page.url().split('/').pop()));
      assert.deepEqual(
        [typed.source_doc_id, typed.items.map((it) => it.qty), typed.subtotal, typed.igst_amount, typed.total_amount],
        [second.id, [3], 37500, 6750, 44250],
      );
      assert.equal(await text(related()), `From quotation draft #${second.id}`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'an invoice past its due date is Overdue on the dashboard, in the documents list and the editor; receivables put it in its age bucket as of any day',
    timeout: 120000,
    async run(ctx) {
      assert.ok(BINARY && RESOURCES, 'the journeys run with the program and the front end to test');
      const root = fs.mkdtempSync(path.join(os.tmpdir(), 'plovex-overdue-'));
      let server = null;
      try {
        // Issued on a day in the zone west of everyone, to a customer with no days of credit...
        server = await serverInZone(root, 'Etc/GMT+12', 'overdue-issued');
        const missing = await withoutReceipts(server);
        if (missing) ctx.skip(missing);
        await completeSetup(server);
        let api = await billing(server);
        const cash = await api.customer('Krishna Carriers', { credit_days: 0 });
        const credit = await api.customer('Tungabhadra Traders');
        const late = await api.invoice(cash, 10000);
        const due = await api.invoice(credit, 5000);
        await server.stop();
        // ...and read in the zone east of everyone, a day or two later: the first invoice is past its due date.
        server = await serverInZone(root, 'Etc/GMT-14', 'overdue-read');
        api = await billing(server);
        const lateNow = await api.document(late.id);
        const dueNow = await api.document(due.id);
        assert.deepEqual([lateNow.payment_status, dueNow.payment_status], ['OVERDUE', 'UNPAID']);
        const listed = async (status) => (await api.read(`/api/documents?payment_status=${status}`)).documents.map((d) => d.doc_number);
        assert.deepEqual(await listed('OVERDUE'), [late.doc_number], 'the list filtered to overdue invoices');
        assert.deepEqual(await listed('UNPAID'), [due.doc_number], 'the list filtered to unpaid invoices');

        // The browser in the same zone, so that its today is the server's.
        const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 }, timezoneId: 'Pacific/Kiritimati' });
        await signInAs(page, 'admin');
        const panel = (name) => page.locator(`[data-panel=${name}]`);
        await panel('overdue').locator('.stat__value').waitFor();
        assert.deepEqual(
          [await text(panel('to-collect').locator('.stat__value')), await text(panel('to-collect').locator('.stat__note'))],
          ['₹17,700.00', '2 invoices with a balance due'],
        );
        assert.deepEqual(
          [await text(panel('overdue').locator('.stat__value')), await text(panel('overdue').locator('.stat__note'))],
          ['₹11,800.00', '1 invoice past the due date'],
        );
        assert.deepEqual(await layoutFaults(page), []);
        await shot(ctx, page, '44-dashboard-overdue');
        await panel('overdue').click();
        await page.waitForFunction(() => location.hash === '#/documents?payment_status=OVERDUE');
        await settled(page);
        assert.equal(await page.getByLabel('Payment').inputValue(), 'OVERDUE');
        const rows = page.locator('.table tbody tr');
        await rows.filter({ hasText: late.doc_number }).waitFor();
        assert.equal(await rows.count(), 1);
        assert.equal(await text(rows.first().locator('[data-payment]')), 'Overdue');

        await rows.first().click();
        await page.locator(`[data-doc-number="${late.doc_number}"]`).waitFor();
        await settled(page);
        assert.equal(await text(paymentBadge(page)), 'Overdue');
        const days = (Date.parse(`${dayIn('Pacific/Kiritimati')}T00:00:00Z`) - Date.parse(`${lateNow.due_date}T00:00:00Z`)) / 86400000;
        assert.ok(days >= 1 && days <= 2, `the invoice fell due ${days} days ago`);
        assert.match(await text(payFigure(page, 'due')), new RegExp(`${days} days? overdue$`));

        // Receivables as of today, then as of 45 days after the first due date: every figure is the server's.
        const rupees = (amount) => new Intl.NumberFormat('en-IN', { style: 'currency', currency: 'INR' }).format(amount);
        const buckets = ['b0_30', 'b31_60', 'b61_90', 'b90_plus'];
        const onScreen = async () => {
          const parties = {};
          for (const row of await page.locator('tr.receivable-party').all()) {
            const cells = await row.locator('td').allInnerTexts();
            parties[await row.getAttribute('data-party')] = cells.slice(1, 5).map((c) => c.trim());
          }
          return { parties, total: await text(page.locator('[data-total]')), ledger: await text(page.locator('[data-figure=ledger]')) };
        };
        const expected = (report) => ({
          parties: Object.fromEntries(report.parties.map((p) => [p.party, buckets.map((b) => (p[b] ? rupees(p[b]) : '—'))])),
          total: rupees(report.totals.total),
          ledger: rupees(report.ledger_balance),
        });
        await openScreen(page, '#/receivables');
        const today = await api.read('/api/receivables');
        assert.deepEqual(await onScreen(), expected(today));
        assert.deepEqual((await onScreen()).parties['Krishna Carriers'], ['₹11,800.00', '—', '—', '—']);
        const later = addDays(lateNow.due_date, 45);
        await page.getByLabel('As of').fill(ddmmyyyy(later));
        const answered = page.waitForResponse((r) => r.url().endsWith(`/api/receivables?as_of=${later}`));
        await page.getByLabel('As of').press('Tab');
        await answered;
        await settled(page);
        const then = await api.read(`/api/receivables?as_of=${later}`);
        assert.deepEqual(await onScreen(), expected(then));
        assert.deepEqual((await onScreen()).parties['Krishna Carriers'], ['—', '₹11,800.00', '—', '—']);
        assert.equal(await text(page.locator('[data-agrees]').locator('.badge')), 'Agrees with the ledger');
        await page.getByRole('button', { name: 'Krishna Carriers' }).click();
        const bill = page.getByRole('table', { name: 'Bills of Krishna Carriers' }).locator('tbody tr');
        assert.match(await text(bill), new RegExp(`^${late.doc_number}[\\s\\S]*₹11,800\\.00\\s+45 days$`));
        assert.deepEqual(await layoutFaults(page), []);
        assert.deepEqual(await axeFaults(page), []);
        await shot(ctx, page, '45-receivables');
        assert.deepEqual(page.errors, []);
        await page.context().close();
      } finally {
        await server?.stop();
        fs.rmSync(root, { recursive: true, force: true });
      }
    },
  },

  {
    name: "payables: a purchase bill shows under its vendor; a part payment with TDS from the vendor's row lowers the bill and keeps the rest as an advance; the vendor's balance agrees with its ledger",
    async run(ctx) {
      const server = await ctx.server('payables');
      const api = await billing(server);
      const missing = await missingRoute(server, 'GET', '/api/payables', api.token);
      if (missing) ctx.skip(missing);
      const vendor = 'Apex Trucking Logistics';
      const { voucher } = await api.call('/api/accounting/vouchers', {
        voucher_type: 'purchase',
        lines: [
          { ledger_name: 'Truck Freight & Fuel', type: 'DR', amount: 11600 },
          { ledger_name: vendor, type: 'CR', amount: 11400 },
          { ledger_name: 'TDS Payable', type: 'CR', amount: 200 },
        ],
      });
      const rupees = (amount) => new Intl.NumberFormat('en-IN', { style: 'currency', currency: 'INR' }).format(amount);
      const ledgerOf = async (name) => {
        const ledger = (await api.read('/api/accounting/ledgers')).ledgers.find((l) => l.name === name);
        return ledger.current_balance_type === 'Cr' ? ledger.current_balance : -ledger.current_balance;
      };
      const before = await ledgerOf(vendor); // the bill included

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await page.getByRole('link', { name: 'Payables' }).click();
      await settled(page);
      const row = page.locator(`tr.receivable-party[data-party="${vendor}"]`);
      // The vendor's row: buckets, advances, on account, balance and ledger, as the screen shows them.
      const figures = async () => (await row.locator('td').allInnerTexts()).slice(1).map((c) => c.trim());
      assert.deepEqual(await figures(), ['₹11,400.00', '—', '—', '—', '—', rupees(before - 11400), rupees(before), rupees(before)]);
      assert.equal(await text(page.locator('[data-agrees]').locator('.badge')), 'Agrees with the ledgers');
      const report = await api.read('/api/payables');
      assert.equal(await text(page.locator('[data-total]')), rupees(report.totals.total));
      assert.equal(await text(page.locator('[data-figure=ledger]')), rupees(report.ledger_balance));

      await page.getByRole('button', { name: vendor, exact: true }).click();
      const bill = page.getByRole('table', { name: `Bills of ${vendor}` }).locator('tbody tr');
      assert.match(await text(bill), new RegExp(`^${voucher.voucher_number}[\\s\\S]*₹11,400\\.00\\s+₹0\\.00\\s+₹11,400\\.00\\s+Not due$`));
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '46-payables');

      // Filled oldest first up to what is paid and withheld; the allocation is editable and the rest is an advance.
      await page.getByRole('button', { name: `Record a payment to ${vendor}` }).click();
      const dialog = page.getByRole('dialog');
      const allocation = dialog.getByLabel(`Allocate to ${voucher.voucher_number}`);
      await allocation.waitFor();
      await dialog.getByLabel('Amount paid (₹)').fill('4,900');
      await dialog.getByLabel('TDS deducted (₹)').fill('100');
      assert.equal(await allocation.inputValue(), '5000.00');
      await allocation.fill('4000');
      assert.deepEqual(
        [await text(dialog.locator('[data-allocated]')), await text(dialog.locator('[data-advance]'))],
        ['₹4,000.00', '₹1,000.00'],
      );
      await dialog.getByLabel('Paid from').selectOption('HDFC Bank');
      await dialog.getByLabel('Reference').fill('NEFT 88213');
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '47-payment-dialog');

      // The server's refusal is shown in its own words, and nothing is recorded.
      const amount = dialog.getByLabel('Amount paid (₹)');
      await amount.fill('10000000000');
      await allocation.fill('4000');
      const refusal = await apiCall(server, 'POST', '/api/payments', { token: api.token, body: { vendor, amount: 10000000000 } });
      assert.equal(refusal.status, 400);
      await dialog.getByRole('button', { name: 'Record payment' }).click();
      assert.equal(await text(await waitForText(dialog, '.msg--error', refusal.json.error)), refusal.json.error);
      assert.equal(await ledgerOf(vendor), before, 'nothing paid');

      await amount.fill('4900');
      await allocation.fill('4000');
      await dialog.getByRole('button', { name: 'Record payment' }).click();
      const note = page.locator('.page-msg.msg--ok .msg__text');
      await note.waitFor();
      assert.match(
        await text(note),
        new RegExp(
          `^Payment PMT-\\d+: ₹4,900\\.00 paid to ${vendor} from HDFC Bank, with ₹100\\.00 of TDS deducted\\. ` +
            `Allocated to ${voucher.voucher_number} ₹4,000\\.00\\. ₹1,000\\.00 is kept as an advance to the vendor\\.$`,
        ),
      );
      await settled(page);

      // The bill is ₹4,000 lower, the advance ₹1,000 more, and the balance ₹5,000 lower: as the vendor's ledger has it.
      const after = await ledgerOf(vendor);
      assert.equal(after, before - 5000);
      assert.deepEqual(await figures(), ['₹7,400.00', '—', '—', '—', '-₹1,000.00', rupees(before - 11400), rupees(after), rupees(after)]);
      assert.match(await text(bill), /₹11,400\.00\s+₹4,000\.00\s+₹7,400\.00\s+Not due$/, 'the bills stay open across the reload');
      assert.equal(await text(page.locator('[data-agrees]').locator('.badge')), 'Agrees with the ledgers');
      const paid = (await api.read('/api/payables')).parties.find((p) => p.party === vendor);
      assert.deepEqual(
        [paid.bills[0].paid, paid.bills[0].balance_due, paid.advances_total, paid.balance, paid.ledger_balance],
        [4000, 7400, 1000, after, after],
      );
      await shot(ctx, page, '48-payables-paid');

      // As of the day before the bill, only what was owed then.
      const dayBefore = addDays(voucher.date, -1);
      await page.getByLabel('As of').fill(ddmmyyyy(dayBefore));
      const answered = page.waitForResponse((r) => r.url().endsWith(`/api/payables?as_of=${dayBefore}`));
      await page.getByLabel('As of').press('Tab');
      await answered;
      await settled(page);
      assert.deepEqual(await figures(), ['—', '—', '—', '—', '—', rupees(before - 11400), rupees(before - 11400), rupees(before - 11400)]);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: "a customer's statement of account from the Customers screen: the PDF opens in a tab, the workbook downloads, the dialog shows the closing balance and a reversed period is refused in the server's words",
    async run(ctx) {
      const server = await ctx.server('payables');
      const api = await billing(server);
      const missing = await missingRoute(server, 'POST', '/api/customers/statement', api.token);
      if (missing) ctx.skip(missing);
      const customer = await api.customer('Tapti Home Movers');
      const invoice = await api.invoice(customer, 10000);
      await api.call('/api/receipts', {
        customer_name: customer.name,
        amount: 5000,
        paid_into: 'HDFC Bank',
        allocations: [{ doc_id: invoice.id, amount: 5000 }],
      });
      // The browser's day, in its zone, and the financial year it falls in.
      const today = dayIn('Asia/Kolkata');
      const yearStart = `${Number(today.slice(5, 7)) >= 4 ? today.slice(0, 4) : Number(today.slice(0, 4)) - 1}-04-01`;
      const expected = (await api.call('/api/customers/statement', { customer_name: customer.name, from: yearStart, to: today })).statement;
      assert.equal(expected.closing_balance, 6800);

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, '#/customers');
      await page.getByLabel('Search Customers').fill(customer.name);
      await page.getByRole('button', { name: `Statement of account of ${customer.name}` }).click();
      const dialog = page.getByRole('dialog', { name: 'Statement of account' });
      assert.deepEqual(
        [await dialog.getByLabel('From').inputValue(), await dialog.getByLabel('To').inputValue()],
        [ddmmyyyy(yearStart), ddmmyyyy(today)],
      );
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);

      // Open PDF: checked first, then a tab of its own with the PDF, let in by the session cookie.
      const context = page.context();
      const answered = context.waitForEvent(
        'response',
        (r) => new URL(r.url()).pathname === '/api/customers/statement' && r.request().method() === 'GET',
      );
      const [tab] = await Promise.all([context.waitForEvent('page'), dialog.getByRole('button', { name: 'Open PDF' }).click()]);
      const response = await answered;
      assert.equal(response.frame().page(), tab, 'the PDF is answered to the new tab');
      assert.deepEqual([response.status(), response.headers()['content-type']], [200, 'application/pdf']);
      assert.deepEqual(Object.fromEntries(new URL(response.url()).searchParams), {
        customer_name: customer.name,
        from: yearStart,
        to: today,
        format: 'pdf',
      });
      assert.equal(response.request().headers().authorization, undefined);
      // The tab's own body is the browser's PDF viewer; the address, asked again with the tab's cookie, answers the file.
      const file = await context.request.get(response.url());
      assert.equal((await file.body()).subarray(0, 5).toString(), '%PDF-');
      const done = dialog.locator('.msg--ok');
      assert.equal(
        await text(done.locator('.msg__text').first()),
        `Saved as Statement ${yearStart} to ${today}.pdf; it opened in a new tab.`,
      );
      const closing = done.locator('[data-closing]');
      assert.equal(await closing.getAttribute('data-closing'), '6800');
      assert.match(await text(closing), new RegExp(`^Closing balance on \\d\\d \\w{3} \\d{4}: ₹6,800\\.00 due from ${customer.name}\\.$`));
      await shot(ctx, page, '49-statement-dialog');
      await tab.close();

      // The workbook is downloaded under the name it was saved as.
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        dialog.getByRole('button', { name: 'Download workbook' }).click(),
      ]);
      assert.equal(download.suggestedFilename(), `Statement ${yearStart} to ${today}.xlsx`);
      assert.equal(
        fs
          .readFileSync(await download.path())
          .subarray(0, 2)
          .toString(),
        'PK',
      );
      await waitForText(dialog, '.msg--ok', 'the workbook is downloading');

      // A period that ends before it starts: the server's words in the dialog, and no tab.
      const refusal = await apiCall(server, 'POST', '/api/customers/statement', {
        token: api.token,
        body: { customer_name: customer.name, from: today, to: yearStart },
      });
      assert.equal(refusal.status, 400);
      await dialog.getByLabel('From').fill(ddmmyyyy(today));
      await dialog.getByLabel('To').fill(ddmmyyyy(yearStart));
      const tabs = context.pages().length;
      await dialog.getByRole('button', { name: 'Open PDF' }).click();
      assert.equal(await text(await waitForText(dialog, '.msg--error', refusal.json.error)), refusal.json.error);
      assert.equal(context.pages().length, tabs, 'no tab opened');
      assert.deepEqual(await axeFaults(page), []);
      await dialog.getByRole('button', { name: 'Close' }).click();

      // The receivables screen offers the same statement on the customer's bills.
      await openScreen(page, '#/receivables');
      await page.getByRole('button', { name: customer.name, exact: true }).click();
      await page.getByRole('button', { name: `Statement of account of ${customer.name}` }).click();
      assert.equal(await page.getByRole('dialog', { name: 'Statement of account' }).getByLabel('To').inputValue(), ddmmyyyy(today));
      assert.deepEqual(await layoutFaults(page), []);
      await page.getByRole('dialog').getByRole('button', { name: 'Close' }).click();
      assert.deepEqual(await axeFaults(page), []);
      assert.deepEqual(page.errors, []);
      await context.close();
    },
  },
  {
    name: 'GST place of supply: the GSTIN decides over the typed state, by state codes; the editor charges what the server takes',
    async run(ctx) {
      const gst = await gstServer(ctx);
      if (gst.missing) ctx.skip(gst.missing);
      const { server, token, call, gstin } = gst;
      const mumbai = (await call('/api/customers', { name: 'Mumbai Cargo Company', state: 'Maharashtra', gstin: gstin.maharashtra }))
        .customer;
      // Registered in Delhi, the company's own state, while the state typed for it is Karnataka.
      const delhiGstin = await validGstin(server, token, '07AAFCY4321Q1Z');
      const delhi = (await call('/api/customers', { name: 'Yamuna Freight Carriers', state: 'Karnataka', gstin: delhiGstin })).customer;

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      const totals = () => text(page.locator('.totals'));
      const placeLine = () => text(page.locator('.pos-line'));
      /**
       * A new invoice for customer of one item of ₹10,000, issued from the editor; the issued document.
       * warned: what the issue dialog lists about the GSTINs, over which issuing is confirmed.
       */
      const issueFor = async (customer, check, warned = []) => {
        await openScreen(page, `#/documents/new?type=INVOICE&customer=${customer.id}`);
        await page.getByLabel('Item 1 description').fill('Packing and road transport');
        await page.getByLabel('Item 1 rate').fill('10000');
        await check();
        await page.getByRole('button', { name: 'Issue invoice' }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByRole('button', { name: 'Go back' }).waitFor();
        assert.deepEqual(await dialog.locator('.issue-warnings li').allInnerTexts(), warned);
        await dialog.getByRole('button', { name: warned.length ? 'Issue anyway' : 'Issue now' }).click();
        await waitForText(page, '.doc-id .badge', 'Issued');
        const id = Number(page.url().split('/').pop());
        return (await apiCall(server, 'GET', `/api/documents/${id}`, { token })).json.document;
      };

      // Maharashtra from a company in Delhi: inter-state, IGST.
      const igst = await issueFor(mumbai, async () => {
        assert.equal(await placeLine(), "Place of supply: Maharashtra (27), from the customer's GSTIN.");
        assert.match(await totals(), /IGST \(18\.0%\)\s+₹1,800\.00/);
        assert.doesNotMatch(await totals(), /CGST/);
      });
      assert.deepEqual([igst.tax_type, igst.igst_amount, igst.place_of_supply], ['IGST', 1800, '27']);
      assert.equal(await placeLine(), 'Place of supply: Maharashtra (27)');

      // A Delhi GSTIN with Karnataka typed: the GSTIN decides, and Delhi is the company's own state.
      const intra = await issueFor(delhi, async () => {
        assert.equal(await page.getByLabel('Customer state').inputValue(), 'Karnataka');
        assert.equal(await placeLine(), "Place of supply: Delhi (07), from the customer's GSTIN.");
        assert.match(await totals(), /CGST \(9\.0%\)\s+₹900\.00\s+SGST \(9\.0%\)\s+₹900\.00/);
        assert.doesNotMatch(await totals(), /IGST/);
      }, ["Customer's GSTIN: GSTIN is of Delhi (07) but the state is Karnataka"]);
      assert.deepEqual([intra.tax_type, intra.cgst_amount, intra.sgst_amount, intra.place_of_supply], ['CGST_SGST', 900, 900, '07']);

      // A state misspelt and no GSTIN: pointed out before issuing, and issuing is stopped with the reason.
      await openScreen(page, '#/documents/new?type=INVOICE');
      await page.getByLabel('Customer name').fill('Konkan Movers');
      await page.getByLabel('Customer state').fill('Maharastra');
      await page.getByLabel('Item 1 description').fill('Packing');
      await page.getByLabel('Item 1 rate').fill('10000');
      const stateNote = page.locator('.field__warn:visible');
      assert.match(await text(stateNote), /The customer's state "Maharastra" is not a state or union territory of the list/);
      await page.getByRole('button', { name: 'Issue invoice' }).click();
      assert.match(
        await text(await waitForText(page, '.doc-feedback .msg--error', 'Maharastra')),
        /choose it from the list, or choose the place of supply/,
      );
      assert.equal(await page.getByRole('dialog').count(), 0);
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '60-gst-state-not-in-list');

      // The administrator chooses the place of supply; it is saved with the draft and decides the tax.
      await page.getByLabel('Place of supply').selectOption({ label: 'Maharashtra (27)' });
      assert.equal(await placeLine(), 'Place of supply: Maharashtra (27), from the choice made on this document.');
      assert.match(await totals(), /IGST \(18\.0%\)\s+₹1,800\.00/);
      await page.getByRole('button', { name: 'Save draft' }).click();
      await page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }).waitFor();
      const draftId = Number(page.url().split('/').pop());
      assert.equal((await apiCall(server, 'GET', `/api/documents/${draftId}`, { token })).json.document.place_of_supply, '27');
      // Choosing Delhi, the company's own state, turns the tax to CGST and SGST; "Default" clears the choice.
      await page.getByLabel('Place of supply').selectOption({ label: 'Delhi (07)' });
      assert.match(await totals(), /CGST \(9\.0%\)\s+₹900\.00/);
      await page.getByLabel('Place of supply').selectOption({ label: 'Default' });
      const saving = page.waitForResponse((r) => r.url().endsWith('/api/documents/draft'));
      await page.getByRole('button', { name: 'Save draft' }).click();
      await saving;
      await settled(page);
      assert.ok(
        !(await apiCall(server, 'GET', `/api/documents/${draftId}`, { token })).json.document.place_of_supply,
        'the choice is cleared',
      );
      await page.getByLabel('Place of supply').selectOption({ label: 'Maharashtra (27)' });
      await page.getByRole('button', { name: 'Issue invoice' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Issue now' }).click();
      await waitForText(page, '.doc-id .badge', 'Issued');
      const chosen = (await apiCall(server, 'GET', `/api/documents/${draftId}`, { token })).json.document;
      assert.deepEqual([chosen.tax_type, chosen.place_of_supply], ['IGST', '27']);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'place of supply from the origin of the move for an unregistered customer, and IGST within the state for an SEZ unit',
    async run(ctx) {
      const server = await ctx.server('sez');
      const token = await apiToken(server, 'admin');
      await apiCall(server, 'POST', '/api/settings', { token, body: { origin_cities: ['Delhi', 'Pune, Maharashtra'] } });
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      const labels = async () => (await page.locator('.totals dt').allInnerTexts()).map((t) => t.trim());

      // A customer in Karnataka whose goods are handed over in Delhi, the company's state: CGST and SGST.
      await openScreen(page, '#/documents/new?type=INVOICE');
      await page.getByLabel('Customer name').fill('Kaveri Home Movers');
      await page.getByLabel('Customer state').fill('Karnataka');
      await page.getByLabel('Item 1 description').fill('Packing and transport');
      await page.getByLabel('Item 1 rate').fill('1000');
      assert.ok(
        (await labels()).some((l) => l.startsWith('IGST')),
        `IGST for a customer in another state: ${await labels()}`,
      );
      await page.getByLabel('Origin').selectOption('Delhi');
      assert.ok(
        (await labels()).some((l) => l.startsWith('CGST')),
        `CGST where the goods are handed over in Delhi: ${await labels()}`,
      );
      await page.getByLabel('Origin').selectOption('Pune, Maharashtra');
      assert.ok(
        (await labels()).some((l) => l.startsWith('IGST')),
        `IGST from Pune: ${await labels()}`,
      );

      // A registered SEZ unit in Delhi: IGST although it is the company's own state.
      const sezBox = page.getByLabel('Supply to an SEZ unit or developer');
      assert.equal(await sezBox.isVisible(), false, 'no SEZ choice without a GSTIN');
      await page.getByLabel('GSTIN').fill('07AAPFU0939F1ZX');
      assert.ok(
        (await labels()).some((l) => l.startsWith('CGST')),
        `CGST within Delhi: ${await labels()}`,
      );
      await sezBox.check();
      assert.ok(
        (await labels()).some((l) => l.startsWith('IGST')),
        `IGST to an SEZ unit: ${await labels()}`,
      );
      assert.deepEqual(await layoutFaults(page), []);
      const request = page.waitForRequest((r) => r.url().endsWith('/api/documents/draft') && r.method() === 'POST');
      await page.getByRole('button', { name: 'Save draft' }).click();
      const sent = (await request).postDataJSON();
      assert.deepEqual([sent.sez, sent.tax_type, sent.igst_amount], [true, 'IGST', 180]);
      await page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }).waitFor();
      const id = Number(page.url().split('/').pop());
      const issued = await apiCall(server, 'POST', '/api/documents/issue', { token, body: { doc_id: id } });
      assert.equal(issued.status, 200, JSON.stringify(issued.json));
      assert.deepEqual([issued.json.document.supply_type, issued.json.document.place_of_supply], ['SEZWP', '07']);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'GST rate per item: an invoice at 5% and 18% is taxed rate by rate, saved and reopened with its rates; reverse charge for a registered customer',
    async run(ctx) {
      const server = await ctx.server('rates');
      const token = await apiToken(server, 'admin');
      // The rates in force today as the data file has them: each item is offered these.
      const table = JSON.parse(fs.readFileSync(path.join(RESOURCES, 'data', 'gst_rates.json'), 'utf8'));
      const inForce = table.rate_sets.find((set) => set.from <= dayIn('Asia/Kolkata')).rates;
      assert.ok(inForce.includes(5) && inForce.includes(18), `5% and 18% are in force today: ${inForce}`);

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      /** The totals as [label, figure] rows, top to bottom. */
      const totals = async () => {
        const [terms, figures] = await Promise.all([
          page.locator('.totals dt').allInnerTexts(),
          page.locator('.totals dd').allInnerTexts(),
        ]);
        return terms.map((term, i) => [term.trim(), figures[i].trim()]);
      };
      const gstOf = (n) => page.getByLabel(`Item ${n} GST rate`);
      // The server answers a flag as true or 1.
      const yes = (flag) => flag === true || flag === 1;
      const reverseBox = page.getByLabel('Reverse charge (recipient pays the tax)');

      // A customer in the company's own state (Delhi): CGST and SGST, for each rate on its own items.
      await openScreen(page, '#/documents/new?type=INVOICE');
      await page.getByLabel('Customer name').fill('Yamuna Home Shifting');
      await page.getByLabel('Customer state').fill('Delhi');
      assert.deepEqual(
        (await gstOf(1).locator('option').allInnerTexts()).map((o) => o.trim()),
        inForce.map((r) => `${r}%`),
      );
      assert.equal(await gstOf(1).inputValue(), '18', 'a new item takes the document rate');
      assert.equal(await reverseBox.isVisible(), false, 'no reverse charge without a GSTIN');
      await page.getByLabel('Item 1 description').fill('Packing of household goods');
      await page.getByLabel('Item 1 rate').fill('1234.55');
      await gstOf(1).selectOption('5');
      await page.getByRole('button', { name: '+ Add item' }).click();
      await page.getByLabel('Item 2 description').fill('Road transport within Delhi');
      await page.getByLabel('Item 2 rate').fill('10000.10');
      assert.equal(await gstOf(2).inputValue(), '18');
      // Each rate's tax is rounded once on its own taxable value: 2.5% of 1,234.55 is 30.86375, 9% of 10,000.10 is 900.009.
      const intraRows = [
        ['Taxable value', '₹11,234.65'],
        ['CGST (2.5%) on ₹1,234.55', '₹30.86'],
        ['SGST (2.5%) on ₹1,234.55', '₹30.86'],
        ['CGST (9.0%) on ₹10,000.10', '₹900.01'],
        ['SGST (9.0%) on ₹10,000.10', '₹900.01'],
        ['Total', '₹13,096.39'],
      ];
      assert.deepEqual(await totals(), intraRows);
      // The document's rate is the default: the item that takes it follows it, the one given 5% keeps it.
      await page.getByLabel('GST rate (%)').fill('40');
      assert.deepEqual([await gstOf(1).inputValue(), await gstOf(2).inputValue()], ['5', '40']);
      await page.getByLabel('GST rate (%)').fill('18');
      assert.deepEqual(await totals(), intraRows);

      const saveDraft = async () => {
        const request = page.waitForRequest((r) => r.url().endsWith('/api/documents/draft') && r.method() === 'POST');
        await page.getByRole('button', { name: 'Save draft' }).click();
        const sent = (await request).postDataJSON();
        await page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }).waitFor();
        return sent;
      };
      const sent = await saveDraft();
      assert.deepEqual(
        sent.items.map((it) => it.gst_rate),
        [5, 18],
      );
      assert.deepEqual([sent.reverse_charge, sent.cgst_amount, sent.total_amount], [false, 930.87, 13096.39]);
      const id = Number(page.url().split('/').pop());
      const stored = async () => (await apiCall(server, 'GET', `/api/documents/${id}`, { token })).json.document;
      assert.deepEqual(
        (await stored()).items.map((it) => [it.description, it.gst_rate]),
        [
          ['Packing of household goods', 5],
          ['Road transport within Delhi', 18],
        ],
      );

      // Opened again, the draft has its items' rates and the same figures.
      await page.reload();
      await settled(page);
      assert.deepEqual([await gstOf(1).inputValue(), await gstOf(2).inputValue()], ['5', '18']);
      assert.deepEqual(await totals(), intraRows);

      // A GSTIN of Maharashtra: IGST rate by rate, and reverse charge may be chosen.
      await page.getByLabel('GSTIN').fill('27AAECM5678K1Z5');
      assert.deepEqual(await totals(), [
        ['Taxable value', '₹11,234.65'],
        ['IGST (5.0%) on ₹1,234.55', '₹61.73'],
        ['IGST (18.0%) on ₹10,000.10', '₹1,800.02'],
        ['Total', '₹13,096.40'],
      ]);
      await reverseBox.check();
      const reverseRows = [
        ['Taxable value', '₹11,234.65'],
        ['Tax payable on reverse charge', 'Yes'],
        ['GST the customer pays, not in the total', '₹1,861.75'],
        ['IGST (5.0%) on ₹1,234.55', '₹61.73'],
        ['IGST (18.0%) on ₹10,000.10', '₹1,800.02'],
        ['Total', '₹11,234.65'],
      ];
      assert.deepEqual(await totals(), reverseRows);
      assert.match(await text(page.locator('.words')), /Eleven Thousand Two Hundred Thirty Four and Sixty Five Paise/);
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '64-gst-rates-reverse-charge');
      // Without the GSTIN the customer is unregistered: no reverse charge, the tax is in the total again.
      await page.getByLabel('GSTIN').fill('');
      assert.equal(await reverseBox.isVisible(), false);
      assert.equal(await text(page.locator('.totals dd[data-total]')), '₹13,096.39');
      await page.getByLabel('GSTIN').fill('27AAECM5678K1Z5');
      await reverseBox.check();

      const reversed = await saveDraft();
      assert.deepEqual([reversed.reverse_charge, reversed.igst_amount, reversed.total_tax, reversed.total_amount], [true, 0, 0, 11234.65]);
      assert.deepEqual(
        reversed.items.map((it) => it.gst_rate),
        [5, 18],
      );
      const kept = await stored();
      assert.deepEqual([yes(kept.reverse_charge), kept.igst_amount, kept.total_amount], [true, 0, 11234.65]);
      await page.reload();
      await settled(page);
      assert.equal(await reverseBox.isChecked(), true);
      assert.deepEqual(await totals(), reverseRows);

      // Issued from the editor, the document shows each item's rate and, rate by rate, the tax the customer pays.
      await page.getByRole('button', { name: 'Issue invoice' }).click();
      const dialog = page.getByRole('dialog');
      assert.match(await text(dialog), /Total\s+₹11,234\.65\s+Reverse charge\s+Yes: the customer pays the GST/);
      await dialog.getByRole('button', { name: /^Issue (now|anyway)$/ }).click();
      await waitForText(page, '.doc-id .badge', 'Issued');
      const issued = await stored();
      assert.deepEqual([issued.status, yes(issued.reverse_charge), issued.total_tax, issued.total_amount], ['ISSUED', true, 0, 11234.65]);
      assert.deepEqual(
        (await page.locator('.items-table td.col-gst').allInnerTexts()).map((c) => c.trim()),
        ['5%', '18%'],
      );
      assert.deepEqual(await totals(), reverseRows);
      await page.locator('.totals').scrollIntoViewIfNeeded();
      await shot(ctx, page, '65-gst-rates-issued');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'GSTIN on a customer: typing it fills state and PAN, a one-character-off GSTIN is warned about, and issuing for it asks first',
    async run(ctx) {
      const gst = await gstServer(ctx);
      if (gst.missing) ctx.skip(gst.missing);
      const { server, token, call, gstin } = gst;
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, '#/customers');
      const form = page.locator('form[aria-label="Customer details"]');
      const note = form.locator('.field__warn');

      // The state is chosen from the list; the GSTIN fills it and the PAN while they are empty.
      assert.equal(await form.getByLabel('State').evaluate((el) => el.tagName), 'SELECT');
      await form.getByLabel('Customer name').fill('Pune Shifting Services');
      await form.getByLabel('GSTIN').fill(gstin.maharashtra);
      assert.equal(await form.getByLabel('State').inputValue(), 'Maharashtra');
      assert.equal(await form.getByLabel('PAN').inputValue(), gstin.maharashtra.slice(2, 12));
      await page.waitForTimeout(600);
      assert.equal(await note.isVisible(), false, 'a GSTIN that is right is not warned about');
      // One character off: the server's check of it shows under the field as it comes back.
      const last = gstin.maharashtra.at(-1);
      const mistyped = gstin.maharashtra.slice(0, 14) + (last === 'Z' ? 'Y' : 'Z');
      await form.getByLabel('GSTIN').fill(mistyped);
      assert.match(
        await text(await waitForText(form, '.field__warn', 'check character')),
        new RegExp(`GSTIN check character should be ${last}`),
      );
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '61-gstin-warned');
      // Saved all the same; the save's warning stays in view with the way back to the customer.
      await form.getByRole('button', { name: 'Add customer' }).click();
      await waitForText(page, '.msg--ok', 'Added Pune Shifting Services.');
      const saved = await waitForText(form, '.msg--warn', 'The GSTIN of Pune Shifting Services was saved, but check it');
      assert.match(await text(saved), new RegExp(`check character should be ${last}`));
      const customer = (await apiCall(server, 'GET', '/api/customers', { token })).json.customers.find(
        (c) => c.name === 'Pune Shifting Services',
      );
      assert.deepEqual([customer.gstin, customer.state, customer.pan], [mistyped, 'Maharashtra', gstin.maharashtra.slice(2, 12)]);

      // A state typed by hand, not filled over: the GSTIN of another state is pointed out instead.
      await form.getByLabel('Customer name').fill('Nashik Packers');
      await form.getByLabel('State').selectOption('Goa');
      await form.getByLabel('GSTIN').fill(gstin.maharashtra);
      assert.equal(await form.getByLabel('State').inputValue(), 'Goa');
      await waitForText(form, '.field__warn', 'GSTIN is of Maharashtra (27) but the state is Goa');
      // A stored state the list does not have stays, marked, so that saving loses nothing.
      const old = (await call('/api/customers', { name: 'Old Ledger Movers', state: 'Maharastra' })).customer;
      await openScreen(page, '#/customers');
      await page.getByPlaceholder('Name, phone, GSTIN or e-mail').fill(old.name);
      await page.locator('.table tbody tr', { hasText: old.name }).click();
      const stateField = form.getByLabel('State');
      assert.equal(await stateField.inputValue(), 'Maharastra');
      assert.equal(await text(stateField.locator('option:checked')), 'Maharastra (not in the list)');
      assert.deepEqual(await layoutFaults(page), []);

      // Issuing an invoice for the mistyped GSTIN asks first; going back leaves the draft as it was.
      await openScreen(page, `#/documents/new?type=INVOICE&customer=${customer.id}`);
      await page.getByLabel('Item 1 description').fill('Packing');
      await page.getByLabel('Item 1 rate').fill('5000');
      await page.getByRole('button', { name: 'Save draft' }).click();
      await page.locator('.doc-id__number', { hasText: /^Draft #\d+$/ }).waitFor();
      const draftId = Number(page.url().split('/').pop());
      await page.getByRole('button', { name: 'Issue invoice' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Go back' }).waitFor();
      const listed = await dialog.locator('.issue-warnings li').allInnerTexts();
      assert.deepEqual(listed, [`Customer's GSTIN: GSTIN check character should be ${last}: the GSTIN may be mistyped`]);
      assert.equal(await dialog.getByRole('button', { name: 'Issue now' }).count(), 0);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '62-issue-asks-over-gstin-warnings');
      await dialog.getByRole('button', { name: 'Go back' }).click();
      assert.equal(await dialog.count(), 0);
      const kept = (await apiCall(server, 'GET', `/api/documents/${draftId}`, { token })).json.document;
      assert.deepEqual([kept.status, kept.doc_number], ['DRAFT', null]);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'GSTR-1 file on the GST screen: the problems the portal would turn back, the refusal to export, and a month that exports',
    async run(ctx) {
      const gst = await gstServer(ctx);
      if (gst.missing) ctx.skip(gst.missing);
      const { server, token, call } = gst;
      const missing = await missingRoute(server, 'GET', '/api/gst/gstr1?period=012026', token);
      if (missing) ctx.skip(missing);
      // An invoice issued this month, under a number of the default series, longer than the return takes.
      const customer = (await call('/api/customers', { name: 'Lajpat Nagar Stores', state: 'Delhi' })).customer;
      const { document } = await call('/api/documents/draft', {
        customer_id: customer.id,
        customer_name: customer.name,
        customer_state: 'Delhi',
        items: [{ description: 'Packing', sac: '996511', qty: 1, rate: 20000, amount: 20000 }],
        subtotal: 20000,
        gst_rate: 18,
        tax_type: 'CGST_SGST',
        cgst_amount: 1800,
        sgst_amount: 1800,
        total_tax: 3600,
        total_amount: 23600,
      });
      await call('/api/documents/issue', { doc_id: document.id });
      const today = dayIn('Asia/Kolkata');
      const thisMonth = `${today.slice(5, 7)}${today.slice(0, 4)}`;
      const expected = (await apiCall(server, 'GET', `/api/gst/gstr1?period=${thisMonth}`, { token })).json;
      assert.ok(expected.problems.length > 0, 'the default document numbers are too long for the return');
      const refusal = await apiCall(server, 'POST', '/api/gst/gstr1/export', { token, body: { period: thisMonth } });
      assert.equal(refusal.status, 400);

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      const loaded = page.waitForResponse((r) => r.url().includes(`/api/gst/gstr1?period=${thisMonth}`));
      await openScreen(page, '#/accounting/gst');
      await loaded;
      const part = page.locator('.card', { has: page.getByRole('heading', { name: 'GSTR-1 file' }) });
      const period = part.getByLabel('Return period');
      assert.equal(await period.inputValue(), `m${thisMonth.slice(0, 2)}`, 'the month offered first is this one');
      await part.locator('.gstr1-problems').waitFor();
      assert.deepEqual(await part.locator('.gstr1-problems li').allInnerTexts(), expected.problems);
      assert.match(await text(part.locator('.gstr1-problems li').first()), /longer than 16 characters/);
      assert.equal(await text(part.locator('tr[data-section=b2cs] td.num')), String(expected.gstr1.b2cs.length));
      const inr = (amounts) =>
        page.evaluate(async (list) => {
          const f = await import(new URL('js/format.js', location.href).href);
          return list.map((a) => f.money(a));
        }, amounts);
      const t = expected.totals;
      assert.ok(t.taxable >= 20000 && t.cgst >= 1800, `the month holds the invoice: ${JSON.stringify(t)}`);
      assert.deepEqual(
        await part.getByRole('table', { name: 'GSTR-1 totals' }).locator('tbody td.num').allInnerTexts(),
        await inr([t.taxable, t.cgst, t.sgst, t.igst]),
      );
      // Exporting is refused with the server's own words, and no file is named.
      await part.getByRole('button', { name: 'Export GSTR-1 JSON' }).click();
      const refused = await waitForText(part, '.msg--error', 'was not written');
      assert.equal((await text(refused)).replace(/\s+/g, ' '), refusal.json.error.replace(/\s+/g, ' '));
      assert.equal(await part.locator('.msg--ok', { hasText: 'Written' }).count(), 0);
      // The GSTR-3B workbook of the same month downloads with the browser's session.
      const summary = part.locator('a[data-gstr3b]');
      assert.equal(await summary.getAttribute('href'), `/api/gst/gstr3b?period=${thisMonth}&format=xlsx`);
      const [download] = await Promise.all([page.waitForEvent('download'), summary.click()]);
      assert.equal(download.suggestedFilename(), `GSTR3B_${thisMonth}.xlsx`);
      const saved = await download.path();
      assert.equal(fs.readFileSync(saved).subarray(0, 2).toString(), 'PK', 'a workbook');
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '63-gstr1-refused');

      // A month with nothing in it has nothing to turn back, and its file is written: April of the last financial year.
      const quiet = `04${financialYearOf(dayIn('Asia/Kolkata')) - 1}`;
      await part.getByLabel('Financial year').selectOption(String(financialYearOf(dayIn('Asia/Kolkata')) - 1));
      await period.selectOption('m04');
      await waitForText(part, '.msg--ok', 'Nothing found that the portal would turn back');
      await part.getByRole('button', { name: 'Export GSTR-1 JSON' }).click();
      await waitForText(part, '.msg--ok', `Written GSTR1_${quiet}.json`);
      assert.match(await part.locator('.path-note__path').getAttribute('data-path'), new RegExp(`Exports/GSTR1_${quiet}\\.json$`));
      assert.deepEqual(await axeFaults(page), []);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },
  {
    name: 'invoice number pattern in Settings: a live example with the GST warning, a refused pattern, a short financial-year pattern numbering the next invoice',
    async run(ctx) {
      // A server of its own: the pattern changes the numbers of every invoice issued after it.
      const server = await ctx.server('numbers');
      const token = await apiToken(server, 'admin');
      const missing = await missingRoute(server, 'GET', '/api/settings/number-example', token);
      if (missing) ctx.skip(missing);
      const stored = async () => (await apiCall(server, 'GET', '/api/settings', { token })).json.settings;
      const fy = financialYearName(financialYearOf(dayIn('Asia/Kolkata')));
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      const asked = [];
      page.on('request', (r) => {
        const url = new URL(r.url());
        if (url.pathname === '/api/settings/number-example') asked.push(Object.fromEntries(url.searchParams));
      });
      await signInAs(page, 'admin');
      await openScreen(page, '#/settings');
      const part = page.locator('.card', { has: page.getByRole('heading', { name: 'Invoice numbers' }) });
      const pattern = part.getByLabel('Number pattern');
      const example = part.locator('.number-example');
      const notes = part.locator('.number-notes');

      // The default form, as the server works it out, is too long for GST, and says so.
      const standard = (await apiCall(server, 'GET', '/api/settings/number-example', { token })).json;
      assert.ok(
        standard.warnings.some((w) => /GST allows at most 16/.test(w)),
        JSON.stringify(standard),
      );
      await waitForText(part, '.number-example', standard.example);
      assert.equal(await pattern.getAttribute('placeholder'), 'Plovex/{prefix}/{seq:3}/{year}');
      await waitForText(part, '.number-notes.msg--warn', 'GST allows at most 16');
      for (const w of standard.warnings) assert.ok((await text(notes)).includes(w), `the warning "${w}" is shown`);

      // Typed a key at a time, the example is asked for once typing pauses, and an answer that
      // comes late never replaces the one for what was typed last.
      const exampleRoute = (url) => url.pathname === '/api/settings/number-example';
      await page.route(exampleRoute, async (route) => {
        if (!route.request().url().includes('SLOW')) return route.continue();
        await sleep(1500);
        await route.fulfill({ json: { ok: true, pattern: 'SLOW/{seq}', example: 'SLOW/1', warnings: [] } }).catch(() => {});
      });
      await pattern.fill('SLOW/{seq}');
      await page.waitForRequest((r) => r.url().includes('SLOW'));
      asked.length = 0;
      await pattern.fill('');
      const typed = 'INV/{seq:4}/{year}';
      await pattern.pressSequentially(typed, { delay: 15 });
      await part.getByLabel('Year in numbers').selectOption('financial');
      await waitForText(part, '.number-example', `INV/0001/${fy}`);
      await sleep(1800);
      assert.equal(await text(example), `Next numbers look like: INV/0001/${fy}`);
      assert.ok(asked.length < typed.length / 2, `asked ${asked.length} times for ${typed.length} keys`);
      assert.deepEqual(asked.at(-1), { pattern: typed, year_form: 'financial' });
      assert.equal(await notes.isVisible(), false, 'a short pattern has nothing to warn of');
      await page.unroute(exampleRoute);

      // A pattern that cannot number invoices: the example gives way to the reason, and saving is refused in the same words.
      await pattern.fill('INV/{serial}');
      const refusal = (
        await apiCall(server, 'GET', `/api/settings/number-example?pattern=${encodeURIComponent('INV/{serial}')}`, { token })
      ).json;
      assert.ok(refusal.error, JSON.stringify(refusal));
      await waitForText(part, '.number-notes.msg--error', refusal.error);
      assert.equal(await example.isVisible(), false);
      await page.getByRole('button', { name: 'Save settings' }).click();
      await waitForText(page, 'form > .row .msg--error', refusal.error);
      assert.equal((await stored()).invoice_number_pattern ?? '', '', 'nothing is stored');

      // Saved, the next invoice is numbered in the new form, starting a series of its own.
      await pattern.fill(typed);
      await waitForText(part, '.number-example', `INV/0001/${fy}`);
      await page.getByRole('button', { name: 'Save settings' }).click();
      await waitForText(page, '.msg--ok', 'Settings saved.');
      const saved = await stored();
      assert.deepEqual([saved.invoice_number_pattern, saved.number_year_form], [typed, 'financial']);
      const { document } = (
        await apiCall(server, 'POST', '/api/documents/draft', {
          token,
          body: {
            customer_name: 'Kaveri Packers',
            items: [{ description: 'Packing', qty: 1, rate: 1000, amount: 1000 }],
            subtotal: 1000,
            cgst_amount: 90,
            sgst_amount: 90,
            total_tax: 180,
            total_amount: 1180,
          },
        })
      ).json;
      const issued = await apiCall(server, 'POST', '/api/documents/issue', { token, body: { doc_id: document.id } });
      assert.equal(issued.status, 200, JSON.stringify(issued.json));
      assert.equal(issued.json.document.doc_number, `INV/0001/${fy}`);
      await openScreen(page, `#/documents/${document.id}`);
      await waitForText(page, '#main', `INV/0001/${fy}`);

      // Opened again, Settings shows what was saved.
      await openScreen(page, '#/settings');
      assert.equal(await pattern.inputValue(), typed);
      assert.equal(await part.getByLabel('Year in numbers').inputValue(), 'financial');
      await waitForText(part, '.number-example', `INV/0001/${fy}`);
      assert.deepEqual(await layoutFaults(page), []);
      // The note of the save fades out first: axe would weigh its colours half-way.
      await page.waitForFunction(() => !document.querySelector('.toast'));
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '64-settings-number-pattern');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'financial-year periods on the reports and GST screens: this financial year first (a GST return: this month), Q1 asks for April to June',
    async run(ctx) {
      const server = await ctx.server('main');
      const start = financialYearOf(dayIn('Asia/Kolkata'));
      const month = dayIn('Asia/Kolkata').slice(5, 7);
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      const asked = [];
      page.on('request', (r) => {
        const url = new URL(r.url());
        if (url.pathname.startsWith('/api/'))
          asked.push({ path: url.pathname, query: Object.fromEntries(url.searchParams), body: r.postDataJSON?.() ?? null });
      });
      await signInAs(page, 'admin');

      // Reports: job profitability of the whole financial year, then of its first quarter.
      await openScreen(page, '#/reports');
      const jobs = page.locator('.card', { has: page.getByRole('heading', { name: 'Job profitability' }) });
      assert.equal(await jobs.getByLabel('Financial year').inputValue(), String(start));
      assert.equal(await jobs.getByLabel('Period').inputValue(), 'year');
      const workbook = async () => {
        asked.length = 0;
        await jobs.getByRole('button', { name: 'Create workbook' }).click();
        await jobs.locator('.path-note').waitFor();
        return asked.find((a) => a.path === '/api/reports/export').body;
      };
      assert.deepEqual(await workbook(), { type: 'JobProfitability', start_date: `${start}-04-01`, end_date: `${start + 1}-03-31` });
      await jobs.getByLabel('Period').selectOption('q1');
      assert.deepEqual(await workbook(), { type: 'JobProfitability', start_date: `${start}-04-01`, end_date: `${start}-06-30` });
      // The quarter is kept when the year changes; dates of one's own start from the period chosen.
      await jobs.getByLabel('Financial year').selectOption(String(start - 1));
      assert.equal(await jobs.getByLabel('Period').inputValue(), 'q1');
      await jobs.getByLabel('Period').selectOption('custom');
      assert.deepEqual(
        [await jobs.getByLabel('From').inputValue(), await jobs.getByLabel('To').inputValue()],
        [`01-04-${start - 1}`, `30-06-${start - 1}`],
      );
      assert.equal(await jobs.getByLabel('Financial year').isVisible(), false);
      await jobs.getByLabel('To').fill(`31-03-${start - 2}`);
      await jobs.getByRole('button', { name: 'Create workbook' }).click();
      await waitForText(jobs, '.msg--error', 'The period must start on or before its last day.');
      assert.deepEqual(await layoutFaults(page), []);
      await shot(ctx, page, '65-reports-period');

      // The annual statement and the GST schedule: the financial year by default, calendar years on request.
      for (const [title, financial, calendar] of [
        [
          'Annual statement',
          { type: 'Annual', financial_year: `${start}-${String((start + 1) % 100).padStart(2, '0')}` },
          { type: 'Annual', year: start },
        ],
        [
          'GST schedule',
          { type: 'GSTSchedule', period: `FY${start}-${String((start + 1) % 100).padStart(2, '0')}` },
          { type: 'GSTSchedule', period: String(start) },
        ],
      ]) {
        const card = page.locator('.card', { has: page.getByRole('heading', { name: title }) });
        const made = async () => {
          asked.length = 0;
          await card.getByRole('button', { name: 'Create workbook' }).click();
          await card.locator('.path-note').waitFor();
          return asked.find((a) => a.path === '/api/reports/export').body;
        };
        assert.equal(await card.getByLabel(title === 'GST schedule' ? 'Period' : 'Year').inputValue(), `fy:${start}`);
        assert.deepEqual(await made(), financial);
        await card.getByLabel(title === 'GST schedule' ? 'Period' : 'Year').selectOption(`cy:${start}`);
        assert.deepEqual(await made(), calendar);
      }

      // The GST screen: the summary of the financial year, the return of this month; Q1 asks for its dates.
      asked.length = 0;
      await openScreen(page, '#/accounting/gst');
      const summary = page.locator('.card', { hasText: 'Invoices issued in the period, by their issue date.' });
      const gstr1 = page.locator('.card', { has: page.getByRole('heading', { name: 'GSTR-1 file' }) });
      await gstr1.locator('.msg[role=status]').waitFor();
      const queries = (route) => asked.filter((a) => a.path === route).map((a) => a.query);
      assert.deepEqual(queries('/api/accounting/gst-summary'), [{ start_date: `${start}-04-01`, end_date: `${start + 1}-03-31` }]);
      assert.deepEqual(queries('/api/gst/gstr1'), [{ period: `${month}${dayIn('Asia/Kolkata').slice(0, 4)}` }]);
      assert.equal(await gstr1.getByLabel('Return period').inputValue(), `m${month}`);
      assert.equal(await gstr1.getByLabel('Return period').locator('option[value=year]').count(), 0, 'a return is of a month or a quarter');
      asked.length = 0;
      await summary.getByLabel('Period').selectOption('q1');
      await gstr1.getByLabel('Return period').selectOption('q1');
      await gstr1.locator('.msg[role=status]').waitFor();
      await page.waitForFunction(() => !document.querySelector('#main .loading'));
      assert.deepEqual(queries('/api/accounting/gst-summary'), [{ start_date: `${start}-04-01`, end_date: `${start}-06-30` }]);
      assert.deepEqual(queries('/api/gst/gstr1'), [{ from: `${start}-04-01`, to: `${start}-06-30` }]);
      assert.equal(
        await gstr1.locator('a[data-gstr3b]').getAttribute('href'),
        `/api/gst/gstr3b?from=${start}-04-01&to=${start}-06-30&format=xlsx`,
      );
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '66-gst-periods');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'the dashboard chart shows the financial year from April by default, and the calendar year a click away',
    async run(ctx) {
      const server = await ctx.server('fychart');
      const token = await apiToken(server, 'admin');
      const start = financialYearOf(dayIn('Asia/Kolkata'));
      // An expense in April, the financial year's first month, and an invoice issued today.
      const spent = await apiCall(server, 'POST', '/api/expenses', {
        token,
        body: { date: `${start}-04-10`, category: 'Packing Material', amount: 1111, description: 'Cartons for the April moves' },
      });
      assert.equal(spent.status, 200, JSON.stringify(spent.json));
      const { document } = (
        await apiCall(server, 'POST', '/api/documents/draft', {
          token,
          body: {
            customer_name: 'Tapti Movers',
            items: [{ description: 'Packing', qty: 1, rate: 5000, amount: 5000 }],
            subtotal: 5000,
            cgst_amount: 450,
            sgst_amount: 450,
            total_tax: 900,
            total_amount: 5900,
          },
        })
      ).json;
      assert.equal((await apiCall(server, 'POST', '/api/documents/issue', { token, body: { doc_id: document.id } })).status, 200);
      const figures = (await apiCall(server, 'GET', '/api/dashboard/summary', { token })).json;
      if (!Array.isArray(figures.fy_expenses)) ctx.skip('the dashboard summary has no financial year on this server yet');
      assert.equal(figures.financial_year, financialYearName(start));
      assert.ok(figures.fy_expenses[0] >= 1111, JSON.stringify(figures.fy_expenses));

      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, '#/dashboard');
      const chart = page.locator('.card', { has: page.getByRole('heading', { name: 'Turnover against expenses' }) });
      await chart.locator('svg.chart').waitFor();
      const inr = (list) =>
        page.evaluate(async (amounts) => {
          const f = await import(new URL('js/format.js', location.href).href);
          return amounts.map((a) => f.money(a));
        }, list);
      const sum = (list) => list.reduce((a, b) => a + b, 0);
      // Each month's bars carry the server's figure of that month: April first, or January first.
      const shown = async () => ({
        labels: await chart.locator('svg.chart > text[text-anchor=middle]').allTextContents(),
        expenses: await chart
          .locator('svg.chart rect title')
          .filter({ hasText: /^Expenses/ })
          .allTextContents(),
        legend: await text(chart.locator('.legend')),
      });
      const expected = async (months, turnover, expenses) => ({
        labels: months,
        expenses: (await inr(expenses)).map((amount, i) => `Expenses, ${months[i]}: ${amount}`),
        legend: `Turnover ${(await inr([sum(turnover)]))[0]}\nExpenses ${(await inr([sum(expenses)]))[0]}`,
      });
      const financialMonths = [...MONTHS.slice(3), ...MONTHS.slice(0, 3)];
      const yearButton = (name) => chart.getByRole('button', { name });
      assert.equal(await yearButton(`Financial year ${figures.financial_year}`).getAttribute('aria-pressed'), 'true');
      assert.deepEqual(await shown(), await expected(financialMonths, figures.fy_turnover, figures.fy_expenses));
      assert.match(await chart.locator('svg.chart').getAttribute('aria-label'), new RegExp(`financial year ${figures.financial_year}`));
      await shot(ctx, page, '67-dashboard-financial-year');
      await yearButton(`Calendar year ${figures.year}`).click();
      assert.equal(await yearButton(`Calendar year ${figures.year}`).getAttribute('aria-pressed'), 'true');
      assert.deepEqual(await shown(), await expected(MONTHS, figures.turnover, figures.expenses));
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: 'set-up offers the digit grouping of printed amounts with an example of each, as the settings hold it; the choice is saved and Settings keeps it',
    async run(ctx) {
      const server = await ctx.server('grouping', { fresh: true });
      const token = await apiToken(server, 'admin');
      const missing = await missingRoute(server, 'GET', '/api/setup', token);
      if (missing) ctx.skip(missing);
      const held = async () => (await apiCall(server, 'GET', '/api/setup', { token })).json.settings.digit_grouping;
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await page.waitForFunction(() => location.hash === '#/setup');
      await settled(page);
      const thousands = page.getByRole('radio', { name: 'In thousands' });
      const indian = page.getByRole('radio', { name: 'In lakhs and crores (Indian)' });
      // What the settings hold is chosen: nothing yet, so the installation's thousands.
      assert.equal((await held()) ?? 'thousands', 'thousands');
      assert.deepEqual([await thousands.isChecked(), await indian.isChecked()], [true, false]);
      const examples = await page.locator('.choice', { has: page.locator('input[name=digit_grouping]') }).allInnerTexts();
      assert.deepEqual(
        examples.map((t) => t.replace(/\s+/g, ' ').trim()),
        ['In thousands ₹ 1,234,567.50', 'In lakhs and crores (Indian) ₹ 12,34,567.50'],
      );
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '68-setup-grouping');

      await indian.check();
      await page.getByRole('radio', { name: 'Keep the demonstration data' }).check();
      await page.getByRole('button', { name: 'Save the set-up' }).click();
      const warned = page.getByRole('dialog');
      await Promise.race([page.waitForFunction(() => location.hash === '#/dashboard'), warned.waitFor()]);
      if (await warned.isVisible()) await warned.getByRole('button', { name: 'Go to the dashboard' }).click();
      await page.waitForFunction(() => location.hash === '#/dashboard');
      assert.equal(await held(), 'indian');

      // Opened again, the set-up has it chosen; Settings shows it and saving the settings keeps it.
      await openScreen(page, '#/setup');
      assert.equal(await indian.isChecked(), true);
      await openScreen(page, '#/settings');
      assert.equal(await page.getByLabel('Amounts on paper').inputValue(), 'indian');
      await page.getByRole('button', { name: 'Save settings' }).click();
      await waitForText(page, '.msg--ok', 'Settings saved.');
      assert.equal(await held(), 'indian');
      await page.getByLabel('Amounts on paper').selectOption('thousands');
      await page.getByRole('button', { name: 'Save settings' }).click();
      await page.waitForFunction(() => !document.querySelector('.is-busy'));
      assert.equal(await held(), 'thousands');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },

  {
    name: "e-invoice of an issued B2B invoice: the panel lists what the portal would turn back, the customer's PIN code is set, the JSON downloads and the portal's answer is recorded once",
    async run(ctx) {
      // A server of its own: e-invoicing on, and a number pattern short enough for the portal.
      const server = await ctx.server('einvoice');
      const token = await apiToken(server, 'admin');
      const missing = await missingRoute(server, 'GET', '/api/documents/0/einvoice', token);
      if (missing) ctx.skip(missing);
      const call = async (route, body) => {
        const r = await apiCall(server, 'POST', route, { token, body });
        assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.json)}`);
        return r.json;
      };
      await call('/api/settings', {
        einvoice_enabled: true,
        company_pin: '110001',
        company_gstin: '07AABCP1234L1ZJ',
        company_state: 'Delhi',
        invoice_number_pattern: 'PX/{seq:3}/{year}',
      });
      // A registered customer in Maharashtra without a PIN code, billed from Delhi: IGST.
      const { customer } = await call('/api/customers', {
        name: 'Deccan Freight Carriers',
        address: '41 Senapati Bapat Road, Shivajinagar, Pune',
        state: 'Maharashtra',
        gstin: '27AAPFU0939F1ZV',
      });
      const { document: draft } = await call('/api/documents/draft', {
        customer_id: customer.id,
        customer_name: customer.name,
        customer_address: customer.address,
        customer_state: customer.state,
        customer_gstin: customer.gstin,
        items: [{ description: 'Office move, Pune to Delhi', sac: '996511', qty: 1, rate: 10000, amount: 10000 }],
        subtotal: 10000,
        gst_rate: 18,
        tax_type: 'IGST',
        igst_amount: 1800,
        total_tax: 1800,
        total_amount: 11800,
      });
      const invoice = (await call('/api/documents/issue', { doc_id: draft.id })).document;
      assert.deepEqual([invoice.supply_type, invoice.igst_amount, invoice.total_amount], ['B2B', 1800, 11800]);
      assert.match(invoice.doc_number, /^PX\/\d{3}\/\d{4}$/);
      const einvoice = () => apiCall(server, 'GET', `/api/documents/${invoice.id}/einvoice`, { token });
      const listed = (error) =>
        error
          .split('\n')
          .slice(1)
          .map((line) => line.replace(/^- /, ''));
      const refused = await einvoice();
      assert.equal(refused.status, 400);
      const problems = listed(refused.json.error);
      assert.ok(
        problems.some((p) => p.startsWith('BuyerDtls.Pin:')),
        refused.json.error,
      );

      // An employee opening the invoice sees nothing of it, and nothing is asked for it.
      const clerk = await openPage(ctx.browser, server);
      const askedByClerk = [];
      clerk.on('request', (r) => {
        if (new URL(r.url()).pathname.endsWith('/einvoice')) askedByClerk.push(r.url());
      });
      await signInAs(clerk, 'employee');
      await openScreen(clerk, `#/documents/${invoice.id}`);
      await waitForText(clerk, '.doc-id', invoice.doc_number);
      assert.equal(await clerk.getByRole('heading', { name: 'E-invoice' }).count(), 0);
      assert.deepEqual(askedByClerk, []);
      await clerk.context().close();

      // The administrator's panel says what is missing in the server's words, with where to put it right.
      const page = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(page, 'admin');
      await openScreen(page, `#/documents/${invoice.id}`);
      const panel = page.locator('section.card', { has: page.getByRole('heading', { name: 'E-invoice', exact: true }) });
      await panel.locator('.einvoice-problems li').first().waitFor();
      assert.deepEqual(await panel.locator('.einvoice-status .einvoice-problems li').allInnerTexts(), problems);
      assert.equal(await panel.getByRole('link', { name: 'Open Customers →' }).getAttribute('href'), '#/customers');
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '69-einvoice-problems');

      // The PIN code on the customer: a wrong one refused in the server's words, then a right one kept.
      await openScreen(page, '#/customers');
      await page.locator('.table tbody tr', { hasText: customer.name }).click();
      const form = page.locator('form[aria-label="Customer details"]');
      const pin = form.getByLabel('PIN code');
      assert.deepEqual(
        [await pin.inputValue(), await pin.getAttribute('inputmode'), await pin.getAttribute('maxlength')],
        ['', 'numeric', '6'],
      );
      await pin.fill('041100');
      await form.getByRole('button', { name: 'Save changes' }).click();
      await waitForText(page, 'form .msg--error', 'PIN code must be 6 digits, for example 560001');
      assert.equal(await page.evaluate(() => document.activeElement?.name), 'pin');
      await pin.fill('411005');
      await form.getByRole('button', { name: 'Save changes' }).click();
      await waitForText(page, '.msg--ok', `Saved the changes to ${customer.name}.`);
      await waitForText(page, '.table tbody tr', 'PIN 411005');
      const stored = (await apiCall(server, 'GET', '/api/customers', { token })).json.customers.find((c) => c.id === customer.id);
      assert.equal(stored.pin, '411005');
      await page.locator('.table tbody tr', { hasText: customer.name }).click();
      assert.equal(await pin.inputValue(), '411005');
      assert.deepEqual(await layoutFaults(page), []);

      // The JSON downloads under the invoice's number, as the server makes it.
      await openScreen(page, `#/documents/${invoice.id}`);
      await waitForText(panel, '.msg--ok', 'Nothing found that the portal would turn back.');
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        panel.getByRole('button', { name: 'Download e-invoice JSON' }).click(),
      ]);
      assert.equal(download.suggestedFilename(), `${invoice.doc_number.replaceAll('/', '-')}.einvoice.json`);
      const saved = JSON.parse(fs.readFileSync(await download.path(), 'utf8'));
      assert.equal(saved.DocDtls.No, invoice.doc_number);
      assert.deepEqual(saved, (await einvoice()).json.einvoice);
      await waitForText(panel, '.msg--ok', `Saved as ${download.suggestedFilename()}`);

      // The portal's answer: a malformed one is listed field by field and marked, a right one recorded.
      const answer = panel.getByRole('form', { name: "The portal's answer" });
      const turnedBack = await apiCall(server, 'POST', `/api/documents/${invoice.id}/irn`, {
        token,
        body: { Irn: 'ABC123', AckNo: '', AckDt: '', SignedQRCode: '' },
      });
      assert.equal(turnedBack.status, 400);
      await answer.getByLabel('IRN').fill('ABC123');
      await answer.getByRole('button', { name: 'Record the answer' }).click();
      await answer.locator('.einvoice-problems li').first().waitFor();
      assert.deepEqual(await answer.locator('.einvoice-problems li').allInnerTexts(), listed(turnedBack.json.error));
      assert.equal(await answer.getByLabel('IRN').getAttribute('aria-invalid'), 'true');
      assert.deepEqual(await axeFaults(page), []);
      const irn = '7b1e9c04d2a3f856'.repeat(4);
      const ackDate = `${dayIn('Asia/Kolkata')} 12:30:00`;
      await answer.getByLabel('IRN').fill(irn);
      await answer.getByLabel('Ack No').fill('112610036563310');
      await answer.getByLabel('Ack Date').fill(ackDate);
      await answer.getByLabel('Signed QR code').fill('eyJhbGciOiJSUzI1NiJ9.eyJJcm4iOiI3YjFlIn0.c2lnbmF0dXJl');
      await answer.getByRole('button', { name: 'Record the answer' }).click();
      await waitForText(page, '.doc-feedback .msg--ok', "The portal's answer is recorded");
      const registered = (await apiCall(server, 'GET', `/api/documents/${invoice.id}`, { token })).json.document.einvoice;
      assert.deepEqual(
        { ...registered, signed_qr: undefined },
        { irn, ack_no: '112610036563310', ack_date: ackDate, signed_qr: undefined },
      );

      // Opened again, the panel shows the answer as recorded and no longer offers the form.
      await page.reload();
      await page.locator('.sidebar').waitFor();
      await settled(page);
      const figure = (name) => text(panel.locator(`[data-einvoice=${name}] dd`));
      assert.deepEqual([await figure('irn'), await figure('ack_no'), await figure('ack_date')], [irn, '112610036563310', ackDate]);
      assert.equal(await panel.getByRole('form', { name: "The portal's answer" }).count(), 0);
      assert.deepEqual(await layoutFaults(page), []);
      assert.deepEqual(await axeFaults(page), []);
      await shot(ctx, page, '70-einvoice-registered');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    },
  },
];
