#!/usr/bin/env bash
# The local API under load and abuse, beside two small static servers on the
# same machine serving the same 33-byte JSON file: busybox httpd and
# Python's http.server. All on 127.0.0.1, every loop bounded.
#  - wrk -t2 -c8 -d10s with "Connection: close" on each;
#  - 1,000 sequential curl requests on each;
#  - 300 keyed requests on /v1/query/app.version beside 300 on /v1/health;
#  - abuse: 1,000 connections of random bytes (up to 17 KB), 1,000 bad keys,
#    8 slow clients and a probe, 20 idle connections held, 100,000 requests
#    (RSS of the agent before and after); /v1/health is asked after each.
# Usage: bench/api-load.sh [build folder]   (needs wrk, busybox, curl, python3)
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/lib/common.sh"
need wrk busybox curl python3
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
export HOME=$tmp/home ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data
mkdir -p "$HOME" "$tmp/www"
printf '{"status":"ok","version":"0.1.0"}' >"$tmp/www/health.json"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
P1=$(free_port); P2=$(free_port); P3=$(free_port)

"$Z" --query app.save_prefs "{\"prefs\":{\"api_enabled\":true,\"api_port\":$P1}}" >/dev/null
"$Z" --agent >/dev/null 2>&1 & agent=$!; pids+=($agent)
busybox httpd -f -p 127.0.0.1:$P2 -h "$tmp/www" & pids+=($!)
python3 -m http.server $P3 --bind 127.0.0.1 --directory "$tmp/www" >/dev/null 2>&1 & pids+=($!)
wait_up() { for _ in $(seq 200); do curl -s -o /dev/null "$1" && return 0; sleep 0.05; done; echo "not up: $1" >&2; exit 1; }
API=http://127.0.0.1:$P1/v1/health BB=http://127.0.0.1:$P2/health.json PY=http://127.0.0.1:$P3/health.json
wait_up $API; wait_up $BB; wait_up $PY
rss() { awk '/VmRSS/ {print $2}' /proc/$agent/status; }
health() { [ "$(curl -s -m 5 $API)" = '{"status":"ok","version":"0.1.0"}' ] && echo ok || echo FAILED; }
rows=$tmp/rows; : >"$rows"
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }

# wrk: requests per second, p50, p99, errors (socket errors and non-2xx).
wrk_row() {
  local name=$1 url=$2 before after out
  before=$(rss)
  out=$(wrk -t2 -c8 -d10s --latency -H 'Connection: close' "$url")
  after=$(rss)
  python3 - "$name" "$before" "$after" >>"$rows" <<PY
import re, sys
out = """$out"""
def ms(v):
    n, u = re.match(r"([\d.]+)(us|ms|s)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000}[u]
rate = re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)
p50 = ms(re.search(r"50%\s+(\S+)", out).group(1)); p99 = ms(re.search(r"99%\s+(\S+)", out).group(1))
err = sum(map(int, re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out).groups())) if "Socket errors" in out else 0
m = re.search(r"Non-2xx or 3xx responses: (\d+)", out); err += int(m.group(1)) if m else 0
name, b, a = sys.argv[1:4]
print("\t".join([name, "%.0f" % float(rate), "%.3f" % p50, "%.3f" % p99, str(err), b, a]))
PY
}
wrk_row "wrk -c8 API /v1/health" $API
[ "$(health)" = ok ] || echo "health failed after wrk" >&2
wrk_row "wrk -c8 busybox httpd" $BB
wrk_row "wrk -c8 python http.server" $PY

# Sequential curl: one process per request, as a script would.
seq_row() {
  local name=$1 n=$2 url=$3; shift 3
  local before after start end
  before=$(rss); start=$(date +%s.%N)
  for _ in $(seq "$n"); do curl -s -o /dev/null -w '%{http_code} %{time_total}\n' "$@" "$url"; done >"$tmp/seq"
  end=$(date +%s.%N); after=$(rss)
  python3 - "$name" "$n" "$start" "$end" "$before" "$after" "$tmp/seq" >>"$rows" <<'PY'
import sys
name, n, start, end, b, a, path = sys.argv[1:8]
lines = [l.split() for l in open(path)]
t = sorted(float(x[1]) * 1000 for x in lines)
err = sum(1 for x in lines if x[0] != "200")
q = lambda p: t[min(len(t) - 1, int(p * len(t)))]
print("\t".join([name, "%.0f" % (int(n) / (float(end) - float(start))), "%.3f" % q(0.5), "%.3f" % q(0.99), str(err), b, a]))
PY
}
seq_row "curl x1000 API /v1/health" 1000 $API
seq_row "curl x1000 busybox httpd" 1000 $BB
seq_row "curl x1000 python http.server" 1000 $PY

K=$("$Z" --query api.create_key '{"name":"bench","scopes":["read"]}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["key"])')
seq_row "curl x300 keyed app.version" 300 http://127.0.0.1:$P1/v1/query/app.version -H "Authorization: Bearer $K"
seq_row "curl x300 API /v1/health" 300 $API

# Abuse, each step bounded, then the health probe.
abuse() { # name, python body using port p; prints its own error count
  local name=$1 before after start end errs
  before=$(rss); start=$(date +%s.%N)
  errs=$(python3 -c "$2" "$P1")
  end=$(date +%s.%N); after=$(rss)
  row "$name" "-" "-" "-" "$errs" "$before" "$after"
  printf '%s: /v1/health afterwards: %s (%.1f s)\n' "$name" "$(health)" "$(echo "$end - $start" | bc)" >>"$tmp/probes"
}
: >"$tmp/probes"
abuse "abuse: 1000 random-byte conns" '
import os, random, socket, sys
p = int(sys.argv[1]); bad = 0
for i in range(1000):
    s = socket.create_connection(("127.0.0.1", p))
    try:
        s.sendall(os.urandom(random.randint(1, 17000))); s.shutdown(socket.SHUT_WR)
        s.settimeout(8); d = s.recv(65536)
        if d and not d.startswith(b"HTTP/1.1 "): bad += 1
    except OSError: pass
    s.close()
print(bad)'
abuse "abuse: 1000 bad keys" '
import http.client, sys
p = int(sys.argv[1]); bad = 0
for i in range(1000):
    c = http.client.HTTPConnection("127.0.0.1", p, timeout=8)
    c.request("GET", "/v1/query/app.version", headers={"Authorization": "Bearer kzt_%048x" % i})
    if c.getresponse().status != 401: bad += 1
    c.close()
print(bad)'
abuse "abuse: 8 slow clients + probe" '
import socket, sys, time, http.client
p = int(sys.argv[1]); socks = [socket.create_connection(("127.0.0.1", p)) for _ in range(8)]
for _ in range(3):
    for s in socks:
        try: s.send(b"a")
        except OSError: pass
    time.sleep(4)
c = http.client.HTTPConnection("127.0.0.1", p, timeout=5); c.request("GET", "/v1/health")
print(0 if c.getresponse().status == 200 else 1)
for s in socks: s.close()'
abuse "abuse: 20 idle conns held" '
import socket, sys, time
p = int(sys.argv[1]); socks = [socket.create_connection(("127.0.0.1", p)) for _ in range(20)]
time.sleep(6)
for s in socks: s.close()
print(0)'
cat >"$tmp/count.lua" <<'LUA'
local n = 0
wrk.headers["Connection"] = "close"
function response(status, headers, body)
  n = n + 1
  if n >= 50000 then wrk.thread:stop() end
end
LUA
before=$(rss); start=$(date +%s.%N)
out=$(wrk -t2 -c8 -d600s -s "$tmp/count.lua" $API)
end=$(date +%s.%N); after=$(rss)
reqs=$(echo "$out" | awk '/requests in/ {print $1}')
errs=$(echo "$out" | awk '/Socket errors/ {gsub(",",""); print $4+$6+$8+$10} /Non-2xx/ {print $5}' | paste -sd+ | bc 2>/dev/null || echo 0)
row "memory: $reqs requests" "$(echo "$reqs / ($end - $start)" | bc)" "-" "-" "${errs:-0}" "$before" "$after"
printf 'memory: /v1/health afterwards: %s\n' "$(health)" >>"$tmp/probes"

printf '%-34s %9s %9s %9s %7s %10s %10s\n' "" "req/s" "p50 ms" "p99 ms" "errors" "RSS KiB" "RSS after"
while IFS=$'\t' read -r a b c d e f g; do printf '%-34s %9s %9s %9s %7s %10s %10s\n' "$a" "$b" "$c" "$d" "$e" "$f" "$g"; done <"$rows"
cat "$tmp/probes"
echo "(RSS columns are the agent's; busybox and Python rows show the agent idle beside them)"
