// Journeys of document verification: the screen anyone opens from the sign-in page, the static site
// an administrator exports for the company's website (checked in Chromium once with the browser's own
// Ed25519 and once with the site's JavaScript verifier), and `plovex --verify` on the command line.
// One table of QR codes, genuine and tampered, goes through all of them, and they must agree.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  apiCall,
  apiToken,
  completeSetup,
  missingRoute,
  accessibilityCheck,
  openPage,
  signInAs,
  openScreen,
  PASSWORDS,
  serverOver,
} from './harness.mjs';

// The run's own server program and front end (node run.mjs BINARY RESOURCES CHROMIUM).
const [BINARY, RESOURCES] = process.argv.slice(2);
const REPO = path.dirname(path.resolve(RESOURCES ?? '.'));

const VERIFY_BASE = 'https://www.plovexrelocation.in';
const KIT_FILES = ['ed25519.js', 'index.html', 'style.css', 'verify.js'];
// A number pattern whose numbers hold what a QR's address must escape: "&", "#", "+", "%", spaces and
// letters outside ASCII.
const UNUSUAL_PATTERN = 'Kåv & Sons #{seq:2} +5% {year}';

/* ---------- a server whose key is replaced half-way ---------- */

/**
 * The program over the folders of root; started again over the same root it finds the books and keys
 * the last one left.
 */
function startOver(root, name) {
  return serverOver(root, { binary: BINARY, resources: RESOURCES, name });
}

/** The document's number as a QR's address writes it: UTF-8 bytes outside ASCII and % & # + space as %XX. */
const addressNumber = (number) =>
  Array.from(new TextEncoder().encode(number), (b) => {
    const c = String.fromCharCode(b);
    return b >= 0x80 || '%&# +'.includes(c) ? `%${b.toString(16).toUpperCase().padStart(2, '0')}` : c;
  }).join('');

/** The text of a document's QR; ts, when given, is written into it as it is (already encoded). */
const qrOf = (v, { ts = v.ts } = {}) => `${VERIFY_BASE}/verify?doc=${addressNumber(v.number)}&total=${v.total}&ts=${ts}&sig=${v.sig}`;

const ddmmyyyy = (iso) => iso.slice(0, 10).split('-').reverse().join('-');

/**
 * The books the journeys check: an invoice issued before the key pair was replaced (the server,
 * finding no private key at its next start, retires the old pair and makes a new one), then after
 * it one that stands, one cancelled, one cancelled and reissued (the copy taking the number again),
 * and one whose number holds characters the address escapes. Resolves to {server, token, docs:
 * {name: {number, total, ts, sig, id}}, cases}; the cases are what every way of checking is given,
 * with what each must say.
 */
let books = null;
function verifyBooks(ctx) {
  books ??= (async () => {
    const root = fs.mkdtempSync(path.join(ctx.workRoot, 'verify-'));
    let server = await startOver(root, 'verify');
    await completeSetup(server);
    let token = await apiToken(server, 'admin');
    const post = async (route, body) => {
      const r = await apiCall(server, 'POST', route, { token, body });
      assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.json)}`);
      return r.json;
    };
    const signed = async (id) => {
      const r = await apiCall(server, 'GET', `/api/documents/${id}`, { token });
      const d = r.json.document;
      assert.ok(d.signature && d.issued_at, `issued document ${id} has a signature and a time: ${JSON.stringify(d)}`);
      return {
        id: d.id,
        number: d.doc_number,
        total: Number(d.grand_total ?? d.total_amount).toFixed(2),
        ts: d.issued_at,
        sig: d.signature,
      };
    };
    const issue = async (customer, subtotal) => {
      const tax = Math.round(subtotal * 9) / 100;
      const { document } = await post('/api/documents/draft', {
        customer_name: customer,
        items: [{ description: 'Packing and road transport', sac: '996511', qty: 1, rate: subtotal, amount: subtotal }],
        subtotal,
        gst_rate: 18,
        tax_type: 'CGST_SGST',
        cgst_amount: tax,
        sgst_amount: tax,
        total_tax: 2 * tax,
        total_amount: subtotal + 2 * tax,
      });
      await post('/api/documents/issue', { doc_id: document.id });
      return signed(document.id);
    };

    const retired = await issue('Nilgiri Packers', 4200);
    await server.stop();
    const privateKey = path.join(root, 'lad', 'PlovexRelocation', 'keys', 'ed25519_private.dpapi');
    assert.ok(fs.existsSync(privateKey), `the private key is at ${privateKey}`);
    fs.rmSync(privateKey);
    server = await startOver(root, 'verify');
    token = await apiToken(server, 'admin');

    const current = await issue('Kaveri Logistics', 10000);
    const cancelled = await issue('Tapti Movers', 2500.5);
    await post('/api/documents/cancel', { doc_id: cancelled.id });
    const reissued = await issue('Narmada Shifting', 7000);
    await post('/api/documents/cancel', { doc_id: reissued.id });
    const copy = await signed((await post('/api/documents/reissue', { doc_id: reissued.id })).document.id);
    await post('/api/settings', { invoice_number_pattern: UNUSUAL_PATTERN });
    const unusual = await issue('Ganga Cargo', 1234567);
    assert.match(unusual.number, /^Kåv & Sons #\d{2} \+5% \d{4}$/);
    assert.match(current.ts, /\+/, `the issue time carries its offset with a "+": ${current.ts}`);

    const genuine = (key, status, exit, reissuedAs) => ({ valid: true, key, status, exit, reissuedAs });
    const forged = { valid: false, key: null, exit: 1 };
    const cases = [
      { name: 'issued, current key', qr: qrOf(current), expect: genuine('current', 'ISSUED', 0) },
      { name: 'issued before the key was replaced', qr: qrOf(retired), expect: genuine('retired', 'ISSUED', 0) },
      { name: 'cancelled', qr: qrOf(cancelled), expect: genuine('current', 'CANCELLED', 2) },
      { name: 'reissued', qr: qrOf(reissued), expect: genuine('current', 'REISSUED', 2, copy.number) },
      // The copy may carry the number of the document it replaced: what stands is told by its time.
      { name: 'the reissued copy', qr: qrOf(copy), expect: genuine('current', 'ISSUED', 0) },
      { name: 'number with & # + %, spaces and non-ASCII', qr: qrOf(unusual), expect: genuine('current', 'ISSUED', 0) },
      {
        name: "the time's + turned into a space",
        qr: qrOf(current, { ts: current.ts.replace('+', '%20') }),
        expect: genuine('current', 'ISSUED', 0),
      },
      { name: 'total changed', qr: qrOf({ ...current, total: (Number(current.total) + 1).toFixed(2) }), expect: forged },
      {
        name: 'time changed',
        qr: qrOf({ ...current, ts: current.ts.replace(/T(\d\d)/, (m, hh) => `T${String((Number(hh) + 1) % 24).padStart(2, '0')}`) }),
        expect: forged,
      },
      {
        name: 'number changed',
        qr: qrOf({ ...current, number: current.number.replace(/\d(?=\D*$)/, (d) => String((Number(d) + 1) % 10)) }),
        expect: forged,
      },
      {
        name: 'signature changed',
        qr: qrOf({ ...current, sig: `${current.sig.slice(0, 10)}${current.sig[10] === 'A' ? 'B' : 'A'}${current.sig.slice(11)}` }),
        expect: forged,
      },
    ];
    return { server, token, docs: { retired, current, cancelled, reissued, copy, unusual }, cases };
  })();
  return books;
}

/** Why a journey cannot run on this server yet, or null. */
async function missingVerification(server, token) {
  const r = await apiCall(server, 'GET', '/api/verify?doc=x');
  if (r.status === 404 && (r.json === null || r.json.error === 'Endpoint not found')) return 'GET /api/verify is not on this server yet';
  return missingRoute(server, 'POST', '/api/verification-site', token);
}

/** `plovex --verify QR` over the server's folders: {code, lines}. */
function verifyCommand(server, qr) {
  return new Promise((resolve) => {
    execFile(server.program, ['--verify', qr], { env: server.env, cwd: server.root, timeout: 30000 }, (err, stdout) => {
      resolve({
        code: err ? err.code : 0,
        lines: stdout
          .split('\n')
          .map((l) => l.trim())
          .filter(Boolean),
      });
    });
  });
}

/* ---------- the exported site, served as a website would ---------- */

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

/** Serves folder at /verify/ on 127.0.0.1, /verify/ itself being index.html. */
function serveSite(folder) {
  const server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://127.0.0.1');
    const name = pathname === '/verify/' ? 'index.html' : pathname.startsWith('/verify/') ? decodeURIComponent(pathname.slice(8)) : null;
    const file = name && path.join(folder, name);
    if (!file || path.dirname(file) !== folder || !fs.existsSync(file)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        base: `http://127.0.0.1:${server.address().port}/verify/`,
        close: () => new Promise((done) => server.close(done)),
      }),
    );
  });
}

// Makes the browser's Ed25519 refuse, as a browser without it does, leaving the rest of WebCrypto.
function withoutEd25519() {
  const isEd25519 = (algorithm) => String(typeof algorithm === 'string' ? algorithm : algorithm?.name).toLowerCase() === 'ed25519';
  const refuse = () => Promise.reject(new DOMException('Unrecognized name.', 'NotSupportedError'));
  const { importKey, verify } = SubtleCrypto.prototype;
  SubtleCrypto.prototype.importKey = function (format, keyData, algorithm, ...rest) {
    return isEd25519(algorithm) ? refuse() : importKey.call(this, format, keyData, algorithm, ...rest);
  };
  SubtleCrypto.prototype.verify = function (algorithm, ...rest) {
    return isEd25519(algorithm) ? refuse() : verify.call(this, algorithm, ...rest);
  };
}

/**
 * A phone-sized window on the site. The site's Content-Security-Policy holds unless bypassCSP is set,
 * as the accessibility check needs: it adds axe-core as an inline script.
 */
async function kitPage(browser, { javascriptOnly = false, bypassCSP = false } = {}) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 },
    locale: 'en-IN',
    timezoneId: 'Asia/Kolkata',
    bypassCSP,
  });
  const page = await context.newPage();
  page.errors = [];
  page.requested = [];
  page.on('pageerror', (err) => page.errors.push(err.message));
  page.on('request', (r) => page.requested.push(r.url()));
  page.setDefaultTimeout(10000);
  if (javascriptOnly) await page.addInitScript(withoutEd25519);
  return page;
}

/** Opens the site at a query (the part of a QR after "?") and resolves to its window.kitResult. */
async function kitVerdict(page, address) {
  await page.goto(address);
  await page.waitForFunction(() => document.body?.dataset.state === 'done');
  return page.evaluate(() => window.kitResult);
}

const queryOf = (qr) => qr.slice(qr.indexOf('?') + 1);

/* ---------- the journeys ---------- */

export const journeys = [
  {
    name: 'verify: anyone opens "Verify a document" from the sign-in page; a genuine QR, a tampered one, a cancelled one and typed values',
    timeout: 120000,
    async run(ctx) {
      const { server, token, docs, cases } = await verifyBooks(ctx);
      const missing = await missingVerification(server, token);
      if (missing) ctx.skip(missing);
      const context = await ctx.browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'en-IN', timezoneId: 'Asia/Kolkata' });
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', (err) => page.errors.push(err.message));
      page.setDefaultTimeout(10000);
      await page.goto(`${server.base}/`);
      await page.getByRole('link', { name: 'Verify a document' }).click();
      await page.getByRole('heading', { level: 1, name: 'Verify a document' }).waitFor();
      assert.equal(await page.locator('.sidebar').count(), 0, 'nobody is signed in');

      const verdict = page.locator('[data-verdict]');
      const figure = (name) => verdict.locator(`[data-figure=${name}] dd`).innerText();
      const paste = async (qr) => {
        await page.getByLabel('Paste the QR code’s text').check();
        await page.getByLabel('Text of the QR code').fill(qr);
        await page.getByRole('button', { name: 'Verify', exact: true }).click();
        await page.locator('[data-verdict]').waitFor();
      };
      const byName = Object.fromEntries(cases.map((c) => [c.name, c]));

      await paste(byName['issued, current key'].qr);
      assert.equal(await verdict.getAttribute('data-verdict'), 'valid');
      assert.match(await verdict.innerText(), /Genuine document/);
      assert.equal(await figure('number'), docs.current.number);
      assert.equal(await figure('total'), '₹11,800.00');
      assert.equal(await figure('key'), 'The current key of this installation');
      assert.deepEqual((await accessibilityCheck(page)).faults, []);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the screen fits 1366 px');
      await page.screenshot({ path: path.join(ctx.screenshots, '80-verify-genuine.png') });

      await paste(byName['total changed'].qr);
      assert.equal(await verdict.getAttribute('data-verdict'), 'invalid');
      assert.match(await verdict.innerText(), /Not genuine/);
      assert.equal(await figure('key'), 'None of this installation’s keys');
      await page.screenshot({ path: path.join(ctx.screenshots, '81-verify-not-genuine.png') });

      const verdictOfCancelled = (await apiCall(server, 'GET', `/api/verify?qr=${encodeURIComponent(byName.cancelled.qr)}`)).json;
      await paste(byName.cancelled.qr);
      assert.equal(await verdict.getAttribute('data-status'), 'CANCELLED');
      assert.equal(
        await verdict.locator('[data-warning=cancelled] strong').innerText(),
        `Cancelled on ${ddmmyyyy(verdictOfCancelled.cancelled_on)}`,
      );
      assert.deepEqual((await accessibilityCheck(page)).faults, []);
      await page.screenshot({ path: path.join(ctx.screenshots, '82-verify-cancelled.png') });

      // The four values typed from the paper, the total as printed: a document signed with the retired key.
      await page.getByLabel('Type the four values').check();
      await page.getByLabel('Document number').fill(docs.retired.number);
      await page.getByLabel('Grand total (₹)').fill('₹4,956.00');
      await page.getByLabel('Issue time').fill(docs.retired.ts);
      await page.getByLabel('Signature').fill(docs.retired.sig);
      await page.getByRole('button', { name: 'Verify', exact: true }).click();
      await page.locator('[data-verdict]').waitFor();
      assert.equal(await figure('number'), docs.retired.number);
      assert.equal(await verdict.getAttribute('data-verdict'), 'valid');
      assert.match(await figure('key'), /^A (key retired on \d{2}-\d{2}-\d{4}|retired key of this installation)$/);
      assert.equal(await figure('status'), 'Issued, in force');
      assert.deepEqual((await accessibilityCheck(page)).faults, []);

      // Leaving the screen leads to signing in, and once signed in the menu offers it.
      await page.getByRole('link', { name: 'Sign in' }).click();
      await page.getByLabel('User name').fill('employee');
      await page.getByLabel('Password').fill(PASSWORDS.employee);
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.locator('.nav__link', { hasText: 'Verify a document' }).click();
      await page.getByRole('heading', { level: 1, name: 'Verify a document' }).waitFor();
      assert.deepEqual(page.errors, []);
      await context.close();
    },
  },

  {
    name: "verify: the exported site, with the browser's Ed25519 and with its own JavaScript, agrees with the server and with plovex --verify on every QR",
    timeout: 240000,
    async run(ctx) {
      const { server, token, docs, cases } = await verifyBooks(ctx);
      const missing = await missingVerification(server, token);
      if (missing) ctx.skip(missing);
      // The administrator sets the site's address and exports the site from Settings.
      const admin = await openPage(ctx.browser, server, { viewport: { width: 1366, height: 768 } });
      await signInAs(admin, 'admin');
      await openScreen(admin, '#/settings');
      const part = admin.locator('section.card', { hasText: 'Verification of documents' });
      await part.getByLabel('Verification site address').fill('https://verify.plovex.example/');
      await admin.getByRole('button', { name: 'Save settings' }).click();
      await admin.locator('.msg--ok', { hasText: 'Settings saved.' }).waitFor();
      await part.getByRole('button', { name: 'Export verification site' }).click();
      const folder = await part.locator('.path-note__path').innerText();
      assert.deepEqual((await part.getByRole('list', { name: 'Files written' }).locator('li').allInnerTexts()).sort(), KIT_FILES);
      assert.deepEqual(admin.errors, []);
      await admin.context().close();
      assert.deepEqual(fs.readdirSync(folder).sort(), KIT_FILES);
      for (const file of ['ed25519.js', 'style.css', 'verify.js']) {
        assert.ok(
          fs.readFileSync(path.join(folder, file)).equals(fs.readFileSync(path.join(RESOURCES, 'verify-kit', file))),
          `${file} is copied as it is`,
        );
      }
      const html = fs.readFileSync(path.join(folder, 'index.html'), 'utf8');
      const data = JSON.parse(/<script id="kit-data" type="application\/json">(.*?)<\/script>/s.exec(html)[1]);
      assert.equal(data.verify_base_url, 'https://verify.plovex.example');
      assert.deepEqual(data.keys.map((k) => k.status).sort(), ['current', 'retired']);
      for (const key of data.keys) assert.match(key.public_key_hex, /^[0-9a-f]{64}$/i);
      const verdictOfCancelled = (await apiCall(server, 'GET', `/api/verify?qr=${encodeURIComponent(qrOf(docs.cancelled))}`)).json;
      const withdrawn = data.withdrawn[docs.cancelled.number];
      assert.deepEqual([withdrawn?.status, withdrawn?.on], ['CANCELLED', verdictOfCancelled.cancelled_on]);

      const site = await serveSite(folder);
      const faults = [];
      try {
        const native = await (async () => {
          const probe = await kitPage(ctx.browser, { javascriptOnly: false });
          await probe.goto(site.base);
          const supported = await probe.evaluate(() =>
            crypto.subtle.generateKey({ name: 'Ed25519' }, false, ['sign', 'verify']).then(
              () => true,
              () => false,
            ),
          );
          await probe.context().close();
          return supported;
        })();
        if (!native) ctx.report('this Chromium has no Ed25519 in WebCrypto: both runs of the site used its JavaScript verifier');

        for (const javascriptOnly of [false, true]) {
          const engine = javascriptOnly || !native ? 'javascript' : 'webcrypto';
          const page = await kitPage(ctx.browser, { javascriptOnly });
          for (const c of cases) {
            const got = await kitVerdict(page, `${site.base}?${queryOf(c.qr)}`);
            const want = { valid: c.expect.valid, key: c.expect.key, engine, ...(c.expect.status ? { status: c.expect.status } : {}) };
            const seen = { valid: got?.valid, key: got?.key, engine: got?.engine, ...(c.expect.status ? { status: got?.status } : {}) };
            if (JSON.stringify(seen) !== JSON.stringify(want))
              faults.push(`site (${engine}), ${c.name}: ${JSON.stringify(got)}, wanted ${JSON.stringify(want)}`);
            const title = await page.locator('h1').first().innerText();
            if (title !== (c.expect.valid ? 'Genuine document' : 'Not genuine'))
              faults.push(`site (${engine}), ${c.name}: the page says "${title}"`);
          }
          // What the page shows of a number the address had to escape, and of a cancelled document.
          await kitVerdict(page, `${site.base}index.html?${queryOf(qrOf(docs.unusual))}`);
          assert.equal(await page.locator('[data-fact=number] dd').innerText(), docs.unusual.number);
          assert.equal(await page.locator('[data-fact=total] dd').innerText(), '₹14,56,789.06');
          await kitVerdict(page, `${site.base}?${queryOf(qrOf(docs.reissued))}`);
          assert.equal(await page.locator('[data-status=REISSUED] h2').innerText(), `Replaced by ${docs.copy.number}`);
          await kitVerdict(page, `${site.base}?${queryOf(qrOf(docs.cancelled))}`);
          assert.equal(
            await page.locator('[data-status=CANCELLED] h2').innerText(),
            `Cancelled on ${ddmmyyyy(verdictOfCancelled.cancelled_on)}`,
          );
          if (!javascriptOnly) {
            await page.screenshot({ path: path.join(ctx.screenshots, '83-verification-site-cancelled.png'), fullPage: true });
            // Opened without a query, it asks for the QR's text and checks what is pasted.
            assert.equal(await kitVerdict(page, site.base), null);
            await page.getByLabel('Text of the QR code').fill(qrOf(docs.retired));
            await page.getByRole('button', { name: 'Check the document' }).click();
            await page.waitForFunction(() => location.search.startsWith('?doc=') && document.body.dataset.state === 'done');
            assert.deepEqual(await page.evaluate(() => window.kitResult), { valid: true, key: 'retired', status: 'ISSUED', engine });
          }
          const foreign = page.requested.filter((url) => !url.startsWith(site.base));
          assert.deepEqual(foreign, [], 'the site asks for nothing but its own files');
          assert.deepEqual(page.errors, []);
          await page.context().close();
        }
        const checked = await kitPage(ctx.browser, { bypassCSP: true });
        for (const query of [queryOf(qrOf(docs.cancelled)), queryOf(cases.find((c) => c.name === 'total changed').qr), '']) {
          await kitVerdict(checked, `${site.base}?${query}`);
          for (const fault of (await accessibilityCheck(checked)).faults) faults.push(`site ?${query.slice(0, 30)}…: ${fault}`);
        }
        await checked.context().close();
      } finally {
        await site.close();
      }

      // The server's answer and the command line, on the same table.
      for (const c of cases) {
        const api = await apiCall(server, 'GET', `/api/verify?qr=${encodeURIComponent(c.qr)}`);
        if (
          api.status !== 200 ||
          api.json.valid !== c.expect.valid ||
          (c.expect.valid && (api.json.key !== c.expect.key || api.json.status !== c.expect.status)) ||
          (c.expect.reissuedAs && api.json.reissued_as !== c.expect.reissuedAs)
        ) {
          faults.push(`GET /api/verify, ${c.name}: ${api.status} ${JSON.stringify(api.json)}`);
        }
        const command = await verifyCommand(server, c.qr);
        const keyLine = { current: /^Key: current$/, retired: /^Key: retired \(.+\)$/ }[c.expect.key] ?? /^Key: none$/;
        if (
          command.code !== c.expect.exit ||
          command.lines[0] !== (c.expect.valid ? 'VALID' : 'INVALID') ||
          !keyLine.test(command.lines[1] ?? '')
        ) {
          faults.push(`plovex --verify, ${c.name}: exit ${command.code}, ${JSON.stringify(command.lines)}`);
        }
        const statusLine = {
          ISSUED: 'Status: issued',
          CANCELLED: `Status: cancelled on ${api.json?.cancelled_on}`,
          REISSUED: `Status: reissued as ${c.expect.reissuedAs}`,
        }[c.expect.status];
        if (statusLine && command.lines[2] !== statusLine)
          faults.push(`plovex --verify, ${c.name}: ${JSON.stringify(command.lines[2])}, wanted ${statusLine}`);
      }
      assert.deepEqual(faults, []);
    },
  },

  {
    name: "verify: the site's ed25519.js is the pinned npm package's file, word for word",
    timeout: 180000,
    async run(ctx) {
      const { code, stderr } = await new Promise((resolve) => {
        execFile('bash', [path.join(REPO, 'scripts', 'vendor-verify-kit'), '--check'], { timeout: 150000 }, (err, stdout, errText) => {
          resolve({ code: err ? err.code : 0, stderr: errText });
        });
      });
      if (code === 3 && /ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ETIMEDOUT|ECONNRESET|network/i.test(stderr)) {
        ctx.skip(`npm cannot reach its registry: ${stderr.trim().split('\n')[0]}`);
      }
      assert.equal(code, 0, stderr);
    },
  },
];
