#!/bin/sh
# A private PostgreSQL 20 ms away: a network namespace of its own for the server, joined
# to this side by a vde2 hub and a wirefilter that delays every frame 10 ms each way.
#
#   bench/delayed_link.sh up DIR      starts it; prints the connection string
#   bench/delayed_link.sh down DIR    stops it and removes the namespace and devices
#
# Needs root, vde2 and PostgreSQL 15. The addresses are used only inside the namespace
# this script makes and on its own tap device.
set -eu
what=$1
dir=$2
ns=tdxlink
here_addr=10.199.19.1
there_addr=10.199.19.2
port=5432
bin=/usr/lib/postgresql/15/bin

up() {
  mkdir -p "$dir"
  chmod 755 "$dir"
  ip netns add $ns
  ip -n $ns link set lo up
  ip tuntap add dev tdxa mode tap
  ip tuntap add dev tdxb mode tap
  ip link set tdxa netns $ns
  ip -n $ns addr add $there_addr/24 dev tdxa
  ip -n $ns link set tdxa up
  ip addr add $here_addr/24 dev tdxb
  ip link set tdxb up
  ip netns exec $ns vde_switch --daemon --hub --tap tdxa --sock "$dir/sw" \
    --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
  setsid -f sh -c "echo \$\$ >'$dir/filter.pid'; sleep infinity | exec wirefilter -v '$dir/sw:tap://tdxb' -d 10" \
    </dev/null >"$dir/filter.log" 2>&1
  mkdir -p "$dir/pg"
  chown postgres "$dir/pg"
  su postgres -s /bin/sh -c "$bin/initdb -D '$dir/pg/data' -A trust -U postgres" >"$dir/initdb.log" 2>&1
  echo "host all all 10.199.19.0/24 trust" >>"$dir/pg/data/pg_hba.conf"
  ip netns exec $ns su postgres -s /bin/sh -c \
    "$bin/pg_ctl -D '$dir/pg/data' -l '$dir/pg/pg.log' -w -o \"-k '$dir/pg' -c listen_addresses=$there_addr -p $port\" start" \
    >/dev/null
  su postgres -s /bin/sh -c "$bin/createdb -h $there_addr -p $port bench" || true
  echo "host=$there_addr port=$port user=postgres dbname=bench sslmode=disable"
}

down() {
  ip netns exec $ns su postgres -s /bin/sh -c "$bin/pg_ctl -D '$dir/pg/data' -m fast -w stop" \
    >/dev/null 2>&1 || true
  # The filter's shell leads its own session: end the session's processes by its id.
  if [ -f "$dir/filter.pid" ]; then kill -- -"$(cat "$dir/filter.pid")" 2>/dev/null || true; fi
  if [ -f "$dir/switch.pid" ]; then kill "$(cat "$dir/switch.pid")" 2>/dev/null || true; fi
  ip link del tdxb 2>/dev/null || true
  ip netns del $ns 2>/dev/null || true
}

case $what in
  up) up ;;
  down) down ;;
  *) echo "usage: $0 up|down DIR" >&2; exit 2 ;;
esac
