#!/usr/bin/env bash
# Plans and flies the default mission for launch days from FIRST to LAST (YYYY-MM-DD), one every
# STEP days, and prints a line a day: where and how fast the spacecraft met the Moon and how far
# that is from the target (latitude 18, longitude -57), or why there was no arrival. Each day is
# `tavri-sim plan` and the planned flight flown by `tavri-sim run`, without pictures.
# Usage: scripts/launch_days.sh FIRST LAST [STEP] [TAVRI-SIM]
set -euo pipefail
first="$1"
last="$2"
step="${3:-1}"
sim="${4:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/bin/tavri-sim}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
day="$first"
while [[ "$day" < "$last" || "$day" == "$last" ]]; do
  if "$sim" plan --date "$day" --out "$work/plan" >"$work/plan.txt" 2>"$work/err.txt" &&
     "$sim" run "$work/plan/transfer.scn" --script "$work/plan/transfer.txt" --jsonl >"$work/out.jsonl" 2>"$work/err.txt"; then
    python3 -c '
import json, math, sys
day = sys.argv[1]
moon_radius = 1737.4  # km, mean
target = (18.0, -57.0)
for line in open(sys.argv[2]):
    e = json.loads(line)
    if e.get("event") == "landed" and e.get("name") == "TAVRI" and e.get("body") == "Moon":
        la1, lo1, la2, lo2 = map(math.radians, (e["latitude"], e["longitude"], *target))
        c = math.sin(la1) * math.sin(la2) + math.cos(la1) * math.cos(la2) * math.cos(lo1 - lo2)
        km = moon_radius * math.acos(max(-1.0, min(1.0, c)))
        print("%s arrived at %.0f s latitude %.3f longitude %.3f speed %.1f, %.2f km from the target"
              % (day, e["t"], e["latitude"], e["longitude"], e["speed"], km))
        break
else:
    print("%s no arrival on the Moon" % day)
' "$day" "$work/out.jsonl"
  else
    echo "$day failed: $(tail -n 1 "$work/err.txt")"
  fi
  rm -rf "$work/plan"
  day="$(date -u -d "$day + $step days" +%F)"
done
