#!/usr/bin/env bash
# Alerts: "Mark all read" brings the bell and the program's count to 0; "Clear read" empties the inbox.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
# The window's own background checks would raise notes of this machine
# meanwhile: only the category of the test notification stays on.
RULES=$("$ZORQ_PROGRAM" --query alerts.rules | jq -c '.data | .categories |= with_entries(.value = (.key == "system"))')
"$ZORQ_PROGRAM" --query alerts.save_rules "{\"rules\":$RULES}" >/dev/null
# Two notifications to read, through the program's own test notification.
"$ZORQ_PROGRAM" --query alerts.test >/dev/null
"$ZORQ_PROGRAM" --query alerts.test >/dev/null
BEFORE=$("$ZORQ_PROGRAM" --query alerts.list | jq .data.unread)
zt_window alerts.js "$ZT_DIR/out.json"
OUT="$ZT_DIR/out.json"
zt_eq "the window saw the unread notes" "$(zt_get "$OUT" .before)" "$BEFORE"
zt_eq "the bell after Mark all read" "$(zt_get "$OUT" .bell)" "Alerts: 0 unread"
zt_eq "the page's badge after Mark all read" "$(zt_get "$OUT" .badge)" "true"
zt_eq "the program's unread count" "$("$ZORQ_PROGRAM" --query alerts.list | jq .data.unread)" "0"
zt_eq "Clear read emptied the inbox" "$("$ZORQ_PROGRAM" --query alerts.list | jq '.data.notifications | length')" "0"
zt_done
