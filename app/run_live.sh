#!/bin/bash
# `make live`: a broker of its own (Debian's mosquitto on a free loopback port, its
# configuration in the build folder), the demo line and the panel connected to it.
# Ctrl-C or SIGTERM stops all three and ends with status 0; when any of them fails or
# ends by itself, the others are stopped and the status is not 0. With GROUP/EDGE_NODE the
# line is that Sparkplug B edge node and the panel its host application; with "modbus" the
# line is the PLC stand-in (modbus_plc.py, on pymodbus) on a free loopback port, no broker,
# and the panel polls it as modbus_map.json maps it.
#
#   run_live.sh BUILD_DIR [LISTEN [GROUP/EDGE_NODE | modbus]]
set -eu
build=$1
listen=${2:-127.0.0.1:8080}
node=${3:-}
contract=()
[ -n "$node" ] && [ "$node" != modbus ] && contract=(--sparkplug "$node")
folder=$build/live-run
here=$(dirname "$0")
line=
panel=
tailer=
interrupted=

stop() {
    # Programs started in the background of a script ignore Ctrl-C, so they are told here.
    for pid in $panel $line; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $panel $line; do
        wait "$pid" 2>/dev/null || true
    done
    if [ "$node" = modbus ]; then
        [ -n "$tailer" ] && kill "$tailer" 2>/dev/null
        echo "live: PLC stand-in and panel stopped"
        return
    fi
    "$build/tests/live_broker" stop "$folder"
    echo "live: broker, line and panel stopped"
}
trap 'interrupted=1' INT TERM

if [ "$node" = modbus ]; then
    mkdir -p "$folder"
    /usr/bin/python3 "$here/modbus_plc.py" --round 3 >"$folder/plc.log" 2>&1 &
    line=$!
    for _ in $(seq 100); do
        grep -q '^listening on ' "$folder/plc.log" && break
        sleep 0.1
    done
    address=$(sed -n 's/^listening on //p' "$folder/plc.log")
    if [ -z "$address" ]; then
        echo "live: the PLC stand-in did not start:" >&2
        cat "$folder/plc.log" >&2
        kill "$line" 2>/dev/null
        exit 1
    fi
    echo "live: PLC stand-in on tcp://$address (pymodbus; what it does in $folder/plc.log)"
    tail -n +2 -f "$folder/plc.log" &
    tailer=$!
    "$build/bobbin-panel" --modbus "tcp://$address" --modbus-map "$here/modbus_map.json" --listen "$listen" &
    panel=$!
else
    # Each run starts from an empty broker: what the last run left retained (its panel's
    # "offline" among it) would otherwise come back first.
    "$build/tests/live_broker" stop "$folder"
    rm -f "$folder/mosquitto.db"
    if ! ports=$("$build/tests/live_broker" start "$folder"); then
        echo "live: the broker did not start" >&2
        exit 1
    fi
    broker=mqtt://127.0.0.1:${ports%% *}
    echo "live: broker on $broker (configuration and log in $folder)"
    [ -n "$node" ] && echo "live: Sparkplug B, the line the edge node $node, the panel its host application"
    "$build/bobbin-line" --broker "$broker" "${contract[@]}" &
    line=$!
    "$build/bobbin-panel" --broker "$broker" --listen "$listen" "${contract[@]}" &
    panel=$!
fi

status=0
wait -n "$panel" "$line" || status=$?
if [ -n "$interrupted" ]; then
    stop
    exit 0
fi
# One of them ended by itself: say which, and fail even when it said 0.
for pid in $panel $line; do
    if ! kill -0 "$pid" 2>/dev/null; then
        ended=bobbin-line
        [ "$node" = modbus ] && ended="the PLC stand-in"
        [ "$pid" = "$panel" ] && ended=bobbin-panel
        echo "live: $ended ended with status $status; stopping the rest" >&2
        break
    fi
done
stop
[ "$status" -ne 0 ] && exit "$status"
exit 1
