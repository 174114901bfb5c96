#!/usr/bin/env bash
# Installs what is missing, then configures and builds the project in build/.
# Arguments go to `cmake --build` (for example `--target tavri-sim`); the
# build's progress is shown as it goes: what is compiled and linked, and any
# message, but not the targets that were already up to date, so that a run
# with nothing to build prints nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  echo "Configuring the build in build/..."
fi
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" "$@" 2>&1 | sed -u -e '/^\[ *[0-9]*%\] Built target /d' -e '/^gmake\[[0-9]*\]: Nothing to be done/d'
