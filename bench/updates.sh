#!/usr/bin/env bash
# The updates queries through the query mode, each beside its peer in the
# same run:
#  1. "updates.summary" and "updates.apt" with a cold simulation cache beside
#     one bare `apt-get -s -q dist-upgrade` (both need that one simulation;
#     the list runs the plain upgrade's too only when packages are kept
#     back) (goal: the summary within 1.2x);
#  2. "updates.summary" answered from the simulation cache file beside
#     `--query app.version` (the program's start alone);
#  3. "updates.changelog" of one package with local_only set beside
#     `zcat changelog.Debian.gz | head -120`;
#  4. two "updates.summary" started together on one cold data folder (the
#     window and the agent at login) beside one alone, in CPU time, and the
#     same pair of a BASELINE binary when given (goal: the pair within 1.2x
#     of one alone: one simulation between them).
# Usage: bench/updates.sh [build folder] [package]   (needs hyperfine, jq)
#  SECTIONS="cold warm changelog together" (the default) picks the parts to
#  run; COLD_RUNS (default 3) the runs of the cold parts.
set -euo pipefail
build=${1:-build}
pkg=${2:-libc6}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq apt-get zcat
scratch
cache=$ZORQ_DATA_DIR/cache/apt-sim.json

sections=${SECTIONS:-cold warm changelog together}
want() { [[ " $sections " == *" $1 "* ]]; }

if want cold; then
  echo "== cold: the summary and the list vs one bare dist-upgrade"
  # Where the system keeps no package cache, the program's apt runs share one
  # of their own (<data>/cache/apt/pkgcache.bin, built by the first run
  # here): the bare run is then timed also with that same cache.
  "$Z" --query updates.summary >/dev/null
  own=$ZORQ_DATA_DIR/cache/apt/pkgcache.bin
  warm=()
  [ -e /var/cache/apt/pkgcache.bin ] || [ ! -s "$own" ] ||
    warm=("apt-get -o Dir::Cache::pkgcache=$own -o Dir::Cache::srcpkgcache= -s -q dist-upgrade")
  hyperfine --runs "${COLD_RUNS:-3}" -N --prepare "rm -f $cache" --export-json "$tmp/cold.json" \
    "$Z --query updates.summary" \
    "apt-get -s -q dist-upgrade" \
    "$Z --query updates.apt" "${warm[@]}"
  jq -r '.results | map(.median) | "cold updates.summary / bare dist-upgrade: \(.[0] / .[1] * 100 | round / 100) (goal <= 1.2); updates.apt: \(.[2] / .[1] * 100 | round / 100)" +
    (if length > 3 then "\ncold updates.summary / bare dist-upgrade with the same package cache: \(.[0] / .[3] * 100 | round / 100)" else "" end)' "$tmp/cold.json"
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

if want together; then
  echo "== together: two summaries started at once on a cold data folder vs one alone (CPU)"
  pair() { echo "sh -c '$1 --query updates.summary >/dev/null & $1 --query updates.summary >/dev/null; wait'"; }
  runs=("$Z --query updates.summary" "$(pair "$Z")")
  [[ -n ${BASELINE:-} ]] && runs+=("$(pair "$(realpath "$BASELINE")")")
  hyperfine --runs "${COLD_RUNS:-3}" -N --prepare "rm -rf $ZORQ_DATA_DIR/cache" --export-json "$tmp/together.json" \
    "${runs[@]}"
  jq -r '.results | map(.user + .system) | "CPU of two together / one alone: \(.[1] / .[0] * 100 | round / 100) (goal <= 1.2)" +
    (if length > 2 then "; baseline pair: \(.[2] / .[0] * 100 | round / 100)" else "" end)' "$tmp/together.json"
fi
