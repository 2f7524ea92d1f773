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

# Without the snap program every tab says snap is not installed, never that snapd is down.
if ! command -v snap >/dev/null; then
  zt_true "the Snap & Flatpak tab says snap is not installed" grep -q 'snap is not installed' <<<"$(zt_get "$out" .appsText)"
  for part in pageText appsText; do
    zt_eq "$part: no \"snapd not reachable\"" "$(zt_get "$out" ".$part" | grep -c 'snapd not reachable' || true)" "0"
  done
fi
# The release support card reads the running distribution's own table.
. /etc/os-release
table=/usr/share/distro-info/${ID}.csv
if [ -n "${VERSION_CODENAME:-}" ] && [ -r "$table" ] && row=$(grep -m1 -F ",${VERSION_CODENAME}," "$table"); then
  lifecycle=$(zt_get "$out" .lifecycle)
  zt_eq "the card names its source" "$(grep -c -F "Source: $table" <<<"$lifecycle")" "1"
  zt_eq "the release and its name" "$(grep -c -F "$(cut -d, -f1 <<<"$row") ($(cut -d, -f2 <<<"$row"))" <<<"$lifecycle")" "1"
  zt_eq "no empty release" "$(grep -c -F 'Release ()' <<<"$lifecycle" || true)" "0"
fi
zt_done
