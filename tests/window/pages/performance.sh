#!/usr/bin/env bash
# Performance → Live in the real window: the pressure figures where the
# kernel exposes them, and one per-core bar per logical CPU.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true,"monitor_interval_secs":1}'
out="$ZT_DIR/performance.json"
zt_window performance.js "$out"

zt_eq "per-core bars" "$(zt_get "$out" .bars)" "$(nproc)"
if [ -r /proc/pressure/cpu ]; then
  zt_true "three pressure numbers: $(zt_get "$out" .psi)" grep -qE '^[0-9.]+ / [0-9.]+ / [0-9.]+$' <<<"$(zt_get "$out" .psi)"
fi
zt_done
