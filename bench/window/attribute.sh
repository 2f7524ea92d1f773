#!/usr/bin/env bash
# What the window's memory above the bare web view is made of, by taking
# parts away: the same window program (the window probe, which serves pages
# from a folder) on variants of the pages, measured in turn as
# bench/window.sh measures (Pss and its anonymous part of the web process
# and of the whole tree, MEMORY_AT ms after start, fresh folders, the
# first-run dialog open over the Dashboard; RETURNING=1 for a returning user).
#
#   bench/window/attribute.sh [BUILD]     (RUNS=3 turns; DISPLAY as for bench/window.sh)
#
# Variants: the built pages (dist/, from npm run build); the Dashboard as it
# stands at MEMORY_AT, saved through WebKit's inspector without its scripts
# ("document"), and the same without its web fonts; an empty page; and two
# builds of the pages from a copy of the front end: charts never drawn, and
# no chart library at all. Each part is the median of its run-by-run
# differences. Last, the script heap of the built pages by kind of object.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-3}
memory_at=${MEMORY_AT:-10000}
probe=$build/tests/zorq-window-probe
driver=$build/tests/zorq-window-driver
pages=${PAGES:-$repo/dist}
for f in "$probe" "$driver"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done
[ -f "$pages/index.html" ] || { echo "missing $pages/index.html: npm run build first" >&2; exit 1; }

. "$here/../lib/common.sh"
window_scratch

fresh_folders() {
  rm -rf "$work/config" "$work/data"
  export ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
  if [ -n "${RETURNING:-}" ]; then
    "$build/zerlap-orvan" --query app.save_prefs '{"prefs":{"first_run_done":true}}' >/dev/null
  fi
}

v=$work/variants
mkdir -p "$v"
cp -r "$pages" "$v/app"

# The pages' front end built once more from a copy whose chart wrapper is
# changed by EDIT (a Python statement on `s`, the wrapper's text).
variant_build() {  # name edit
  local src=$work/front-$1
  mkdir -p "$src"
  (cd "$repo/frontend" && cp -r index.html package.json tsconfig.json vite.config.ts public src "$src/")
  ln -s "$repo/frontend/node_modules" "$src/node_modules"
  python3 - "$src/src/shared/chart.tsx" "$2" <<'EOF'
import sys
path, edit = sys.argv[1], sys.argv[2]
s = open(path).read()
before = s
exec(edit)
if s == before:
    sys.exit('the chart wrapper has changed: update this variant')
open(path, 'w').write(s)
EOF
  (cd "$src" && npx vite build --outDir "$v/$1" --emptyOutDir >"$work/build-$1.log" 2>&1) ||
    { cat "$work/build-$1.log" >&2; exit 1; }
}
# A chart is made once its box shows: here never.
variant_build charts-not-drawn "s = s.replace('const create = () => {', 'const create = () => {\n      if (Date.now()) return;', 1)"
# No chart library: the wrapper draws an empty box of the chart's size.
variant_build no-chart-library "s = '''import * as React from 'react';
import { cn } from '@/lib/utils';
export { timeSeriesOption, tooltipRow, type Series, type TimeSeriesSettings } from './chart-option';
export interface ChartProps { option: Record<string, unknown>; height?: number; ariaLabel?: string; className?: string }
export function optionShape(option: unknown): string { return JSON.stringify(option); }
export function Chart({ height = 220, ariaLabel = 'Chart', className }: ChartProps) {
  return <div role=\"img\" aria-label={ariaLabel} className={cn('w-full', className)} style={{ height }} />;
}
'''"

# The document of the built pages at the moment of measuring.
port=$((20000 + RANDOM % 20000))
fresh_folders
WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$port "$probe" "$v/app" >/dev/null 2>&1 &
app=$!
sleep $((memory_at / 1000))
mkdir -p "$v/document"
node "$here/inspect.mjs" "127.0.0.1:$port" dom "$v/document/index.html"
node "$here/inspect.mjs" "127.0.0.1:$port" heap 15 >"$work/heap"
kill "$app"
wait "$app" 2>/dev/null || true
cp -r "$v/app/assets" "$v/app/bridge.js" "$v/app/splash.html" "$v/document/"
echo "window.__ZORQ__.invoke('app_ready', {});" >"$v/document/assets/ready.js"
cp -r "$v/document" "$v/document-system-fonts"
python3 - "$v/document-system-fonts/assets" <<'EOF'
import pathlib, re, sys
for css in pathlib.Path(sys.argv[1]).glob('*.css'):
    css.write_text(re.sub(r'@font-face\{[^}]*\}', '', css.read_text()))
EOF
mkdir -p "$v/empty/assets"
cp "$v/app/bridge.js" "$v/app/splash.html" "$v/empty/"
cp "$v/document/assets/ready.js" "$v/empty/assets/"
echo '<!doctype html><html><head><title>Zerlap Orvan</title><script type="module" crossorigin src="/assets/ready.js"></script></head><body></body></html>' >"$v/empty/index.html"

names=(app charts-not-drawn no-chart-library document document-system-fonts empty)
echo "memory $((memory_at / 1000)) s after start, median of $runs turns (load $(cut -d' ' -f1-3 /proc/loadavg))"
for _ in $(seq "$runs"); do
  for n in "${names[@]}"; do
    fresh_folders
    "$driver" --stop TERM --settle 0 --timeout 60 --pss-at "$memory_at" -- "$probe" "$v/$n" >"$work/out"
    # web process Pss, anonymous; whole tree Pss, anonymous (KiB)
    awk '$1 == "pss-of" && $3 > 0 { if ($4 ~ /^WebKitWeb/) { wp += $3; wa += $5 }
                                    if (n++ == 0 || $4 ~ /^WebKit/) { tp += $3; ta += $5 } }
         END { print wp, wa, tp, ta }' "$work/out" >>"$work/mem.$n"
  done
done
echo "(load now $(cut -d' ' -f1-3 /proc/loadavg))"

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print 0 }'; }
col() { cut -d' ' -f"$2" "$work/mem.$1" | median; }  # name column
diff_col() { paste -d' ' <(cut -d' ' -f"$3" "$work/mem.$1") <(cut -d' ' -f"$3" "$work/mem.$2") | awk '{ print $1 - $2 }' | median; }
mib() { awk -v k="$1" 'BEGIN { printf "%6.1f", k / 1024 }'; }

printf '\n%-24s %26s %26s\n' "" "web process Pss (anon)" "all three Pss (anon)"
for n in "${names[@]}"; do
  printf '%-24s %18s MiB (%s) %18s MiB (%s)\n' "$n" "$(mib "$(col "$n" 1)")" "$(mib "$(col "$n" 2)")" \
    "$(mib "$(col "$n" 3)")" "$(mib "$(col "$n" 4)")"
done
part() {  # label with without
  printf '%-44s %s MiB (%s)   all three %s MiB (%s)\n' "$1" "$(mib "$(diff_col "$2" "$3" 1)")" \
    "$(mib "$(diff_col "$2" "$3" 2)")" "$(mib "$(diff_col "$2" "$3" 3)")" "$(mib "$(diff_col "$2" "$3" 4)")"
}
echo
echo "parts, web process Pss (anon), median of the differences turn by turn:"
part "document, styles, layout, paint (system fonts)" document-system-fonts empty
part "web fonts" document document-system-fonts
part "scripts without the chart library" no-chart-library document
part "chart library loaded, no chart drawn" charts-not-drawn no-chart-library
part "charts drawn" app charts-not-drawn
echo
cat "$work/heap"
