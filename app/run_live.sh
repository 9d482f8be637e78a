#!/bin/bash
# `make live`: a broker of its own (Debian's mosquitto on a free loopback port, its
# configuration in the build folder), the demo line and the panel connected to it.
# Ctrl-C or SIGTERM stops all three and ends with status 0; when any of them fails or
# ends by itself, the others are stopped and the status is not 0. With GROUP/EDGE_NODE the
# line is that Sparkplug B edge node and the panel its host application.
#
#   run_live.sh BUILD_DIR [LISTEN [GROUP/EDGE_NODE]]
set -eu
build=$1
listen=${2:-127.0.0.1:8080}
node=${3:-}
contract=()
[ -n "$node" ] && contract=(--sparkplug "$node")
folder=$build/live-run
line=
panel=
interrupted=

stop() {
    # Programs started in the background of a script ignore Ctrl-C, so they are told here.
    for pid in $panel $line; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $panel $line; do
        wait "$pid" 2>/dev/null || true
    done
    "$build/tests/live_broker" stop "$folder"
    echo "live: broker, line and panel stopped"
}
trap 'interrupted=1' INT TERM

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

status=0
wait -n "$panel" "$line" || status=$?
if [ -n "$interrupted" ]; then
    stop
    exit 0
fi
# One of them ended by itself: say which, and fail even when it said 0.
for pid in $panel $line; do
    if ! kill -0 "$pid" 2>/dev/null; then
        [ "$pid" = "$panel" ] && ended=bobbin-panel || ended=bobbin-line
        echo "live: $ended ended with status $status; stopping the rest" >&2
        break
    fi
done
stop
[ "$status" -ne 0 ] && exit "$status"
exit 1
