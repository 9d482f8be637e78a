#!/bin/sh
# deb.lintian: lintian, pedantic and with every tag shown, finds neither an error nor a
# warning in the Debian package, and no informational tag but those docs/hosting.md
# explains.
#   deb_lintian.sh DEB_DIR
set -eu
deb=$(ls "$1"/*.deb)
# lintian's own status says only whether it found errors; the tags say the rest.
report=$(lintian -EvIL +pedantic --tag-display-limit 0 "$deb" 2>&1) || true
tags=$(printf '%s\n' "$report" | grep -E '^[EWIPXO]: ' || true)

explained='package-supports-alternative-init-but-no-init\.d-script|package-contains-documentation-outside-usr-share-doc \[usr/share/bobbin/web/index\.html\]|spelling-error-in-binary wtH with'
unexplained=$(printf '%s\n' "$tags" | grep -v '^$' | grep -Ev "^[IPX]: bobbin: ($explained)" || true)
if [ -n "$unexplained" ]; then
    printf '%s\n' "$report" >&2
    echo "deb.lintian: lintian's tags above not accepted:" >&2
    printf '%s\n' "$unexplained" >&2
    exit 1
fi
printf '%s\n' "$tags"
