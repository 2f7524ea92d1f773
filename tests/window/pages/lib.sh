# Real-window checks of one page: sourced by tests/window/pages/<page>.sh.
# The page script (<page>.js) is the body of an async function run in the
# real window once the front end is ready; it drives the page through the
# test build's window.__zorqTest and returns what it saw as a JSON object.
# The .sh computes the expected values with commands run beside the check.
#
# ctest sets ZORQ_PROGRAM, ZORQ_WINDOW_PROBE and ZORQ_TEST_PAGES (the
# "pagetest" build of the front end). Exit 77 = skipped (never under CI).
set -euo pipefail

ZT_PASS=0
ZT_FAIL=0
ZT_HERE=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)

zt_skip() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL cannot run the window checks under CI: $*"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

# A fresh HOME, configuration and data folder, removed at exit.
zt_setup() {
  [ -x /usr/bin/xvfb-run ] || zt_skip "xvfb-run not installed"
  [ -n "${ZORQ_WINDOW_PROBE:-}" ] && [ -x "$ZORQ_WINDOW_PROBE" ] || zt_skip "no window probe (ZORQ_WINDOW_PROBE)"
  [ -n "${ZORQ_PROGRAM:-}" ] && [ -x "$ZORQ_PROGRAM" ] || zt_skip "no program (ZORQ_PROGRAM)"
  [ -f "${ZORQ_TEST_PAGES:-}/index.html" ] || zt_skip "no page test build in ${ZORQ_TEST_PAGES:-?} (npm run build:pagetest)"
  ZT_DIR=$(mktemp -d /tmp/zorq-window-page.XXXXXX)
  trap 'rm -rf "$ZT_DIR" || true' EXIT
  export HOME="$ZT_DIR/home" ZORQ_CONFIG_DIR="$ZT_DIR/config" ZORQ_DATA_DIR="$ZT_DIR/data"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export WEBKIT_DISABLE_DMABUF_RENDERER=1
  mkdir -p "$HOME" "$ZORQ_CONFIG_DIR" "$ZORQ_DATA_DIR"
}

# Saves preferences through the program, as a user's earlier session would have.
zt_prefs() {
  "$ZORQ_PROGRAM" --query app.save_prefs "{\"prefs\":$1}" >/dev/null
}

# zt_window SCRIPT.js OUT.json [ENV_JSON]: one window start running the script;
# ENV_JSON is visible to the script as ENV. ZT_TIMEOUT (seconds, default 300)
# gives a loaded machine more time.
zt_window() {
  local script="$ZT_HERE/$1" out="$2" env="${3:-{\}}"
  local body
  body="const ENV = $env;
while (!window.__zorqTest) await new Promise((r) => setTimeout(r, 20));
$(cat "$script")"
  if ! timeout "${ZT_TIMEOUT:-600}" /usr/bin/xvfb-run -a -s "-screen 0 1600x1000x24" \
      "$ZORQ_WINDOW_PROBE" "$ZORQ_TEST_PAGES" --eval "$body" --out "$out" >"$ZT_DIR/window.log" 2>&1; then
    echo "FAIL the window script did not finish:"
    tail -n 40 "$ZT_DIR/window.log"
    exit 1
  fi
}

# A member of the script's result: zt_get OUT.json '.rows'
zt_get() { jq -r "$2" "$1"; }

zt_eq() {
  if [ "$2" == "$3" ]; then
    ZT_PASS=$((ZT_PASS + 1)); echo "ok   $1"
  else
    ZT_FAIL=$((ZT_FAIL + 1)); echo "FAIL $1: got '$2', want '$3'"
  fi
}

# zt_near NAME GOT WANT TOL: numbers within TOL of each other.
zt_near() {
  if awk -v g="$2" -v w="$3" -v t="$4" 'BEGIN { d = g - w; if (d < 0) d = -d; exit !(g ~ /^-?[0-9.]+$/ && d <= t) }'; then
    ZT_PASS=$((ZT_PASS + 1)); echo "ok   $1"
  else
    ZT_FAIL=$((ZT_FAIL + 1)); echo "FAIL $1: got '$2', want '$3' ± $4"
  fi
}

# zt_true NAME COMMAND...: the command succeeds.
zt_true() {
  local name="$1"; shift
  if "$@"; then
    ZT_PASS=$((ZT_PASS + 1)); echo "ok   $name"
  else
    ZT_FAIL=$((ZT_FAIL + 1)); echo "FAIL $name"
  fi
}

zt_done() {
  echo "$ZT_PASS passed, $ZT_FAIL failed"
  [ "$ZT_FAIL" -eq 0 ]
}
