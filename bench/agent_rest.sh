#!/usr/bin/env bash
# The agent at rest: `zerlap-orvan --agent` started on fresh HOME, settings
# and data folders, its CPU (its own, its reaped children's and that of the
# processes it still runs, from /proc/PID/stat) over the first minute, then
# over a steady stretch with the local API off and one with it on (both once
# the start-up's children have ended), and its largest RSS, each beside
# `vmstat 2` run over the same stretch (the machine's own load).
# Goals: first minute <= 1 s of CPU on this machine's own APT configuration
# (the first update check waits until the desktop has settled); steady <=
# 0.1 % of one core with the API off, <= 0.3 % with it on; RSS <= 16 MiB.
# A second agent started within the first minute, on the same folders, runs
# under `strace -f -e execve`: the programs it starts are listed, and it
# starts no apt tool.
# Where this machine's APT keeps its lists compressed or no package cache on
# disk (container images do), the first minute is also measured, first, on
# a view of it with a desktop's APT configuration (bench/lib/standard_apt.sh;
# root only), and apt's own dist-upgrade simulation alone beside each.
# Usage: bench/agent_rest.sh [build folder]
#  FIRST_SECS (default 60), STEADY_SECS (default 600) and API_SECS (default
#  300; 0 leaves the API phase out) set the stretches; shorter ones only
#  while iterating.
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/standard_apt.sh"
need vmstat awk python3 pgrep strace
scratch
first=${FIRST_SECS:-60}
steady=${STEADY_SECS:-600}
api=${API_SECS:-300}
hz=$(getconf CLK_TCK)

agent=
stop_all() {
  [[ -n $agent ]] && kill "$agent" 2>/dev/null && wait "$agent" 2>/dev/null || true
  [[ -n ${vm:-} ]] && kill "$vm" 2>/dev/null || true
  rm -rf "$tmp"
}
trap stop_all EXIT

# Ticks of CPU of the agent, of the children it has waited for and of those
# still running (an apt-get simulation may outlast a stretch).
descendants() {
  local p
  for p in $(pgrep -P "$1"); do
    echo "$p"
    descendants "$p"
  done
}
ticks() {
  local t d
  t=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$agent/stat")
  for d in $(descendants "$agent"); do
    t=$((t + $(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$d/stat" 2>/dev/null || echo 0)))
  done
  echo "$t"
}
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$agent/status"; }

# watch SECS: waits SECS seconds beside `vmstat 2`, noting the largest RSS
# every 2 s; sets cpu (seconds), peak (KiB) and load (vmstat's averages).
watch() {
  local secs=$1 t0 t1 end
  vmstat -n 2 >"$tmp/vmstat" &
  vm=$!
  t0=$(ticks)
  peak=0
  end=$((SECONDS + secs))
  while ((SECONDS < end)); do
    sleep 2
    local r
    r=$(rss_kib)
    ((r > peak)) && peak=$r
  done
  t1=$(ticks)
  kill "$vm"
  wait "$vm" 2>/dev/null || true
  vm=
  cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }')
  # Rows after the header and the first (averages since boot).
  load=$(awk 'NR > 3 { n++; r += $1; us += $13; sy += $14; id += $15; wa += $16 }
    END { if (n) printf "vmstat 2 over the same %d samples: r %.1f, us %.1f %%, sy %.1f %%, id %.1f %%, wa %.1f %%", n, r/n, us/n, sy/n, id/n, wa/n }' "$tmp/vmstat")
}

pct() { awk -v c="$1" -v s="$2" 'BEGIN { printf "%.3f", c / s * 100 }'; }

echo "load at start: $(uptime)"
if ! apt_is_standard && ((EUID == 0)) && command -v unshare >/dev/null; then
  standard_apt_setup "$tmp/apt"
  standard_apt_view "$tmp/apt"
  mkdir -p "$tmp/std/home"
  HOME=$tmp/std/home ZORQ_CONFIG_DIR=$tmp/std/cfg ZORQ_DATA_DIR=$tmp/std/data "${view[@]}" "$Z" --agent >"$tmp/std.log" 2>&1 &
  agent=$!
  watch "$first"
  kill "$agent"
  wait "$agent" 2>/dev/null || true
  agent=
  printf 'first %d s, desktop APT configuration (plain lists, cache on disk): %s s CPU (goal <= 2 s), RSS peak %d KiB; apt'"'"'s simulation alone %s s\n  %s\n' \
    "$first" "$cpu" "$peak" "$(apt_simulation_cpu "${view[@]}")" "$load"
fi
"$Z" --agent >"$tmp/agent.log" 2>&1 &
agent=$!
# The second agent, a few seconds in, on the same folders.
(sleep 5 && exec strace -f -qq -e trace=execve -o "$tmp/second.trace" "$Z" --agent >"$tmp/second.log" 2>&1) &
second=$!

watch "$first"
printf 'first %d s: %s s CPU (goal <= 1 s), RSS peak %d KiB; apt'"'"'s simulation alone %s s\n  %s\n' "$first" "$cpu" "$peak" "$(apt_simulation_cpu)" "$load"
# strace's own child is the second agent: stopping it ends the trace.
kill $(pgrep -P "$second") 2>/dev/null || true
wait "$second" 2>/dev/null || true
started=$(grep -o 'execve("[^"]*"' "$tmp/second.trace" | sed 's/execve("//; s/"$//' | sed 1d | sort | uniq -c | awk '{ printf "%s%s x%d", sep, $2, $1; sep = ", " }')
apt_runs=$(grep -c -E 'execve\("[^"]*/apt(-get|-cache|-config)?"' "$tmp/second.trace" || true)
printf 'second agent, started 5 s in, traced for the rest of the stretch: programs started: %s; apt tools: %d\n' \
  "${started:-none}" "$apt_runs"

# A start-up child still running (the first update check's simulation on a
# busy machine) would bill its remaining CPU to the steady stretch: wait for
# it, at most five minutes, and name what it cost.
t0=$(ticks)
waited=0
while [[ -n $(descendants "$agent") ]] && ((waited < 300)); do
  sleep 1
  waited=$((waited + 1))
done
printf 'start-up children ran %d s past the first stretch: %s s CPU more\n' "$waited" \
  "$(awk -v a="$t0" -v b="$(ticks)" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }')"

watch "$steady"
printf 'steady %d s, API off: %s s CPU = %s %% of one core (goal <= 0.1 %%), RSS peak %d KiB (goal <= 16384)\n  %s\n' \
  "$steady" "$cpu" "$(pct "$cpu" "$steady")" "$peak" "$load"

if ((api > 0)); then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$Z" --query app.save_prefs "{\"prefs\":{\"api_enabled\":true,\"api_port\":$port}}" >/dev/null
  # The listener follows the settings file: wait until it answers.
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  watch "$api"
  printf 'steady %d s, API on (port %d): %s s CPU = %s %% of one core (goal <= 0.3 %%), RSS peak %d KiB (goal <= 16384)\n  %s\n' \
    "$api" "$port" "$cpu" "$(pct "$cpu" "$api")" "$peak" "$load"
fi
echo "load at end: $(uptime)"
