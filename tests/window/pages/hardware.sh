#!/usr/bin/env bash
# Hardware page: CPU model and count, memory total and PCI/USB rows against
# what lscpu, nproc, /proc/meminfo and sysfs say on this machine.
source "$(dirname "$0")/lib.sh"
zt_setup
# The download folder as the desktop's user-dirs file names it (the window asks
# GLib for G_USER_DIRECTORY_DOWNLOAD, else takes the home folder).
mkdir -p "$HOME/Downloads" "$XDG_CONFIG_HOME"
echo "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
zt_prefs '{"first_run_done":true,"local_only":true}'
day_before=$(date -u +%F)
zt_window hardware.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

zt_eq "CPU model" "$(zt_get "$out" .model)" "$(lscpu | sed -n 's/^Model name: *//p')"
zt_eq "logical CPUs" "$(zt_get "$out" .logical)" "$(nproc --all)"
# MemTotal through the page's size formatter: binary units, one decimal.
want_mem=$(awk '/^MemTotal:/ { b = $2 * 1024; split("KB MB GB TB PB", u, " "); q = b / 1024; i = 1;
  while (q >= 1024 && i < 5) { q /= 1024; i++ } printf "%.1f %s", q, u[i] }' /proc/meminfo)
zt_eq "memory total" "$(zt_get "$out" .memTotal)" "$want_mem"
if command -v lspci >/dev/null; then
  zt_eq "PCI rows" "$(zt_get "$out" .pciRows)" "$(ls /sys/bus/pci/devices | wc -l)"
else
  zt_eq "without lspci: the missing-dependency panel" "$(zt_get "$out" .pciMissing)" "true"
fi
# A USB device is an entry with a vendor id; "1-1:1.0" names an interface.
usb_devices=0
for d in /sys/bus/usb/devices/*; do
  case "$(basename "$d")" in *:*) continue ;; esac
  [ -f "$d/idVendor" ] && usb_devices=$((usb_devices + 1))
done
if [ "$usb_devices" -eq 0 ]; then
  zt_eq "USB shows its empty text" "$(zt_get "$out" .usbEmptyText)" "true"
else
  zt_eq "USB rows" "$(zt_get "$out" .usbRows)" "$usb_devices"
fi

# "Export inventory": a JSON file in the download folder, named with the UTC day.
# (The day read before and after the window: a run may pass midnight.)
want_file="$HOME/Downloads/hardware-inventory-$(date -u +%F).json"
[ "$(zt_get "$out" '.exportPath')" = "$HOME/Downloads/hardware-inventory-$day_before.json" ] && want_file="$HOME/Downloads/hardware-inventory-$day_before.json"
zt_eq "no inventory download failed" "$(zt_get "$out" '.exportFailed // ""')" ""
zt_eq "the inventory toast names the file" "$(zt_get "$out" '.exportPath')" "$want_file"
zt_eq "the download folder holds only it" "$(ls "$HOME/Downloads")" "$(basename "$want_file")"
reads_json() { jq -e 'type == "object" and length > 0' "$1" >/dev/null; }
zt_true "jq reads the inventory" reads_json "$want_file"
zt_done
