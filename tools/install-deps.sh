#!/usr/bin/env bash
# Installs the Debian packages KeepSafe builds and tests with (or the packages named as arguments),
# when they are missing.
set -euo pipefail
packages=(cmake g++ make libgtest-dev zlib1g-dev libdeflate-dev zip unzip arj tar tmux faketime strace python3 python3-pytest rclone)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "KeepSafe needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
