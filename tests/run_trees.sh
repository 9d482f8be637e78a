#!/usr/bin/env bash
# What `make test` prints: each step (a make target that builds one tree and runs its tests)
# runs with its output in LOG_DIR/NAME.log, and gives one line; then every failure in full,
# and last "N passed, N failed" over all steps.
#
#   tests/run_trees.sh LOG_DIR NAME:TARGET...
#
# A step's count comes from CTest's summary line in its log, or a line "NAME: N passed,
# N failed" of its own; a step without one (a check, or a tree that did not build) counts as
# one. A step that could not run here says "NAME: skipped: why": it counts nothing, and its
# line says why. The exit status is 1 when anything failed.
set -uo pipefail

make=${MAKE:-make}
log_dir=$1
shift
mkdir -p "$log_dir"

passed=0
failed=0
failed_steps=()

# CTest's "100% tests passed, 0 tests failed out of 634" as "634 0", or the step's own
# "network: 5 passed, 1 failed" as "6 1", or nothing.
counts() {
    {
        sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$1"
        sed -n "s/^$2: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p" "$1" | awk '{ print $1 + $2, $2 }'
    } | tail -n 1
}

# Why the step could not run here, or nothing.
skipped() {
    sed -n "s/^$2: skipped: //p" "$1" | tail -n 1
}

# The failed tests of a CTest log, each with its output (CTest prints a test's output right
# after its result line), then CTest's list of them. A log without CTest results, as from a
# build that broke or a step that counts its own, is shown whole, without the build tool's
# progress lines.
failures() {
    if ! grep -q '^[0-9]*% tests passed, ' "$1"; then
        grep -v '^\[[0-9]*/[0-9]*\] ' "$1"
        return
    fi
    awk '
        /^ *Start +[0-9]+: / { showing = 0; next }
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { showing = ($0 !~ / Passed +[0-9.]+ sec$/ && $0 !~ /Skipped/) }
        /^The following tests FAILED:/ { showing = 1 }
        /^Errors while running CTest/ { showing = 0 }
        # CTest pads each name with dots to the longest one.
        showing { gsub(/ ?\.\.\.\.+ ?/, " ... "); print }
    ' "$1"
}

for step in "$@"; do
    name=${step%%:*}
    target=${step#*:}
    log=$log_dir/$name.log
    start=$SECONDS
    "$make" --no-print-directory "$target" >"$log" 2>&1
    status=$?
    seconds=$((SECONDS - start))

    read -r total bad <<<"$(counts "$log" "$name")"
    why=$(skipped "$log" "$name")
    if [ "$status" -eq 0 ] && [ -n "$why" ]; then
        total=0
        bad=0
    elif [ -z "${total:-}" ]; then
        total=1
        bad=$((status == 0 ? 0 : 1))
    elif [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
        # The tests held but something after them did not.
        bad=1
        total=$((total + 1))
    fi
    good=$((total - bad))
    passed=$((passed + good))
    failed=$((failed + bad))

    note=""
    if [ "$status" -eq 0 ] && [ -n "$why" ]; then
        verdict=skipped
        note="   ($why)"
    elif [ "$status" -eq 0 ]; then
        verdict=ok
    else
        verdict=FAILED
        failed_steps+=("$name")
    fi
    printf '%-8s %-7s %5d passed, %d failed %6d s   %s%s\n' "$name" "$verdict" "$good" "$bad" "$seconds" "$log" "$note"
done

for name in "${failed_steps[@]}"; do
    printf '\n==== %s: what failed (the whole output: %s)\n' "$name" "$log_dir/$name.log"
    failures "$log_dir/$name.log"
done

printf '\n%d passed, %d failed\n' "$passed" "$failed"
[ "${#failed_steps[@]}" -eq 0 ]
