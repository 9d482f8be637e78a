#!/bin/sh
# Runs a Windows program under Wine with its output through files. A program's first run
# on a fresh wineserver starts Wine's services, and they inherit its standard output and
# error: on a pipe, whoever reads it (CTest, the test discovery) would wait for them until
# the wineserver ends, long after the program has.
#
# A run that fails without printing anything never reached the program's main (every test
# program prints before its first test): Wine could not start it, as happens now and then
# under a heavy load. Such a run is tried once more, and said.
wine=$1
shift
out=$(mktemp) || exit 125
err=$(mktemp) || { rm -f "$out"; exit 125; }
"$wine" "$@" >"$out" 2>"$err"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine_run.sh: Wine ended $1 with status $status before it printed anything; once more" >&2
    "$wine" "$@" >"$out" 2>"$err"
    status=$?
fi
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
