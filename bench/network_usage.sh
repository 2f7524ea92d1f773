#!/usr/bin/env bash
# "network.usage" over a full window of 50,000 minute lines beside jq picking
# ts, rx and tx from the same lines: the goal is at least 10 times faster
# than jq, and a peak memory at most 20 MB above the same query over an
# empty minute log.
# Usage: bench/network_usage.sh [build folder]   (needs hyperfine, jq and GNU time)
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq /usr/bin/time
scratch
mkdir -p "$ZORQ_DATA_DIR/metrics"
log=$ZORQ_DATA_DIR/metrics/minute.jsonl
# Minute records as the sampler writes them, one per minute over 34.7 days.
jq -nc 'range(50000) as $i | {ts: (1760000000000 + $i * 60000), cpu: 12.5, cpu_max: 40.1, mem: 8123456789,
  mem_total: 16000000000, swap: 0, rx: (1000 + $i % 97), tx: (200.5 + $i % 13), rd: 1.5, wr: 2.5, temp: 51.2,
  temp_max: 60.0, load1: 0.7, psi_mem: 0.0, psi_io: 0.1, bat: null, bat_w: null, freq: 2400, gpu: null}' > "$log"
"$Z" --query network.usage | jq -e '.data.daily | length > 30' >/dev/null
hyperfine --warmup 3 --runs 20 -N "$Z --query network.usage" "jq -c {ts,rx,tx} $log"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
full=$(peak "$Z" --query network.usage)
mv "$log" "$log.away"
empty=$(peak "$Z" --query network.usage)
echo "peak memory: $full KiB over 50,000 lines, $empty KiB over none: $(( (full - empty) / 1024 )) MiB more"
