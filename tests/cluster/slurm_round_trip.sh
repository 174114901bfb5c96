#!/usr/bin/env bash
# A one-node Slurm cluster started on this machine for the test alone (munge with a key of its
# own, slurmctld and slurmd on ports of their own, the configuration written here, everything
# in a temporary folder and stopped afterwards), and the analyses run on it with
# scripts/slurm.sh: each merged result equals the same analysis flown on this machine, byte
# for byte.
#
#   slurm_round_trip.sh TAVRI_SIM SLURM_SH
set -euo pipefail
sim="$1"
submit="$2"

for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || { echo "the cluster test needs $tool: install Debian's slurm-wlm and munge (scripts/setup.sh slurm-wlm munge)" >&2; exit 1; }
done
[[ "$(id -u)" -eq 0 ]] || { echo "the cluster test starts slurmd, which runs jobs as their users: run it as root" >&2; exit 1; }

work="$(mktemp -d /tmp/tavri-slurm.XXXXXX)"
chmod 755 "$work"
pids=()
stop() {
  local status=$?
  scancel --quiet --user=root 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ $status -ne 0 ]]; then
    echo "--- the cluster's logs" >&2
    tail -n 30 "$work"/*.log >&2 2>/dev/null || true
    tail -n 30 "$work"/results/*/slurm-*.out >&2 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop EXIT

# munge: a key of its own, its socket in the folder.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged --force --foreground --key-file="$work/munge/munge.key" --socket="$work/munge/munge.sock" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munge.seed" >>"$work/munged.log" 2>&1 &
pids+=($!)

# Free ports for the two daemons.
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ctld_port="$(port)"
d_port="$(port)"
node="$(hostname -s)"
cpus="$(nproc)"
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=tavri-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.sock
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

for _ in $(seq 50); do [[ -S "$work/munge/munge.sock" ]] && break; sleep 0.1; done
slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" >>"$work/slurmd.log" 2>&1 &
pids+=($!)
ready=0
for _ in $(seq 120); do
  if sinfo -h -N -o '%t' 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then ready=1; break; fi
  sleep 0.5
done
[[ $ready -eq 1 ]] || { echo "the cluster did not come up" >&2; sinfo -N >&2 || true; exit 1; }
echo "a one-node cluster is up: $node, $cpus cores"

# Each analysis in three shards on the cluster, and on this machine.
mkdir -p "$work/results"
cd "$work/results"
check() {
  local name="$1"
  shift
  "$submit" --shards 3 --wait --program "$sim" "$@" --out "$work/results/$name-cluster" >"$work/results/$name-submit.txt"
  "$sim" "$@" --jobs 2 --out "$work/results/$name-local" >/dev/null
  local files
  case "$name" in
    montecarlo) files="runs.jsonl part.json summary.txt summary.json histograms.png arrivals.png" ;;
    window) files="days.jsonl days.csv part.json summary.txt summary.json window.png" ;;
  esac
  for f in $files; do
    cmp "$work/results/$name-local/$f" "$work/results/$name-cluster/$f" ||
      { echo "$name: $f differs between the cluster's merged result and this machine's" >&2; exit 1; }
  done
  echo "$name: the cluster's merged result equals this machine's ($files)"
}
check montecarlo montecarlo --runs 4 --seed 3
check window window --from 2027-04-30 --to 2027-05-02
