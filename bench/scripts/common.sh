# shellcheck shell=bash
# Helpers shared by the benchmark scripts in this folder. Source it; don't run it.
#
# The server is started headless with LOCALAPPDATA and USERPROFILE pointing
# into a scratch folder. At start it writes
#   $LOCALAPPDATA/PlovexRelocation/server_info.json   {pid, port, url, started_at}
# and serves GET /api/health on http://127.0.0.1:<port>/.

die() {
    printf '%s: error: %s\n' "${0##*/}" "$*" >&2
    exit 1
}

note() {
    printf '%s\n' "$*" >&2
}

need() {
    local c
    for c in "$@"; do
        command -v "$c" >/dev/null 2>&1 || die "'$c' is not installed"
    done
}

# resolve_bin PATH: print PATH as an absolute path; fail unless it is an executable file.
resolve_bin() {
    local b=$1
    [[ -f $b && -x $b ]] || die "server binary '$b' not found or not executable (build it first, or pass its path)"
    [[ $b == /* ]] || b="$PWD/$b"
    printf '%s\n' "$b"
}

# The polling below runs every few milliseconds while the server starts, so
# it uses bash builtins only: starting curl or sleep costs more than the
# interval being measured.

# nap SECONDS: sleep without starting a process (a timed read on a pipe that
# never gets data).
exec {_nap_fd}<> <(:)
nap() {
    read -r -t "$1" -u "${_nap_fd}" _ || true
}

# info_port FILE: set INFO_PORT to the port recorded in server_info.json.
# Fails while the file is missing or not yet completely written.
info_port() {
    local content=''
    INFO_PORT=''
    [[ -r $1 ]] || return 1
    IFS= read -r -d '' content <"$1" || true
    [[ $content == *'}'* ]] || return 1
    [[ $content =~ \"port\"[[:space:]]*:[[:space:]]*([0-9]+) ]] || return 1
    ((BASH_REMATCH[1] > 0 && BASH_REMATCH[1] < 65536)) || return 1
    INFO_PORT=${BASH_REMATCH[1]}
}

# health_ok PORT: true when GET /api/health on 127.0.0.1:PORT answers with a
# 2xx status line.
health_ok() {
    local fd line='' rc=1
    { exec {fd}<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null || return 1
    trap '' PIPE
    if printf 'GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$1" 1>&"${fd}" 2>/dev/null &&
        read -r -t 2 -u "${fd}" line 2>/dev/null &&
        [[ $line =~ ^HTTP/1\.[01]\ 2[0-9][0-9] ]]; then
        rc=0
    fi
    trap - PIPE
    exec {fd}>&-
    return "${rc}"
}

# start_server BIN SCRATCH: start BIN headless with its app-data folders under
# SCRATCH (SCRATCH/lad and SCRATCH/home); sets SERVER_PID.
start_server() {
    local bin=$1 scratch=$2
    [[ -d $scratch/lad && -d $scratch/home ]] || mkdir -p "$scratch/lad" "$scratch/home"
    # Known passwords for the seeded accounts, and no terminal to prompt on.
    LOCALAPPDATA="$scratch/lad" USERPROFILE="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
        PLOVEX_ADMIN_PASSWORD="${PLOVEX_ADMIN_PASSWORD:-bench-admin-1}" \
        PLOVEX_EMPLOYEE_PASSWORD="${PLOVEX_EMPLOYEE_PASSWORD:-bench-staff-1}" \
        "$bin" --headless </dev/null >>"$scratch/server.log" 2>&1 &
    # shellcheck disable=SC2034 # read by the sourcing script
    SERVER_PID=$!
}

# wait_for_server PID INFO_FILE TIMEOUT_S INTERVAL_S: wait until INFO_FILE
# names a port and /api/health answers on it; sets SERVER_PORT. The port is
# read again on every try, in case the file was caught half written. Fails
# when PID exits or TIMEOUT_S passes.
wait_for_server() {
    local pid=$1 info=$2 timeout_s=$3 interval=$4
    local deadline=$((SECONDS + timeout_s))
    SERVER_PORT=''
    while ((SECONDS < deadline)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            note "server (pid $pid) exited during start-up"
            return 1
        fi
        if info_port "$info" && health_ok "${INFO_PORT}"; then
            # shellcheck disable=SC2034 # read by the sourcing script
            SERVER_PORT=${INFO_PORT}
            return 0
        fi
        nap "$interval"
    done
    if [[ -e $info ]]; then
        note "server did not answer /api/health within ${timeout_s}s (server_info.json: $(tr -d '\n' <"$info"))"
    else
        note "server did not write $info within ${timeout_s}s"
    fi
    return 1
}

# stop_pid PID [GRACE_S]: ask PID to exit (SIGTERM), force it (SIGKILL) after
# GRACE_S seconds (default 10), and reap it.
stop_pid() {
    local pid=$1 grace=${2:-10} i
    [[ -n $pid ]] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < grace * 20; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            nap 0.05
        done
        if kill -0 "$pid" 2>/dev/null; then
            note "pid $pid ignored SIGTERM for ${grace}s; sending SIGKILL"
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    wait "$pid" 2>/dev/null || true
}

# show_log FILE: print the last lines of FILE (for failures).
show_log() {
    if [[ -s $1 ]]; then
        note "---- last lines of $1 ----"
        tail -n 20 "$1" >&2
        note "----"
    fi
}
