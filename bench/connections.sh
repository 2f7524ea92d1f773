#!/usr/bin/env bash
# "network.connections" through the query mode beside `ss -tunap`, which
# reads the same sockets with their owners: first on the machine as it is,
# then with 2,000 more loopback sockets held by 50 processes of 400
# descriptors each. The query does one readlink per descriptor and one
# lookup per row; the goal is to stay within 1.5 times ss.
# Usage: bench/connections.sh [build folder]   (needs hyperfine and ss)
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
load=$(cd "$build" && pwd)/bench/zorq-socket-load
for tool in hyperfine ss; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
load_pid=""
cleanup() {
  # Closing the load's input ends it and its processes.
  exec 3>&- 2>/dev/null || true
  [ -n "$load_pid" ] && wait "$load_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data

compare() {
  echo "== $1: $("$Z" --query network.connections | jq '.data | length') sockets"
  hyperfine --warmup 3 --runs 30 -N "$Z --query network.connections" "ss -tunap"
}

compare "this machine"

mkfifo "$tmp/hold"
"$load" 50 40 400 <"$tmp/hold" >"$tmp/ready" 2>"$tmp/load.err" &
load_pid=$!
exec 3>"$tmp/hold"  # the load keeps its sockets while this stays open
until grep -q ready "$tmp/ready"; do
  kill -0 "$load_pid" 2>/dev/null || { echo "the socket load did not start" >&2; exit 1; }
  sleep 0.1
done
compare "with 50 processes of 400 descriptors holding 2,000 loopback sockets"
