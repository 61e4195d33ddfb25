#!/usr/bin/env bash
# Browser journeys of the front end: starts real servers headless over temporary folders and drives
# Debian's Chromium through them with playwright-core.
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

if [[ ! -f $here/node_modules/playwright-core/package.json ]]; then
  echo "e2e: installing playwright-core from the lock file"
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

exec node "$here/run.mjs" "$binary" "$repo/resources" "$browser"
