#!/usr/bin/env bash
# Which of the vessel modules' callbacks the fuzz corpora reach. Builds the fuzz targets with
# clang's source-based coverage in BUILD_DIR, runs each target once over its seeds (and over
# CORPUS_ROOT/<target> too, when a folder of grown corpora is given, such as a run.sh build's
# fuzz-corpus), then lists every callback of the four modules with the number of times it
# ran, and how many lines of each module's own sources were never run.
# Exits non-zero when a callback was never reached. Usage:
#   fuzz/coverage.sh BUILD_DIR [CORPUS_ROOT]
# Installs clang and llvm (llvm-profdata, llvm-cov) when missing. BUILD_DIR/coverage/ keeps
# the raw profiles, the merged profile and each target's log; `llvm-cov show` on it gives the
# lines.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:?usage: fuzz/coverage.sh BUILD_DIR [CORPUS_ROOT]}"
grown="${2:-}"
"$root/scripts/setup.sh" clang libclang-rt-14-dev llvm
mkdir -p "$build"
build="$(cd "$build" && pwd)"

flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DTAVRI_SANITIZE=fuzzer-no-link -DTAVRI_FUZZ=ON -DBUILD_TESTING=OFF -DTAVRI_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
targets="scenario script flight class mission"
cmake --build "$build" -j"$(nproc)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) >/dev/null

out="$build/coverage"
rm -rf "$out"
mkdir -p "$out/raw"
for target in $targets; do
  corpora=("$here/corpus/$target")
  if [ -n "$grown" ] && [ -d "$grown/$target" ]; then corpora+=("$(cd "$grown/$target" && pwd)"); fi
  # -runs=0: every input of the corpora once, no mutation. Each module writes its own profile (%m).
  LLVM_PROFILE_FILE="$out/raw/$target-%m-%p.profraw" "$build/bin/fuzz_$target" "${corpora[@]}" \
    -runs=0 -max_len=1000000 -timeout=60 >"$out/$target.log" 2>&1
  echo "fuzz_$target: $(grep -c . <(find "${corpora[@]}" -type f)) inputs"
done
llvm-profdata merge -o "$out/all.profdata" "$out"/raw/*.profraw

# A callback is a vessel method named clbk*; the export lists each function's execution count.
status=0
for pair in corvel_pad:pad corvel_stg4:stage4 dravon:kickstage tavri:spacecraft; do
  module="${pair%%:*}"
  counts="$(llvm-cov export -instr-profile="$out/all.profdata" "$build/Modules/$module.so" 2>/dev/null |
    grep -oE '"count":[0-9]+,"filenames":\["[^"]*"\],"name":"[^"]*clbk[^"]*"' |
    sed -E 's/"count":([0-9]+),.*"name":"([^"]*)"/\2 \1/' | c++filt |
    sed -E 's/^([A-Za-z_:]*clbk[A-Za-z]+)\(.*\) ([0-9]+)$/\1 \2/' | sort -u)"
  echo "$module:"
  echo "$counts" | sed 's/^/  /'
  # The lines of the module's own sources the corpora ran (the last column of the TOTAL row).
  llvm-cov report -instr-profile="$out/all.profdata" "$build/Modules/$module.so" "$root/${pair##*:}" 2>/dev/null |
    awk '/^TOTAL/ { print "  lines of its own sources: " $(NF-4) " missed of " $(NF-5) }'
  if [ -z "$counts" ] || echo "$counts" | grep -qE ' 0$'; then status=1; fi
done
if [ "$status" -ne 0 ]; then echo "a module callback was never reached"; fi
exit "$status"
