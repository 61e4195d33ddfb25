// What the journeys stand on: real servers over temporary folders, one
// headless Chromium, a small runner that reports each journey, and helpers
// for signing in, calling the API directly and checking accessibility.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);

export const PASSWORDS = { admin: 'admin-pass-1', employee: 'employee-pass-1' };

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/* ---------- servers ---------- */

// Servers this run started; none outlives the run, also when it is interrupted.
const children = new Set();
process.on('exit', () => {
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(130));

/**
 * Starts the program headless over fresh folders. The program serves the resources folder
 * beside it, so it runs from a staging folder that holds a copy of it and of the
 * repository's front end: the journeys always test the front end as it is in the tree.
 */
export async function startServer({ binary, resources, workRoot, name }) {
  const root = fs.mkdtempSync(path.join(workRoot, `${name}-`));
  const server = await serverOver(root, { binary, resources, name });
  return { ...server, home: server.env.USERPROFILE };
}

/**
 * The program over the folders of root, staged there from binary and resources the first time, with
 * extraEnv added to its environment (a time zone, say): started again over the same root it finds the
 * books and keys the last one left. stop() resolves once the program has ended.
 */
export async function serverOver(root, { binary, resources, name, extraEnv = {} }) {
  const stage = path.join(root, 'bin');
  const program = path.join(stage, 'plovex');
  if (!fs.existsSync(stage)) {
    fs.mkdirSync(stage, { recursive: true });
    fs.copyFileSync(binary, program);
    fs.chmodSync(program, 0o755);
    fs.cpSync(resources, path.join(stage, 'resources'), { recursive: true });
  }
  const env = {
    ...process.env,
    // The office's machine: the program and the browser windows (see openPage) keep the same clock,
    // so "today" is one day for both even when the test machine's own zone is past midnight.
    TZ: 'Asia/Kolkata',
    ...extraEnv,
    LOCALAPPDATA: path.join(root, 'lad'),
    USERPROFILE: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    PLOVEX_ADMIN_PASSWORD: PASSWORDS.admin,
    PLOVEX_EMPLOYEE_PASSWORD: PASSWORDS.employee,
  };
  const log = fs.openSync(path.join(root, 'server.log'), 'a');
  const child = spawn(program, ['--headless'], { env, stdio: ['ignore', log, log], cwd: root });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await ended;
  };
  children.add(child);
  const infoFile = path.join(root, 'lad', 'PlovexRelocation', 'server_info.json');
  const deadline = Date.now() + 20000;
  for (;;) {
    try {
      const info = JSON.parse(fs.readFileSync(infoFile, 'utf8'));
      if (info.pid === child.pid) {
        const base = `http://127.0.0.1:${info.port}`;
        const r = await fetch(`${base}/api/health`).catch(() => null);
        if (r?.ok) return { name, base, root, program, env, stop };
      }
    } catch {
      // not written yet
    }
    if (child.exitCode !== null || Date.now() > deadline) {
      await stop();
      throw new Error(`server ${name} did not start; see ${path.join(root, 'server.log')}`);
    }
    await sleep(50);
  }
}

/* ---------- the API, called directly ---------- */

export async function apiCall(server, method, route, { token, body } = {}) {
  const headers = { Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const r = await fetch(server.base + route, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const type = r.headers.get('content-type') || '';
  const json = type.includes('application/json') ? await r.json() : null;
  return { status: r.status, json };
}

export async function apiToken(server, username) {
  const r = await apiCall(server, 'POST', '/api/auth/login', { body: { username, password: PASSWORDS[username] } });
  if (r.status !== 200) throw new Error(`cannot sign ${username} in through the API: ${JSON.stringify(r.json)}`);
  return r.json.session.token;
}

// The company fields of the set-up, sent back as the server has them.
const SETUP_FIELDS = [
  'company_legal_name',
  'company_address',
  'company_gstin',
  'company_state',
  'company_pan',
  'company_phones',
  'company_email',
  'company_website',
  'company_bank_details',
  'terms_text',
];

/**
 * Saves the set-up of a fresh server as it stands, keeping the demonstration data, as an administrator
 * who chose "Keep the demonstration data" would: signing in then opens the dashboard, and the books
 * are the ones the journeys were written for. A server without the set-up has nothing to save.
 */
export async function completeSetup(server) {
  const token = await apiToken(server, 'admin');
  const current = await apiCall(server, 'GET', '/api/setup', { token });
  if (current.status === 404) return;
  if (current.status !== 200) throw new Error(`GET /api/setup on ${server.name}: ${current.status} ${JSON.stringify(current.json)}`);
  if (current.json.setup_completed === true) return;
  const body = Object.fromEntries(SETUP_FIELDS.map((key) => [key, current.json.settings?.[key] ?? '']));
  const saved = await apiCall(server, 'POST', '/api/setup', { token, body: { ...body, books: 'demo' } });
  if (saved.status !== 200) throw new Error(`cannot save the set-up of ${server.name}: ${saved.status} ${JSON.stringify(saved.json)}`);
}

/**
 * The reason to skip a journey when the server does not have a route yet, or null.
 * A missing POST route answers 404 "Endpoint not found"; a missing GET route ends at the
 * static files, whose 404 page is not JSON.
 */
export async function missingRoute(server, method, route, token, body = {}) {
  const r = await apiCall(server, method, route, { token, body: method === 'GET' ? undefined : body });
  const missing = r.status === 404 && (r.json === null || r.json.error === 'Endpoint not found');
  return missing ? `${method} ${route} is not on this server yet` : null;
}

/* ---------- browser ---------- */

// Headless mode is set by the launch option; Playwright gives each launch a fresh profile folder.
export async function launchBrowser(executablePath) {
  return chromium.launch({ executablePath, args: CHROMIUM_ARGS, headless: true });
}

/**
 * A fresh window (own session storage) that records script errors: 1440x900 in Indian English
 * unless options (viewport, locale) say otherwise.
 */
export async function openPage(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 1440, height: 900 },
    locale: 'en-IN',
    timezoneId: 'Asia/Kolkata',
    ...options,
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err.message));
  page.setDefaultTimeout(10000);
  await page.goto(`${server.base}/`);
  return page;
}

export async function signIn(page, username, password = PASSWORDS[username]) {
  await page.getByLabel('User name').fill(username);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

export async function signInAs(page, username) {
  await signIn(page, username);
  await page.locator('.sidebar').waitFor();
}

/** Opens a screen by its address and waits until it has finished loading. */
export async function openScreen(page, hash) {
  await page.evaluate((h) => {
    location.hash = h;
  }, hash);
  await settled(page);
}

/** Waits until no loading indicator is left in the main area. */
export async function settled(page) {
  await page.waitForFunction(() => {
    const main = document.querySelector('#main');
    return main && main.childElementCount > 0 && !main.querySelector('.loading');
  });
}

export async function sessionToken(page) {
  return page.evaluate(() => JSON.parse(sessionStorage.getItem('plovex.session') || 'null')?.token ?? null);
}

/* ---------- accessibility ---------- */

export const AXE_VERSION = require('axe-core/package.json').version;
const AXE_SCRIPT = require.resolve('axe-core/axe.min.js');

/**
 * Runs axe-core over the page as it is now (injected once per loaded document) and sorts what it
 * finds: serious and critical faults, each as "rule: element: what is wrong", and the rules of the
 * lesser ones.
 */
export async function accessibilityCheck(page) {
  // A toast fading out passes through colours of too little contrast for a moment: checked once gone.
  await page.waitForFunction(() => !document.querySelector('.toast--leaving'), null, { timeout: 5000 }).catch(() => {});
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: AXE_SCRIPT });
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const grave = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  return {
    faults: grave.flatMap((v) =>
      v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`),
    ),
    lesser: violations.filter((v) => !grave.includes(v)).map((v) => `${v.id} (${v.impact})`),
  };
}

/* ---------- runner ---------- */

export class SkipJourney extends Error {}

export async function runJourneys(journeys, context, { only } = {}) {
  const results = { passed: 0, failed: 0, skipped: 0 };
  for (const j of journeys) {
    if (only && !only.split('|').some((part) => j.name.includes(part))) continue;
    const started = Date.now();
    try {
      await Promise.race([
        j.run({
          ...context,
          skip: (reason) => {
            throw new SkipJourney(reason);
          },
        }),
        sleep(j.timeout ?? 90000, undefined, { ref: false }).then(() => {
          throw new Error(`timed out after ${(j.timeout ?? 90000) / 1000} s`);
        }),
      ]);
      results.passed += 1;
      console.log(`  ✔ ${j.name} (${Date.now() - started} ms)`);
    } catch (err) {
      if (err instanceof SkipJourney) {
        results.skipped += 1;
        console.log(`  - ${j.name} (skipped: ${err.message})`);
      } else {
        results.failed += 1;
        console.log(`  ✖ ${j.name} (${Date.now() - started} ms)`);
        console.log(
          String(err?.stack || err)
            .split('\n')
            .map((l) => `      ${l}`)
            .join('\n'),
        );
      }
    }
  }
  return results;
}
