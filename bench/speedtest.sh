#!/usr/bin/env bash
# "network.speedtest" beside bare curl of the same two URLs, in one run,
# inside tests/net/netns-run with its responders (nothing leaves the
# machine; ping hidden, so the test's latency probe costs nothing). Each
# round runs the query and then the two bare transfers (download of 50 MB,
# upload of a 10 MB file), alternating which goes first. Goals: the Mbit/s
# the query reports within 5% of the figure curl gives for its own bare
# transfer, and the whole query within 1.2 times the two bare transfers.
# Usage: bench/speedtest.sh [build folder] [rounds]   (root, unshare, openssl)
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
Z=$(cd "$build" && pwd)/zerlap-orvan
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data TMPDIR=$tmp

inner() {
  local Z=$1 rounds=$2 tmp=$3
  local host=speed.cloudflare.com
  local body=$tmp/body
  now() { date +%s%N; }
  query() {
    local t0 t1
    t0=$(now)
    "$Z" --query network.speedtest >"$tmp/q.json"
    t1=$(now)
    q_ms=$(( (t1 - t0) / 1000000 ))
    q_down=$(jq -r '.data.download_mbps' "$tmp/q.json")
    q_up=$(jq -r '.data.upload_mbps' "$tmp/q.json")
  }
  bare() {
    local t0 t1 d u
    t0=$(now)
    d=$(curl -s -o /dev/null -w '%{speed_download}' --max-time 20 "https://$host/__down?bytes=50000000")
    head -c 10000000 /dev/zero >"$body"
    u=$(curl -s -o /dev/null -w '%{speed_upload}' --max-time 20 --data-binary "@$body" "https://$host/__up")
    rm -f "$body"
    t1=$(now)
    b_ms=$(( (t1 - t0) / 1000000 ))
    b_down=$(awk -v s="$d" 'BEGIN { printf "%.2f", s * 8 / 1000000 }')
    b_up=$(awk -v s="$u" 'BEGIN { printf "%.2f", s * 8 / 1000000 }')
  }
  printf '%-5s %10s %10s %8s %10s %10s %8s %8s\n' round q_down q_up q_ms curl_down curl_up curl_ms time_x
  for i in $(seq 1 "$rounds"); do
    if [ $((i % 2)) = 1 ]; then query; bare; else bare; query; fi
    printf '%-5s %10s %10s %8s %10s %10s %8s %8s\n' "$i" "$q_down" "$q_up" "$q_ms" "$b_down" "$b_up" "$b_ms" \
      "$(awk -v a="$q_ms" -v b="$b_ms" 'BEGIN { printf "%.3f", a / b }')"
    echo "$q_down $q_up $q_ms $b_down $b_up $b_ms" >>"$tmp/rows"
  done
  # Medians of the ratios over the rounds.
  awk '{ dn[NR] = $1 / $4; up[NR] = $2 / $5; tm[NR] = $3 / $6 }
       function med(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
       END { printf "median query/curl: download %.3f, upload %.3f, whole test time %.3f (rounds %d)\n", med(dn, NR), med(up, NR), med(tm, NR), NR }' "$tmp/rows"
  echo "history lines: $(wc -l <"$ZORQ_DATA_DIR/history/speedtests.jsonl")"
}
export -f inner
"$here/../tests/net/netns-run" --https --hide ping -- bash -c 'inner "$@"' inner "$Z" "$rounds" "$tmp"
