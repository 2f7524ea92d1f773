#!/usr/bin/env bash
# Benchmark (not a test): what one live sample costs the Dashboard in the real
# window (WebKitGTK as the program runs it: its script interpreter, software
# drawing), where metrics-sample.mjs measures it in Chromium.
#
#   frontend/bench/window-tick.sh [PAGES ...]   (ROUNDS=3 windows per build, SAMPLES=20 each)
#
# Each PAGES is a test build of the pages (npm run build:pagetest; default:
# build/pages-test), shown by the test build's window probe on the Dashboard
# as a returning user. Given several, their windows run in turn, round by
# round, so a change is paired with what it replaces under the same load.
# After WARM s (default 30), each of the next SAMPLES samples is timed from
# its arrival in the page: the script it runs at once (the store and every
# figure that follows it), the style and layout of what that wrote, then the
# wait to the next frame (the renders and tasks it queued, the charts'
# drawing), and the frames it caused within 600 ms (drawing, and what runs in
# them), as the page sees them; medians per build.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$repo/build}
probe=$build/tests/zorq-window-probe
prog=$build/zerlap-orvan
rounds=${ROUNDS:-3}
samples=${SAMPLES:-20}
warm=${WARM:-30}
[ $# -gt 0 ] || set -- "$build/pages-test"
for f in "$probe" "$prog"; do [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }; done
for p in "$@"; do [ -f "$p/index.html" ] || { echo "missing $p/index.html: npm run build:pagetest" >&2; exit 1; }; done

. "$repo/bench/lib/common.sh"
window_scratch

# The page's script: the bridge hands the page a sample by parsing the
# program's batch of events, so the parse of a batch with a sample marks its arrival.
script="while (!window.__zorqTest) await new Promise((r) => setTimeout(r, 20));
await window.__zorqTest.go('dashboard');
await new Promise((r) => setTimeout(r, $warm * 1000));
const ticks = [];
const parse = JSON.parse;
let busy = false;
JSON.parse = function (text, ...rest) {
  if (!busy && ticks.length < $samples && typeof text === 'string' && text.startsWith('[[') && text.includes('\"metrics\"')) {
    busy = true;
    const t0 = performance.now();
    const tick = { script: 0, wait: 0, layout: 0, frames: 0, drawn: 0 };
    queueMicrotask(() => {
      const l = performance.now();
      tick.script = l - t0;
      // The style and layout of what the script wrote, done now rather than
      // at the engine's own moment, to time them apart.
      void document.body.offsetHeight;
      tick.layout = performance.now() - l;
    });
    let first = true;
    const frame = () => requestAnimationFrame(() => {
      const r = performance.now();
      if (first) { tick.wait = r - t0 - tick.script - tick.layout; first = false; }
      setTimeout(() => {
        const d = performance.now() - r;
        tick.frames += d;
        if (d > 1) tick.drawn += 1;
        if (performance.now() - t0 < 600) frame();
        else { busy = false; ticks.push(tick); }
      }, 0);
    });
    frame();
  }
  return parse.call(this, text, ...rest);
};
while (ticks.length < $samples) await new Promise((r) => setTimeout(r, 500));
JSON.parse = parse;
return ticks;"

for round in $(seq "$rounds"); do
  for pages in "$@"; do
    rm -rf "$work/cfg" "$work/data"
    export ZORQ_CONFIG_DIR=$work/cfg ZORQ_DATA_DIR=$work/data
    "$prog" --query app.save_prefs '{"prefs":{"first_run_done":true}}' >/dev/null
    out=$work/ticks.$(echo "$pages" | md5sum | cut -c1-8).$round.json
    "$probe" "$pages" --eval "$script" --out "$out" >"$work/probe.log" 2>&1 || { echo "the window failed on $pages:" >&2; tail -5 "$work/probe.log" >&2; exit 1; }
  done
done

echo "one live sample on the Dashboard in the real window, ms, median of $rounds x $samples samples per build (load $(cut -d' ' -f1-3 /proc/loadavg))"
for pages in "$@"; do
  python3 - "$pages" "$work"/ticks."$(echo "$pages" | md5sum | cut -c1-8)".*.json <<'PY'
import json, statistics, sys
ticks = [t for f in sys.argv[2:] for t in json.load(open(f))]
med = lambda k: statistics.median(t[k] for t in ticks)
total = statistics.median(t["script"] + t["layout"] + t["wait"] + t["frames"] for t in ticks)
print(f"{sys.argv[1]}: script at once {med('script'):.1f}, its style and layout {med('layout'):.1f}, to the next frame {med('wait'):.1f}, "
      f"frames {med('frames'):.1f} ({med('drawn'):.0f} drawn), all {total:.1f}")
PY
done
