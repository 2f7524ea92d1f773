#!/usr/bin/env bash
# CPU time (user + system) of `zerlap-orvan --query processes.list` beside
# `ps -eo pid,ppid,user,pcpu,pmem,rss,stat,lstart,args`, run alternately,
# with N sleeping children of this script (default 5000). Goal: ≤ 1.0×.
# Then the files one query opens per process and pass (strace; goal ≤ 3; a
# one-shot query makes two passes, 200 ms apart).
#   bench/processes_list.sh [BUILD] [N] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
n=${2:-5000}
runs=${3:-7}
prog=$build/zerlap-orvan
[ -x "$prog" ] || { echo "missing $prog: build first" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  [ ${#pids[@]} -gt 0 ] && kill -9 "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
mkdir -p "$HOME"
for ((i = 0; i < n; i++)); do
  sleep 3600 &
  pids+=($!)
done
sleep 1
cpu() { /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>&1; awk '{printf "%.0f\n", ($1 + $2) * 1000}' "$work/t"; }
ours=() peer=()
for ((r = 0; r < runs; r++)); do
  ours+=("$(cpu "$prog" --query processes.list)")
  peer+=("$(cpu ps -eo pid,ppid,user,pcpu,pmem,rss,stat,lstart,args)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
o=$(median "${ours[@]}") p=$(median "${peer[@]}")
echo "load: $(uptime)"
echo "processes: $(ls -d /proc/[0-9]* | wc -l) (sleepers $n), runs $runs"
echo "cpu ms  processes.list ${ours[*]}  |  ps ${peer[*]}"
awk -v o="$o" -v p="$p" 'BEGIN { printf "median cpu ms  ours %d  ps %d  ratio %.2f (goal 1.00)\n", o, p, (p > 0 ? o / p : 0) }'
if command -v strace >/dev/null; then
  count=$(ls -d /proc/[0-9]* 2>/dev/null | wc -l)
  strace -f -e trace=openat -o "$work/opens" "$prog" --query processes.list >/dev/null
  strace -f -c -e trace=openat -o "$work/opens.c" "$prog" --query processes.list >/dev/null
  per=$(grep -cE 'openat\(.*"/proc/[0-9]+/' "$work/opens" || true)
  echo "strace -f -c -e trace=openat: $(awk '$NF == "openat" { print $4 }' "$work/opens.c") openat calls"
  awk -v o="$per" -v n="$count" \
    'BEGIN { printf "processes %d: %d opens under /proc/<pid> in 2 passes = %.2f per process per pass (goal <= 3)\n", n, o, o / n / 2 }'
fi
