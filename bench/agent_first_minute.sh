#!/usr/bin/env bash
# The agent's first minute, two builds paired: `zerlap-orvan --agent` of a
# baseline binary and of this build, started alternately on fresh HOME,
# settings and data folders, each round's CPU (the agent's own, that of the
# children it reaped and that of those still running, from /proc) over the
# first SECS seconds, then the medians and their ratio. Beside each total,
# the CPU by command name, read from /proc every 0.2 s (a child that ends
# between two reads loses at most its last 0.2 s: "unseen" is that rest).
# Goal: the first minute <= 2 s of CPU. Its floor is apt's own simulation
# behind the update counts: each round also runs the one
# `apt-get -s -q dist-upgrade` alone, as the system runs it (without the
# program's package cache, so it reads the lists itself as the agent's first
# build does), and its CPU median is set beside the agent's.
# Usage: bench/agent_first_minute.sh BASELINE_BINARY [build folder]
#  ROUNDS (default 3) and SECS (default 60).
set -euo pipefail
base=$(realpath "$1")
build=${2:-build}
ours=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/standard_apt.sh"
need awk apt-get
rounds=${ROUNDS:-3}
secs=${SECS:-60}
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
agent=
trap '[[ -n $agent ]] && kill "$agent" 2>/dev/null; rm -rf "$work"' EXIT

# snapshot PID: "pid comm ticks ticks-with-reaped-children" of each process
# below PID (one read of /proc for all of them).
snapshot() {
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v root="$1" '
    {
      lp = index($0, " ("); rp = 0
      for (i = length($0); i > 0; i--) if (substr($0, i, 1) == ")") { rp = i; break }
      pid = substr($0, 1, lp - 1); comm = substr($0, lp + 2, rp - lp - 2)
      n = split(substr($0, rp + 2), f, " ")
      parent[pid] = f[2]; name[pid] = comm; ticks[pid] = f[12] + f[13]; all[pid] = ticks[pid] + f[14] + f[15]
    }
    END {
      for (p in parent) {
        q = parent[p]
        for (depth = 0; q != "" && q != 0 && depth < 64; depth++) {
          if (q == root) { gsub(/ /, "_", name[p]); print p, name[p], ticks[p], all[p]; break }
          q = parent[q]
        }
      }
    }'
}
# first BINARY LABEL: one first minute on fresh folders; prints
# "LABEL total-seconds name=seconds ...".
first() {
  local bin=$1 label=$2 dir end d n t self total
  dir=$(mktemp -d "$work/run.XXXXXX")
  mkdir -p "$dir/home"
  HOME=$dir/home ZORQ_CONFIG_DIR=$dir/cfg ZORQ_DATA_DIR=$dir/data "$bin" --agent >"$dir/log" 2>&1 &
  agent=$!
  declare -A last=() name=()
  end=$((SECONDS + secs))
  while ((SECONDS < end)); do
    while read -r d n t _; do
      last[$d]=$t
      name[$d]=$n
    done < <(snapshot "$agent")
    sleep 0.2
  done
  self=$(awk '{ print $14 + $15 }' "/proc/$agent/stat")
  total=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$agent/stat")
  total=$((total + $(snapshot "$agent" | awk '{ s += $4 } END { print s + 0 }')))
  kill "$agent" 2>/dev/null || true
  wait "$agent" 2>/dev/null || true
  agent=
  {
    echo "agent $self"
    for d in "${!last[@]}"; do echo "${name[$d]} ${last[$d]}"; done
  } | awk -v label="$label" -v total="$total" -v hz="$hz" -v load="$(cut -d' ' -f1 /proc/loadavg)" '
    { by[$1] += $2; seen += $2 }
    END {
      printf "%s %.2f", label, total / hz
      for (n in by) printf " %s=%.2f", n, by[n] / hz
      printf " unseen=%.2f (load %s)\n", (total - seen) / hz, load
    }'
  rm -rf "$dir"
}

# simulation: the CPU of one `apt-get -s -q dist-upgrade` and the children
# it waited for, as "simulation SECONDS".
simulation() { echo "simulation $(apt_simulation_cpu) (load $(cut -d' ' -f1 /proc/loadavg))"; }

echo "load at start: $(uptime)"
for r in $(seq "$rounds"); do
  first "$base" baseline | tee -a "$work/rows"
  first "$ours" ours | tee -a "$work/rows"
  simulation | tee -a "$work/rows"
done
echo "load at end: $(uptime)"
median() { awk -v l="$1" '$1 == l { print $2 }' "$work/rows" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
b=$(median baseline)
o=$(median ours)
f=$(median simulation)
awk -v b="$b" -v o="$o" -v f="$f" -v n="$rounds" -v s="$secs" 'BEGIN {
  printf "first %d s, median of %d paired rounds: baseline %.2f s CPU, ours %.2f s CPU, ratio %.2f (goal <= 2 s)\n", s, n, b, o, (b > 0 ? o / b : 0)
  printf "the one simulation alone: %.2f s CPU; ours / simulation %.2f, ours - simulation %.2f s\n", f, (f > 0 ? o / f : 0), o - f }'
