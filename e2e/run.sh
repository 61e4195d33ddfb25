#!/usr/bin/env bash
# Browser journeys of the front end: starts real servers headless over temporary folders and drives
# Debian's Chromium through them with playwright-core; axe-core checks the screens' accessibility.
#   e2e/run.sh [path/to/plovex]        (default: build/plovex)
# Environment: PLOVEX_CHROMIUM (browser binary, default /usr/bin/chromium), E2E_ONLY (run only the journeys
# whose name contains one of these texts, separated by |). Screenshots go to e2e/screenshots/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
binary="${1:-$repo/build/plovex}"
if [[ ! -x $binary ]]; then
  echo "e2e: no server program at $binary (build it first)" >&2
  exit 2
fi
binary="$(realpath "$binary")"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (Debian packages nodejs and npm)" >&2; exit 2; }
done
browser="${PLOVEX_CHROMIUM:-/usr/bin/chromium}"
[[ -x $browser ]] || { echo "e2e: no Chromium at $browser (Debian package chromium)" >&2; exit 2; }

# playwright-core drives the browser; axe-core checks each screen's accessibility. Either missing (a fresh
# checkout, or a lock file that gained a package) installs both, exactly as the lock file pins them.
for package in playwright-core axe-core; do
  if [[ ! -f $here/node_modules/$package/package.json ]]; then
    echo "e2e: installing playwright-core and axe-core from the lock file"
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
    break
  fi
done

exec node "$here/run.mjs" "$binary" "$repo/resources" "$browser"
