#!/usr/bin/env bash
# Runs a launch window or a Monte Carlo analysis on a Slurm cluster: a job array of shards, each
# flying its part into a folder of its own, and a merge job that waits for all of them and joins
# the parts into the whole, the same result, byte for byte, as one machine gives.
#
#   scripts/slurm.sh [OPTIONS] window|montecarlo ARGS... --out DIR
#
# Options (before the analysis):
#   --shards N        the number of array tasks (default 4)
#   --cpus C          cores per task, flown side by side by the task's --jobs (default 1)
#   --program PATH    tavri-sim as the nodes reach it (default: the one beside this script's build)
#   --sbatch "OPTS"   more sbatch options for every job (a partition, an account, a time limit)
#   --wait            wait until the merge job has ended and exit with its status
#
# DIR must be on a file system every node shares. The shards write DIR/shard-I, Slurm's logs
# go to DIR/slurm-*.out, and the merge writes the whole into DIR itself.
set -euo pipefail

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

shards=4
cpus=1
program=""
extra=""
wait=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --shards) shards="${2:?--shards needs a number}"; shift 2 ;;
    --cpus) cpus="${2:?--cpus needs a number}"; shift 2 ;;
    --program) program="${2:?--program needs a path}"; shift 2 ;;
    --sbatch) extra="${2?--sbatch needs options}"; shift 2 ;;
    --wait) wait=1; shift ;;
    -h|--help) usage ;;
    window|montecarlo) break ;;
    *) echo "slurm.sh: unknown option \"$1\" (see --help)" >&2; exit 2 ;;
  esac
done
[[ $# -ge 1 ]] || { echo "slurm.sh: name the analysis: window or montecarlo (see --help)" >&2; exit 2; }
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || { echo "slurm.sh: --shards \"$shards\" is not a count of 1 or more" >&2; exit 2; }
[[ "$cpus" =~ ^[1-9][0-9]*$ ]] || { echo "slurm.sh: --cpus \"$cpus\" is not a count of 1 or more" >&2; exit 2; }

# The analysis' own arguments, with --out taken out: each shard gets a folder of its own.
analysis=("$@")
out=""
args=()
for ((i = 0; i < ${#analysis[@]}; i++)); do
  if [[ "${analysis[$i]}" == "--out" ]]; then
    out="${analysis[$((i + 1))]:-}"
    i=$((i + 1))
  elif [[ "${analysis[$i]}" == --out=* ]]; then
    out="${analysis[$i]#--out=}"
  elif [[ "${analysis[$i]}" == "--shard" || "${analysis[$i]}" == "--jobs" ]]; then
    echo "slurm.sh: ${analysis[$i]} is set for each task; leave it out" >&2
    exit 2
  else
    args+=("${analysis[$i]}")
  fi
done
[[ -n "$out" ]] || { echo "slurm.sh: give the analysis --out DIR, a folder every node shares" >&2; exit 2; }

if [[ -z "$program" ]]; then
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  for candidate in "$here/build/bin/tavri-sim" "$here/bin/tavri-sim"; do
    [[ -x "$candidate" ]] && { program="$candidate"; break; }
  done
  [[ -n "$program" ]] || program="$(command -v tavri-sim || true)"
fi
[[ -x "$program" ]] || { echo "slurm.sh: no tavri-sim found; name it with --program" >&2; exit 2; }
command -v sbatch >/dev/null || { echo "slurm.sh: sbatch is not installed (Debian: slurm-client)" >&2; exit 2; }

mkdir -p "$out"
out="$(cd "$out" && pwd)"
quoted() { printf '%q ' "$@"; }
# shellcheck disable=SC2086
array=$(sbatch --parsable $extra --job-name=tavri-shards --array="1-$shards" --cpus-per-task="$cpus" \
  --output="$out/slurm-%A_%a.out" \
  --wrap="$(quoted "$program" "${args[@]}") --jobs $cpus --shard \"\$SLURM_ARRAY_TASK_ID/$shards\" --out \"$out/shard-\$SLURM_ARRAY_TASK_ID\"")
array="${array%%;*}"
parts=()
for ((i = 1; i <= shards; i++)); do parts+=("$out/shard-$i"); done
merge_args=(--parsable $extra --job-name=tavri-merge --dependency="afterok:$array" --kill-on-invalid-dep=yes
  --output="$out/slurm-merge-%j.out")
[[ $wait -eq 1 ]] && merge_args+=(--wait)
echo "submitted shards: job $array (array 1-$shards); the merge waits for them"
set +e
merge=$(sbatch "${merge_args[@]}" --wrap="$(quoted "$program" merge "${parts[@]}" --out "$out")")
status=$?
set -e
merge="${merge%%;*}"
echo "merge: job $merge, into $out"
if [[ $wait -eq 1 ]]; then
  [[ $status -eq 0 ]] || { echo "slurm.sh: the merge job failed (status $status); see $out/slurm-*.out" >&2; exit "$status"; }
  cat "$out/summary.txt"
fi
