#!/usr/bin/env bash
# Installs the Debian packages the build needs, and any more named as arguments (the checks'
# tools: clang, valgrind, llvm; chromium for the browser tests), skipping those already present.
# Node.js and npm, which install the browser view's library from its lock file, come from
# Debian when the machine has none of its own.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libeigen3-dev libcairo2-dev liberfa-dev
  gnuplot-nox
  libshp-dev libplplot-data   # the ground track's coastlines: the shapefile reader and the world's outlines
  python3 binutils
  libcivetweb-dev
  "$@"
)
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
