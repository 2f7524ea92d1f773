#!/bin/bash
# Software in the real window against dpkg's own answers.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window software.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

zt_eq "APT packages lists every installed package" "$(zt_get "$out" '.aptRows')" \
  "$(dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')"

history() {
  [ -f /var/log/apt/history.log ] && cat /var/log/apt/history.log
  for f in /var/log/apt/history.log.*.gz; do [ -f "$f" ] && zcat "$f"; done
  return 0
}
zt_eq "History → APT has one row per transaction" "$(zt_get "$out" '.historyRows')" "$(history | grep -c '^Start-Date')"

# The first row's dialog shows the transaction's lists as the log has them.
start=$(zt_get "$out" '.start')
if [ "$(history | grep -c '^Start-Date')" -gt 0 ]; then
  zt_true "History → APT opens its first transaction (${start})" test -n "$start" -a "$start" != null
fi
if [ -n "$start" ] && [ "$start" != "null" ]; then
  block=$(history | awk -v s="Start-Date: $start" '$0 == s { on = 1; next } on && /^End-Date:/ { exit } on')
  field() { local v; v=$(printf '%s\n' "$block" | sed -n "s/^$1: //p" | head -n1); echo "${v:-}"; }
  joined() { local a="$1" b="$2"; if [ -n "$a" ] && [ -n "$b" ]; then echo "$a, $b"; else echo "${a}${b}"; fi; }
  or_none() { [ -n "$1" ] && echo "$1" || echo none; }
  dialog=$(zt_get "$out" '.dialog')
  zt_eq "its Installed line" "$(printf '%s\n' "$dialog" | grep '^Installed: ')" "Installed: $(or_none "$(field Install)")"
  zt_eq "its Upgraded line" "$(printf '%s\n' "$dialog" | grep '^Upgraded: ')" "Upgraded: $(or_none "$(field Upgrade)")"
  zt_eq "its Removed line" "$(printf '%s\n' "$dialog" | grep '^Removed: ')" "Removed: $(or_none "$(joined "$(field Remove)" "$(field Purge)")")"
fi
zt_done
