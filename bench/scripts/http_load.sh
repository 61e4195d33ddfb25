#!/usr/bin/env bash
# HTTP load comparison: the server's GET /api/health against nginx serving a
# small static file, both loaded by wrk with a new connection per request
# ("Connection: close").
#
# Usage: bench/scripts/http_load.sh [BIN] [--auth]
#   BIN           server binary (default: build/plovex)
#   --auth        also sign in as admin and load GET /api/auth/me with the
#                 session's bearer token, and report what the session lookup
#                 costs against /api/health
# Environment:
#   DURATION=10s        length of each wrk run (wrk syntax: 10, 10s, 1m)
#   WRK_CONNECTIONS=8   WRK_THREADS=2
#   NGINX_PORT=18080    first port tried for nginx (the next free one is used)
#   PLOVEX_BEARER       bearer token for the /api/auth/me run (instead of signing in)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$here/common.sh"

usage() {
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
}

bin=build/plovex
bearer=${PLOVEX_BEARER:-}
want_auth=0
[[ -z $bearer ]] || want_auth=1
positional=0
while (($#)); do
    case $1 in
    -h | --help)
        usage
        exit 0
        ;;
    --auth)
        want_auth=1
        shift
        ;;
    -*)
        die "unknown option '$1' (see --help)"
        ;;
    *)
        ((positional++ == 0)) || die "unexpected argument '$1' (see --help)"
        bin=$1
        shift
        ;;
    esac
done

DURATION=${DURATION:-10s}
WRK_CONNECTIONS=${WRK_CONNECTIONS:-8}
WRK_THREADS=${WRK_THREADS:-2}
NGINX_PORT=${NGINX_PORT:-18080}

need wrk curl
nginx_bin=$(command -v nginx || true)
[[ -n $nginx_bin ]] || { [[ -x /usr/sbin/nginx ]] && nginx_bin=/usr/sbin/nginx; } ||
    die "'nginx' is not installed (Debian package nginx-light)"
bin=$(resolve_bin "$bin")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plovex-http-load.XXXXXX")
SERVER_PID=''
NGINX_PID=''
cleanup() {
    local rc=$?
    trap - EXIT INT TERM
    stop_pid "$SERVER_PID"
    stop_pid "$NGINX_PID"
    rm -rf "$tmp"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# free_port START: print the first port from START on that nothing on
# 127.0.0.1 accepts connections on.
free_port() {
    local p
    for ((p = $1; p < $1 + 200; p++)); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            printf '%s\n' "$p"
            return 0
        fi
    done
    die "no free port in $1..$(($1 + 199))"
}

# start_nginx: serve $tmp/www/health.json from a private nginx; sets NGINX_PID, NGINX_PORT.
start_nginx() {
    local port i mod
    port=$(free_port "$NGINX_PORT")
    mkdir -p "$tmp/www" "$tmp/nginx"
    printf '{"ok":true,"app":"nginx static"}\n' >"$tmp/www/health.json"
    # The scratch folder comes from mktemp (mode 0700); when nginx runs as
    # root its workers drop to an unprivileged user and must still read it.
    chmod 755 "$tmp" "$tmp/www" "$tmp/nginx"
    chmod 644 "$tmp/www/health.json"

    # Keep every temporary file inside $tmp so that nginx also starts as a
    # normal user (the compiled-in paths are under /var/lib/nginx).
    local temp_paths='' v
    v=$("$nginx_bin" -V 2>&1)
    for mod in client_body proxy fastcgi uwsgi scgi; do
        if [[ $mod == client_body || $v != *"--without-http_${mod}_module"* ]]; then
            temp_paths+="    ${mod}_temp_path $tmp/nginx/$mod;"$'\n'
        fi
    done

    # Pinned: two workers (one per core of the machine the goal was set on), no access log, and
    # no keep-alive, so every request is a new connection closed after its reply, as ours are.
    cat >"$tmp/nginx.conf" <<EOF
worker_processes 2;
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/nginx-error.log warn;

events {
    worker_connections 1024;
}

http {
    access_log off;
    keepalive_timeout 0;
    default_type application/json;
$temp_paths
    server {
        listen 127.0.0.1:$port;
        root $tmp/www;
    }
}
EOF
    "$nginx_bin" -p "$tmp/nginx/" -e "$tmp/nginx-error.log" -c "$tmp/nginx.conf" \
        >>"$tmp/nginx-stdout.log" 2>&1 &
    NGINX_PID=$!

    for ((i = 0; i < 200; i++)); do
        if ! kill -0 "$NGINX_PID" 2>/dev/null; then
            show_log "$tmp/nginx-error.log"
            show_log "$tmp/nginx-stdout.log"
            die "nginx exited during start-up"
        fi
        if curl -fs -o /dev/null --max-time 1 "http://127.0.0.1:$port/health.json"; then
            NGINX_PORT=$port
            return 0
        fi
        sleep 0.05
    done
    show_log "$tmp/nginx-error.log"
    die "nginx did not answer on port $port within 10s"
}

# run_wrk LABEL URL [HEADER...]: load URL with wrk, show its report and
# print the requests per second on stdout.
run_wrk() {
    local label=$1 url=$2
    shift 2
    local args=(-t "$WRK_THREADS" -c "$WRK_CONNECTIONS" -d "$DURATION" -H 'Connection: close')
    local h
    for h in "$@"; do
        args+=(-H "$h")
    done
    note ""
    note "== $label: wrk -t$WRK_THREADS -c$WRK_CONNECTIONS -d$DURATION -H 'Connection: close' $url"
    local out
    out=$(wrk "${args[@]}" "$url" 2>&1) || {
        note "$out"
        die "wrk failed for $label"
    }
    note "$out"
    if [[ $out == *'Non-2xx or 3xx responses'* || $out == *'Socket errors'* ]]; then
        note "warning: $label had failed requests (see above); its rate is not comparable"
    fi
    local rate
    rate=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
    [[ -n $rate ]] || die "could not read Requests/sec from wrk's report for $label"
    printf '%s\n' "$rate"
}

# --- our server --------------------------------------------------------------
note "starting $bin --headless (scratch folder $tmp)"
start_server "$bin" "$tmp"
if ! wait_for_server "$SERVER_PID" "$tmp/lad/PlovexRelocation/server_info.json" 60 0.05; then
    show_log "$tmp/server.log"
    die "server did not come up"
fi
note "server is up on port $SERVER_PORT: $(curl -fsS --max-time 2 "http://127.0.0.1:$SERVER_PORT/api/health")"

plovex_rate=$(run_wrk 'plovex /api/health' "http://127.0.0.1:$SERVER_PORT/api/health")

auth_rate=''
if ((want_auth)) && [[ -z $bearer ]]; then
    login=$(curl -fsS --max-time 10 -H 'Content-Type: application/json' \
        -d "{\"username\":\"admin\",\"password\":\"${PLOVEX_ADMIN_PASSWORD:-bench-admin-1}\"}" \
        "http://127.0.0.1:$SERVER_PORT/api/auth/login") || die "sign-in as admin failed"
    bearer=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' <<<"$login")
    [[ -n $bearer ]] || die "no token in the sign-in reply: $login"
fi
if ((want_auth)); then
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 \
        -H "Authorization: Bearer $bearer" "http://127.0.0.1:$SERVER_PORT/api/auth/me" || true)
    [[ $code == 2* ]] || note "warning: GET /api/auth/me with this token answers HTTP $code, not 2xx"
    auth_rate=$(run_wrk 'plovex /api/auth/me' "http://127.0.0.1:$SERVER_PORT/api/auth/me" \
        "Authorization: Bearer $bearer")
fi

# --- nginx -------------------------------------------------------------------
start_nginx
note ""
note "nginx is up on port $NGINX_PORT (pid $NGINX_PID)"
nginx_rate=$(run_wrk 'nginx static' "http://127.0.0.1:$NGINX_PORT/health.json")

# --- summary -----------------------------------------------------------------
echo
echo "HTTP load, $WRK_CONNECTIONS connections, $WRK_THREADS threads, $DURATION per run, Connection: close"
printf '  %-22s %12.0f req/s\n' 'plovex /api/health:' "$plovex_rate"
if [[ -n $auth_rate ]]; then
    printf '  %-22s %12.0f req/s\n' 'plovex /api/auth/me:' "$auth_rate"
    # Time per request is 1/rate; the lookup's share is the extra time of /api/auth/me.
    awk -v h="$plovex_rate" -v a="$auth_rate" 'BEGIN { if (a > 0 && h > 0)
        printf "  %-22s %12.1f %% of a /api/health request (%.1f us extra per request)\n",
            "session lookup:", (1 / a - 1 / h) * h * 100, (1 / a - 1 / h) * 1e6 }'
fi
printf '  %-22s %12.0f req/s\n' 'nginx static:' "$nginx_rate"
awk -v p="$plovex_rate" -v n="$nginx_rate" \
    'BEGIN { if (n > 0) printf "  %-22s %12.2f (plovex / nginx)\n", "ratio:", p / n }'
