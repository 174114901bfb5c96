#!/usr/bin/env bash
# Builds the benchmark program and runs it: the frame benchmarks, the default
# mission, the memory check and a line per target. Extra arguments go to
# tavri-bench (Google Benchmark's options, and --no-memory-check).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" --target tavri-bench >/dev/null
exec "$root/build/bin/tavri-bench" "$@"
