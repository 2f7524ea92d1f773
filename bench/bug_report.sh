#!/usr/bin/env bash
# "app.bug_report" over a 500 MB log beside `tail -n 200` of the same file,
# same run. The report reads the log from its end, so its cost must stay a
# small multiple of tail's (the rest of the report is a fixed cost, shown by
# the run over an empty logs folder).
# Usage: bench/bug_report.sh [build folder] [runs]   (needs hyperfine)
set -euo pipefail
build=${1:-build}
runs=${2:-10}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine
scratch
export HOME=$tmp/home
mkdir -p "$HOME/out" "$ZORQ_DATA_DIR/logs" "$tmp/empty/data/logs"
log=$ZORQ_DATA_DIR/logs/zz.log
# About 500 MB of lines of varying length, a secret now and then.
python3 - "$log" <<'PY'
import sys
line = b"2026-12-15T03:00:00+00:00 INFO worker %d served request %d in %d ms password=hunter2\n"
with open(sys.argv[1], "wb") as f:
    i = 0
    while f.tell() < 500_000_000:
        f.write(b"".join(line % (j % 8, j, j % 97) for j in range(i, i + 10000)))
        i += 10000
PY
ls -l "$log"
hyperfine -N --warmup 2 --runs "$runs" \
  -n "tail -n 200" "tail -n 200 $log" \
  -n "app.bug_report" "$Z --query app.bug_report '{\"dest\":\"$HOME/out\"}'"
ZORQ_DATA_DIR=$tmp/empty/data hyperfine -N --warmup 2 --runs "$runs" \
  -n "app.bug_report, no logs" "$Z --query app.bug_report '{\"dest\":\"$HOME/out\"}'"
