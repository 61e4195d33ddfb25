// Entry of the browser journeys: node e2e/run.mjs BINARY RESOURCES CHROMIUM
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, completeSetup, launchBrowser, runJourneys } from './harness.mjs';
import { journeys } from './journeys.mjs';
import { journeys as verifyJourneys } from './verify_journeys.mjs';

const [binary, resources, chromiumPath] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const screenshots = path.join(here, 'screenshots');
fs.rmSync(screenshots, { recursive: true, force: true });
fs.mkdirSync(screenshots, { recursive: true });
const workRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'plovex-e2e-'));

const servers = new Map();
const reports = [];
const context = {
  screenshots,
  workRoot,
  report: (line) => reports.push(line),
  // A server by name, started at its first use. Its set-up is saved with the demonstration data unless
  // fresh is set: then it is as installed, and an administrator signing in is led to the set-up.
  async server(name, { fresh = false } = {}) {
    if (!servers.has(name)) {
      servers.set(
        name,
        startServer({ binary, resources, workRoot, name }).then(async (started) => {
          if (!fresh) await completeSetup(started);
          return started;
        }),
      );
    }
    return servers.get(name);
  },
};

let results = { passed: 0, failed: 1, skipped: 0 };
let browser = null;
try {
  browser = await launchBrowser(chromiumPath);
  context.browser = browser;
  console.log(`Browser journeys (Chromium ${browser.version()}, server ${binary})`);
  results = await runJourneys([...journeys, ...verifyJourneys], context, { only: process.env.E2E_ONLY });
} catch (err) {
  console.log(`e2e: could not run the journeys: ${err?.stack || err}`);
} finally {
  await browser?.close().catch(() => {});
  for (const started of servers.values()) {
    try {
      (await started).stop();
    } catch {
      // a server that never started has nothing to stop
    }
  }
}
for (const line of reports) console.log(`  · ${line}`);
console.log(`  screenshots: ${screenshots}`);
if (results.failed === 0) fs.rmSync(workRoot, { recursive: true, force: true });
else console.log(`  server folders and logs kept in ${workRoot}`);
console.log(`${results.passed} passed, ${results.failed} failed, ${results.skipped} skipped`);
process.exit(results.failed === 0 ? 0 : 1);
