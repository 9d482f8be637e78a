#!/bin/sh
# Runs the browser tests from CTest: installs the pinned playwright-core first when it is
# not there yet, then runs the tests with node's own test runner.
set -eu
cd "$(dirname "$0")"

node=${BOBBIN_NODE:-node}
npm=${BOBBIN_NPM:-npm}
for tool in "$node" "$npm"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "browser tests: '$tool' not found; 'make setup' installs Node.js and npm" >&2
        exit 1
    fi
done

if [ ! -d node_modules/playwright-core ]; then
    "$npm" ci --no-audit --no-fund
fi
exec "$node" --test panel.test.mjs
