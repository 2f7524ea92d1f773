#!/usr/bin/env bash
# Memory and start time of the window application under Xvfb.
#
#   bench/window.sh [BUILD]     (default: build; RUNS=5 start-ups per kind)
#
# Memory: the proportional set size (Pss of /proc/PID/smaps_rollup) of the
# program and every process below it (web process, network process), 10 s
# after start, beside the same figure for a bare WebKitGTK window showing a
# blank page with the same web view settings (the floor).
# Start time: from launch to the splash window mapped and to the main window
# mapped, median of RUNS starts, cold (page cache dropped, fresh data folder)
# and warm, beside the time a bare web view window takes to map (warm). Each
# run ends with SIGTERM, the way a desktop session ends.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
driver=$build/tests/zorq-window-driver
bare=$build/bench/zorq-bare-webview
prog=$build/zerlap-orvan
for f in "$driver" "$bare" "$prog"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"

fresh_folders() {
  rm -rf "$work/config" "$work/data"
  export ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
}

# One run of the driver; its report in $work/out.
drive() {
  "$driver" --stop TERM --settle 0 --timeout 60 "$@" >"$work/out"
}

field() {  # field WHAT SIZE: the milliseconds of the first "WHAT SIZE MS" line
  awk -v w="$1" -v s="$2" '$1 == w && $2 == s { print $3; exit }' "$work/out"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "n/a" }'; }

memory_of() {  # label, then the program and its arguments
  local label=$1
  shift
  drive --pss-at 10000 -- "$@"
  local total
  total=$(awk '$1 == "pss" { print $2 }' "$work/out")
  printf '%-34s %7s MiB' "$label" "$(mib "${total:-0}")"
  awk '$1 == "pss-of" && $3 > 0 { printf "  %s %.1f", $4, $3 / 1024 }' "$work/out"
  echo
}

echo "memory 10 s after start (Pss, whole process tree)"
fresh_folders
memory_of "zerlap-orvan" "$prog"
memory_of "floor: bare web view, blank page" "$bare"

can_drop=0
if sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then can_drop=1; fi

start_times() {  # kind (cold|warm)
  local kind=$1 splash=() main=()
  fresh_folders
  [ "$kind" = warm ] && drive -- "$prog"  # fills the caches and the data folder once
  for _ in $(seq "$runs"); do
    if [ "$kind" = cold ]; then
      fresh_folders
      [ $can_drop = 1 ] && sync && echo 3 >/proc/sys/vm/drop_caches
    fi
    drive -- "$prog"
    splash+=("$(field shown 460x300)")
    main+=("$(field shown 1360x860)")
  done
  printf '%-5s splash mapped %6s ms   main window mapped %6s ms\n' "$kind" \
    "$(printf '%s\n' "${splash[@]}" | median)" "$(printf '%s\n' "${main[@]}" | median)"
}

echo
echo "start time, median of $runs (the main window shows 1200 ms after start at the earliest)"
[ $can_drop = 1 ] || echo "(the page cache cannot be dropped here: cold means a fresh data folder only)"
start_times cold
start_times warm
bare_runs=()
for _ in $(seq "$runs"); do
  drive -- "$bare"
  bare_runs+=("$(field shown 1360x860)")
done
printf 'floor: a bare web view window mapped %6s ms (warm)\n' "$(printf '%s\n' "${bare_runs[@]}" | median)"
