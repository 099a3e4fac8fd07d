#!/usr/bin/env bash
# Measures quorvale-signal on loopback: connections held, server memory per
# connection, and "signal" relay latency, first with the other connections
# idle, then with the server pinging all of them every second.
# Usage: scripts/bench-signal.sh [connections] [relays]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_BUILD_DIR:-$root/build}
connections=${1:-10000}
relays=${2:-2000}

if [ ! -x "$build/bin/quorvale-signal" ] || [ ! -x "$build/bin/quorvale-signal-load" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" quorvale-signal quorvale-signal-load
fi

# Server and load client each hold one descriptor per connection.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt $((connections + 256)) ]; then
  connections=$(($(ulimit -n) - 256))
  echo "descriptor limit $(ulimit -n): measuring $connections connections"
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

run_phase() {
  local label=$1
  shift
  echo "== $label"
  # Every load connection comes from loopback, one address: lift its per-address cap too.
  "$build/bin/quorvale-signal" --host 127.0.0.1 --port 0 --max-connections $((connections + 100)) \
    --max-connections-per-source $((connections + 100)) \
    --handshake-timeout 600 --message-rate 100000 "$@" >"$work/server.log" 2>&1 &
  server_pid=$!
  local port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on ws:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "quorvale-signal did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  timeout 300 "$build/bin/quorvale-signal-load" --port "$port" --connections "$connections" --relays "$relays" \
    --server-pid "$server_pid" --deadline 240
  echo "refusals logged by the server: $(grep -c 'refused' "$work/server.log" || true)"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

run_phase "idle connections (pings every 30 s)"
run_phase "pinging connections (pings every 1 s)" --ping-interval 1
