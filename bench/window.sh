#!/usr/bin/env bash
# Memory and start time of the window application under Xvfb.
#
#   bench/window.sh [BUILD]     (default: build; RUNS=5 start-ups per kind)
#
# BASE=OTHER_BUILD adds that build's program to each memory run, between
# ours and the bare window, for an old-beside-new figure taken in turn.
# IDLE_RUNS=0 and RUNS=0 leave out the processor and the start-time parts.
#
# Memory: the proportional set size (Pss of /proc/PID/smaps_rollup) of the
# program and the WebKit processes below it (web process, network process;
# commands a page runs at that moment are listed, not counted), MEMORY_AT ms
# (default 10000; more on a loaded machine, where the start takes longer)
# after start, beside the same figure for a bare WebKitGTK window showing a
# blank page with the same web view settings (the floor); the median of
# MEMORY_RUNS (default 3) runs of each, taken in turn. Each program runs
# twice a turn: with fresh folders (a first start, its first-run dialog
# open over the Dashboard) and as a returning user (the dialog done with). Beside each total its
# anonymous part: the shared libraries' part falls whenever the system
# reclaims page cache (a loaded machine), the anonymous part does not.
# Processor use: the whole process tree's user and system time over two
# minutes of each run, as a share of one core, beside the bare window over the
# same minutes; median of IDLE_RUNS (default 3), with its parts: the program
# itself, its web and network processes, and the commands they ran. The first
# minute (10 s to 70 s after start) holds the start-up's work: the first
# page's queries, the first alert checks (the update counts' apt-get
# simulations among them), the scheduler's first turns and the maintenance
# 30 s after start. The idle minute starts IDLE_FROM s after start (default
# 120, once that work is done on a loaded machine too); on the Dashboard, a
# page of live figures, and on App Settings, a page that polls nothing.
# Start time: from launch to the splash window mapped and to the main window
# mapped, and to each one's first frame drawn (from the program's log),
# median of RUNS starts, cold (page cache dropped, fresh data folder) and
# warm, beside the time a bare web view window takes to map and to draw its
# first frame (warm). Screenshots of the splash and of the main window at
# their first appearance go to SHOTS (default: build/window-shots). Each run
# ends with SIGTERM, the way a desktop session ends.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
driver=$build/tests/zorq-window-driver
bare=$build/bench/zorq-bare-webview
prog=$build/zerlap-orvan
base_prog=
[ -n "${BASE:-}" ] && base_prog=$(cd "$BASE" && pwd)/zerlap-orvan
for f in "$driver" "$bare" "$prog" $base_prog; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done

. "$(dirname "$0")/lib/common.sh"
window_scratch

fresh_folders() {
  rm -rf "$work/config" "$work/data"
  export ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
}

# Fresh folders of someone who has used the program before: the first-run
# dialog is done with (PROGRAM writes the preference).
returning_folders() {
  fresh_folders
  "$1" --query app.save_prefs '{"prefs":{"first_run_done":true}}' >/dev/null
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

memory_runs=${MEMORY_RUNS:-3}
memory_at=${MEMORY_AT:-10000}
idle_runs=${IDLE_RUNS:-3}
shots=${SHOTS:-$build/window-shots}

# "painted MS" of the program's log: the first such line for WHAT (splash, main window).
painted() {
  cat "$ZORQ_DATA_DIR"/logs/app.log* 2>/dev/null |
    sed -n "s/.*$1 painted \([0-9]*\) ms after start.*/\1/p" | head -n1
}

idle_from=${IDLE_FROM:-120}

# One run; appends to FILE.start and FILE.idle "SHARE PROGRAM WEB NETWORK
# COMMANDS" (% of one core) and "FRAMES MPIXELS" (screen updates and the
# millions of pixels they drew, per minute) for the start-up minute and the
# idle minute.
idle_once() {  # file, program...
  local file=$1
  shift
  "$driver" --stop TERM --settle 0 --timeout $((idle_from + 90)) --cpu-from 10000 --cpu-to 70000 \
    --cpu-from $((idle_from * 1000)) --cpu-to $(((idle_from + 60) * 1000)) -- "$@" >"$work/out"
  # The first process is the program; its web and network processes below it;
  # commands any of them ran and waited for count apart.
  awk -v start="$file.start" -v idle="$file.idle" '
       function flush() { if (wall > 0) printf "%.2f %.2f %.2f %.2f %.2f %.0f %.1f\n", 100 * total / wall, 100 * prog / wall,
                                            100 * web / wall, 100 * net / wall, 100 * kids / wall,
                                            60000 * frames / wall, 60000 * pixels / wall / 1e6 >> (span == 10000 ? start : idle) }
       $1 == "cpu-span" { flush(); span = $2; total = wall = prog = web = net = kids = n = frames = pixels = 0 }
       $1 == "frames" { frames = $2; pixels = $3 }
       $1 == "cpu" { total = $2; wall = $3 }
       $1 == "cpu-of" { n++; kids += $4
                        if (n == 1) prog += $3
                        else if ($5 ~ /^WebKitWebProces/) web += $3
                        else if ($5 ~ /^WebKitNetwork/) net += $3
                        else kids += $3 }
       END { flush() }' "$work/out"
}

idle_line() {  # label, file: the run with the median share, and its parts
  local row total own web net kids frames pixels
  row=$(sort -n "$2" 2>/dev/null | awk '{ a[NR] = $0 } END { if (NR) print a[int((NR + 1) / 2)] }')
  read -r total own web net kids frames pixels <<<"$row"
  printf '%-34s %6s %% of one core  (program %s, web process %s, network process %s, commands it ran %s)  %s frames/min, %s Mpx/min\n' \
    "$1" "${total:-n/a}" "${own:-n/a}" "${web:-n/a}" "${net:-n/a}" "${kids:-n/a}" "${frames:-n/a}" "${pixels:-n/a}"
}

memory_once() {  # the program and its arguments; appends "TOTAL ANON per-process" to $work/mem.$2
  local file=$1
  shift
  drive --pss-at "$memory_at" -- "$@"
  # The program and its web and network processes; a command a page runs at
  # that moment is listed but not counted.
  awk '$1 == "pss-of" && $3 > 0 { n++
         if (n == 1 || $4 ~ /^WebKit/) { t += $3; a += $5 } else $4 = "(command) " $4
         p = p sprintf("  %s %.1f/%.1f", $4, $3 / 1024, $5 / 1024) }
       END { printf "%d %d%s\n", t, a, p }' "$work/out" >>"$file"
}

memory_line() {  # label, file: the run with the median total
  local row
  row=$(sort -n "$2" | awk '{ a[NR] = $0 } END { if (NR) print a[int((NR + 1) / 2)] }')
  read -r total anon rest <<<"$row"
  printf '%-34s %7s MiB (anonymous %s)  per process, all/anonymous:%s\n' "$1" "$(mib "${total:-0}")" \
    "$(mib "${anon:-0}")" "$rest"
}

echo "memory $((memory_at / 1000)) s after start (Pss of the program and its web and network processes, median of $memory_runs; load $(cut -d' ' -f1-3 /proc/loadavg))"
: >"$work/mem.ours"
: >"$work/mem.base"
: >"$work/mem.ours.back"
: >"$work/mem.base.back"
: >"$work/mem.bare"
for _ in $(seq "$memory_runs"); do
  fresh_folders
  memory_once "$work/mem.ours" "$prog"
  if [ -n "$base_prog" ]; then
    fresh_folders
    memory_once "$work/mem.base" "$base_prog"
  fi
  memory_once "$work/mem.bare" "$bare"
  returning_folders "$prog"
  memory_once "$work/mem.ours.back" "$prog"
  if [ -n "$base_prog" ]; then
    returning_folders "$base_prog"
    memory_once "$work/mem.base.back" "$base_prog"
  fi
done
memory_line "zerlap-orvan" "$work/mem.ours"
[ -n "$base_prog" ] && memory_line "zerlap-orvan of $BASE" "$work/mem.base"
memory_line "zerlap-orvan, returning user" "$work/mem.ours.back"
[ -n "$base_prog" ] && memory_line "  the same of $BASE" "$work/mem.base.back"
memory_line "floor: bare web view, blank page" "$work/mem.bare"
# Each program beside the bare window of the same turn: other programs
# mapping the same libraries move both alike, so the median of the
# differences holds steadier than the difference of the medians.
above_floor() {  # label, file
  local all anon
  all=$(paste -d' ' <(cut -d' ' -f1 "$2") <(cut -d' ' -f1 "$work/mem.bare") | awk '{ print $1 - $2 }' | median)
  anon=$(paste -d' ' <(cut -d' ' -f2 "$2") <(cut -d' ' -f2 "$work/mem.bare") | awk '{ print $1 - $2 }' | median)
  printf '%-34s %+7.1f MiB (anonymous %+.1f), median of the differences run by run\n' "$1" "$(mib "$all")" "$(mib "$anon")"
}
above_floor "zerlap-orvan above the floor" "$work/mem.ours"
[ -n "$base_prog" ] && above_floor "zerlap-orvan of $BASE above it" "$work/mem.base"
above_floor "returning user above the floor" "$work/mem.ours.back"
[ -n "$base_prog" ] && above_floor "  the same of $BASE" "$work/mem.base.back"

if [ "$idle_runs" -gt 0 ]; then
echo
echo "processor use, median of $idle_runs runs of each (load at the start $(cut -d' ' -f1-3 /proc/loadavg))"
rm -f "$work"/idle.*
# The same shell on a page that polls nothing (App Settings, General), through
# the window probe and the test build of the pages, which can open a page.
probe=$build/tests/zorq-window-probe
quiet=0
if [ -x "$probe" ] && [ -f "$build/pages-test/index.html" ]; then quiet=1; fi
quiet_script="while (!window.__zorqTest) await new Promise((r) => setTimeout(r, 20));
await window.__zorqTest.go('app');
await new Promise((r) => setTimeout(r, 600000));
return null;"
for _ in $(seq "$idle_runs"); do
  fresh_folders
  idle_once "$work/idle.ours" "$prog"
  idle_once "$work/idle.bare" "$bare"
  if [ $quiet = 1 ]; then
    returning_folders "$prog"
    idle_once "$work/idle.quiet" "$probe" "$build/pages-test" --eval "$quiet_script" --out "$work/quiet.json"
  fi
done
echo "idle minute, from $idle_from s to $((idle_from + 60)) s after start (load now $(cut -d' ' -f1-3 /proc/loadavg))"
[ $quiet = 1 ] && idle_line "zerlap-orvan on App Settings" "$work/idle.quiet.idle"
idle_line "zerlap-orvan on the Dashboard" "$work/idle.ours.idle"
idle_line "floor: bare web view, blank page" "$work/idle.bare.idle"
echo "start-up minute, from 10 s to 70 s after start"
[ $quiet = 1 ] && idle_line "zerlap-orvan on App Settings" "$work/idle.quiet.start"
idle_line "zerlap-orvan on the Dashboard" "$work/idle.ours.start"
idle_line "floor: bare web view, blank page" "$work/idle.bare.start"
[ $quiet = 1 ] || echo "(no window probe or pages-test build: npm run build:pagetest for the App Settings figures)"
fi
[ "$runs" -gt 0 ] || exit 0

can_drop=0
if sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then can_drop=1; fi

start_times() {  # kind (cold|warm)
  local kind=$1 splash=() main=() splash_paint=() main_paint=()
  fresh_folders
  [ "$kind" = warm ] && drive -- "$prog"  # fills the caches and the data folder once
  for _ in $(seq "$runs"); do
    if [ "$kind" = cold ]; then
      fresh_folders
      [ $can_drop = 1 ] && sync && echo 3 >/proc/sys/vm/drop_caches
    fi
    rm -rf "$ZORQ_DATA_DIR/logs"
    drive -- "$prog"
    splash+=("$(field shown 460x300)")
    main+=("$(field shown 1360x860)")
    splash_paint+=("$(painted splash)")
    main_paint+=("$(painted 'main window')")
  done
  printf '%-5s splash mapped %6s ms, painted %6s ms   main window mapped %6s ms, painted %6s ms\n' "$kind" \
    "$(printf '%s\n' "${splash[@]}" | median)" "$(printf '%s\n' "${splash_paint[@]}" | median)" \
    "$(printf '%s\n' "${main[@]}" | median)" "$(printf '%s\n' "${main_paint[@]}" | median)"
}

echo
echo "start time, median of $runs (the main window shows 1200 ms after start at the earliest)"
[ $can_drop = 1 ] || echo "(the page cache cannot be dropped here: cold means a fresh data folder only)"
start_times cold
start_times warm
bare_runs=()
bare_paint=()
for _ in $(seq "$runs"); do
  # Left a moment on screen, so that its first frame is drawn before the stop.
  "$driver" --stop TERM --settle 1000 --timeout 60 -- "$bare" >"$work/out"
  bare_runs+=("$(field shown 1360x860)")
  bare_paint+=("$(awk '$1 == "painted" { print $2; exit }' "$work/out")")
done
printf 'floor: a bare web view window mapped %6s ms, painted %6s ms (warm)\n' \
  "$(printf '%s\n' "${bare_runs[@]}" | median)" "$(printf '%s\n' "${bare_paint[@]}" | median)"

# What a user sees at each window's first appearance.
mkdir -p "$shots"
fresh_folders
# Without a compositing window manager (Xvfb) a window is on screen a moment
# before the toolkit draws its first frame into it: the main shot waits for
# that frame (the program logs it), which already holds the page.
"$driver" --stop TERM --settle 0 --timeout 60 --wait-log "$ZORQ_DATA_DIR/logs" "main window painted" \
  --shot-splash "$shots/splash.png" --shot "$shots/main.png" -- "$prog" >"$work/out"
echo "screenshots at first appearance: $shots/splash.png $shots/main.png"
