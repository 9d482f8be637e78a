#!/bin/sh
# Runs a Windows program under Wine with its output through files. A program's first run
# on a fresh wineserver starts Wine's services, and they inherit its standard output and
# error: on a pipe, whoever reads it (CTest, the test discovery) would wait for them until
# the wineserver ends, long after the program has.
wine=$1
shift
out=$(mktemp) || exit 125
err=$(mktemp) || { rm -f "$out"; exit 125; }
"$wine" "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
