#!/usr/bin/env bash
# The file browser's queries beside the usual tools, in one run.
#
#   bench/files.sh [BUILD]      (default: build)
#
# Trees from bench/gen_tree.py (seed 1) in $TREES (default: a fresh temporary
# folder, removed at the end; set TREES to keep and reuse them):
#   F at scale $SCALE_F (default 1: 200,000 files in 1,000 folders):
#     files.search beside `find -iname … -printf`, files.types beside
#     `find -type f -printf '%s %f\n' | awk`, and files.compare_dirs of F and a
#     changed copy beside two `find -printf '%P %s %T@'` joined by comm;
#   L at scale $SCALE_L (default 1: a flat folder of 100,000 entries):
#     files.list beside `ls -lan`, with the reply's size and peak RSS;
#   a file of $CHECKSUM_MIB MiB (default 1024) of random bytes: files.checksum
#     beside sha256sum, and what files.preview reads of it (strace) beside
#     `head -c 65536`;
#   bench-files_trash: the trash summary beside find, and what it starts and
#     opens (strace).
# Runs are warm (-w 1). Needs hyperfine, jq, strace, GNU time and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
prog=$build/zerlap-orvan
[ -x "$prog" ] || { echo "missing $prog: build first" >&2; exit 1; }
for tool in hyperfine jq strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trees=${TREES:-$work/trees}
trap 'rm -rf "$work"' EXIT
mkdir -p "$trees"
export HOME=$work/home ZORQ_CONFIG_DIR=$work/config ZORQ_DATA_DIR=$work/data
mkdir -p "$HOME"
runs=${RUNS:-3}

make_tree() {  # SHAPE SCALE
  local root=$trees/$1-$2
  if [ ! -e "$root.expected.json" ]; then
    rm -rf "$root"
    echo "generating $1 at scale $2 ..." >&2
    python3 "$here/bench/gen_tree.py" "$1" "$root" 1 "$2"
  fi
  echo "$root"
}
machine() { echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }
q() { printf "%q --query %s %q" "$prog" "$1" "$2"; }
# Median seconds of a hyperfine JSON export, per command name.
medians() { jq -r '.results[] | "\(.command)\t\(.median)"' "$1"; }
ratio() {  # EXPORT OURS PEER GOAL
  jq -r --arg a "$2" --arg b "$3" --arg goal "$4" '
    (.results[] | select(.command == $a) | .median) as $x |
    (.results[] | select(.command == $b) | .median) as $y |
    "\($a) \($x * 1000 | floor) ms, \($b) \($y * 1000 | floor) ms: ratio \($x / $y * 100 | round / 100) (goal \($goal))"' "$1"
}
bench() {  # EXPORT then hyperfine arguments
  local out=$1
  shift
  hyperfine --shell=bash -w 1 -r "$runs" --export-json "$out" "$@" >/dev/null
}

F=$(make_tree F "${SCALE_F:-1}")
L=$(make_tree L "${SCALE_L:-1}")
G=$trees/F-${SCALE_F:-1}.copy
if [ ! -e "$G.done" ]; then
  echo "copying F and changing the copy ..." >&2
  rm -rf "$G"
  cp -a "$F" "$G"
  # 100 files grown, 100 touched, 100 new (head ends find early: not a failure).
  { find "$G" -type f -name 'file00*' || true; } | head -100 | while read -r p; do echo x >>"$p"; done
  { find "$G" -type f -name 'file01*' || true; } | head -100 | xargs touch -d '2020-01-01'
  for i in $(seq 1 100); do : >"$G/d000/s00/new$i.txt"; done
  touch "$G.done"
fi

echo "## File browser on F ($(jq -r .files "$F.expected.json") files, $(jq -r .folders "$F.expected.json") folders)"
machine
bench "$work/search.json" \
  -n "files.search" "$(q files.search "{\"path\":\"$F\",\"name\":\"report-19\"}")" \
  -n "find -iname" "find $F -iname '*report-19*' -printf '%p %s %T@\n'"
ratio "$work/search.json" files.search "find -iname" "<= 1.5"
echo "results: $("$prog" --query files.search "{\"path\":\"$F\",\"name\":\"report-19\"}" | jq '.data.results|length')," \
  "find: $(find "$F" -iname '*report-19*' | wc -l)"

bench "$work/types.json" \
  -n "files.types" "$(q files.types "{\"path\":\"$F\"}")" \
  -n "find|awk" "find $F -type f -printf '%s %f\n' | awk '{s+=\$1; n++} END {print n, s}'"
ratio "$work/types.json" files.types "find|awk" "<= 1.5"

bench "$work/cmpdirs.json" \
  -n "files.compare_dirs" "$(q files.compare_dirs "{\"a\":\"$F\",\"b\":\"$G\"}")" \
  -n "find+comm" "comm -3 <(find $F -printf '%P %s %T@\n' | sort) <(find $G -printf '%P %s %T@\n' | sort)"
ratio "$work/cmpdirs.json" files.compare_dirs "find+comm" "<= 1"
machine

echo "## Listing of L ($(jq -r .entries "$L.expected.json") entries in one folder)"
bench "$work/list.json" \
  -n "files.list" "$(q files.list "{\"path\":\"$L\"}")" \
  -n "ls -lan" "ls -lan $L"
ratio "$work/list.json" files.list "ls -lan" "<= 1"
reply=$("$prog" --query files.list "{\"path\":\"$L\"}" | wc -c)
rss=$( { /usr/bin/time -f %M "$prog" --query files.list "{\"path\":\"$L\"}" >/dev/null; } 2>&1 | tail -1)
ls_rss=$( { /usr/bin/time -f %M ls -lan "$L" >/dev/null; } 2>&1 | tail -1)
echo "reply $reply bytes; peak RSS files.list $((rss / 1024)) MiB, ls -lan $((ls_rss / 1024)) MiB"
machine

mib=${CHECKSUM_MIB:-1024}
big=$work/big.bin
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$big"
echo "## Checksum of $mib MiB"
bench "$work/sum.json" \
  -n "files.checksum" "$(q files.checksum "{\"path\":\"$big\"}")" \
  -n "sha256sum" "sha256sum $big"
jq -r '(.results[] | select(.command == "files.checksum") | .median) as $x |
       (.results[] | select(.command == "sha256sum") | .median) as $y |
       "files.checksum \($x * 1000 | floor) ms, sha256sum \($y * 1000 | floor) ms: +\(($x - $y) * 1000 | round) ms (goal +20 ms)"' \
  "$work/sum.json"

echo "## What a preview of it reads (strace)"
reads() {  # reads of the big file per process: the program itself first, then what it started
  strace -f -y -e trace=read,pread64,execve -o "$work/strace.log" "$@" >/dev/null 2>&1 || true
  awk -v big="<$big>" '
    /execve\(/ { split($0, w, "\""); prog[$1] = w[2]; if (!first) first = $1 }
    index($0, big) && /read/ { n[$1]++; b[$1] += $NF }
    END { for (p in n) printf "%s%s: %d reads, %d bytes; ", (p == first ? "itself " : "child "), prog[p], n[p], b[p]; print "" }
  ' "$work/strace.log"
}
echo "files.preview: $(reads "$prog" --query files.preview "{\"path\":\"$big\"}")"
echo "head -c 65536: $(reads head -c 65536 "$big")"
strace -f -c -o "$work/count.log" "$prog" --query files.preview "{\"path\":\"$big\"}" >/dev/null
echo "strace -c of files.preview (the calls above 0.5%, and read):"
awk 'NR <= 2 || /read|total/ || ($1 + 0 >= 0.5)' "$work/count.log"

echo "## Trash summary"
"$build/bench/bench-files_trash" 5000 --benchmark_min_time=0.5 2>/dev/null | tail -1
strace -f -e trace=execve,openat,statfs,getdents64 -o "$work/trash.log" "$build/bench/bench-files_trash" --once 500 >/dev/null
echo "programs started by the summary: $(($(grep -c 'execve(' "$work/trash.log") - 1))"
echo "paths opened outside its trash: $(grep -F 'openat(' "$work/trash.log" | grep -v 'zq-bench-trash' |
  grep -vE '"/(lib|usr/lib|etc/ld\.so|proc/self|sys/devices/system)' | grep -c '"/' || true)"
