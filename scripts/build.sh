#!/usr/bin/env bash
# Installs what is missing, then configures and builds the project in build/.
# Arguments go to `cmake --build` (for example `--target tavri-sim`); the
# build's progress is shown as it goes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  echo "Configuring the build in build/..."
fi
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" "$@"
