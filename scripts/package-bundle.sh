#!/usr/bin/env bash
# Builds the per-user bundle tarball from a configured and built tree:
#   bash scripts/package-bundle.sh [build dir]   → {build}/quorvale-{version}-linux-{arch}.tar.gz
# The tarball holds the installed tree itself (bin/, lib/, share/) at its top level; it is also the
# update package a bundle install downloads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUORVALE_BUILD_DIR:-$root/build}}" && pwd)
staging=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-bundle.XXXXXX")
trap 'rm -rf "$staging"' EXIT

cmake --install "$build" --prefix "$staging" --strip >/dev/null
version=$(cat "$staging/share/quorvale/version")
tarball="$build/quorvale-$version-linux-$(uname -m).tar.gz"
tar -czf "$tarball" -C "$staging" --owner=0 --group=0 .
echo "$tarball"
