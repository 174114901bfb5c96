#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seed corpus and prints the
# figures of each run (executions, corpus size). Usage:
#   fuzz/run.sh BUILD_DIR [SECONDS]
# BUILD_DIR is a build configured with clang, TAVRI_FUZZ=ON and
# TAVRI_SANITIZE=address,undefined,fuzzer-no-link. New corpus entries go to
# BUILD_DIR/fuzz-corpus/, crash inputs to BUILD_DIR/fuzz-crashes/; the seeds in
# the repository are not changed. Exits non-zero when a target finds a fault.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"

status=0
for target in scenario script flight; do
  corpus="$build/fuzz-corpus/$target"
  crashes="$build/fuzz-crashes/$target"
  mkdir -p "$corpus" "$crashes"
  log="$build/fuzz-$target.log"
  echo "fuzz_$target: ${seconds} s"
  if ! "$build/bin/fuzz_$target" "$corpus" "$here/corpus/$target" \
      -dict="$here/$target.dict" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$crashes/" >"$log" 2>&1; then
    echo "fuzz_$target found a fault; its input is in $crashes:"
    tail -n 40 "$log"
    status=1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  echo "fuzz_$target: ${runs:-?} executions, $(find "$corpus" -type f | wc -l) corpus entries"
done
exit "$status"
