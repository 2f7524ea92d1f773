#!/usr/bin/env bash
# Tasks & History against the real program: the detail of an operation that
# succeeded, as the history store keeps it (no error, no state before it),
# shows no raw null and no error line.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true}'
title="Change priority of 4242 to 10"
mkdir -p "$ZORQ_DATA_DIR/history"
jq -cn --arg title "$title" --arg ts "$(date -Iseconds)" --arg user "$(id -un)" \
  '{id: "t1", ts: $ts, module: "processes", action: "process_renice", title: $title, result: "success",
    verification: "verified", privileged: false, duration_ms: 120, error: null, recovery: null, user: $user,
    before: null, after: {nice: 10}}' >"$ZORQ_DATA_DIR/history/operations.jsonl"
zt_eq "the program lists the stored operation" "$("$ZORQ_PROGRAM" --query app.history | jq -r '.data[0].title')" "$title"

zt_window tasks.js "$ZT_DIR/out.json" "$(jq -cn --arg title "$title" '{title: $title}')"
detail=$(zt_get "$ZT_DIR/out.json" .detail)
zt_true "the detail shows the state after it in words" grep -qF "Nice: 10" <<<"$detail"
zt_true "the detail shows no null" bash -c '! grep -qw null <<<"$1"' _ "$detail"
zt_true "a run that succeeded shows no error line" bash -c '! grep -qx "Error" <<<"$1"' _ "$detail"
zt_done
