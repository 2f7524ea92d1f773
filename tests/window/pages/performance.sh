#!/usr/bin/env bash
# Performance → Live in the real window: the pressure figures where the
# kernel exposes them, and one per-core bar per logical CPU.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true,"monitor_interval_secs":1}'
out="$ZT_DIR/performance.json"
psi=false
[ -r /proc/pressure/cpu ] && psi=true
zt_window performance.js "$out" "{\"psi\":$psi}"

# The page draws a bar per processor the kernel lists; nproc alone counts only
# those this process may run on (fewer under taskset or a cpuset).
zt_eq "per-core bars" "$(zt_get "$out" .bars)" "$(nproc --all)"
if [ -r /proc/pressure/cpu ]; then
  zt_true "three pressure numbers: $(zt_get "$out" .psi)" grep -qE '^[0-9.]+ / [0-9.]+ / [0-9.]+$' <<<"$(zt_get "$out" .psi)"
fi
zt_done
