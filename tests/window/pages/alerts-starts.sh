#!/usr/bin/env bash
# Alerts over three window starts with one data folder: the same pending
# security updates stay one note whose count grows, not a note per start.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
SEC=$("$ZORQ_PROGRAM" --query updates.summary | jq -r '.data.security // 0')
if ! [ "$SEC" -gt 0 ] 2>/dev/null; then
  echo "ok   no security update pending here: no condition to repeat"
  exit 0
fi
# Only the security category, so that other conditions of this machine stay out.
RULES=$("$ZORQ_PROGRAM" --query alerts.rules | jq -c '.data | .categories |= with_entries(.value = (.key == "security"))')
"$ZORQ_PROGRAM" --query alerts.save_rules "{\"rules\":$RULES}" >/dev/null
for start in 1 2 3; do
  zt_window alerts-starts.js "$ZT_DIR/start$start.json" "{\"start\":$start}"
done
LIST=$("$ZORQ_PROGRAM" --query alerts.list)
zt_eq "one note after three starts" "$(jq '[.data.notifications[] | select(.title == "Security updates available")] | length' <<<"$LIST")" 1
zt_eq "its count is the number of starts" "$(jq '[.data.notifications[] | select(.title == "Security updates available")][0].count' <<<"$LIST")" 3
zt_eq "its body" "$(jq -r '[.data.notifications[] | select(.title == "Security updates available")][0].body' <<<"$LIST")" "$SEC security update$([ "$SEC" = 1 ] || echo s) pending"
zt_done
