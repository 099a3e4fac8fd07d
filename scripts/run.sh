#!/usr/bin/env bash
# Installs what is missing, builds everything (native host with the front end embedded) and opens
# the desktop window. When the signaling server is built, it runs on 127.0.0.1:8787 for the
# session and the app uses it. Arguments go to quorvale (e.g. --serve to get an address to open
# in a browser instead of a window).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
# The web packages first: the native build embeds the front end it builds with them.
bash "$root/scripts/install-web.sh"
bash "$root/scripts/build-native.sh"

signal="$build/bin/quorvale-signal"
if [ ! -x "$signal" ]; then
  exec "$build/bin/quorvale" "$@"
fi

"$signal" --host 127.0.0.1 --port 8787 &
signal_pid=$!
trap 'kill "$signal_pid" 2>/dev/null; wait "$signal_pid" 2>/dev/null || true' EXIT
QUORVALE_SERVER_URL=${QUORVALE_SERVER_URL:-ws://127.0.0.1:8787} "$build/bin/quorvale" "$@" &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true' INT TERM
wait "$app_pid"
