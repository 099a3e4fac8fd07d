#!/usr/bin/env bash
# Installs (or updates) quorvale for the current user from a bundle tarball:
#   bash scripts/install-bundle.sh quorvale-{version}-linux-{arch}.tar.gz
# Layout under $XDG_DATA_HOME/quorvale (~/.local/share/quorvale):
#   releases/{version}/   one unpacked tree per release
#   current               link to the running release, switched by one rename
#   quorvale              the launcher the desktop entry starts
# and the desktop entry in $XDG_DATA_HOME/applications/quorvale.desktop. The application's own
# updater installs later releases into the same layout.
set -euo pipefail
tarball=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
root="$data_home/quorvale"
mkdir -p "$root/releases" "$data_home/applications"

incoming=$(mktemp -d "$root/releases/.incoming-XXXXXX")
trap 'rm -rf "$incoming"' EXIT
tar -xzf "$tarball" -C "$incoming" --no-same-owner
[ -x "$incoming/bin/quorvale" ] || { echo "install-bundle: $1 does not hold bin/quorvale" >&2; exit 1; }
version=$(cat "$incoming/share/quorvale/version")
case "$version" in *[!0-9A-Za-z.+-]* | "") echo "install-bundle: bad version in $1" >&2; exit 1 ;; esac
tree="$root/releases/$version"
[ ! -e "$tree" ] || tree=$(mktemp -d "$root/releases/$version-XXXXXX")
rmdir "$tree" 2>/dev/null || true
mv "$incoming" "$tree"

ln -sfn "releases/$(basename "$tree")" "$root/.current-new"
mv -T "$root/.current-new" "$root/current"

cat >"$root/quorvale" <<LAUNCHER
#!/bin/sh
exec "$root/current/bin/quorvale" "\$@"
LAUNCHER
chmod 755 "$root/quorvale"

sed -e "s|^Exec=.*|Exec=\"$root/quorvale\"|" \
  -e "s|^Icon=.*|Icon=$root/current/share/icons/hicolor/scalable/apps/quorvale.svg|" \
  "$tree/share/applications/quorvale.desktop" >"$data_home/applications/quorvale.desktop"
echo "installed quorvale $version into $root"
