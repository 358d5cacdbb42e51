#!/bin/sh
# Lists the interfaces the program sees inside a fresh network namespace that
# holds a known set: loopback up; a veth pair with both ends up (one end with
# two addresses); a veth end that is up without a carrier, since its peer is
# down; and a bridge that was never brought up.
# ifaces_in_netns.sh <net_ifaces tool>; exit 77 when namespaces are refused.
tool=$1
unshare -rn true 2>/dev/null || exit 77
exec unshare -rn sh -e -c '
  ip link set lo up
  ip link add a0 type veth peer name a1
  ip addr add 10.9.8.7/20 dev a0
  ip addr add 10.9.9.1/32 dev a0
  ip addr add 172.16.5.5/16 dev a1
  ip link set a0 up
  ip link set a1 up
  ip link add v0 type veth peer name v1
  ip addr add 10.20.0.1/8 dev v0
  ip link set v0 up
  ip link add b0 type bridge
  ip addr add 192.168.77.1/24 dev b0
  "$0"
' "$tool"
