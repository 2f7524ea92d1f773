#!/usr/bin/env bash
# "power.settings" through the query mode beside its floor: a shell script
# that starts the same eleven gsettings reads and six busctl calls one after
# another. The difference is the program's start, the metrics sample, the
# kernel files and the reply.
# Usage: bench/power_settings.sh [build folder]   (needs hyperfine)
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine
scratch
P=org.gnome.settings-daemon.plugins.power
L="org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.login1.Manager"
cat > "$tmp/floor.sh" <<SH
#!/bin/sh
gsettings get org.gnome.desktop.session idle-delay
gsettings get $P idle-dim
gsettings get $P sleep-inactive-ac-timeout
gsettings get $P sleep-inactive-ac-type
gsettings get $P sleep-inactive-battery-timeout
gsettings get $P sleep-inactive-battery-type
gsettings get $P power-saver-profile-on-low-battery
gsettings get $P power-button-action
gsettings get org.gnome.desktop.interface show-battery-percentage
gsettings get org.gnome.desktop.screensaver lock-enabled
gsettings get org.gnome.desktop.screensaver lock-delay
busctl get-property $L HandleLidSwitch
busctl get-property $L HandleLidSwitchExternalPower
busctl get-property $L HandleLidSwitchDocked
busctl call $L CanSuspend
busctl call $L CanHibernate
busctl call $L CanHybridSleep
SH
chmod +x "$tmp/floor.sh"
"$Z" --query power.settings >/dev/null
hyperfine --warmup 3 --runs 30 -i \
  "$Z --query power.settings" \
  "$tmp/floor.sh"
