#!/usr/bin/env bash
# The Dashboard in the real window: the machine's name, kernel and system
# disk as the system's own tools give them, and a machine without a service
# manager read as partly checked.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
out="$ZT_DIR/dashboard.json"
zt_window dashboard.js "$out"

zt_eq "heading is the host name" "$(zt_get "$out" .host)" "$(cat /proc/sys/kernel/hostname)"
zt_true "the small line names the kernel" grep -qF "Kernel $(uname -r)" <<<"$(zt_get "$out" .osLine)"
# The tile is df's share: used of used + available, blocks reserved for root in neither.
read -r used avail < <(df -B1 --output=used,avail / | tail -1)
zt_near "system disk tile" "$(zt_get "$out" .disk | tr -d '%')" "$(awk -v u="$used" -v a="$avail" 'BEGIN { printf "%.0f", u * 100 / (u + a) }')" 1
if systemctl list-units --type=service -o json --no-pager >/dev/null 2>&1; then
  zt_true "services counted" grep -qv "— running services of —" <<<"$(zt_get "$out" .services)"
else
  zt_eq "services without a service manager" "$(zt_get "$out" .services | sed 's/^[0-9]* processes · //')" "— running services of —"
  zt_eq "pill without a service manager" "$(zt_get "$out" .pill)" "Partially checked"
fi
zt_done
