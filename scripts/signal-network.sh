#!/usr/bin/env bash
# Starts a network of quorvale-signal nodes sharing one Redis, all on loopback,
# for tests and benchmarks. Prints one line for Redis and each node as it is up:
#   redis redis://127.0.0.1:PORT PID
#   node N ws://HOST:PORT PID
#   ready
# then holds everything until it is stopped (SIGTERM/SIGINT), when it stops it all.
# Usage: scripts/signal-network.sh [--nodes N] [--host-per-node] [--public-url URL]... [-- extra node options...]
#   --host-per-node  node N listens on 127.0.0.(N+1) rather than all on 127.0.0.1
#   --public-url     the Nth one is what node N announces in the map (e.g. a TLS proxy in front of it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_BUILD_DIR:-$root/build}
signal_bin=${QUORVALE_SIGNAL_BIN:-$build/bin/quorvale-signal}
nodes=3
host_per_node=0
public_urls=()
while [ $# -gt 0 ]; do
  case $1 in
    --nodes) nodes=$2; shift 2 ;;
    --host-per-node) host_per_node=1; shift ;;
    --public-url) public_urls+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ $nodes =~ ^[1-9][0-9]?$ ]] || { echo "--nodes takes 1 to 99" >&2; exit 2; }
[ "${#public_urls[@]}" -le "$nodes" ] || { echo "more --public-url than nodes" >&2; exit 2; }
command -v redis-server >/dev/null || { echo "redis-server is missing: run scripts/install-deps.sh" >&2; exit 1; }
[ -x "$signal_bin" ] || { echo "no quorvale-signal at $signal_bin (set QUORVALE_BUILD_DIR or QUORVALE_SIGNAL_BIN)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/signal-network.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' TERM INT

# A port taken between our pick and redis's bind only costs another try.
redis_port=
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  redis-server --port "$port" --bind 127.0.0.1 --save '' --appendonly no --loglevel warning \
    >"$work/redis.log" 2>&1 &
  pid=$!
  for _ in $(seq 50); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if [ "$(redis-cli -p "$port" ping 2>/dev/null)" = PONG ]; then redis_port=$port; break; fi
    sleep 0.1
  done
  if [ -n "$redis_port" ]; then pids+=("$pid"); break; fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
[ -n "$redis_port" ] || { echo "redis-server did not start" >&2; cat "$work/redis.log" >&2; exit 1; }
echo "redis redis://127.0.0.1:$redis_port ${pids[0]}"

for n in $(seq "$nodes"); do
  host=127.0.0.1
  [ "$host_per_node" = 1 ] && host=127.0.0.$((n + 1))
  announce=()
  [ -n "${public_urls[n - 1]:-}" ] && announce=(--public-url "${public_urls[n - 1]}")
  "$signal_bin" --host "$host" --port 0 --redis "redis://127.0.0.1:$redis_port" "${announce[@]}" "$@" \
    >"$work/node$n.log" 2>&1 &
  pids+=("$!")
  url=
  for _ in $(seq 100); do
    url=$(sed -n 's/.*listening on \(ws:\/\/[0-9.]*:[0-9]*\).*/\1/p' "$work/node$n.log")
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "node $n did not start:" >&2; cat "$work/node$n.log" >&2; exit 1; }
  echo "node $n $url ${pids[-1]}"
  urls[n]=$url
done

# Ready once every node counts them all.
for n in $(seq "$nodes"); do
  health=${urls[n]/ws:/http:}/health
  for _ in $(seq 200); do
    curl -fsS "$health" 2>/dev/null | grep -q "\"nodes\":$nodes[,}]" && break
    sleep 0.1
  done
done
echo ready
while true; do sleep 3600 & wait $! || true; done
