#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seed corpus and prints the
# figures of each run (executions, executions a second, corpus size). Usage:
#   fuzz/run.sh BUILD_DIR [SECONDS]
# FUZZ_TARGETS picks targets (default: all, "scenario script flight class mission phases guided");
# FUZZ_RUNS, when set, ends each target after that many executions instead.
# BUILD_DIR is a build configured with clang, TAVRI_FUZZ=ON and
# TAVRI_SANITIZE=address,undefined,fuzzer-no-link. New corpus entries go to
# BUILD_DIR/fuzz-corpus/, crash inputs to BUILD_DIR/fuzz-crashes/; the seeds in
# the repository are not changed. Exits non-zero when a target finds a fault.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"

# fontconfig keeps its caches for the life of the process (the HUD pictures a mission draws
# load it): the leak check leaves them out, as the tests' does.
export LSAN_OPTIONS="suppressions=$here/../.ci/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The targets that fly write a record into the temporary folder for every input, file by file:
# in a memory-backed folder they run over three times as fast as in a disk's /tmp, where most of
# their time goes to the kernel (the missions target: 445 executions a second against 130).
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

status=0
for target in ${FUZZ_TARGETS:-scenario script flight class mission phases guided}; do
  corpus="$build/fuzz-corpus/$target"
  crashes="$build/fuzz-crashes/$target"
  mkdir -p "$corpus" "$crashes"
  log="$build/fuzz-$target.log"
  echo "fuzz_$target: ${seconds} s"
  if ! "$build/bin/fuzz_$target" "$corpus" "$here/corpus/$target" \
      -dict="$here/$target.dict" -max_total_time="$seconds" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$crashes/" >"$log" 2>&1; then
    echo "fuzz_$target found a fault; its input is in $crashes:"
    tail -n 40 "$log"
    status=1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  echo "fuzz_$target: ${runs:-?} executions, ${speed:-?} a second, $(find "$corpus" -type f | wc -l) corpus entries"
done
exit "$status"
