#!/usr/bin/env bash
# Cleanup on a generated home (100,000 thumbnails, 100,000 ~/.cache files
# 40 days old, 50 exclusions) beside the plain tools, in one run:
#   cleanup.items (thumbnails, user_cache_old)  beside find -printf '%s\n' | awk per root
#   cleanup.scan (all twelve categories, APT and journal included) beside find over the same roots
#   the cleanup_user run                        beside find -delete over the same files
#   trash_empty's fallback (100,000 items)      beside rm -rf
#   cleanup.scan of this machine (the user's own home and the system roots)
#                                               beside du -s -x of the folders it walks
# Usage: bench/cleanup.sh [build folder] [scratch folder]
#  SECTIONS (default "items scan run trash machine") picks the parts; OTHER_PROBE, a
#  zorq-action-probe of another build, runs in the cleanup_user part too.
#  The run part prints its medians' ratio to find -delete, wall and CPU (user
#  + system, which says more on a loaded machine).
# Needs hyperfine and jq; HOME and the program's folders are temporary.
set -euo pipefail
build=${1:-build}
P=$(cd "$build" && pwd)/tests/zorq-action-probe
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq python3
W=$(mktemp -d -p "${2:-/var/tmp}")
trap 'rm -rf "$W"' EXIT
export ZORQ_CONFIG_DIR=$W/cfg ZORQ_DATA_DIR=$W/data
mkdir -p "$ZORQ_CONFIG_DIR" "$ZORQ_DATA_DIR"

python3 - "$W/pristine" <<'PY'
import json, os, sys, time
home = sys.argv[1]
old = time.time() - 40 * 86400
def put(path, size, when=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"x" * size)
    if when:
        os.utime(path, (when, when))
for i in range(100000):
    put(os.path.join(home, ".cache/thumbnails", ("normal", "large")[i % 2], "t%06d.png" % i), 512 + i % 3000)
for i in range(100000):
    put(os.path.join(home, ".cache/app%03d" % (i // 500), "d%02d" % (i % 20), "c%06d" % i), 256 + i % 2000, old)
for i in range(100000):
    name = "item%06d" % i
    put(os.path.join(home, ".local/share/Trash/files", name), 128)
    os.makedirs(os.path.join(home, ".local/share/Trash/info"), exist_ok=True)
    with open(os.path.join(home, ".local/share/Trash/info", name + ".trashinfo"), "w") as f:
        f.write("[Trash Info]\nPath=/tmp/%s\nDeletionDate=2026-01-01T00:00:00\n" % name)
PY
# 50 exclusions: every fourth cache folder of the first 200 (none of the thumbnails).
python3 - "$W/pristine" > "$ZORQ_CONFIG_DIR/cleanup-exclusions.json" <<'PY'
import json, sys
print(json.dumps([sys.argv[1].replace("pristine", "home") + "/.cache/app%03d" % i for i in range(0, 200, 4)]))
PY
own_home=$HOME
export HOME=$W/home
# cp -a reads the pristine files and so renews their access times: the
# copies' cache files are aged again, or after the first reset none of them
# would be old enough for user_cache_old (nor for find's test).
reset="rm -rf $W/home; cp -a $W/pristine $W/home; find $W/home/.cache -path '$W/home/.cache/app*' -type f -exec touch -d '40 days ago' {} +"
eval "$reset"
echo "home: $(find "$HOME" -type f | wc -l) files, $(du -sh "$HOME" | cut -f1)"

sections=${SECTIONS:-items scan run trash machine}
want() { [[ " $sections " == *" $1 "* ]]; }

S() { find "$@" -type f -printf '%s\n' | awk '{s+=$1;n++}END{printf "%.0f %d\n", s, n}'; }
Sold() { find "$1" -path "$1/thumbnails" -prune -o -type f ! -newermt '30 days ago' ! -newerat '30 days ago' -printf '%s\n' |
  awk '{s+=$1;n++}END{printf "%.0f %d\n", s, n}'; }
if want items; then
echo "thumbnails: query $("$Z" --query cleanup.items '{"category":"thumbnails"}' | jq -r '"\(.data.count)"') items, find $(S "$HOME/.cache/thumbnails")"

hyperfine -w 1 -r 10 \
  -n 'cleanup.items thumbnails' "$Z --query cleanup.items '{\"category\":\"thumbnails\"}'" \
  -n 'find|awk thumbnails' "$(declare -f S); S $HOME/.cache/thumbnails" \
  -n 'cleanup.items user_cache_old' "$Z --query cleanup.items '{\"category\":\"user_cache_old\"}'" \
  -n 'find|awk ~/.cache, 30 days' "$(declare -f Sold); Sold $HOME/.cache"
fi

# The whole scan also walks the system roots and asks APT and the journal.
roots="$HOME/.cache $HOME/.local/share/Trash /var/crash /var/log /var/cache/apt/archives /tmp /var/tmp"
if want scan; then
hyperfine -w 1 -r 5 -i \
  -n 'cleanup.scan' "$Z --query cleanup.scan" \
  -n 'find|awk over the scan roots' "$(declare -f S); S $roots 2>/dev/null"
fi

if want run; then
user_run() { echo "$1 run '{\"kind\":\"cleanup_user\",\"categories\":[\"thumbnails\",\"user_cache_old\"]}' | jq -e '.status == \"success\"' >/dev/null"; }
# Ours, find and the other probe alternate run by run: hyperfine times one
# command's runs together, so each is its own one-run hyperfine.
runs=${RUN_RUNS:-5}
: > "$W/run.tsv"
for i in $(seq "$runs"); do
  for which in ours find other; do
    case $which in
      ours) cmd=$(user_run "$P") ;;
      find) cmd="find $HOME/.cache/thumbnails -type f -delete; find $HOME/.cache -type f ! -path '$HOME/.cache/thumbnails/*' ! -newermt '30 days ago' ! -newerat '30 days ago' -delete" ;;
      other) [ -n "${OTHER_PROBE:-}" ] || continue; cmd=$(user_run "$OTHER_PROBE") ;;
    esac
    hyperfine -r 1 --prepare "$reset" --export-json "$W/one.json" -n "$which" "$cmd" >/dev/null
    jq -r --arg w "$which" '.results[0] | "\($w)\t\(.median)\t\(.user + .system)"' "$W/one.json" >> "$W/run.tsv"
  done
done
echo "cleanup_user run beside find -delete, $runs alternating runs (load: $(uptime | sed 's/.*load average: //')):"
awk -F'\t' '{ wall[$1] = wall[$1] " " $2; cpu[$1] = cpu[$1] " " $3 }
  function med(list,   a, n, i, j, t) { n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END { fw = med(wall["find"]); fc = med(cpu["find"])
    printf "  find -delete: wall %.3f s, CPU %.3f s\n", fw, fc
    for (k in wall) if (k != "find")
      printf "  %s: wall %.3f s, CPU %.3f s; ratio wall %.2fx, CPU %.2fx (goal <= 1.5)\n", k, med(wall[k]), med(cpu[k]), med(wall[k]) / fw, med(cpu[k]) / fc }' "$W/run.tsv"
fi

if want trash; then
hyperfine -w 1 -r 5 --prepare "$reset" \
  -n 'trash_empty (fallback)' "$P run '{\"kind\":\"trash_empty\"}' EMPTY | jq -e '.status == \"success\"' >/dev/null" \
  -n 'rm -rf Trash' "rm -rf $HOME/.local/share/Trash/files $HOME/.local/share/Trash/info"
fi

if want machine; then
# The scan walks each root on one file system (du's -x); the first run, on a
# data folder of its own, also runs APT's simulations once for the package state.
mroots=()
for r in "$own_home/.cache" "$own_home/.npm/_cacache" "$own_home/.local/share/Trash" "$own_home/Downloads" \
  /tmp /var/tmp /var/cache/apt/archives /var/log /var/crash; do
  [ -e "$r" ] && mroots+=("$r")
done
mdata=$(mktemp -d -p "$W")
first=$( { /usr/bin/time -f '%e' env HOME="$own_home" ZORQ_DATA_DIR="$mdata" "$Z" --query cleanup.scan >/dev/null; } 2>&1 | tail -1)
hyperfine -w 1 -r 5 -i --export-json "$W/machine.json" \
  -n 'cleanup.scan, this machine' "HOME=$own_home ZORQ_DATA_DIR=$mdata $Z --query cleanup.scan" \
  -n 'du -s -x, the same folders' "du -s -x ${mroots[*]} 2>/dev/null"
jq -r --arg first "$first" --arg load "$(uptime | sed 's/.*load average: //')" '
  .results as $r | "cleanup.scan of this machine: first run \($first) s; medians \($r[0].median | . * 1000 | round) ms beside du -s -x \($r[1].median | . * 1000 | round) ms: \(($r[0].median / $r[1].median) * 100 | round / 100)x (goal <= 2); load \($load)"' "$W/machine.json"
fi
