#!/bin/sh
# Runs the Sparkplug B peer test from CTest: Eclipse Tahu's payload library and the mqtt
# client, pinned by the lock file, are installed into a folder of the build tree
# (BOBBIN_NODE_PREFIX), never into the sources, and again whenever the package files here
# differ from the copies installed there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

node=${BOBBIN_NODE:-node}
npm=${BOBBIN_NPM:-npm}
prefix=${BOBBIN_NODE_PREFIX:-$here/../../../build/sparkplug-node}
for tool in "$node" "$npm"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "sparkplug peer test: '$tool' not found; 'make setup' installs Node.js and npm" >&2
        exit 1
    fi
done

mkdir -p "$prefix"
if ! cmp -s "$here/package-lock.json" "$prefix/package-lock.json" \
    || ! cmp -s "$here/package.json" "$prefix/package.json" \
    || [ ! -d "$prefix/node_modules/sparkplug-payload" ] || [ ! -d "$prefix/node_modules/mqtt" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$prefix/"
    "$npm" ci --prefix "$prefix" --no-audit --no-fund
fi
export BOBBIN_NODE_PREFIX="$prefix"
exec "$node" --test "$here/peer.test.mjs"
