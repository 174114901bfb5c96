#!/usr/bin/env bash
# Builds the project if needed and flies the default mission, pad to surface.
# Extra arguments go to `tavri-sim fly`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/build.sh" >/dev/null
exec "$root/build/bin/tavri-sim" fly "$@"
