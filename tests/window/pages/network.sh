#!/usr/bin/env bash
# Network page against this machine; its tests send traffic to 127.0.0.1 only.
source "$(dirname "$0")/lib.sh"
zt_setup
# The ping test needs iputils-ping; the interface and socket rows do not.
ping=false
command -v ping >/dev/null && ping=true
zt_prefs '{"first_run_done":true,"local_only":true}'

# Every ping the program starts while the window runs, by its command line.
pings="$ZT_DIR/pings.txt"
: >"$pings"
( while [ -e "$pings" ]; do pgrep -a -x ping >>"$pings" 2>/dev/null || true; sleep 0.01; done ) >/dev/null 2>&1 &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true; rm -rf "$ZT_DIR"' EXIT

zt_window network.js "$ZT_DIR/out.json" "{\"ping\":$ping}"
kill "$watcher" 2>/dev/null || true

gateway=$(ip route show default | awk '{print $3; exit}')
zt_eq "interfaces: rows" "$(zt_get "$ZT_DIR/out.json" .interfaces)" "$(ip -o link | wc -l)"
zt_eq "interfaces: default gateway" "$(zt_get "$ZT_DIR/out.json" .gateway)" "${gateway:-none}"
zt_near "connections: listening rows" "$(zt_get "$ZT_DIR/out.json" .listening)" "$(ss -ltnuH | wc -l)" 2
if [ "$ping" = true ]; then
  zt_eq "tests: ping 127.0.0.1 loses nothing" "$(zt_get "$ZT_DIR/out.json" .loss)" "0%"
  zt_true "tests: the watcher saw the ping of 127.0.0.1" grep -q -- '127.0.0.1' "$pings"
else
  [ -z "${CI:-}" ] || zt_eq "iputils-ping for the ping test (needed under CI)" "missing" "installed"
  echo "skipped: the ping of 127.0.0.1 (iputils-ping not installed)"
fi
# GNOME's proxy settings in words: no GVariant notation ('none', '', ['localhost', ...]).
proxy=$(zt_get "$ZT_DIR/out.json" .proxy)
zt_true "VPN & proxy: no quote-wrapped value" bash -c '! grep -q "'"'"'" <<<"$1"' _ "$proxy"
zt_true "VPN & proxy: no list notation" bash -c '! grep -qE "\[|\]" <<<"$1"' _ "$proxy"
if command -v gsettings >/dev/null && gsettings get org.gnome.system.proxy mode >/dev/null 2>&1; then
  mode=$(gsettings get org.gnome.system.proxy mode | tr -d "'")
  case "$mode" in none) want="No proxy" ;; manual) want="Manual" ;; auto) want="Automatic (configuration URL)" ;; *) want="$mode" ;; esac
  zt_true "VPN & proxy: the mode reads \"$want\"" grep -qF -- "$want" <<<"$proxy"
fi
zt_eq "tests: 1.1.1.1 shows the local-only reason" "$(zt_get "$ZT_DIR/out.json" .refused)" "true"
zt_true "tests: no ping of 1.1.1.1 was started" bash -c "! grep -q -- '1.1.1.1' '$pings'"
zt_done
