#!/usr/bin/env bash
# Plans and flies the default mission for launch days from FIRST to LAST (YYYY-MM-DD), one every
# STEP days, and prints a line a day: the arrival's place and speed, or why there was none.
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
  if "$sim" fly --date "$day" --jsonl --out "$work/flight" >"$work/out.jsonl" 2>"$work/err.txt"; then
    tail -n 1 "$work/out.jsonl" | python3 -c '
import json, sys
s = json.loads(sys.stdin.read())
a = s.get("arrival")
day = sys.argv[1]
if a and a.get("body") == "Moon":
    print("%s arrived %s latitude %.3f longitude %.3f speed %.1f" % (day, a["utc"], a["latitude"], a["longitude"], a["speed"]))
else:
    print("%s no arrival on the Moon" % day)
' "$day"
  else
    echo "$day failed: $(tail -n 1 "$work/err.txt")"
  fi
  rm -rf "$work/flight"
  day="$(date -u -d "$day + $step days" +%F)"
done
