#!/usr/bin/env bash
# Installs the Debian packages that the build, tests, fuzz targets and benchmarks need, when missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libssl-dev liblzma-dev libtinyxml-dev libgtest-dev libbenchmark-dev clang libclang-rt-dev)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
