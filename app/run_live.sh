#!/bin/sh
# `make live`: a broker of its own (Debian's mosquitto on a free loopback port, its
# configuration in the build folder), the demo line and the panel connected to it.
# Ctrl-C or SIGTERM stops all three.
#
#   run_live.sh BUILD_DIR [LISTEN]
set -eu
build=$1
listen=${2:-127.0.0.1:8080}
folder=$build/live-run
line=
panel=

stop() {
    trap - INT TERM EXIT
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
trap stop INT TERM EXIT

ports=$("$build/tests/live_broker" start "$folder")
broker=mqtt://127.0.0.1:${ports%% *}
echo "live: broker on $broker (configuration and log in $folder)"
"$build/bobbin-line" --broker "$broker" &
line=$!
"$build/bobbin-panel" --broker "$broker" --listen "$listen" &
panel=$!
wait "$panel" || true
