// Start page: asks the local server for its health and shows what it reports.

const HEALTH_URL = '/api/health';
const TIMEOUT_MS = 5000;

const $ = (id) => document.getElementById(id);

function setStatus(state, text) {
  const status = $('status');
  status.className = `status status--${state}`;
  $('status-text').textContent = text;
}

// Fetches /api/health and returns its body; throws an Error whose message
// is fit to show to the user.
async function fetchHealth() {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  let response;
  try {
    response = await fetch(HEALTH_URL, {
      headers: { Accept: 'application/json' },
      cache: 'no-store',
      signal: controller.signal,
    });
  } catch (err) {
    if (err.name === 'AbortError') {
      throw new Error(`The local server did not answer within ${TIMEOUT_MS / 1000} seconds.`);
    }
    throw new Error('Cannot reach the local server. Is Plovex Relocation still running?');
  } finally {
    clearTimeout(timer);
  }

  if (!response.ok) {
    throw new Error(`The local server answered with HTTP ${response.status} ${response.statusText}`.trim() + '.');
  }

  let body;
  try {
    body = await response.json();
  } catch {
    throw new Error('The local server sent a reply that is not valid JSON.');
  }
  if (body === null || typeof body !== 'object' || body.ok !== true) {
    throw new Error('The local server reports that it is not ready.');
  }
  return body;
}

function showHealth(health) {
  const text = (value) => (value === undefined || value === null || value === '' ? '\u2014' : String(value));
  $('app-name').textContent = text(health.app);
  $('app-version').textContent = text(health.version);
  $('data-dir').textContent = text(health.data_dir);
  $('docs-dir').textContent = text(health.docs_dir);
  $('details').hidden = false;

  const where = Number.isInteger(health.port) ? ` on port ${health.port}` : '';
  setStatus('ok', `Connected to the local server${where}.`);
}

async function refresh() {
  const retry = $('retry');
  retry.hidden = true;
  setStatus('pending', 'Connecting to the local server\u2026');
  try {
    showHealth(await fetchHealth());
  } catch (err) {
    $('details').hidden = true;
    setStatus('error', err.message);
    retry.hidden = false;
  }
}

$('origin').textContent = window.location.origin;
$('retry').addEventListener('click', refresh);
refresh();
