#!/usr/bin/env bash
# The plumbing of the network test bed: network namespaces on one bridge, made and removed
# here, with delay and jitter on a host's link (vde2's wirefilter between two taps: this
# kernel has no netem), and loss and partitions by nftables inside a host's namespace.
#
#   netbed.sh RUN up HOST...          one namespace per host on the bridge, static ARP
#   netbed.sh RUN delay HOST MS+JITTER   that host's link delayed both ways
#   netbed.sh RUN undelay HOST
#   netbed.sh RUN loss HOST PERCENT   packets of its link dropped at random, each way
#   netbed.sh RUN cut HOST PEER...    nothing between HOST and the PEERs, silently
#   netbed.sh RUN heal HOST           loss and cuts of HOST gone
#   netbed.sh RUN down                every process in the namespaces ended, all removed
#
# RUN is the run's folder; its name (bbn-NNN) is the prefix of the namespaces, so that two
# runs never share one. Hosts get 198.51.100.N (a documentation range) in the order given;
# the namespaces have no route beyond that network.
set -euo pipefail

run=$1
cmd=$2
shift 2
id=$(basename "$run")
switch=$id-sw
hosts_file=$run/hosts

ns() { echo "$id-$1"; }
in_switch() { ip netns exec "$switch" "$@"; }
address_of() { awk -v h="$1" '$1 == h { print $2 }' "$hosts_file"; }
# Interface names inside the switch's namespace: 15 characters at most.
short() { printf '%.12s' "$1"; }

up() {
    mkdir -p "$run/vde"
    : >"$hosts_file"
    ip netns add "$switch"
    in_switch ip link set lo up
    in_switch ip link add br0 type bridge
    in_switch ip link set br0 up
    local n=1 host
    for host in "$@"; do
        local address=198.51.100.$n mac
        mac=$(printf '02:bb:00:00:00:%02x' "$n")
        echo "$host $address $mac" >>"$hosts_file"
        ip netns add "$(ns "$host")"
        ip -n "$(ns "$host")" link set lo up
        ip link add eth0 netns "$(ns "$host")" address "$mac" type veth peer name "h-$(short "$host")" \
            netns "$switch"
        ip -n "$(ns "$host")" addr add "$address/24" dev eth0
        ip -n "$(ns "$host")" link set eth0 up
        in_switch ip link set "h-$(short "$host")" master br0 up
        n=$((n + 1))
    done
    # Static neighbours: no ARP lost to the faults, none in the way of a measured time.
    for host in "$@"; do
        awk -v self="$host" '$1 != self { print "neigh replace " $2 " lladdr " $3 " dev eth0 nud permanent" }' \
            "$hosts_file" | ip -n "$(ns "$host")" -batch -
    done
}

delay() {
    local host=$1 lag=$2 s
    s=$(short "$host")
    [ ! -e "$run/vde/$host.pid" ] || undelay "$host"
    in_switch ip tuntap add dev "a-$s" mode tap
    in_switch ip tuntap add dev "b-$s" mode tap
    in_switch ip link add "l-$s" type bridge
    in_switch ip link set "h-$s" nomaster
    in_switch ip link set "h-$s" master "l-$s"
    in_switch ip link set "a-$s" master "l-$s"
    in_switch ip link set "b-$s" master br0
    for link in "l-$s" "a-$s" "b-$s"; do in_switch ip link set "$link" up; done
    in_switch vde_switch --daemon --hub --tap "a-$s" --sock "$run/vde/$host" --pidfile "$run/vde/$host.pid" \
        </dev/null >"$run/vde/$host.switch.log" 2>&1
    # wirefilter runs in the foreground and ends when its input does; `sleep infinity`
    # keeps that open. Its own process group, so that undelay ends it alone.
    in_switch setsid -f sh -c "echo \$\$ >'$run/vde/$host.filter.pid'; \
        exec sh -c 'sleep infinity | wirefilter -v $run/vde/$host:tap://b-$s -d $lag'" \
        </dev/null >"$run/vde/$host.filter.log" 2>&1
    for _ in $(seq 50); do [ -s "$run/vde/$host.filter.pid" ] && break; sleep 0.1; done
}

undelay() {
    local host=$1 s
    s=$(short "$host")
    [ -e "$run/vde/$host.pid" ] || return 0
    [ ! -s "$run/vde/$host.filter.pid" ] || kill -- "-$(cat "$run/vde/$host.filter.pid")" 2>/dev/null || true
    kill "$(cat "$run/vde/$host.pid")" 2>/dev/null || true
    rm -f "$run/vde/$host.pid" "$run/vde/$host.filter.pid"
    in_switch ip link del "a-$s" 2>/dev/null || true
    in_switch ip link del "b-$s" 2>/dev/null || true
    in_switch ip link set "h-$s" nomaster
    in_switch ip link del "l-$s"
    in_switch ip link set "h-$s" master br0
}

# One table per host for its faults; its chains filter only the link, never loopback.
fault_table() {
    ip netns exec "$(ns "$1")" nft -f - <<EOF
table inet bbnfault {
    chain input { type filter hook input priority 0; policy accept; }
    chain output { type filter hook output priority 0; policy accept; }
}
EOF
}

loss() {
    local host=$1 percent=$2 per_mille
    per_mille=$(awk -v p="$percent" 'BEGIN { printf "%d", p * 10 }')
    fault_table "$host"
    ip netns exec "$(ns "$host")" nft -f - <<EOF
add rule inet bbnfault input iifname "eth0" numgen random mod 1000 < $per_mille drop
add rule inet bbnfault output oifname "eth0" numgen random mod 1000 < $per_mille drop
EOF
}

cut() {
    local host=$1 peer
    shift
    fault_table "$host"
    for peer in "$@"; do
        ip netns exec "$(ns "$host")" nft -f - <<EOF
add rule inet bbnfault input ip saddr $(address_of "$peer") drop
add rule inet bbnfault output ip daddr $(address_of "$peer") drop
EOF
    done
}

heal() {
    ip netns exec "$(ns "$1")" nft delete table inet bbnfault 2>/dev/null || true
}

down() {
    local name signal
    for signal in TERM KILL; do
        for name in $(ip netns list | awk -v p="$id-" 'index($1, p) == 1 { print $1 }'); do
            ip netns pids "$name" 2>/dev/null | xargs -r kill -s "$signal" 2>/dev/null || true
        done
        [ "$signal" = KILL ] || sleep 0.5
    done
    for name in $(ip netns list | awk -v p="$id-" 'index($1, p) == 1 { print $1 }'); do
        ip netns del "$name" 2>/dev/null || true
    done
}

case $cmd in
up | delay | undelay | loss | cut | heal | down) "$cmd" "$@" ;;
*)
    echo "netbed.sh: unknown command $cmd" >&2
    exit 2
    ;;
esac
