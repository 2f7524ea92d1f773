#!/usr/bin/env bash
# Power page: on a machine without a battery, the reason and no battery tiles.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window power.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

batteries=0
for s in /sys/class/power_supply/*; do
  [ -f "$s/type" ] && [ "$(cat "$s/type")" = "Battery" ] && batteries=$((batteries + 1))
done
if [ "$batteries" -eq 0 ]; then
  zt_eq "the no-battery reason" "$(zt_get "$out" .noBattery)" "true"
  zt_eq "no battery tiles" "$(zt_get "$out" '.tiles | length')" "0"
else
  zt_eq "battery tiles" "$(zt_get "$out" '.tiles | length')" "2"
fi
zt_eq "the chart sections" "$(zt_get "$out" .charts)" "true"
zt_done
