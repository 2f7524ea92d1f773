#!/usr/bin/env bash
# Security & Privacy page against this machine: reads only.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window security.js "$ZT_DIR/out.json"
zt_near "ports: listening sockets" "$(zt_get "$ZT_DIR/out.json" .ports)" "$(ss -ltnuH | wc -l)" 2
zt_done
