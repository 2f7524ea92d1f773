#!/bin/bash
# Screenshots of every page in the real window, for a person to look at (not a
# ctest case): one window start per theme and size, fresh folders each time.
#
#   tests/window/shots.sh [PAGE[:TAB]...]  (after make build and npm run build:pagetest)
#
# Writes build/window-shots/<size>/<theme>/<page>.png and, beside them,
# errors.txt with the pages that did not settle or failed to draw.
# SHOT_SIZES (default "1600x1000 1280x800") and SHOT_THEMES (default
# "light dark") choose the runs; ZT_TIMEOUT bounds each window start.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="${ZORQ_BUILD_DIR:-$root/build}"
export ZORQ_PROGRAM="${ZORQ_PROGRAM:-$build/zerlap-orvan}"
export ZORQ_WINDOW_PROBE="${ZORQ_WINDOW_PROBE:-$build/tests/zorq-window-probe}"
export ZORQ_TEST_PAGES="${ZORQ_TEST_PAGES:-$build/pages-test}"
[ -x "$ZORQ_WINDOW_PROBE" ] || ZORQ_WINDOW_PROBE=$(find "$build" -name zorq-window-probe -type f -perm -u+x | head -n1)

all_pages="dashboard performance services tasks storage files cleanup software updates logs network security users
virtualization devtools backup app settings reports automation alerts hardware drivers power peripherals"
pages=("$@")
[ ${#pages[@]} -gt 0 ] || read -r -a pages <<<"$(echo $all_pages)"
page_list=$(printf '"%s",' "${pages[@]}")
page_list="[${page_list%,}]"

# The page script: each page in turn, a shot once it has settled (or after
# its settle time, with the reason written down), then the next.
read -r -d '' script <<'EOF' || true
while (!window.__zorqTest) await new Promise((r) => setTimeout(r, 20));
const T = window.__zorqTest;
const shot = async (name) => {
  const why = await window.webkit.messageHandlers.zorqShot.postMessage(name);
  if (why) throw new Error(`shot ${name}: ${why}`);
};
const errors = [];
for (const entry of PAGES) {
  // "page:Tab" shoots a tab other than the page's first.
  const [page, tab] = entry.split(':');
  const name = tab ? `${page}-${tab.toLowerCase().replace(/[^a-z0-9]+/g, '-')}` : page;
  try {
    await T.go(page);
    if (tab) await T.tab(tab);
  } catch (e) {
    errors.push(`${entry}: ${e.message}`);
  }
  // Slow queries (APT's simulations, scans) get a bounded wait: the shot then
  // shows what a user sees while they run.
  await T.idle(500, 20_000).catch((e) => errors.push(`${entry}: ${e.message}`));
  // Charts and transitions finish their frames.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await new Promise((r) => setTimeout(r, 400));
  await shot(name).catch((e) => errors.push(`${entry}: ${e.message}`));
}
return errors;
EOF

out_root="$build/window-shots"
for size in ${SHOT_SIZES:-1600x1000 1280x800}; do
  for theme in ${SHOT_THEMES:-light dark}; do
    out="$out_root/$size/$theme"
    mkdir -p "$out"
    (
      ZT_HERE="$root/tests/window/pages"
      source "$root/tests/window/pages/lib.sh"
      zt_setup
      zt_prefs "{\"first_run_done\":true,\"local_only\":true,\"theme\":\"$theme\"}"
      echo "== $size $theme -> $out"
      if ! timeout "${ZT_TIMEOUT:-1800}" /usr/bin/xvfb-run -a -s "-screen 0 ${size}x24" \
          "$ZORQ_WINDOW_PROBE" "$ZORQ_TEST_PAGES" --size "$size" --shots "$out" \
          --eval "const PAGES = $page_list;
$script" --out "$ZT_DIR/errors.json" >"$ZT_DIR/window.log" 2>&1; then
        echo "the window run failed:"
        tail -n 30 "$ZT_DIR/window.log"
        exit 1
      fi
      jq -r '.[]' "$ZT_DIR/errors.json" >"$out/errors.txt"
      [ -s "$out/errors.txt" ] && sed 's/^/  not settled: /' "$out/errors.txt"
      true
    )
  done
done
echo "shots in $out_root"
