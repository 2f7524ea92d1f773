#!/usr/bin/env bash
# What a keyed request of the local API costs beside the same query run on
# its own: hyperfine times, in one run, a keyed GET of system.overview and
# of app.version through the running agent against `--query` of each (a
# whole process: the query's own time plus the program's start), and
# /v1/queries (key check and bookkeeping, no query) against /v1/health (no
# key, answered by the listener). All on 127.0.0.1, a bounded number of runs.
# Usage: bench/api-keyed.sh [build folder] [rounds] [runs a round]   (needs hyperfine, curl, python3)
set -euo pipefail
build=${1:-build}
rounds=${2:-6}
runs=${3:-5}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine curl python3
scratch
agent=
stop_agent() { if [ -n "$agent" ]; then kill "$agent" 2>/dev/null || true; wait "$agent" 2>/dev/null || true; fi; rm -rf "$tmp"; }
trap stop_agent EXIT
mkdir -p "$HOME"
P=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$Z" --query app.save_prefs "{\"prefs\":{\"api_enabled\":true,\"api_port\":$P}}" >/dev/null
K=$("$Z" --query api.create_key '{"name":"bench","scopes":["read"]}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["key"])')
"$Z" --agent >/dev/null 2>&1 &
agent=$!
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$P/v1/health" && break; sleep 0.05; done
curl -sf -o /dev/null "http://127.0.0.1:$P/v1/health" || { echo "the API did not come up" >&2; exit 1; }

keyed() { echo "curl -sf -o /dev/null -H 'Authorization: Bearer $K' http://127.0.0.1:$P/v1/$1"; }
# Rounds of a few runs each, every command in every round, so that a change
# of the machine's load during the run falls on all of them alike.
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$tmp/round$round.json" --style none \
    -n "API keyed system.overview" "$(keyed query/system.overview)" \
    -n "process --query system.overview" "$Z --query system.overview" \
    -n "API keyed app.version" "$(keyed query/app.version)" \
    -n "process --query app.version" "$Z --query app.version" \
    -n "API keyed /v1/queries" "$(keyed queries)" \
    -n "API /v1/health" "curl -sf -o /dev/null http://127.0.0.1:$P/v1/health" >/dev/null
done

python3 - "$tmp"/round*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[1:]:
    for x in json.load(open(path))["results"]:
        times.setdefault(x["command"], []).extend(x["times"])
ms = lambda n: statistics.median(times[n]) * 1000
print("%-34s %10s %10s %6s" % ("", "median ms", "mean ms", "runs"))
for n, t in times.items():
    print("%-34s %10.1f %10.1f %6d" % (n, ms(n), statistics.mean(t) * 1000, len(t)))
for q in ("system.overview", "app.version"):
    print("keyed %s / --query %s: %.2f" % (q, q, ms("API keyed " + q) / ms("process --query " + q)))
print("keyed /v1/queries / /v1/health: %.2f" % (ms("API keyed /v1/queries") / ms("API /v1/health")))
PY
echo "load: $(uptime)"
