#!/usr/bin/env bash
# The space analyses' tree walk beside the usual tools, in one run.
#
#   bench/walk.sh [BUILD]      (default: build)
#
# Trees from bench/gen_tree.py (seed 1) in $TREES (default: a fresh temporary
# folder, removed at the end; set TREES to keep and reuse them):
#   W at scale $SCALE_W (default 1): storage.analyze depth 1 and
#     storage.largest beside `du -s` and `find -printf '%s\n'`, warm
#     (-w 1 -r 5) and, as root, cold (page cache dropped before each run);
#   U at scale $SCALE_U (default 1): storage.duplicates beside
#     `jdupes -r -q -X size+=:64K -m`, warm;
#   M at scale $SCALE_M (default 1): the maximum resident set size of
#     storage.largest with min_mb 0 (/usr/bin/time -f %M).
# Needs hyperfine, jdupes and GNU time (scripts/install-deps.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
prog=$build/zerlap-orvan
[ -x "$prog" ] || { echo "missing $prog: build first" >&2; exit 1; }
for tool in hyperfine jdupes /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trees=${TREES:-$work/trees}
trap 'rm -rf "$work"' EXIT
mkdir -p "$trees"
export HOME=$work/home ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
mkdir -p "$HOME"

make_tree() {  # SHAPE SCALE
  local root=$trees/$1-$2
  if [ ! -e "$root.expected.json" ]; then
    rm -rf "$root"
    echo "generating $1 at scale $2 ..." >&2
    python3 "$here/bench/gen_tree.py" "$1" "$root" 1 "$2"
  fi
  echo "$root"
}

machine() {
  echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}

W=$(make_tree W "${SCALE_W:-1}")
U=$(make_tree U "${SCALE_U:-1}")
M=$(make_tree M "${SCALE_M:-1}")
q() { printf "%q --query %s %q" "$prog" "$1" "$2"; }

echo "## Walk of W ($(jq -r .files "$W.expected.json") files)"
machine
walk_cmds=(
  -n "du -s" "du -s $W"
  -n "find -printf" "find $W -printf '%s\n'"
  -n "storage.analyze depth 1" "$(q storage.analyze "{\"path\":\"$W\",\"depth\":1}")"
  -n "storage.largest" "$(q storage.largest "{\"path\":\"$W\"}")"
)
hyperfine -N -w 1 -r 5 --export-markdown "$work/warm.md" "${walk_cmds[@]}" >/dev/null 2>&1 || \
  hyperfine -w 1 -r 5 --export-markdown "$work/warm.md" "${walk_cmds[@]}" >/dev/null
echo "### warm"; cat "$work/warm.md"
if [ -w /proc/sys/vm/drop_caches ]; then
  hyperfine -r 5 --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' --export-markdown "$work/cold.md" \
    "${walk_cmds[@]}" >/dev/null
  echo "### cold (page cache dropped before each run)"; cat "$work/cold.md"
else
  echo "### cold: skipped (dropping the page cache needs root)"
fi
machine

echo "## Duplicates of U ($(jq -r .files "$U.expected.json") files)"
hyperfine -w 1 -r 5 --export-markdown "$work/dup.md" \
  -n "jdupes" "jdupes -r -q -X size+=:64K -m $U" \
  -n "storage.duplicates" "$(q storage.duplicates "{\"path\":\"$U\"}")" >/dev/null
cat "$work/dup.md"
echo "expected: $(jq -c .min_kb_64 "$U.expected.json"); found: $("$prog" --query storage.duplicates \
  "{\"path\":\"$U\"}" | jq -c '{groups: (.data.groups|length), reclaimable: .data.reclaimable}')"
machine

echo "## Memory of storage.largest min_mb 0 on M ($(jq -r .files "$M.expected.json") empty files)"
rss=$( { /usr/bin/time -f %M "$prog" --query storage.largest "{\"path\":\"$M\",\"min_mb\":0}" >/dev/null; } 2>&1 | tail -1)
echo "maximum resident set: $((rss / 1024)) MB ($rss KB)"
machine
