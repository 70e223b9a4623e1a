#!/usr/bin/env bash
# Installs the Debian packages the build needs, but only those that are missing, so a
# second run is quick and needs no network.
set -euo pipefail

packages=(g++ make cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev libtomlplusplus-dev libqt6opengl6-dev libgl-dev libxlsxwriter-dev zlib1g-dev
  qt6-svg-dev qt6-datavisualization-dev qt6-declarative-dev xvfb xauth)
# Further packages a target needs (the fuzz build's clang) are named as arguments.
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
