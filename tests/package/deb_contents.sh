#!/bin/sh
# deb.contents: the Debian package holds the programs with their manual pages, the whole
# page and demo project (its README with the documentation), the panel's systemd unit,
# enabled nowhere, the copyright file and the changelog, and nothing a host builds on; its
# Depends is computed from the libraries linked.
#   deb_contents.sh DEB_DIR SOURCE_DIR
set -eu
deb=$(ls "$1"/*.deb)
source=$2
fail() { echo "deb.contents: $*" >&2; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's#^\./##')
has() { printf '%s\n' "$files" | grep -qx "$1"; }

for file in usr/bin/bobbin-panel usr/bin/bobbin-sim usr/bin/bobbin-line \
    usr/lib/systemd/system/bobbin-panel.service usr/share/doc/bobbin/copyright \
    usr/share/doc/bobbin/changelog.gz usr/share/doc/bobbin/demo/README.md \
    usr/share/man/man1/bobbin-panel.1.gz usr/share/man/man1/bobbin-sim.1.gz \
    usr/share/man/man1/bobbin-line.1.gz; do
    has "$file" || fail "no $file"
done
for folder in web demo; do
    for file in $(cd "$source/$folder" && find . -type f ! -path './tools/*' ! -path ./README.md | sed 's#^\./##'); do
        has "usr/share/bobbin/$folder/$file" || fail "no usr/share/bobbin/$folder/$file"
    done
done
if printf '%s\n' "$files" | grep -E '^(etc/|usr/include/|usr/share/bobbin/demo/tools/|usr/share/bobbin/demo/README)|\.a$|\.pc$|\.cmake$'; then
    fail "holds the files above, which it should not"
fi

# Not enabled: no links into a target's wants, and no maintainer script to make them.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's#^\./##')
for script in preinst postinst prerm postrm; do
    if printf '%s\n' "$control" | grep -qx "$script"; then
        fail "has a $script script"
    fi
done

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libmodbus5; do
    printf '%s\n' "$depends" | grep -q "$library (>= " || fail "Depends '$depends' lacks $library"
done
# The page's trend chart loads Debian's Chart.js.
printf '%s\n' "$depends" | grep -Eq '(^|, )libjs-chart\.js(,|$)' || fail "Depends '$depends' lacks libjs-chart.js"

unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/bobbin-panel.service)
printf '%s\n' "$unit" | grep -qx 'ExecStart=/usr/bin/bobbin-panel --scenario /usr/share/bobbin/demo/start.scn --listen 127.0.0.1:8080' \
    || fail "the unit does not start /usr/bin/bobbin-panel on loopback"
