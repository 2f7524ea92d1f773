#!/usr/bin/env bash
# The Files page in the real window on a flat folder of N entries (default
# 20,000, sizes all different): from Enter in the path box to the first
# rows on screen, and from a click on the Size header to the largest file
# at the top; medians of RUNS window starts (default 3), each beside the
# bytes of one window of rows and of the whole listing. With BASELINE (another
# build, say of the main branch) its window starts alternate with BUILD's in
# the same run, so both face the same load.
# Goals: first rows <= 0.5 s, sort by size <= 0.3 s. The windows run pinned
# to CPUS (default 0-3), each start's load average printed beside its times.
#   [CPUS=0-3] bench/files_window.sh [BUILD] [N] [RUNS] [BASELINE]
# Needs xvfb-run, jq, the test build's window probe and its page build
# (cd frontend && ZORQ_BUILD_DIR=../build npm run build:pagetest), in each build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
n=${2:-20000}
runs=${3:-3}
baseline=${4:+$(cd "$4" && pwd)}
. "$here/bench/lib/common.sh"
need xvfb-run jq python3 taskset
cpus=${CPUS:-0-3}
for b in "$build" ${baseline:+"$baseline"}; do
  [ -x "$b/tests/zorq-window-probe" ] && [ -f "$b/pages-test/index.html" ] ||
    { echo "missing $b/tests/zorq-window-probe or $b/pages-test: build them first" >&2; exit 1; }
done
scratch
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export WEBKIT_DISABLE_DMABUF_RENDERER=1
folder=$tmp/big
python3 - "$folder" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
for i in range(n):
    with open(os.path.join(root, "f%06d.dat" % i), "wb") as f:
        f.write(b"x" * ((i * 7919) % (n * 3)))
PY
largest=$(ls -S "$folder" | awk 'NR == 1')
first=$(ls "$folder" | sort | awk 'NR == 1')
Z=$build/zerlap-orvan
"$Z" --query app.save_prefs '{"prefs":{"first_run_done":true,"local_only":true}}' >/dev/null
window_bytes=$("$Z" --query files.list "{\"path\":\"$folder\",\"offset\":0,\"limit\":300}" | wc -c)
whole_bytes=$("$Z" --query files.list "{\"path\":\"$folder\"}" | wc -c)

script=$(cat <<JS
const t = window.__zorqTest;
const cell = () => document.querySelector('main tbody tr:not([data-spacer]) td:nth-child(2)')?.innerText.trim() ?? '';
const until = async (ok) => {
  const end = performance.now() + 60000;
  while (!ok()) {
    if (performance.now() > end) throw new Error('timed out: ' + cell());
    await new Promise((r) => requestAnimationFrame(r));
  }
  return performance.now();
};
await t.go('files');
await t.idle();
const box = document.querySelector('input[aria-label="Current path"]');
await t.type('Current path', '$folder');
const t0 = performance.now();
box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
const t1 = await until(() => cell() === '$first');
await t.idle();
const size = [...document.querySelectorAll('main thead button')].find((b) => b.innerText.trim().toLowerCase() === 'size');
const t2 = performance.now();
size.click();
const t3 = await until(() => cell() === '$largest');
return { first: t1 - t0, sort: t3 - t2 };
JS
)
# start BUILD R: one window start of that build, its two times appended to
# the build's lists.
declare -A firsts sorts loads
start() {
  local b=$1 r=$2 try
  # Each start with folders of its own: one that finds the last run's page
  # and folder restored measures a different path.
  export ZORQ_CONFIG_DIR=$tmp/cfg$r ZORQ_DATA_DIR=$tmp/data$r
  "$b/zerlap-orvan" --query app.save_prefs '{"prefs":{"first_run_done":true,"local_only":true}}' >/dev/null
  # A window whose first page did not come up on a loaded machine is started again.
  for try in 1 2 3; do
    if timeout 300 taskset -c "$cpus" xvfb-run -a -s "-screen 0 1600x1000x24" "$b/tests/zorq-window-probe" "$b/pages-test" \
      --eval "while (!window.__zorqTest) await new Promise((r) => setTimeout(r, 20));
$script" --out "$tmp/run.json" >"$tmp/window.log" 2>&1; then break; fi
    ((try < 3)) || { tail -40 "$tmp/window.log"; exit 1; }
  done
  firsts[$b]+="$(jq -r '.first' "$tmp/run.json") " sorts[$b]+="$(jq -r '.sort' "$tmp/run.json") "
  loads[$b]+="$(cut -d' ' -f1 /proc/loadavg) "
}
for ((r = 0; r < runs; r++)); do
  start "$build" "$r"
  [ -z "$baseline" ] || start "$baseline" "b$r"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {printf "%.0f", a[int((NR + 1) / 2)]}'; }
echo "Files page, folder of $n entries, $runs window starts each on cores $cpus (load: $(uptime | sed 's/.*load average: //'))"
for b in "$build" ${baseline:+"$baseline"}; do
  # shellcheck disable=SC2086 # the lists are words
  echo "  $b: first rows ms: ${firsts[$b]}-> median $(median ${firsts[$b]}) (goal <= 500);" \
    "sort by size ms: ${sorts[$b]}-> median $(median ${sorts[$b]}) (goal <= 300);" \
    "load after each start: ${loads[$b]}(above 8 is no verdict)"
done
echo "  one window of 300 rows: $window_bytes bytes; the whole listing: $whole_bytes bytes"
