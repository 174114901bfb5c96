#!/usr/bin/env bash
# Builds the project (every test suite and the benchmarks as well) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ ! -d "$root/build/tests" ]; then
  echo "Building everything into build/ (the first build takes several minutes)..."
fi
# The browser view's tests drive Debian's Chromium; the cluster's test starts a one-node Slurm
# cluster (munge, slurmctld, slurmd) from Debian's packages.
"$root/scripts/setup.sh" chromium slurm-wlm munge
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
