#!/usr/bin/env bash
# Measures one node against a network of three sharing Redis, on loopback:
# connections held, memory of all nodes (and Redis), and "signal" relay
# latency — within the node for one, from the first node to the third for
# three — at 1,000 and at 10,000 connections spread over the nodes.
# Usage: scripts/bench-federation.sh [relays]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_BUILD_DIR:-$root/build}
relays=${1:-1000}

if [ ! -x "$build/bin/quorvale-signal" ] || [ ! -x "$build/bin/quorvale-signal-load" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" -j2 quorvale-signal quorvale-signal-load
fi
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
network_pid=
stop_network() {
  if [ -n "$network_pid" ]; then
    kill "$network_pid" 2>/dev/null || true
    wait "$network_pid" 2>/dev/null || true
  fi
  network_pid=
}
trap 'stop_network; rm -rf "$work"' EXIT

run() {
  local nodes=$1 connections=$2
  echo "== $nodes node(s), $connections connections"
  # All load comes from one loopback address: lift the per-address caps.
  QUORVALE_BUILD_DIR=$build bash "$root/scripts/signal-network.sh" --nodes "$nodes" -- \
    --max-connections $((connections + 100)) --max-connections-per-source $((connections + 100)) \
    --handshake-timeout 600 --message-rate 100000 >"$work/network.out" 2>&1 &
  network_pid=$!
  for _ in $(seq 300); do
    grep -q '^ready' "$work/network.out" && break
    kill -0 "$network_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^ready' "$work/network.out"; then
    echo "the network did not start:" >&2
    cat "$work/network.out" >&2
    exit 1
  fi
  local args=() last_port= redis_pid
  redis_pid=$(awk '/^redis/ {print $3}' "$work/network.out")
  while read -r _ _ url pid; do
    last_port=${url##*:}
    args+=(--port "$last_port" --server-pid "$pid")
  done < <(grep '^node' "$work/network.out")
  timeout 300 "$build/bin/quorvale-signal-load" "${args[@]}" --receiver-port "$last_port" \
    --connections "$connections" --relays "$relays" --deadline 240
  echo "redis RSS: $(awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' "/proc/$redis_pid/status")"
  stop_network
}

for nodes in 1 3; do
  for connections in 1000 10000; do run "$nodes" "$connections"; done
done
