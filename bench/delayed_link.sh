#!/bin/sh
# A private PostgreSQL 20 ms away: a network namespace of its own for the server, joined
# to this side by a vde2 hub and a wirefilter that delays every frame 10 ms each way.
#
#   bench/delayed_link.sh up DIR      starts it; prints the connection string
#   bench/delayed_link.sh down DIR    stops it and removes the namespace and devices
#
# Needs root, vde2 and PostgreSQL 15. The addresses are used only inside the namespace
# this script makes and on its own tap device. LINK_NAME (the namespace, and the tap
# devices' names with a and b after it; at most 14 characters) and LINK_NET (the first
# three parts of the link's addresses) let two links stand side by side; LINK_DB names
# the database made on the server.
set -eu
what=$1
dir=$2
ns=${LINK_NAME:-tdxlink}
net=${LINK_NET:-10.199.19}
db=${LINK_DB:-bench}
here_addr=$net.1
there_addr=$net.2
port=5432
bin=/usr/lib/postgresql/15/bin

up() {
  mkdir -p "$dir"
  chmod 755 "$dir"
  ip netns add $ns
  ip -n $ns link set lo up
  ip tuntap add dev "${ns}a" mode tap
  ip tuntap add dev "${ns}b" mode tap
  ip link set "${ns}a" netns $ns
  ip -n $ns addr add $there_addr/24 dev "${ns}a"
  ip -n $ns link set "${ns}a" up
  ip addr add $here_addr/24 dev "${ns}b"
  ip link set "${ns}b" up
  ip netns exec $ns vde_switch --daemon --hub --tap "${ns}a" --sock "$dir/sw" \
    --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
  setsid -f sh -c "echo \$\$ >'$dir/filter.pid'; sleep infinity | exec wirefilter -v '$dir/sw:tap://${ns}b' -d 10" \
    </dev/null >"$dir/filter.log" 2>&1
  mkdir -p "$dir/pg"
  chown postgres "$dir/pg"
  su postgres -s /bin/sh -c "$bin/initdb -D '$dir/pg/data' -A trust -U postgres" >"$dir/initdb.log" 2>&1
  echo "host all all $net.0/24 trust" >>"$dir/pg/data/pg_hba.conf"
  ip netns exec $ns su postgres -s /bin/sh -c \
    "$bin/pg_ctl -D '$dir/pg/data' -l '$dir/pg/pg.log' -w -o \"-k '$dir/pg' -c listen_addresses=$there_addr -p $port\" start" \
    >/dev/null
  su postgres -s /bin/sh -c "$bin/createdb -h $there_addr -p $port $db" || true
  echo "host=$there_addr port=$port user=postgres dbname=$db sslmode=disable"
}

down() {
  ip netns exec $ns su postgres -s /bin/sh -c "$bin/pg_ctl -D '$dir/pg/data' -m fast -w stop" \
    >/dev/null 2>&1 || true
  # The filter's shell leads its own session: end the session's processes by its id.
  if [ -f "$dir/filter.pid" ]; then kill -- -"$(cat "$dir/filter.pid")" 2>/dev/null || true; fi
  if [ -f "$dir/switch.pid" ]; then kill "$(cat "$dir/switch.pid")" 2>/dev/null || true; fi
  ip link del "${ns}b" 2>/dev/null || true
  ip netns del $ns 2>/dev/null || true
}

case $what in
  up) up ;;
  down) down ;;
  *) echo "usage: $0 up|down DIR" >&2; exit 2 ;;
esac
