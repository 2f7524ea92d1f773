#!/bin/bash
# The Update Centre in the real window against APT's own answers.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window updates.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

zt_eq "the APT updates card counts what a dist-upgrade would install" "$(zt_get "$out" '.apt')" \
  "$(apt-get -s -q dist-upgrade 2>/dev/null | grep -c '^Inst')"
if [ ! -S /run/snapd.socket ]; then
  zt_eq "without snapd the snap card reads —" "$(zt_get "$out" '.snap')" "—"
fi
held=$(apt-mark showhold | wc -l)
if [ "$held" -eq 0 ]; then
  zt_eq "no holds reads \"No packages are held.\"" "$(zt_get "$out" '.noHolds')" "true"
else
  zt_eq "each held package is a row" "$(zt_get "$out" '.noHolds')/$(zt_get "$out" '.holdRows')" "false/$held"
fi
zt_done
