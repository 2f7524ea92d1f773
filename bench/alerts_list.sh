#!/usr/bin/env bash
# "alerts.list" on a full inbox (500 notes) through the query mode, beside
# jq reading the same file: the program's start, the inbox read under its
# lock and the reply, against a bare parse of the file.
# Usage: bench/alerts_list.sh [build folder]   (needs hyperfine and jq)
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq
scratch
mkdir -p "$ZORQ_DATA_DIR"
# 500 notes as the program writes them, none due for escalation.
jq -n '[range(500) | {id: "n\(1777629600000 + .)", ts: "2026-05-01T10:00:00+00:00", category: "storage",
        severity: (if . % 3 == 0 then "warning" else "info" end), title: "Low disk space on /mnt/disk\(.)",
        body: "\(. % 10).5% free", module: "storage", read: (. % 2 == 0), acknowledged: (. % 3 == 0),
        escalated: false, count: 1}]' > "$ZORQ_DATA_DIR/notifications.json"
"$Z" --query alerts.list | jq -e '.data.notifications | length == 500' >/dev/null
hyperfine --warmup 5 --runs 50 -N \
  "$Z --query alerts.list" \
  "jq length $ZORQ_DATA_DIR/notifications.json"
