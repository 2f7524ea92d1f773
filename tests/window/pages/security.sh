#!/usr/bin/env bash
# Security & Privacy page against this machine: reads only. The firewall
# reads as one state on every tab.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window security.js "$ZT_DIR/out.json"
zt_near "ports: listening sockets" "$(zt_get "$ZT_DIR/out.json" .ports)" "$(ss -ltnuH | wc -l)" 2
if ! command -v ufw >/dev/null; then
  for part in overviewFirewall firewallTab; do
    zt_true "$part: ufw is not installed" grep -q 'ufw is not installed' <<<"$(zt_get "$ZT_DIR/out.json" ".$part")"
  done
  for part in overviewFirewall compliance; do
    zt_eq "$part: no \"UFW state unknown\"" "$(zt_get "$ZT_DIR/out.json" ".$part" | grep -c 'UFW state unknown' || true)" "0"
  done
fi
zt_done
