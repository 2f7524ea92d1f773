#!/usr/bin/env bash
# Startup & Services in the real window: every process of the machine, a
# real signal to the test's own child process recorded in the operation
# history, and what the page says without a service manager.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'

sleep 900 &
child=$!
# The machine's process count changes while the window runs: it is sampled
# beside the window, and compared with the samples of the seconds the table's
# reply can be from: one refresh interval (3 s) plus the time a loaded machine
# takes to answer and draw it.
(while :; do echo "$(date +%s%3N) $(ps -e --no-headers | wc -l)"; sleep 0.3; done) >"$ZT_DIR/ps.log" &
sampler=$!
trap 'kill "$child" "$sampler" 2>/dev/null || true; rm -rf "$ZT_DIR"' EXIT
out="$ZT_DIR/services.json"
zt_window services.js "$out" "{\"pid\":$child}"
kill "$sampler" 2>/dev/null || true

at=$(zt_get "$out" .allRowsAt)
read -r lo hi < <(awk -v t="$at" '$1 >= t - 8000 && $1 <= t + 500 { if (lo == "" || $2 < lo) lo = $2; if ($2 > hi) hi = $2 } END { print lo, hi }' "$ZT_DIR/ps.log")
got=$(zt_get "$out" .allRows)
zt_true "all users with kernel threads: $got rows, ps -e counted $lo..$hi" test "$got" -ge $((lo - 5)) -a "$got" -le $((hi + 5))
zt_true "End (SIGTERM) completed: $(zt_get "$out" .status)" grep -q '^Completed' <<<"$(zt_get "$out" .status)"
for _ in $(seq 50); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
zt_true "the child process has ended" bash -c "! kill -0 $child 2>/dev/null"
# Asked through the program: the store may have been rotated since (the
# scheduled maintenance rotates it on every run).
ops_recent() { "$ZORQ_PROGRAM" --query app.history "{\"limit\":$1}"; }
# The record is written as the task ends; the dialog may show the end first.
for _ in $(seq 100); do [ "$(ops_recent 1 | jq '.data | length')" -gt 0 ] && break; sleep 0.1; done
newest=$(ops_recent 1 | jq -c '.data[0]')
zt_eq "the newest history line is the signal and succeeded" "$(jq -r '"\(.action) \(.result)"' <<<"$newest")" "process_signal success"
zt_true "the newest history line names the child $child: $(jq -r .title <<<"$newest")" grep -qw "$child" <<<"$(jq -r .title <<<"$newest")"
zt_eq "operation history rows" "$(zt_get "$out" .historyRows)" "$(ops_recent 1000 | jq '.data | length')"

if systemctl list-units --type=service -o json --no-pager >/dev/null 2>&1; then
  zt_true "system services listed" test "$(zt_get "$out" .serviceRows)" -gt 0
else
  if command -v systemctl >/dev/null; then
    reason=$(systemctl list-units --type=service --all -o json --no-pager 2>&1 >/dev/null | head -n 1 || true)
  else
    # No systemctl at all: the reason is the program's own.
    reason=$("$ZORQ_PROGRAM" --query services.list | jq -r '._availability.reason // empty' | head -n 1)
  fi
  zt_true "system services show systemctl's reason" grep -qF "${reason:-(no reason given)}" <<<"$(zt_get "$out" .servicesText)"
  zt_eq "no service rows" "$(zt_get "$out" .serviceRows)" "none"
fi
cron=$(crontab -l 2>/dev/null | grep -cvE '^\s*(#|$)' || true)
zt_eq "cron jobs of crontab -l" "$(zt_get "$out" .cronRows)" "$cron"
if [ "$cron" -eq 0 ]; then
  zt_true "no cron jobs reads the empty text" grep -qF "No user cron jobs." <<<"$(zt_get "$out" .cronText)"
fi
zt_done
