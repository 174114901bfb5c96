#!/usr/bin/env bash
# Builds the benchmark program and runs it: the frame benchmarks, the default
# mission, the memory check and a line per target. Extra arguments go to
# tavri-bench (Google Benchmark's options, and --no-memory-check) and come after
# the defaults here: five repetitions in random order, judged by their median,
# since one run of a benchmark on a shared machine varies by a quarter.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" --target tavri-bench >/dev/null
exec "$root/build/bin/tavri-bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true "$@"
