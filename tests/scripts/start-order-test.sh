#!/usr/bin/env bash
# cmake/start_order.cpp over a program whose runs are known: it lists the
# functions entered (in the program, a thread and a forked child) and the
# zero-initialised variables written, leaves out what did not run, adds what
# a second run reached, stops a run that waits when asked to, and the traced
# program computes what it does alone.
#
#   start-order-test.sh START_ORDER TRACED
set -euo pipefail
tool=$1
traced=$2
source "$(dirname "$0")/check.sh"
listed() {  # LIST NAME... -> the names found, in the order asked
  local n out=()
  for n in "${@:2}"; do grep -qx "$n" "$1" && out+=("$n"); done
  echo "${out[*]}"
}

result() { cat "$1" 2>/dev/null || echo "(none)"; }

"$tool" "$tmp/one" "$traced" "$tmp/result-one" 2>"$tmp/err"
if grep -q "could not be traced here" "$tmp/err"; then
  echo "SKIP: no ptrace here"
  exit 77
fi
check "first run's messages" "$(cat "$tmp/err")" ""
check "first run's result" "$(result "$tmp/result-one")" ok
check "first run's list" "$(listed "$tmp/one" main zt_direct zt_in_thread zt_in_child zt_written zt_when_asked zt_untouched)" \
  "main zt_direct zt_in_thread zt_in_child zt_written"
check "list is sorted" "$(sort -c "$tmp/one" 2>&1 && echo sorted)" sorted

"$tool" "$tmp/two" "$traced" "$tmp/result-two" -- "$tmp/result-three" asked
check "second run's result" "$(result "$tmp/result-three")" ok
check "two runs' list" "$(listed "$tmp/two" zt_direct zt_when_asked zt_untouched)" "zt_direct zt_when_asked"

# A run that waits to be stopped: the tool asks it after the time given,
# passes it no word of that, and lists what it ran on the way out.
"$tool" "$tmp/three" "$traced" "$tmp/result-four" wait --stop-after=1
check "stopped run's result" "$(result "$tmp/result-four")" ok
check "stopped run's list" "$(listed "$tmp/three" zt_direct zt_on_stop zt_when_asked)" "zt_direct zt_on_stop"

# A program that is not there: an error, and no list written.
if "$tool" "$tmp/none" "$tmp/missing" 2>/dev/null; then
  echo "FAIL a missing program was accepted"
  fail=1
fi
check "no list for a missing program" "$(ls "$tmp/none" 2>/dev/null || true)" ""
exit $fail
