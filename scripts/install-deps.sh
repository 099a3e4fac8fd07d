#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing for packages already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libsodium-dev libargon2-dev nlohmann-json3-dev
  libboost-dev libboost-system-dev libgtk-3-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang-format minisign dpkg-dev
  ccache nodejs chromium fonts-noto-color-emoji xvfb xauth iproute2 util-linux xdg-user-dirs
  redis-server libhiredis-dev coturn curl
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm may come from the Node.js install itself rather than Debian's package.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
