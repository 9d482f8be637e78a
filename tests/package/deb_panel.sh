#!/bin/sh
# deb.panel: the package unpacked into a temporary folder works there: the programs know
# their version, and the panel, started on a free loopback port, serves the page and the
# state of the demo project from the unpacked share/bobbin and the system's chart library,
# then ends on SIGTERM.
#   deb_panel.sh DEB_DIR VERSION
set -eu
deb=$(ls "$1"/*.deb)
version=$2
root=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
fail() {
    echo "deb.panel: $*" >&2
    cat "$root/panel.out" "$root/panel.err" >&2 2>/dev/null || true
    exit 1
}

dpkg-deb -x "$deb" "$root"
for program in bobbin-panel bobbin-sim bobbin-line; do
    [ "$("$root/usr/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
done

"$root/usr/bin/bobbin-panel" --listen 127.0.0.1:0 >"$root/panel.out" 2>"$root/panel.err" &
pid=$!
url=
for _ in $(seq 100); do
    url=$(sed -n 's#^Bobbin panel: \(http://127\.0\.0\.1:[0-9]*/\)$#\1#p' "$root/panel.out")
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the panel ended at start"
    sleep 0.1
done
[ -n "$url" ] || fail "the panel printed no address within 10 s"

curl -sf --max-time 10 -o "$root/page.html" "$url" || fail "GET / failed"
cmp -s "$root/page.html" "$root/usr/share/bobbin/web/index.html" || fail "GET / is not the unpacked page"
# The chart library the package depends on, from the system's /usr/share/javascript.
curl -sf --max-time 10 -o "$root/chart.esm.js" "${url}javascript/chart.js/chart.esm.js" \
    || fail "GET /javascript/chart.js/chart.esm.js failed (is libjs-chart.js installed?)"
cmp -s "$root/chart.esm.js" /usr/share/javascript/chart.js/chart.esm.js || fail "the chart library is not the system's"
# Until its first state the panel answers 503 with Retry-After, which curl waits out.
state=$(curl -sf --max-time 10 --retry 20 "${url}api/state") || fail "GET /api/state failed"
# Key 4's picture comes from the demo project's INI file.
printf '%s' "$state" | grep -q 'F_Unwinder.gif' || fail "the state shows no demo project: $state"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the panel ended with status $status on SIGTERM"
