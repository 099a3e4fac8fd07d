#!/usr/bin/env bash
# Installs the front end's npm packages when they are missing or older than the lock file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/apps/client/web"
stamp="$web/node_modules/.package-lock.json"

if [ ! -f "$stamp" ] || [ "$web/package-lock.json" -nt "$stamp" ]; then
  echo "installing front-end packages"
  (cd "$web" && npm ci --no-audit --no-fund)
  touch "$stamp"
fi
