#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent:
# apt is only asked when a package is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  python3 python3-dev python3-venv python3-pip
  libtomlplusplus-dev nlohmann-json3-dev libzip-dev zlib1g-dev liblua5.4-dev libfmt-dev libgtest-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
