#!/usr/bin/env bash
# The Dashboard's "Software & updates" card shows the update counts as soon as
# another process (the agent) has kept them, while the window's own count is
# still waiting (at idle priority it may not get the processor for minutes on
# a busy machine). Here the window's apt-get is held until the check is done.
source "$(dirname "$0")/lib.sh"
zt_setup
if [ -z "${ZT_OUTER:-}" ]; then
  real=$(command -v apt-get) || zt_skip "apt-get is not installed"
  cp "$real" "$ZT_DIR/apt-get.real"
  cat >"$ZT_DIR/apt-get" <<END
#!/bin/sh
# The window's runs wait for the release; the other process runs at once.
if [ -z "\${ZT_APT_NOW:-}" ]; then
  : >"$ZT_DIR/window-asked"
  i=0
  while [ ! -e "$ZT_DIR/release" ] && [ \$i -lt 12000 ]; do sleep 0.05; i=\$((i + 1)); done
fi
exec "$ZT_DIR/apt-get.real" "\$@"
END
  chmod 755 "$ZT_DIR/apt-get"
  ZT_OUTER=$ZT_DIR "$ZT_HERE/../../ns/run" --replace apt-get "$ZT_DIR/apt-get" -- bash "$0"
  exit $?
fi

zt_prefs '{"first_run_done":true,"local_only":true}'
# Once the window's own count has asked apt, another process keeps counts.
(
  for _ in $(seq 1 6000); do [ -e "$ZT_OUTER/window-asked" ] && break; sleep 0.05; done
  ZT_APT_NOW=1 "$ZORQ_PROGRAM" --query updates.summary >"$ZT_DIR/summary.json"
  date +%s%3N >"$ZT_DIR/kept-at"
) &
writer=$!
out="$ZT_DIR/dashboard.json"
zt_window dashboard-updates.js "$out"
: >"$ZT_OUTER/release"
wait "$writer"

zt_eq "before: the window's own count is under way" "$(zt_get "$out" .before)" "Checking for updates…"
apt=$(zt_get "$ZT_DIR/summary.json" .data.apt)
security=$(zt_get "$ZT_DIR/summary.json" .data.security)
zt_true "the other process counted" test "$apt" != null
zt_true "after: the counts it kept ($apt, $security security)" \
  grep -q "^$apt APT updates ($security security)" <<<"$(zt_get "$out" .after)"
# Told at once, not at the page's next refresh (every 60 s).
lag=$(($(zt_get "$out" .shownAt) - $(cat "$ZT_DIR/kept-at")))
zt_true "shown ${lag} ms after they were kept (well within the page's refresh)" test "$lag" -lt 30000
zt_done
