#!/usr/bin/env bash
# Drivers page: kernel modules against /proc/modules (a reason, not 0 modules,
# where it is missing); "Save manifest" names a file that exists.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window drivers.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

if [ -r /proc/modules ]; then
  zt_eq "module rows" "$(zt_get "$out" .rows)" "$(wc -l </proc/modules)"
else
  zt_eq "a reason panel names /proc/modules" "$(zt_get "$out" .reasonShown)" "true"
  zt_eq "no module table" "$(zt_get "$out" .moduleTable)" "false"
fi
# The devices lspci lists without a driver, less the bridges and signal
# processing controllers that need none.
if command -v lspci >/dev/null; then
  lacking=$(lspci -vmm -k 2>/dev/null | awk -v RS= '!/\nDriver:/ && !/Class:\t[^\n]*bridge/ && !/Class:\tSignal processing/ { n++ } END { print n + 0 }')
  zt_eq "Installed drivers warns of the devices that lack a driver" "$(zt_get "$out" '.warned | length')" "$lacking"
  if [ "$lacking" -eq 0 ]; then
    zt_true "Compatibility agrees: all have one" grep -qi 'All detected hardware has a working driver' <<<"$(zt_get "$out" .compat)"
  else
    zt_eq "Compatibility names each of them" "$(zt_get "$out" .compat | grep -ci 'No kernel driver bound')" "$lacking"
  fi
fi
saved=$(zt_get "$out" .savedTo)
zt_true "the saved manifest exists ($saved)" test -s "$saved"
zt_true "it is in the test's own data folder" test "${saved#"$ZORQ_DATA_DIR"/}" != "$saved"
zt_done
