#!/usr/bin/env bash
# Builds the project (every test suite and the benchmarks as well) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ ! -d "$root/build/tests" ]; then
  echo "Building everything into build/ (the first build takes several minutes)..."
fi
# The browser view's tests drive Debian's Chromium.
"$root/scripts/setup.sh" chromium
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
