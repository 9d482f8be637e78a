#!/bin/sh
# windows.zip: the Windows zip holds the project's licence and the notices of what is
# compiled in, and a second zip of the same tree is the same byte for byte.
#   windows_zip.sh CPACK CPACK_CONFIG WORK_DIR
set -eu
cpack=$1
config=$2
work=$3
fail() { echo "windows.zip: $*" >&2; exit 1; }
rm -rf "$work"
for run in 1 2; do
    "$cpack" --config "$config" -G ZIP -B "$work/$run" >/dev/null || fail "cpack failed"
    sleep 1
done
zip=$(ls "$work"/1/*.zip)
entries=$(cmake -E tar tf "$zip" | sed 's#^[^/]*/##')
for entry in LICENSE notices/bobbin.txt notices/mingw-w64.txt notices/gcc.txt bin/bobbin-sim.exe; do
    printf '%s\n' "$entries" | grep -qx "$entry" || fail "no $entry in $zip"
done
cmp "$zip" "$work/2/$(basename "$zip")" || fail "two zips of one tree differ"
