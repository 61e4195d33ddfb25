#!/usr/bin/env bash
# Start-up time: from launching the server headless on an existing database to
# its first answer on GET /api/health, measured RUNS times.
#
# Usage: bench/scripts/startup_time.sh [BIN] [RUNS]
#   BIN   server binary (default: build/plovex)
#   RUNS  number of timed starts (default: 20, or $RUNS)
# Environment:
#   POLL_INTERVAL=0.002  seconds between polls of server_info.json and /api/health
#   START_TIMEOUT=60     seconds one start may take before the run fails
#
# A first, untimed start creates the database; every timed start after it
# opens that same database. server_info.json is rewritten at every start, so
# it is deleted before each one and its reappearance is awaited. Times come
# from bash's EPOCHREALTIME (microseconds), and the polling uses builtins
# only, so no process start of the script's own lands inside a measurement.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$here/common.sh"

case ${1:-} in
-h | --help)
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
    exit 0
    ;;
esac
(($# <= 2)) || die "too many arguments (see --help)"

bin=$(resolve_bin "${1:-build/plovex}")
runs=${2:-${RUNS:-20}}
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive whole number, not '$runs'"
POLL_INTERVAL=${POLL_INTERVAL:-0.002}
START_TIMEOUT=${START_TIMEOUT:-60}
need curl

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plovex-startup.XXXXXX")
info="$tmp/lad/PlovexRelocation/server_info.json"
SERVER_PID=''
cleanup() {
    local rc=$?
    trap - EXIT INT TERM
    stop_pid "$SERVER_PID"
    rm -rf "$tmp"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_and_wait: start the server and wait for its first /api/health answer.
start_and_wait() {
    start_server "$bin" "$tmp"
    if ! wait_for_server "$SERVER_PID" "$info" "$START_TIMEOUT" "$POLL_INTERVAL"; then
        show_log "$tmp/server.log"
        die "server did not come up"
    fi
}

note "creating the database (first start, not timed; scratch folder $tmp)"
mkdir -p "$tmp/lad" "$tmp/home"
start_and_wait
stop_pid "$SERVER_PID"
SERVER_PID=''

echo "start-up to first /api/health answer, $runs runs, existing database"
times=()
for ((run = 1; run <= runs; run++)); do
    rm -f "$info"
    t0=${EPOCHREALTIME/[.,]/}
    start_and_wait
    t1=${EPOCHREALTIME/[.,]/}
    ms=$(awk -v us=$((10#$t1 - 10#$t0)) 'BEGIN { printf "%.1f", us / 1000 }')
    times+=("$ms")
    printf '  run %2d: %8s ms  (port %s)\n' "$run" "$ms" "$SERVER_PORT"
    stop_pid "$SERVER_PID"
    SERVER_PID=''
done

printf '%s\n' "${times[@]}" | sort -n | awk '
    { t[NR] = $1 }
    END {
        median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "median: %.1f ms  (min %.1f, max %.1f, %d runs)\n", median, t[1], t[NR], NR
    }'
