#!/usr/bin/env bash
# Builds the .deb and the bundle tarball from a built tree and checks that each installs into a scratch
# folder and starts: the installed binary answers a line-mode request, and the .deb declares its
# dependencies.
#   bash scripts/check-packages.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUORVALE_BUILD_DIR:-$root/build}}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# answers <binary>: the binary's answer to one migration-version request on a fresh data directory.
answers() {
  echo '{"id":1,"cmd":"db_get_migration_version","args":{}}' |
    QUORVALE_DATA_DIR="$scratch/data-$RANDOM" "$1" --stdio 2>"$scratch/stderr"
}
expect_answer() {
  local got
  got=$(answers "$1")
  [[ "$got" =~ ^\{\"id\":1,\"ok\":[1-9][0-9]*\}$ ]] || { echo "$1 answered: $got" >&2; cat "$scratch/stderr" >&2; exit 1; }
}

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/quorvale_*.deb | head -n 1)
dpkg-deb -f "$deb" Depends | grep -q chromium || { echo "$deb does not depend on chromium" >&2; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"
for f in usr/bin/quorvale usr/lib/quorvale/extensions/crsqlite.so usr/share/applications/quorvale.desktop \
  usr/share/icons/hicolor/scalable/apps/quorvale.svg usr/share/quorvale/version; do
  [ -e "$scratch/root/$f" ] || { echo "$deb lacks $f" >&2; exit 1; }
done
expect_answer "$scratch/root/usr/bin/quorvale"
echo "deb: $deb installs and answers"

tarball=$(bash "$root/scripts/package-bundle.sh" "$build")
XDG_DATA_HOME="$scratch/home" bash "$root/scripts/install-bundle.sh" "$tarball" >/dev/null
expect_answer "$scratch/home/quorvale/quorvale"
[ -f "$scratch/home/applications/quorvale.desktop" ] || { echo "bundle: no desktop entry" >&2; exit 1; }
echo "bundle: $tarball installs and answers"
