#!/usr/bin/env bash
# `make test-package-chroot`: the Debian package as a distribution and a newcomer meet it,
# each in a clean Debian 12 with only git and make (debootstrap, kept in ROOT_DIR/base and
# copied afresh for each part):
#   1. the source package: `make deb` (dpkg-buildpackage -us -uc -b) twice, the two .deb
#      files the same byte for byte, and the source package made beside them;
#   2. lintian, on this machine, finds nothing in the source or the binary package but what
#      deb.lintian accepts;
#   3. in another clean root, the package installs with its dependencies, its manual pages
#      and unit are there, the panel starts as the unit starts it and serves the page, the
#      unit can be enabled; removal stops it, purge leaves no link and no file;
#   4. in another clean root, a newcomer's `make run` serves the panel and has installed
#      no broker; it prints what it installed and built, and how long it took.
# Root and the network to Debian's mirror are needed. Run from the checkout:
#   tests/package/chroot_deb.sh [ROOT_DIR]
set -euo pipefail
source_dir=$(pwd)
# Every root gets the commit checked out now (or COMMIT), whatever the tree does meanwhile.
commit=$(git rev-parse "${COMMIT:-HEAD}")
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-/var/tmp/bobbin-package-chroot}
base=$work/base
mkdir -p "$work"
# Builds take JOBS cores (3 unless given) of a machine that others share.
jobs=${JOBS:-3}
export DEB_BUILD_OPTIONS="parallel=$jobs"
say() { echo "chroot: $*"; }
fail() { echo "chroot: FAILED: $*" >&2; exit 1; }

mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
if [ ! -x "$base/usr/bin/git" ]; then
    rm -rf "$base"
    say "debootstrap of Debian 12 into $base"
    debootstrap --variant=minbase --include=git,make,ca-certificates bookworm "$base" "$mirror" \
        >"$work/debootstrap.log" 2>&1 || fail "debootstrap: $(tail -n 3 "$work/debootstrap.log")"
fi

mounted=()
cleanup() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

# A fresh copy of the base at $1, with the mounts and the settings of this workplace.
fresh_root() {
    local root=$1
    rm -rf "$root"
    cp -a "$base" "$root"
    for m in proc sys dev; do
        mount --bind "/$m" "$root/$m"
        mounted+=("$root/$m")
    done
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/" 2>/dev/null \
        && rm -f "$root/etc/apt/sources.list"
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/* "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
    cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt" 2>/dev/null || true
    chroot "$root" apt-get update -qq
}
in_root() { chroot "$1" /bin/bash -c "$2"; }

# A port nobody on this machine listens on, for the panel in the roots (they share its
# loopback).
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Waits up to $2 seconds (60 unless given) for the panel at port $1 to serve the page.
serves() {
    for _ in $(seq 1 $((${2:-60} * 2))); do
        curl -fsS "http://127.0.0.1:$1/" 2>/dev/null | grep -q '<title>' && return 0
        sleep 0.5
    done
    return 1
}

# 1. The source package, built twice. REUSE=1 takes the packages of the last run instead.
build=$work/build
if [ "${REUSE:-}" = 1 ] && ls "$build"/home/packager/bobbin_*_amd64.deb >/dev/null 2>&1; then
    say "the packages of the last run"
else
    fresh_root "$build"
    git clone -q "$source_dir" "$build/home/packager/bobbin" && git -C "$build/home/packager/bobbin" checkout -q "$commit"
    say "make deb (dpkg-buildpackage -us -uc -b) in a clean root"
    in_root "$build" 'cd /home/packager/bobbin && make deb' >"$work/deb-1.log" 2>&1 \
        || fail "make deb: $(tail -n 5 "$work/deb-1.log")"
    mkdir -p "$work/first"
    cp "$build"/home/packager/bobbin*.deb "$work/first/"
    # The source package from a cleaned tree, then the binary package once more.
    in_root "$build" 'cd /home/packager/bobbin && dpkg-buildpackage -us -uc -S' >"$work/source.log" 2>&1 \
        || fail "dpkg-buildpackage -S: $(tail -n 5 "$work/source.log")"
    in_root "$build" 'cd /home/packager/bobbin && dpkg-buildpackage -us -uc -b' >"$work/deb-2.log" 2>&1 \
        || fail "the second build: $(tail -n 5 "$work/deb-2.log")"
    for deb in "$work"/first/*.deb; do
        cmp "$deb" "$build/home/packager/$(basename "$deb")" || fail "two builds of $(basename "$deb") differ"
    done
    say "two builds of one commit: $(cd "$work/first" && ls | tr '\n' ' ')the same byte for byte"
fi
deb=$(ls "$build"/home/packager/bobbin_*_amd64.deb)
dsc=$(ls "$build"/home/packager/bobbin_*.dsc)

# 2. lintian on both.
for package in "$dsc" "$deb"; do
    tags=$(lintian -EvIL +pedantic --tag-display-limit 0 "$package" 2>&1 | grep -E '^[EWIPXO]: ' || true)
    say "lintian $(basename "$package"): ${tags:-no tags}"
done
sh "$here/deb_lintian.sh" "$(dirname "$deb")" >/dev/null || fail "lintian on the binary package"
source_tags=$(lintian -EvIL +pedantic --tag-display-limit 0 "$dsc" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$source_tags" ] || fail "lintian on the source package: $source_tags"

# 3. Install, run, enable, remove, purge in a root that has never built anything.
install=$work/install
fresh_root "$install"
cp "$deb" "$install/tmp/"
# With systemd, as a machine that runs the unit has it.
in_root "$install" "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq systemd /tmp/$(basename "$deb")" \
    >"$work/install.log" 2>&1 || fail "apt-get install: $(tail -n 5 "$work/install.log")"
for file in /usr/bin/bobbin-panel /usr/share/man/man1/bobbin-panel.1.gz /lib/systemd/system/bobbin-panel.service \
    /usr/share/doc/bobbin/copyright /usr/share/doc/bobbin/changelog.gz; do
    [ -e "$install$file" ] || fail "installed, no $file"
done
[ -z "$(ls "$install"/etc/systemd/system/multi-user.target.wants/ 2>/dev/null | grep bobbin)" ] \
    || fail "installing enabled the unit"
port=$(free_port)
exec_start=$(sed -n 's/^ExecStart=//p' "$install/lib/systemd/system/bobbin-panel.service")
chroot "$install" ${exec_start/127.0.0.1:8080/127.0.0.1:$port} >"$work/panel.log" 2>&1 &
panel=$!
serves "$port" || fail "the installed panel does not serve the page: $(cat "$work/panel.log")"
kill "$panel"; wait "$panel" || true
say "installed: the panel as its unit starts it serves the page"
in_root "$install" 'systemctl enable bobbin-panel.service' >>"$work/install.log" 2>&1 || fail "systemctl enable"
[ -L "$install/etc/systemd/system/multi-user.target.wants/bobbin-panel.service" ] || fail "enable made no link"
grep -q 'deb-systemd-invoke stop .*bobbin-panel.service' "$install/var/lib/dpkg/info/bobbin.prerm" \
    || fail "removal does not stop the unit"
in_root "$install" 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq bobbin' >>"$work/install.log" 2>&1 \
    || fail "apt-get remove"
[ ! -e "$install/usr/bin/bobbin-panel" ] || fail "removed, the panel is still there"
# The state the unit's dynamic user would have left, as systemd lays it out.
mkdir -p "$install/var/lib/private/bobbin" && ln -s private/bobbin "$install/var/lib/bobbin"
in_root "$install" 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq bobbin' >>"$work/install.log" 2>&1 \
    || fail "apt-get purge"
left=$(cd "$install" && find etc var/lib lib/systemd usr/share/doc usr/share/bobbin usr/share/man \
    -name '*bobbin*' ! -path 'var/lib/apt/*' 2>/dev/null || true)
[ -z "$left" ] || fail "purged, still there: $left"
say "enabled, removed (the unit stopped by prerm), purged: nothing left"

# 4. A newcomer's `make run` in a root of its own: the panel serves, no broker came with it,
# and the figures of docs/benchmarks.md: packages installed, build steps, seconds.
newcomer=$work/newcomer
fresh_root "$newcomer"
git clone -q "$source_dir" "$newcomer/home/newcomer/bobbin" && git -C "$newcomer/home/newcomer/bobbin" checkout -q "$commit"
before=$(chroot "$newcomer" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')
port=$(free_port)
start=$SECONDS
# In a session of its own, so that make, its shell and the panel end together.
setsid chroot "$newcomer" /bin/bash -c "cd /home/newcomer/bobbin && exec make run JOBS=$jobs LISTEN=127.0.0.1:$port" \
    >"$work/run.log" 2>&1 &
run=$!
# A newcomer's build on a machine that others load may take many minutes.
serves "$port" 1800 || { kill -TERM -- "-$run"; fail "make run does not serve the panel: $(tail -n 5 "$work/run.log")"; }
seconds=$((SECONDS - start))
kill -TERM -- "-$run"
wait "$run" 2>/dev/null || true
after=$(chroot "$newcomer" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')
if chroot "$newcomer" dpkg-query -W -f='${Status}\n' mosquitto 2>/dev/null | grep -q 'install ok installed'; then
    fail "make run installed mosquitto"
fi
steps=$(sed -n 's/^\[[0-9]*\/\([0-9]*\)\] .*/\1/p' "$work/run.log" | tail -n 1)
say "make run at ${commit:0:7}: $before packages before, $((after - before)) installed, ${steps:-?} build steps, serving after $seconds s, no broker"
