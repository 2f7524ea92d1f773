#!/usr/bin/env bash
# Automation: "n1" sends "hello" daily at 09:00; saved, run now, and its run in the log.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window automation.js "$ZT_DIR/out.json"
OUT="$ZT_DIR/out.json"
zt_eq "the schedule offered" "$(zt_get "$OUT" .schedule)" "daily 09:00"
zt_eq "n1 is in automations.json" \
  "$(jq -r '[.[] | select(.name == "n1") | "\(.action.type) \(.action.message) \(.trigger.schedule)"] | .[0]' "$ZORQ_CONFIG_DIR/automations.json")" \
  "notify hello daily 09:00"
zt_eq "the run of n1" "$(zt_get "$OUT" .result)" "success"
zt_eq "the execution log shows it" "$(zt_get "$OUT" .logShowsRun)" "true"
zt_eq "the program's run history" \
  "$("$ZORQ_PROGRAM" --query automation.history | jq -r '[.data.runs[] | select(.name == "n1") | .result] | .[0]')" "success"
zt_done
