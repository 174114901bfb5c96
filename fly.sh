#!/usr/bin/env bash
# Builds what flying needs (the runner, the host library and the four vessel
# modules) if needed and flies the default mission, pad to surface.
# Extra arguments go to `tavri-sim fly`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ ! -x "$root/build/bin/tavri-sim" ]; then
  echo "Building the flight runner and the vessel modules into build/ (the first build takes a few minutes)..."
fi
"$root/scripts/build.sh" --target tavri-sim
exec "$root/build/bin/tavri-sim" fly "$@"
