#!/usr/bin/env bash
# bench-logs_issues in a private journald (tests/support/with-journal) that
# holds 50,000 entries of this boot, one in ten at priority err.
# Usage: bench/logs_issues.sh [build folder]   (as root)
set -euo pipefail
build=${1:-build}
B=$(cd "$build" && pwd)/bench/bench-logs_issues
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data B

"$here/../tests/support/with-journal" bash -c '
set -euo pipefail
for i in $(seq 1 45000); do echo "request $i served in $((i % 97)) ms"; done | systemd-cat -t zorqbench -p info
for i in $(seq 1 5000); do echo "request $i failed: upstream reset"; done | systemd-cat -t zorqbench -p err
until [ "$(journalctl -q -o cat -t zorqbench | wc -l)" -ge 50000 ]; do sleep 0.1; done
echo "error-level lines this boot: $(journalctl -b -p 3 -q --no-pager -o cat | wc -l)"
"$B"'
