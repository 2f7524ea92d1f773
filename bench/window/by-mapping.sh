#!/usr/bin/env bash
# Where the window's private memory above the bare web view sits: the USS
# (Private_Clean + Private_Dirty of /proc/PID/smaps) of the program and of
# its web process, by mapping, MEMORY_AT ms after start (default 10000),
# beside the bare web view window of the same turn; the median of RUNS turns
# (default 3) for each mapping. A returning user's window on the Dashboard.
#
#   bench/window/by-mapping.sh [BUILD] [PROGRAM ARGS...]   (default: BUILD/zerlap-orvan; DISPLAY as for bench/window.sh)
#
# Mappings are grouped by file name (a library's code, data and relocated
# parts together); "[anon]" is every anonymous mapping (script heap, DOM,
# WebKit's own allocator, thread stacks), "[heap]" the C library's heap,
# "memfd:..." shared memory the process alone holds. TOP rows (default 25)
# largest differences first; the rest summed.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
build=$(cd "${1:-build}" && pwd)
shift || true
prog=("$@")
[ ${#prog[@]} -gt 0 ] || prog=("$build/zerlap-orvan")
bare=$build/bench/zorq-bare-webview
runs=${RUNS:-3}
memory_at=${MEMORY_AT:-10000}
top=${TOP:-25}
for f in "$bare" "${prog[0]}"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done
. "$(dirname "$0")/../lib/common.sh"
window_scratch

tree_of() {  # pid: it and every process below it
  local p=$1 c
  echo "$p"
  for c in $(pgrep -P "$p" || true); do tree_of "$c"; done
}

# One run of a program: appends "ROLE MAPPING KIB" lines to FILE, ROLE being
# "program" for the process started, "web" or "network" for its WebKit
# processes (a command the program runs at that moment is left out).
snapshot() {  # file, program...
  local file=$1 pid p role
  shift
  "$@" >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v ms="$memory_at" 'BEGIN { print ms / 1000 }')"
  for p in $(tree_of "$pid"); do
    case $(cat "/proc/$p/comm" 2>/dev/null) in
      WebKitWebProces*) role=web ;;
      WebKitNetwork*) role=network ;;
      *) [ "$p" = "$pid" ] && role=program || continue ;;
    esac
    awk -v role="$role" '
      /^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anon]" : $6); if (name ~ /^\//) { n = split(name, p, "/"); name = p[n] }
                               sub(/ \(deleted\)$/, "", name); next }
      /^Private_(Clean|Dirty):/ { kib[name] += $2 }
      END { for (m in kib) if (kib[m] > 0) printf "%s %s %d\n", role, m, kib[m] }' "/proc/$p/smaps" >>"$file" || true
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for turn in $(seq "$runs"); do
  rm -rf "$work/config" "$work/data"
  export ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
  "${prog[0]}" --query app.save_prefs '{"prefs":{"first_run_done":true}}' >/dev/null 2>&1 || true
  : >"$work/ours.$turn"
  : >"$work/bare.$turn"
  snapshot "$work/ours.$turn" "${prog[@]}"
  snapshot "$work/bare.$turn" "$bare"
done

# The median over turns of each (role, mapping), a missing one counted 0.
echo "USS by mapping, MiB, median of $runs turns, $((memory_at / 1000)) s after start (load $(cut -d' ' -f1-3 /proc/loadavg))"
for f in "$work"/ours.* "$work"/bare.*; do
  awk -v kind="${f##*/}" '{ k = $1 " " $2; s[k] += $3 } END { for (k in s) print substr(kind, 1, 4), k, s[k] }' "$f"
done | awk -v runs="$runs" -v top="$top" '
  { v[$1 " " $2 " " $3] = v[$1 " " $2 " " $3] " " $4; keys[$2 " " $3] = 1 }
  function med(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = n + 1; i <= runs; i++) a[i] = 0
    n = runs
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int((n + 1) / 2)]
  }
  END {
    for (k in keys) { o = med(v["ours " k]); b = med(v["bare " k]); printf "%.1f %.1f %.1f %s\n", o / 1024, b / 1024, (o - b) / 1024, k }
  }' | sort -k3,3 -g -r >"$work/table"
printf '%8s %8s %8s  %s\n' ours bare above "process mapping"
head -n "$top" "$work/table" | awk '{ printf "%8.1f %8.1f %+8.1f  %s %s\n", $1, $2, $3, $4, $5 }'
awk -v top="$top" 'NR > top { o += $1; b += $2 } END { printf "%8.1f %8.1f %+8.1f  (the rest)\n", o, b, o - b }' "$work/table"
awk '{ o += $1; b += $2 } END { printf "%8.1f %8.1f %+8.1f  total\n", o, b, o - b }' "$work/table"
