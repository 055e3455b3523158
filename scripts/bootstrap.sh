#!/usr/bin/env bash
# Installs the Debian packages VELKO needs to build and test, when any is missing.
set -euo pipefail
packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev
  libtomlplusplus-dev liblhasa-dev libncurses-dev libpng-dev libarchive-dev
  unifont lhasa jlha-utils attr tzdata locales tmux python3 strace
  man-db dpkg-dev gettext libarchive-dev lintian
  dosfstools mtools clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "VELKO needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  $cmd" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
