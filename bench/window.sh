#!/usr/bin/env bash
# Memory and start time of the window application under Xvfb.
#
#   bench/window.sh [BUILD]     (default: build; RUNS=5 start-ups per kind)
#
# BASE=OTHER_BUILD adds that build's program to each memory run, between
# ours and the bare window, for an old-beside-new figure taken in turn.
# IDLE_RUNS=0 and RUNS=0 leave out the processor and the start-time parts,
# VISIT_RUNS=0 the memory after a visit of every page.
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
# In the first VISIT_RUNS turns (default: all), a returning user's window
# also opens every page of the sidebar once, in the sidebar's order, by
# clicking its entry; each page is left until its heading shows and its
# first replies are in (at most 20 s each), then 2 s to draw; the Dashboard
# is clicked again VISIT_BACK ms after start (default 120000, for a pass
# that takes about 70 s at a load of 3) and measured MEMORY_AT ms after
# that, beside the bare window of the same turn. The program runs no script
# of ours in its page, so this runs in the window probe on the built pages
# (dist/, from npm run build), beside the probe on the Dashboard alone; what
# a page showed amiss (a crash, no heading, replies never in, a script
# error, a warning in the log) is listed.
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
repo=$(cd "$(dirname "$0")/.." && pwd)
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
# idle minute. The pixels are the boxes X reports: a window's update is
# reported from the window's top-left corner to the far corner of what
# changed, however little was drawn inside that box, so they tell where the
# changes reach, not what drawing them cost.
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

pss_row() {  # appends "PSS ANON USS per-process" of the driver's report in $work/out to FILE
  # The program and its web and network processes; a command a page runs at
  # that moment is listed but not counted.
  awk '$1 == "pss-of" && $3 > 0 { n++
         if (n == 1 || $4 ~ /^WebKit/) { t += $3; a += $5; u += $6 } else $4 = "(command) " $4
         p = p sprintf("  %s %.1f/%.1f/%.1f", $4, $6 / 1024, $3 / 1024, $5 / 1024) }
       END { printf "%d %d %d%s\n", t, a, u, p }' "$work/out" >>"$1"
}

memory_once() {  # file, the program and its arguments
  local file=$1
  shift
  drive --pss-at "$memory_at" -- "$@"
  pss_row "$file"
}

probe=$build/tests/zorq-window-probe
# The program picks the C library's allocator for its own process before it
# loads WebKit (src/entry/entry.cpp); the probe links WebKit itself, so it
# is given that choice from its start.
probe_cmd=(/usr/bin/env Malloc=1 "$probe")
visit_runs=${VISIT_RUNS:-$memory_runs}
[ "$visit_runs" -le "$memory_runs" ] || visit_runs=$memory_runs
visit_back=${VISIT_BACK:-120000}
if [ "$visit_runs" -gt 0 ] && { [ ! -x "$probe" ] || [ ! -f "$repo/dist/index.html" ]; }; then
  echo "(no window probe or no built pages in $repo/dist: npm run build for the figure after every page)"
  visit_runs=0
fi
# The program holds the pages of dist/ as they were at its build: the probe
# stands beside it only when both show the same pages.
if [ "$visit_runs" -gt 0 ]; then
  entry=$(grep -o 'assets/index-[^"]*\.js' "$repo/dist/index.html" | head -n1)
  grep -qF "\"/$entry\"" "$build/generated/assets_table.cpp" 2>/dev/null ||
    echo "(the program holds other pages than $repo/dist: build it again after npm run build)"
fi

# A returning user's window in the probe opens every page and comes back to
# the Dashboard (bench/window/visit.js); measured MEMORY_AT ms after that
# return. Appends to $work/mem.visit and, for the same turn, the rows of the
# bare window and of the probe on the Dashboard alone to $work/mem.bare.visit
# and $work/mem.probe.visit; what went amiss to $work/visit.amiss.
visit_once() {
  local at=$((visit_back + memory_at)) start body
  returning_folders "$prog"
  rm -f "$work/visit.json"
  start=$(date +%s%3N)
  body="const ENV = {start: $start, back: $visit_back, end: $((at + 2000)), cap: 20000, dwell: 2000};
$(cat "$repo/bench/window/visit.js")"
  "$driver" --timeout $((at / 1000 + 60)) --pss-at "$at" -- \
    "${probe_cmd[@]}" "$repo/dist" --eval "$body" --out "$work/visit.json" >"$work/out" 2>"$work/visit.err" || true
  if ! grep -q '^pss ' "$work/out" || [ ! -s "$work/visit.json" ]; then
    { echo "a turn gave no figure:"; tail -n 5 "$work/visit.err"; } >>"$work/visit.amiss"
    return
  fi
  pss_row "$work/mem.visit"
  tail -n 1 "$work/mem.bare" >>"$work/mem.bare.visit"
  tail -n 1 "$work/mem.probe" >>"$work/mem.probe.visit"
  jq -r '.visitedAt / 1000 | floor' "$work/visit.json" >>"$work/visit.took"
  jq -r '(.pages + [.back])[] | (.label + ": ") as $p |
           (if .problem then $p + .problem else empty end),
           (if .heading == null then $p + "no heading within 20 s" else empty end),
           (if .repliesMs == null then $p + "replies not all in within 20 s" else empty end),
           (if .crashed then $p + .crashed else empty end),
           (if .dialog then $p + "a dialog open: " + .dialog else empty end),
           (if .late then $p + "clicked later than VISIT_BACK: raise it" else empty end)' \
    "$work/visit.json" >>"$work/visit.amiss"
  jq -r '.errors[] | "script error: " + .' "$work/visit.json" >>"$work/visit.amiss"
  cat "$ZORQ_DATA_DIR"/logs/app.log* 2>/dev/null | grep -E ' (WARN|ERROR) ' | sed 's/^[^ ]* *//' >>"$work/visit.amiss" || true
}

memory_line() {  # label, file: the run with the median USS
  local row
  row=$(sort -n -k3,3 "$2" | awk '{ a[NR] = $0 } END { if (NR) print a[int((NR + 1) / 2)] }')
  read -r total anon uss rest <<<"$row"
  printf '%-34s USS %7s MiB, PSS %7s MiB (anonymous %s)  per process, USS/PSS/anonymous:%s\n' "$1" "$(mib "${uss:-0}")" \
    "$(mib "${total:-0}")" "$(mib "${anon:-0}")" "$rest"
}

echo "memory $((memory_at / 1000)) s after start (USS: Private_Clean + Private_Dirty, and Pss, of the program and its web and network processes, median of $memory_runs; load $(cut -d' ' -f1-3 /proc/loadavg))"
: >"$work/mem.ours"
: >"$work/mem.base"
: >"$work/mem.ours.back"
: >"$work/mem.base.back"
: >"$work/mem.bare"
: >"$work/mem.probe"
: >"$work/mem.visit"
: >"$work/mem.bare.visit"
: >"$work/mem.probe.visit"
: >"$work/visit.took"
: >"$work/visit.amiss"
for turn in $(seq "$memory_runs"); do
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
  if [ "$turn" -le "$visit_runs" ]; then
    returning_folders "$prog"
    memory_once "$work/mem.probe" "${probe_cmd[@]}" "$repo/dist"
    visit_once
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
above() {  # file, floor file, column: the median of the differences run by run
  paste -d' ' <(cut -d' ' -f"$3" "$1") <(cut -d' ' -f"$3" "$2") | awk '{ print $1 - $2 }' | median
}
above_floor() {  # label, file, goal
  printf '%-34s USS %+7.1f MiB%s, PSS %+7.1f MiB (anonymous %+.1f), median of the differences run by run\n' "$1" \
    "$(mib "$(above "$2" "$work/mem.bare" 3)")" "${3:+ (goal <= +$3)}" "$(mib "$(above "$2" "$work/mem.bare" 1)")" \
    "$(mib "$(above "$2" "$work/mem.bare" 2)")"
}
above_floor "zerlap-orvan above the floor" "$work/mem.ours"
[ -n "$base_prog" ] && above_floor "zerlap-orvan of $BASE above it" "$work/mem.base"
above_floor "returning user above the floor" "$work/mem.ours.back" 45
[ -n "$base_prog" ] && above_floor "  the same of $BASE" "$work/mem.base.back"

if [ "$visit_runs" -gt 0 ]; then
  echo
  echo "after every page of the sidebar and back to the Dashboard, returning user; in the window probe on dist/ (the program runs no page script), $(wc -l <"$work/mem.visit") of $visit_runs turns (load now $(cut -d' ' -f1-3 /proc/loadavg))"
  if [ -s "$work/mem.visit" ]; then
    echo "the pass took $(median <"$work/visit.took") s; the Dashboard clicked again at $((visit_back / 1000)) s, measured $((memory_at / 1000)) s after"
    memory_line "probe on the Dashboard alone" "$work/mem.probe"
    memory_line "probe, every page and back" "$work/mem.visit"
    printf '%-34s USS %+7.1f MiB (goal <= +70), PSS %+7.1f MiB (anonymous %+.1f) after every page and back to the Dashboard; window probe on dist/, median of the differences run by run (USS turn by turn: %s)\n' \
      "every page, above the floor" "$(mib "$(above "$work/mem.visit" "$work/mem.bare.visit" 3)")" \
      "$(mib "$(above "$work/mem.visit" "$work/mem.bare.visit" 1)")" \
      "$(mib "$(above "$work/mem.visit" "$work/mem.bare.visit" 2)")" \
      "$(paste -d' ' <(cut -d' ' -f3 "$work/mem.visit") <(cut -d' ' -f3 "$work/mem.bare.visit") | awk '{ printf "%s%+.1f", (NR > 1 ? ", " : ""), ($1 - $2) / 1024 }')"
    printf '%-34s USS %+7.1f MiB, PSS %+7.1f MiB (anonymous %+.1f) above the probe on the Dashboard alone, median of the differences run by run\n' \
      "  of which the visit" "$(mib "$(above "$work/mem.visit" "$work/mem.probe.visit" 3)")" \
      "$(mib "$(above "$work/mem.visit" "$work/mem.probe.visit" 1)")" \
      "$(mib "$(above "$work/mem.visit" "$work/mem.probe.visit" 2)")"
  fi
  if [ -s "$work/visit.amiss" ]; then
    echo "amiss while the pages were visited (turns that show it):"
    sort "$work/visit.amiss" | uniq -c | sed 's/^ */  /'
  else
    echo "nothing amiss while the pages were visited: every page showed its heading and its first replies, no crash, no script error, no warning in the log"
  fi
fi

if [ "$idle_runs" -gt 0 ]; then
echo
echo "processor use, median of $idle_runs runs of each (load at the start $(cut -d' ' -f1-3 /proc/loadavg))"
rm -f "$work"/idle.*
# The same shell on a page that polls nothing (App Settings, General), through
# the window probe and the test build of the pages, which can open a page.
quiet=0
if [ -x "$probe" ] && [ -f "$build/pages-test/index.html" ]; then quiet=1; fi
quiet_script="while (!window.__zorqTest) await new Promise((r) => setTimeout(r, 20));
await window.__zorqTest.go('app');
await new Promise((r) => setTimeout(r, 600000));
return null;"
for _ in $(seq "$idle_runs"); do
  # A returning user's Dashboard: the first-run dialog is not over it.
  returning_folders "$prog"
  idle_once "$work/idle.ours" "$prog"
  idle_once "$work/idle.bare" "$bare"
  if [ $quiet = 1 ]; then
    returning_folders "$prog"
    idle_once "$work/idle.quiet" "${probe_cmd[@]}" "$build/pages-test" --eval "$quiet_script" --out "$work/quiet.json"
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
    # A second on screen: stopped at once, the program could end before its
    # first draw of the main window, which logs the time it painted.
    drive --settle 1000 -- "$prog"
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
