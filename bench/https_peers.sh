#!/bin/bash
# The panel's HTTPS beside nginx's with the same certificate, in one run: requests a second
# on kept-alive connections and new connections (each a TLS handshake) a second, by wrk at
# 16 and 64 connections; then, with a users file, how long a right login from a fresh
# address takes during two floods of wrong ones, and the panel's memory after 1,200 logins
# with 60 KB names. Loopback only; everything it starts it stops. On a machine that others
# share, both servers run on the same cores (SERVER_CORES), their clients on others
# (CLIENT_CORES), and the one login timed on a third set (PROBE_CORES), so that the ratios
# hold while the load comes and goes.
#
#   [SERVER_CORES=8-11] [CLIENT_CORES=0-7] [PROBE_CORES=12-14] bench/https_peers.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(realpath "${1:?usage: https_peers.sh BUILD_DIR [SECONDS]}")
seconds=${2:-5}
source=$(cd "$(dirname "$0")/.." && pwd)
server_cores=${SERVER_CORES:-8-11}
client_cores=${CLIENT_CORES:-0-7}
probe_cores=${PROBE_CORES:-12-14}
work=$(mktemp -d)
pids=()
flooding=()
cleanup() {
    for pid in "${flooding[@]}" "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do curl -sk -o /dev/null "https://127.0.0.1:$1/" && return 0; sleep 0.1; done; return 1; }

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -days 30 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
chmod 600 "$work/key.pem"

# The panel takes at most 16 connections from one address, nginx any number: every client
# here connects from one of 8 addresses of 127.0.0.0/8 in turn, through this shim.
cat > "$work/spread.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdatomic.h>
#include <sys/socket.h>
int connect(int fd, const struct sockaddr* to, socklen_t length)
{
    static atomic_uint turn;
    static int (*real)(int, const struct sockaddr*, socklen_t);
    if (!real)
        real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    if (to->sa_family == AF_INET) {
        struct sockaddr_in from = { .sin_family = AF_INET };
        from.sin_addr.s_addr = htonl((127u << 24) | (77u << 16) | (1 + atomic_fetch_add(&turn, 1) % 8));
        bind(fd, (struct sockaddr*)&from, sizeof from);
    }
    return real(fd, to, length);
}
C
cc -shared -fPIC -O2 -o "$work/spread.so" "$work/spread.c" -ldl
spread() { LD_PRELOAD="$work/spread.so" taskset -c "$client_cores" "$@"; }

panel_port=$(free_port)
taskset -c "$server_cores" "$build/bobbin-panel" --project "$source/demo" --web "$source/web" --listen "127.0.0.1:$panel_port" \
    --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" > "$work/panel.log" 2>&1 &
pids+=($!)
wait_port "$panel_port"
# nginx serves the panel's own state as a file, so that both answer the same bytes.
mkdir -p "$work/nginx/api"
curl -sk "https://127.0.0.1:$panel_port/api/state" > "$work/nginx/api/state"
nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    default_type application/json;
    server {
        listen 127.0.0.1:$nginx_port ssl;
        ssl_certificate $work/cert.pem;
        ssl_certificate_key $work/key.pem;
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_session_cache shared:tls:1m;
        root $work/nginx;
        add_header Cache-Control no-store;
    }
}
CONF
taskset -c "$server_cores" nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
wait_port "$nginx_port"
echo "commit $(git -C "$source" rev-parse --short HEAD); state: $(wc -c < "$work/nginx/api/state") bytes;" \
    "servers on cores $server_cores, clients on $client_cores; wrk for $seconds s each; load: $(cut -d' ' -f1-3 /proc/loadavg)"

rate() { awk '/^Requests\/sec/ { printf "%d", $2 }'; }
# Full handshakes a second: `clients` openssl s_time at once, each connecting anew for
# `seconds`, summed.
handshakes() {
    local port=$1 clients=$2 i
    for i in $(seq "$clients"); do
        spread openssl s_time -connect "127.0.0.1:$port" -new -time "$seconds" 2>/dev/null \
            | awk '/connections in .* real seconds/ { print $1 }' > "$work/s_time-$i" &
    done
    wait
    cat "$work"/s_time-* | awk -v s="$seconds" '{ n += $1 } END { printf "%d", n / s }'
    rm -f "$work"/s_time-*
}
row() { printf '%-40s %8s %8s %6s\n' "$1" "$2" "$3" "$(awk "BEGIN { printf \"%.2f\", $2 / $3 }")"; }
printf '%-40s %8s %8s %6s\n' "" "panel" "nginx" "ratio"
for connections in 16 64; do
    panel=$(spread wrk -t4 -c"$connections" -d"${seconds}s" "https://127.0.0.1:$panel_port/api/state" | rate)
    nginx=$(spread wrk -t4 -c"$connections" -d"${seconds}s" "https://127.0.0.1:$nginx_port/api/state" | rate)
    row "requests/s, $connections kept-alive connections" "$panel" "$nginx"
done
for clients in 16 64; do
    row "handshakes/s, $clients clients" "$(handshakes "$panel_port" "$clients")" "$(handshakes "$nginx_port" "$clients")"
done

# Silent connections from 64 and 256 addresses, 16 each, held while a fresh client asks.
for addresses in 64 256; do
    taskset -c "$client_cores" python3 - "$panel_port" "$addresses" > "$work/silent" <<'PY' &
import socket, sys, time
port, addresses = int(sys.argv[1]), int(sys.argv[2])
held = []
for a in range(addresses):
    for _ in range(16):
        s = socket.socket()
        s.bind(("127.24.%d.%d" % (a // 200, 1 + a % 200), 0))
        s.connect(("127.0.0.1", port))
        held.append(s)
print(len(held), flush=True)
time.sleep(4)
PY
    silent=$!
    for _ in $(seq 100); do [ -s "$work/silent" ] && break; sleep 0.05; done
    sleep 0.5
    echo "a fresh client during $(cat "$work/silent") silent connections from $addresses addresses:" \
        "$(taskset -c "$probe_cores" curl -sk --interface 127.25.0.1 -o /dev/null -w '%{http_code} %{time_total} s' "https://127.0.0.1:$panel_port/api/session")"
    wait "$silent"
done

# The logins: a panel with a users file.
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
printf 'correct horse battery\n' | "$build/bobbin-panel" --users "$work/users" --add-user otto --role operator > /dev/null
login_port=$(free_port)
taskset -c "$server_cores" "$build/bobbin-panel" --project "$source/demo" --web "$source/web" --listen "127.0.0.1:$login_port" \
    --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" --users "$work/users" --audit "$work/audit.jsonl" \
    > "$work/login.log" 2>&1 &
login_pid=$!
pids+=($login_pid)
wait_port "$login_port"
url="https://127.0.0.1:$login_port/api/login"
login_time() {
    taskset -c "$probe_cores" curl -sk --interface "$1" -o /dev/null -w '%{http_code} %{time_total}\n' -H 'Content-Type: application/json' \
        --data '{"user":"otto","password":"correct horse battery"}' "$url"
}
# One curl a flooding address: `each` wrong logins with names of their own on one connection.
flood() {
    local prefix=$1 addresses=$2 each=$3 address i
    for address in $(seq 1 "$addresses"); do
        {
            for i in $(seq 1 "$each"); do
                printf 'url = "%s"\ndata = "{\\"user\\":\\"guess-%s-%s\\",\\"password\\":\\"wrong guess\\"}"\nheader = "Content-Type: application/json"\noutput = "/dev/null"\nnext\n' \
                    "$url" "$address" "$i"
            done
        } > "$work/flood-$prefix-$address.cfg"
        taskset -c "$client_cores" curl -sk --interface "$prefix.$address" -K "$work/flood-$prefix-$address.cfg" > /dev/null 2>&1 &
        flooding+=($!)
    done
}
stop_flood() {
    for pid in "${flooding[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${flooding[@]}"; do wait "$pid" 2>/dev/null || true; done
    flooding=()
}
flooding=()
echo "a right login from a fresh address: status and seconds"
echo "  quiet:                               $(login_time 127.20.0.1)"
flood 127.21.0 16 200
sleep 3
echo "  16 addresses, distinct wrong names:  $(login_time 127.20.0.2)"
stop_flood
flood 127.22.0 150 5
sleep 1
echo "  150 addresses, 5 wrong each, at 1 s: $(login_time 127.20.0.4)"
sleep 2
echo "  150 addresses, 5 wrong each, at 3 s: $(login_time 127.20.0.3)"
stop_flood

sleep 2
echo "resident memory of the panel: $(awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' /proc/$login_pid/status) before"
long=$(head -c 61440 /dev/zero | tr '\0' n)
printf '{"user":"%s","password":"wrong guess"}' "$long" > "$work/long.json"
{
    for i in $(seq 1 1200); do
        printf 'url = "%s"\ndata-binary = "@%s"\nheader = "Content-Type: application/json"\noutput = "/dev/null"\nnext\n' \
            "$url" "$work/long.json"
    done
} > "$work/long.cfg"
for address in 1 2 3 4; do
    head -n $((300 * 5)) "$work/long.cfg" > "$work/long-$address.cfg"
    taskset -c "$client_cores" curl -sk --interface "127.23.0.$address" -K "$work/long-$address.cfg" > /dev/null 2>&1 &
    flooding+=($!)
done
for pid in "${flooding[@]}"; do wait "$pid" 2>/dev/null || true; done
flooding=()
echo "resident memory of the panel: $(awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' /proc/$login_pid/status) after 1,200 logins with 60 KB names"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
