#!/usr/bin/env bash
# "logs.query" with lines 5000 beside a bare journalctl reading the same 5,000
# entries, in a private journald (tests/support/with-journal) holding 20,000.
# The query runs journalctl itself, so its figure must be both processes'
# CPU: besides hyperfine's timings, 20 runs of each are timed by bash, whose
# user and system times count every process the loop's subshell reaped,
# grandchildren included.
# Usage: bench/logs_query.sh [build folder] [earlier zerlap-orvan]   (as root; needs hyperfine)
# hyperfine -N splits its command itself: the JSON goes in single quotes, or
# it reaches the program without its double quotes.
# An earlier program, if given, runs the same query in the same loops.
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
B=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data Z B tmp

"$here/../tests/support/with-journal" bash -c '
set -euo pipefail
# 20,000 entries of one stream; a few carry a secret for the redaction to mask.
for i in $(seq 1 20000); do
  if (( i % 100 == 0 )); then echo "request $i failed: password=hunter$i token expired";
  else echo "request $i served in $((i % 97)) ms from worker $((i % 8)) of pool alpha"; fi
done | systemd-cat -t zorqbench -p info
until [ "$(journalctl -q -o cat -t zorqbench | wc -l)" -ge 20000 ]; do sleep 0.1; done
earlier=()
[ -n "$B" ] && earlier=(-n "logs.query (earlier)" "$B --query logs.query '\''{\"lines\":5000}'\''")
hyperfine -N --warmup 3 --runs 30 --export-json "$tmp/logs.json" \
  -n journalctl "journalctl -q --no-pager -o json -n 5000" \
  -n logs.query "$Z --query logs.query '\''{\"lines\":5000}'\''" "${earlier[@]}"
TIMEFORMAT="%U %S"
j=$( { time (for i in $(seq 20); do journalctl -q --no-pager -o json -n 5000 >/dev/null; done); } 2>&1 )
q=$( { time (for i in $(seq 20); do "$Z" --query logs.query "{\"lines\":5000}" >/dev/null; done); } 2>&1 )
if [ -n "$B" ]; then
  e=$( { time (for i in $(seq 20); do "$B" --query logs.query "{\"lines\":5000}" >/dev/null; done); } 2>&1 )
  python3 -c "import sys; j=sum(map(float, sys.argv[1].split())); e=sum(map(float, sys.argv[2].split())); print(\"20 runs, user+system: earlier logs.query %.2f s, ratio %.2fx\" % (e, e / j))" "$j" "$e"
fi
python3 -c "import sys; j=sum(map(float, sys.argv[1].split())); q=sum(map(float, sys.argv[2].split())); print(\"20 runs, user+system: journalctl %.2f s, logs.query %.2f s, ratio %.2fx\" % (j, q, q / j))" "$j" "$q"
"$Z" --query logs.query "{\"lines\":5000}" | python3 -c "import json,sys; d=json.load(sys.stdin)[\"data\"]; print(\"entries returned:\", d[\"count\"])"
python3 - "$tmp/logs.json" <<PY
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
cpu = {k: v["user"] + v["system"] for k, v in r.items()}
for k, v in r.items():
    print("%-22s wall %7.1f ms  cpu %7.1f ms" % (k, v["mean"] * 1000, cpu[k] * 1000))
for k in r:
    if k != "journalctl":
        print("%s ratio, cpu %.2fx, wall %.2fx (goal 2x)" % (k, cpu[k] / cpu["journalctl"], r[k]["mean"] / r["journalctl"]["mean"]))
PY'
