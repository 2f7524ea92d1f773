#!/usr/bin/env bash
# System Settings: "Take snapshot now" adds one snapshot that matches the current state; kernel badges.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
BEFORE=$("$ZORQ_PROGRAM" --query settings.config_snapshots | jq '.data | length')
count() { "$ZORQ_PROGRAM" --query settings.config_snapshots | jq '.data | length'; }
zt_window settings.js "$ZT_DIR/out.json" &
WINDOW=$!
for _ in $(seq 1 360); do [ "$(count)" -gt "$BEFORE" ] && break; sleep 0.5; done
zt_eq "one more snapshot" "$(count)" "$((BEFORE + 1))"
# The window compares only after this go-ahead.
"$ZORQ_PROGRAM" --query alerts.test >/dev/null
wait "$WINDOW" || { echo "FAIL the window script"; exit 1; }
OUT="$ZT_DIR/out.json"
zt_true "compared with the current state: no file change" grep -q ': 0 file changes$' <<<"$(zt_get "$OUT" .compare)"
# hostnamectl and timedatectl answer where systemd runs; their files answer the same elsewhere.
zt_eq "host name" "$(zt_get "$OUT" .hostname)" "$(hostname)"
zt_eq "operating system" "$(zt_get "$OUT" .os)" "$(. /etc/os-release && echo "$PRETTY_NAME")"
zt_eq "kernel" "$(zt_get "$OUT" .kernel)" "$(uname -sr)"
zt_true "a time zone: $(zt_get "$OUT" .timezone)" test -n "$(zt_get "$OUT" .timezone | grep -v '^—$')"
zt_true "the source is named: $(zt_get "$OUT" .hostSource)" grep -Eq '^(Reported by hostnamectl|Read from /etc/hostname)' <<<"$(zt_get "$OUT" .hostSource)"
zt_eq "one badge per kernel command-line word" "$(zt_get "$OUT" .badges)" "$(wc -w < /proc/cmdline)"
zt_done
