#!/usr/bin/env bash
# Installs what is missing, builds everything and starts quorvale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build-native.sh"
bash "$root/scripts/install-web.sh"
exec "$build/bin/quorvale" "$@"
