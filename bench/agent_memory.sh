#!/usr/bin/env bash
# The agent's memory at rest, two builds side by side: `zerlap-orvan --agent`
# of a baseline binary and of this build started together on fresh HOME,
# settings and data folders, and after WAIT seconds each one's RSS and PSS
# (smaps_rollup) and its largest mappings. As root the pair runs in a private
# mount namespace with a stand-in snapd answering on /run/snapd.socket, as on
# an Ubuntu desktop, where asking snapd used to load the HTTP client and its
# TLS libraries into the agent for good.
# Goal: RSS <= 16 MiB.
# Usage: bench/agent_memory.sh BASELINE_BINARY [build folder]   (WAIT, default 120)
set -euo pipefail
if [[ $(id -u) == 0 && -z ${ZORQ_BENCH_NS:-} ]]; then
  exec env ZORQ_BENCH_NS=1 unshare -m "$0" "$@"
fi
base=$(realpath "$1")
build=${2:-build}
ours=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need awk python3 taskset
scratch
wait_s=${WAIT:-120}

snapd=
pids=()
stop_all() {
  for p in "${pids[@]}" $snapd; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap stop_all EXIT

if [[ -n ${ZORQ_BENCH_NS:-} ]]; then
  mount --make-rprivate /
  mount -t tmpfs tmpfs /run
  python3 - /run/snapd.socket <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
body = b'{"type":"sync","status-code":200,"result":[]}'
while True:
    c, _ = s.accept()
    c.recv(65536)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
              b"Connection: close\r\n\r\n" % len(body) + body)
    c.close()
PY
  snapd=$!
  for _ in $(seq 50); do [[ -S /run/snapd.socket ]] && break; sleep 0.1; done
  echo "stand-in snapd on /run/snapd.socket"
fi

echo "load at start: $(uptime)"
names=(baseline this)
bins=("$base" "$ours")
for i in 0 1; do
  d=$tmp/${names[$i]}
  mkdir -p "$d"
  HOME=$d ZORQ_CONFIG_DIR=$d/cfg ZORQ_DATA_DIR=$d/data "${bins[$i]}" --agent >"$d/out.log" 2>&1 &
  pids+=($!)
done
sleep "$wait_s"
for i in 0 1; do
  p=${pids[$i]}
  awk -v who="${names[$i]}" '
    /^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { priv += $2 }
    END { printf "%-8s after '"$wait_s"' s: RSS %d KiB, PSS %d KiB, private %d KiB (goal RSS <= 16384)\n", who, rss, pss, priv }' \
    "/proc/$p/smaps_rollup"
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 == "" ? "[anonymous]" : $6 } /^Rss:/ { r[name] += $2 }
    END { for (n in r) if (r[n] >= 100) printf "  %6d KiB  %s\n", r[n], n }' "/proc/$p/smaps" | sort -rn | head -8
done
echo "load at end: $(uptime)"
