#!/usr/bin/env bash
# files.list beside `ls -la`, run alternately, on a flat folder of N entries
# (default 20,000; bench/gen_tree.py shape L: files, one in 20 a folder, one
# in 50 a link, some non-ASCII names), with both peaks of memory; then the
# peak of one listing of a folder of BIG entries (default 300,000) beside the
# size of the reply it prints. Goals: time ≤ 1.0× ls -la; peak ≤ 1.5× reply.
# Last, the first window of each folder as the Files page asks it
# ({"offset":0,"limit":100}), wall time and peak memory, median of WINDOW_RUNS
# (default 3), beside `ls -1` of the same folder (it too reads and orders
# every name) and, with BASELINE=<another build>, that build's program in
# the same turns. Goals: 20,000 entries ≤ 60 ms; 300,000 ≤ 0.4 s and ≤ 25 MiB.
#   [BASELINE=build] [WINDOW_RUNS=3] bench/files_list.sh [BUILD] [N] [RUNS] [BIG]
# Pin it for figures that compare: taskset -c 2 bench/files_list.sh.
# Trees go to $TREES (default: a fresh temporary folder, removed at the end).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
n=${2:-20000}
runs=${3:-11}
big=${4:-300000}
prog=$build/zerlap-orvan
[ -x "$prog" ] || { echo "missing $prog: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trees=${TREES:-$work/trees}
mkdir -p "$trees"
export HOME=$work/home ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
mkdir -p "$HOME"

make_tree() {  # ENTRIES
  local root=$trees/L-$1
  if [ ! -e "$root.expected.json" ]; then
    rm -rf "$root"
    echo "generating a folder of $1 entries ..." >&2
    python3 "$here/bench/gen_tree.py" L "$root" 1 "$(awk -v n="$1" 'BEGIN { print n / 100000 }')"
  fi
  echo "$root"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# Wall milliseconds of one run, output thrown away.
wall() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}
# ls is given the folder with a final "/", so a link to it is followed.
peak_kib() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null; cat "$work/rss"; }

small=$(make_tree "$n")
args="{\"path\":\"$small\"}"
wall "$prog" --query files.list "$args" >/dev/null  # warm both
wall ls -la "$small/" >/dev/null
ours=() peer=() ratios=()
for ((r = 0; r < runs; r++)); do
  o=$(wall "$prog" --query files.list "$args")
  p=$(wall ls -la "$small/")
  ours+=("$o") peer+=("$p")
  ratios+=("$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.3f\n", o / p }')")
done
echo "load: $(uptime)"
echo "## files.list of $n entries beside ls -la ($runs pairs)"
echo "ms  files.list ${ours[*]}"
echo "ms  ls -la     ${peer[*]}"
o=$(median "${ours[@]}") p=$(median "${peer[@]}")
awk -v o="$o" -v p="$p" -v r="$(median "${ratios[@]}")" \
  'BEGIN { printf "median ms  ours %.1f  ls -la %.1f  ratio %.2f (median of pairs %.2f; goal <= 1.00)\n", o, p, o / p, r }'
reply=$("$prog" --query files.list "$args" | wc -c)
echo "reply $reply bytes (ls -la $(ls -la "$small/" | wc -c)); peak KiB files.list $(peak_kib "$prog" --query files.list "$args"), ls -la $(peak_kib ls -la "$small/")"

if [ "$big" -gt 0 ]; then
  large=$(make_tree "$big")
  echo "## files.list of $big entries: peak memory beside the reply"
  reply=$("$prog" --query files.list "{\"path\":\"$large\"}" | wc -c)
  /usr/bin/time -v "$prog" --query files.list "{\"path\":\"$large\"}" >/dev/null 2>"$work/v"
  kib=$(awk -F': ' '/Maximum resident/ { print $2 }' "$work/v")
  awk -v k="$kib" -v r="$reply" \
    'BEGIN { printf "reply %d bytes, peak %d KiB: %.2f x the reply (goal <= 1.50)\n", r, k, k * 1024 / r }'
fi

# The first window: each command in turn, WINDOW_RUNS times, wall ms and
# peak KiB of each run from /usr/bin/time.
window_runs=${WINDOW_RUNS:-3}
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)/zerlap-orvan}
# /usr/bin/time gives hundredths of a second: the wall time comes from the
# shell's clock instead, the peak from time.
run_once() {
  local t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/t" "$@" >/dev/null
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v k="$(cat "$work/t")" 'BEGIN { printf "%.1f %d\n", (b - a) * 1000, k }'
}
first_window() {  # FOLDER ENTRIES
  local folder=$1 args="{\"path\":\"$1\",\"offset\":0,\"limit\":100}"
  local -a oms=() okib=() lms=() lkib=() bms=() bkib=()
  "$prog" --query files.list "$args" >/dev/null
  for ((r = 0; r < window_runs; r++)); do
    read -r m k < <(run_once "$prog" --query files.list "$args"); oms+=("$m") okib+=("$k")
    read -r m k < <(run_once ls -1 "$folder/"); lms+=("$m") lkib+=("$k")
    if [ -n "$baseline" ]; then
      read -r m k < <(run_once "$baseline" --query files.list "$args"); bms+=("$m") bkib+=("$k")
    fi
  done
  echo "## first window of $2 entries (offset 0, limit 100), median of $window_runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-22s %9s ms %9s KiB   (runs: %s)\n' "files.list" "$(median "${oms[@]}")" "$(median "${okib[@]}")" "${oms[*]}"
  [ -z "$baseline" ] ||
    printf '%-22s %9s ms %9s KiB   (runs: %s)\n' "files.list, baseline" "$(median "${bms[@]}")" "$(median "${bkib[@]}")" "${bms[*]}"
  printf '%-22s %9s ms %9s KiB   (runs: %s)\n' "ls -1" "$(median "${lms[@]}")" "$(median "${lkib[@]}")" "${lms[*]}"
}
first_window "$small" "$n"
[ "$big" -le 0 ] || first_window "$large" "$big"
echo "load: $(uptime)"
