#!/usr/bin/env bash
# The camera holder search beside `find /proc/[0-9]*/fd -lname FILE`, the same
# walk over every descriptor link of every process, in one hyperfine run. A
# child holds a temporary file open, so both find a holder.
#
#   bench/camera_holder.sh [BUILD]      (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
prog=$build/bench/bench-camera_holder
[ -x "$prog" ] || { echo "missing $prog: build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "missing hyperfine (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
file=$work/held
: > "$file"
sleep 600 3<"$file" &
holder=$!
trap 'kill $holder 2>/dev/null; rm -rf "$work"' EXIT
"$prog" "$file" >/dev/null || { echo "holder not found" >&2; exit 1; }

# Through the shell for both, which expands the peer's glob; hyperfine takes
# the shell's own start-up off both.
hyperfine -w 3 -r 30 -i \
  -n zorq "$prog $file" \
  -n find "find /proc/[0-9]*/fd -lname $file"
