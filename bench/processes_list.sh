#!/usr/bin/env bash
# CPU time (user + system) of `zerlap-orvan --query processes.list` beside
# `ps -eo pid,ppid,user,pcpu,pmem,rss,stat,lstart,args`, run alternately,
# with N sleeping processes started for it (default 5000). Goal: ≤ 1.0×.
# Then the files one query opens per process and pass (strace; goal ≤ 3; a
# one-shot query makes two passes, 200 ms apart).
#   bench/processes_list.sh [BUILD] [N] [RUNS] [EARLIER]
# RUNS defaults to 15 of each. EARLIER, another zerlap-orvan (the build
# before a change), runs in the same loop, third of each round.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
n=${2:-5000}
runs=${3:-15}
earlier=${4:-}
prog=$build/zerlap-orvan
[ -x "$prog" ] || { echo "missing $prog: build first" >&2; exit 1; }
work=$(mktemp -d)
keeper=
cleanup() {
  # The keeper of the sleepers ends them and reaps them before it ends.
  if [ -n "$keeper" ]; then kill "$keeper" 2>/dev/null; wait "$keeper" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
mkdir -p "$HOME"
# Started by one small process that stays their parent: a shell backgrounding
# thousands of jobs forks ever more slowly as its job table grows.
python3 -c '
import os, signal, sys
kids = [os.posix_spawn("/bin/sleep", ["sleep", "3600"], os.environ) for _ in range(int(sys.argv[1]))]
def end(*_):
    for k in kids:
        os.kill(k, signal.SIGKILL)
    for k in kids:
        os.waitpid(k, 0)
    sys.exit(0)
signal.signal(signal.SIGTERM, end)
open(sys.argv[2], "w").close()
while True:
    signal.pause()
' "$n" "$work/ready" &
keeper=$!
until [ -e "$work/ready" ]; do
  kill -0 "$keeper" 2>/dev/null || { echo "the sleepers could not be started" >&2; exit 1; }
  sleep 0.2
done
cpu() { /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>&1; awk '{printf "%.0f\n", ($1 + $2) * 1000}' "$work/t"; }
ours=() peer=() prior=()
for ((r = 0; r < runs; r++)); do
  ours+=("$(cpu "$prog" --query processes.list)")
  peer+=("$(cpu ps -eo pid,ppid,user,pcpu,pmem,rss,stat,lstart,args)")
  if [ -n "$earlier" ]; then prior+=("$(cpu "$earlier" --query processes.list)"); fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
o=$(median "${ours[@]}") p=$(median "${peer[@]}")
echo "load: $(uptime)"
# Processes that end while ls lists them make it fail: a count, not an error.
procs() { { ls -d /proc/[0-9]* 2>/dev/null || true; } | wc -l; }
echo "processes: $(procs) (sleepers $n), runs $runs"
echo "cpu ms  processes.list ${ours[*]}  |  ps ${peer[*]}"
awk -v o="$o" -v p="$p" 'BEGIN { printf "median cpu ms  ours %d  ps %d  ratio %.2f (goal 1.00)\n", o, p, (p > 0 ? o / p : 0) }'
if [ -n "$earlier" ]; then
  e=$(median "${prior[@]}")
  echo "cpu ms  earlier ${prior[*]}"
  awk -v e="$e" -v p="$p" 'BEGIN { printf "median cpu ms  earlier %d  ps %d  ratio %.2f\n", e, p, (p > 0 ? e / p : 0) }'
fi
if command -v strace >/dev/null; then
  count=$(procs)
  strace -f -e trace=openat -o "$work/opens" "$prog" --query processes.list >/dev/null
  strace -f -c -e trace=openat -o "$work/opens.c" "$prog" --query processes.list >/dev/null
  per=$(grep -cE 'openat\(.*"/proc/[0-9]+/' "$work/opens" || true)
  echo "strace -f -c -e trace=openat: $(awk '$NF == "openat" { print $4 }' "$work/opens.c") openat calls"
  awk -v o="$per" -v n="$count" \
    'BEGIN { printf "processes %d: %d opens under /proc/<pid> in 2 passes = %.2f per process per pass (goal <= 3)\n", n, o, o / n / 2 }'
  # A large set takes its units from the cgroups' member lists: a few opens per cgroup.
  echo "and $(grep -cE 'openat\(.*"cgroup\.(procs|stat)"' "$work/opens" || true) opens of cgroup member lists and sizes"
fi
