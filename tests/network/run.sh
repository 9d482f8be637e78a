#!/usr/bin/env bash
# `make test-network`: the line, two brokers and the panels in network namespaces of their
# own (netbed.sh), through delay, loss, partitions and a broker restart (checker.py).
# Without root or network namespaces it says why it is skipped and succeeds; everything it
# made is removed however it ends.
#
#   tests/network/run.sh BUILD_DIR [checker options]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift

skip() {
    echo "network: skipped: $*"
    exit 0
}

[ "$(id -u)" -eq 0 ] || skip "the test bed makes network namespaces, which needs root"
for tool in ip nft vde_switch wirefilter mosquitto mosquitto_sub /usr/bin/python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing ('make setup' installs it)"
done
for program in bobbin-panel bobbin-line; do
    [ -x "$build/$program" ] || { echo "network: $build/$program is not built" >&2; exit 1; }
done

mkdir -p "$build/network"
# Earlier runs' folders go, with what a run that was killed left standing; a run still
# going on keeps its own.
for old in "$build"/network/bbn-*; do
    [ -d "$old" ] || continue
    pid=$(cat "$old/pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then continue; fi
    bash "$here/netbed.sh" "$old" down
    rm -rf "$old"
done
run=$(mktemp -d "$build/network/bbn-XXXX")
echo $$ >"$run/pid"
probe=$(basename "$run")-probe
# Entering one needs a mount namespace too, which a chroot cannot give ("mount --make-rslave /").
if ! { ip netns add "$probe" && ip netns exec "$probe" true; } 2>/dev/null; then
    ip netns del "$probe" 2>/dev/null
    rm -rf "$run"
    skip "this machine does not let root make and enter network namespaces (a chroot, or a container without them)"
fi
ip netns del "$probe"
ln -sfn "$(basename "$run")" "$build/network/latest"

cleanup() {
    bash "$here/netbed.sh" "$run" down
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "network: the bed in $run"
/usr/bin/python3 "$here/checker.py" "$run" "$build" "$here/../../demo" "$@"
