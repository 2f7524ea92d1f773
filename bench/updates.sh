#!/usr/bin/env bash
# The updates queries through the query mode, each beside its peer in the
# same run:
#  1. "updates.summary" with a cold simulation cache (its three simulations
#     side by side) beside one bare `apt-get -s -q dist-upgrade`;
#  2. "updates.summary" answered from the simulation cache file beside
#     `--query app.version` (the program's start alone);
#  3. "updates.changelog" of one package with local_only set beside
#     `zcat changelog.Debian.gz | head -120`.
#  The cold case also shows the three bare simulations run side by side: the
#  floor of the first on a machine whose cores are busy.
# Usage: bench/updates.sh [build folder] [package]   (needs hyperfine, jq)
#  SECTIONS="cold warm changelog" (the default) picks the parts to run;
#  COLD_RUNS (default 3) the runs of the cold part.
set -euo pipefail
build=${1:-build}
pkg=${2:-libc6}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq apt-get zcat
scratch
cache=$ZORQ_DATA_DIR/cache/apt-sim.json

sections=${SECTIONS:-cold warm changelog}
want() { [[ " $sections " == *" $1 "* ]]; }

if want cold; then
  echo "== cold: three simulations side by side vs one bare dist-upgrade"
  hyperfine --runs "${COLD_RUNS:-3}" -N --prepare "rm -f $cache" \
    "$Z --query updates.summary" \
    "apt-get -s -q dist-upgrade" \
    "sh -c 'apt-get -s -q dist-upgrade >/dev/null & apt-get -s -q upgrade >/dev/null & apt-get -s -q autoremove >/dev/null & wait'"
fi

if want warm; then
  echo "== warm: from the simulation cache file vs the program's start"
  "$Z" --query updates.summary >/dev/null
  test -s "$cache"
  hyperfine --warmup 3 --runs 30 -N \
    "$Z --query updates.summary" \
    "$Z --query app.version"
fi

if want changelog; then
  echo "== changelog of $pkg (local only) vs zcat | head -120"
  "$Z" --query updates.summary >/dev/null  # the pending versions from the cache
  "$Z" --query app.save_prefs '{"prefs":{"local_only":true}}' >/dev/null
  log=/usr/share/doc/$pkg/changelog.Debian.gz
  test -e "$log" || { echo "$log is missing" >&2; exit 1; }
  args="{\"package\":\"$pkg\"}"
  "$Z" --query updates.changelog "$args" | jq -e '.data.online_changelog == null' >/dev/null
  hyperfine --warmup 3 --runs 30 -N \
    "$Z --query updates.changelog '$args'" \
    "sh -c 'zcat $log | head -120'"
fi
