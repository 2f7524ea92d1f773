#!/usr/bin/env bash
# The web process's heap MEMORY_AT ms after start by owner, under heaptrack:
# what is still allocated then, grouped by who asked for it.
#
#   bench/window/heap-owners.sh [BUILD] [PROGRAM]   (default: BUILD/zerlap-orvan; DISPLAY as for bench/window.sh)
#
# A changed setup, so its figures are not the window's figures: WebKit's own
# allocator is switched to the system one (Malloc=1), or heaptrack would see
# none of its allocations, and heaptrack slows the process. The installed
# WebKitGTK has no launcher prefix for its web process: in a mount namespace
# of this script alone, a wrapper stands in for WebKitWebProcess and starts
# the real one under heaptrack's preloaded library. Needs root (the mount
# namespace), heaptrack, and python3. WebKit's libraries carry no symbols of
# their internals: owners are told apart by the named functions on each
# allocation's stack (the script heap's block allocator, FreeType, HarfBuzz,
# fontconfig, ICU, the script engine's entry points).
set -euo pipefail
if [ "${1:-}" = --inside ]; then
  # In the mount namespace: the wrapper over the web process, then one run.
  shift
  work=$1 exe=$2
  shift 2
  mount --bind "$work/wrapper" "$exe"
  export HOME=$work/home ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
  mkdir -p "$HOME"
  "$@" >/dev/null 2>&1 &
  app=$!
  sleep "$(awk -v ms="${MEMORY_AT:-12000}" 'BEGIN { print ms / 1000 }')"
  # The main page's web process: the last one started (the splash's has gone).
  web=$(pgrep -P "$app" -n WebKitWebProces)
  cp "/proc/$web/smaps" "$work/smaps"
  echo "$web" >"$work/web"
  kill -TERM "$app"
  wait "$app" || true
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
build=$(cd "${1:-build}" && pwd)
program=${2:-$build/zerlap-orvan}
exe=$(find /usr/lib /usr/libexec -path '*webkit2gtk-4.1/WebKitWebProcess' -type f 2>/dev/null | head -n1)
preload=$(find /usr/lib -name libheaptrack_preload.so 2>/dev/null | head -n1)
interpret=$(find /usr/lib -name heaptrack_interpret -type f 2>/dev/null | head -n1)
for f in "$exe" "$preload" "$interpret"; do
  [ -n "$f" ] || { echo "missing WebKitWebProcess or heaptrack" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/WebKitWebProcess"
cat >"$work/wrapper" <<EOF
#!/bin/sh
exec env Malloc=1 LD_PRELOAD=$preload DUMP_HEAPTRACK_OUTPUT=$work/raw.\$\$ $work/WebKitWebProcess "\$@"
EOF
chmod +x "$work/wrapper"
unshare -m --propagation private "$0" --inside "$work" "$exe" "$program"
web=$(cat "$work/web")
"$interpret" <"$work/raw.$web" | gzip >"$work/web.gz"
heaptrack_print -f "$work/web.gz" --flamegraph-cost-type leaked -F "$work/stacks" -p 0 -a 0 -T 0 -l 0 -n 0 >/dev/null 2>&1
echo "web process heap $((${MEMORY_AT:-12000} / 1000)) s after start, by owner (system allocator, under heaptrack; load $(cut -d' ' -f1-3 /proc/loadavg))"
python3 - "$work/stacks" <<'EOF'
import collections, re, sys

# One line a stack, root first, frames split by ';', the bytes still allocated last.
OWNERS = [
    ('script heap (its blocks)', re.compile(r'^(JSC::LocalAllocator|JSC::CompleteSubspace|JSC::PreciseAllocation|Gigacage::)')),
    ('fonts (FreeType, HarfBuzz, fontconfig)', re.compile(r'^(FT_|hb_|Fc)')),
    ('ICU (dates, numbers, collation, text breaks)', re.compile(r'^(icu_\d+::|u[a-z_]+_\d+\b)')),
    ('while scripts run: code, their objects\' storage, what they build', re.compile(r'^(JSC::profiledCall|JSC::JSModuleRecord::evaluate|JSC::linkAndEvaluateModule)')),
    ('WebKit outside scripts: parsing, style, layout, paint, loading', re.compile(r'^g_main_context_dispatch')),
]
total = collections.Counter()
for line in open(sys.argv[1]):
    stack, _, cost = line.rstrip('\n').rpartition(' ')
    if not cost.isdigit() or int(cost) == 0:
        continue
    frames = [f for f in stack.split(';') if f and not f.startswith('0x')]
    owner = next((name for name, match in OWNERS if any(match.match(f) for f in frames)), 'start-up and the rest')
    total[owner] += int(cost)
print('%7.1f MiB  all' % (sum(total.values()) / 1048576))
for name, cost in total.most_common():
    print('%7.1f MiB  %s' % (cost / 1048576, name))
EOF
