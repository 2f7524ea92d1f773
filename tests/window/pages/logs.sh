#!/bin/bash
# Logs & Diagnostics in the real window: the journal's absence, the
# application logs and a storage diagnostic.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
before=$("$ZORQ_PROGRAM" --query logs.diag_history | jq '.data|length')
zt_window logs.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"
if [ -z "$(find /var/log/journal /run/log/journal -name '*.journal' 2>/dev/null | head -n1)" ]; then
  zt_eq "the journal viewer gives the reason, not an empty table" "$(zt_get "$out" '.journalReason')/$(zt_get "$out" '.journalTables')" "true/0"
fi
zt_eq "Application logs lists /var/log/dpkg.log" "$(zt_get "$out" '.listsDpkg')" "true"
zt_eq "its last line is the file's" "$(zt_get "$out" '.dpkgLast')" "$(tail -n1 /var/log/dpkg.log)"
[ "$(zt_get "$out" '.appLogsShown // empty')" = "" ] || echo "  the tab showed: $(zt_get "$out" '.appLogsShown')"
history=$("$ZORQ_PROGRAM" --query logs.diag_history)
zt_eq "the diagnostic history grew by one" "$(jq '.data|length' <<<"$history")" "$((before + 1))"
zt_eq "the storage run is drawn under \"Storage\" with one row per check it kept" \
  "$(zt_get "$out" '.storageHeading')/$(zt_get "$out" '.storageChecks')" \
  "true/$(jq '[.data[]]|sort_by(.ts)|last|.results.storage.checks // []|length' <<<"$history")"

zt_done
