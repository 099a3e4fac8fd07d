#!/usr/bin/env bash
# Installs the front end's npm packages, and those of its lint tools, when they are missing or older than their lock file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/apps/client/web"

# The lint tools keep a folder and a lock of their own: they need a TypeScript with the compiler
# API, which the front end's TypeScript 7 no longer has, and one node_modules holds one TypeScript.
for dir in "$web" "$web/lint"; do
  stamp="$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
    echo "installing packages in ${dir#"$root"/}"
    (cd "$dir" && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
done
