#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build-native.sh"

echo "== native tests"
(cd "$build" && ctest --output-on-failure -j2)

echo "== front-end tests"
bash "$root/scripts/install-web.sh"
(cd "$root/apps/client/web" && npx tsc --noEmit -p tsconfig.json && QUORVALE_BIN="${QUORVALE_BIN:-$build/bin/quorvale}" npx vitest run)
