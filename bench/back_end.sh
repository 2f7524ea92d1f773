#!/usr/bin/env bash
# The back end's ratios against their peers in one run: the existing benches
# one after another, each log kept, then one table
#   measure | ours | peer | ratio | goal
# Parts: start (bench-startup: app.version, app.history and --version beside a
# plain C++ program printing "{}", wall and CPU time), files (bench/files_list.sh: 20,000
# entries beside ls -la, and the peak of 300,000 beside the reply), processes
# (bench/processes_list.sh: CPU beside ps with 5,000 processes), agent
# (bench/agent_rest.sh: the first minute, on this machine's APT configuration
# and where it differs on a desktop's, ten steady minutes beside vmstat 2
# with the API off and five with it on) and reports (bench/reports.sh: each
# kind beside its queries run alone).
# Usage: bench/back_end.sh [build folder]
#  PARTS (default "start files processes agent reports") picks the parts; the
#  variables of each bench (RUNS, FIRST_SECS, STEADY_SECS, API_SECS, KINDS ...)
#  pass through. Logs go to $LOGS (default: a temporary folder, kept).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
parts=${PARTS:-start files processes agent reports}
logs=${LOGS:-$(mktemp -d /tmp/zorq-back-end.XXXXXX)}
mkdir -p "$logs"
rows=()
# The last command of a pipeline runs here, so add_rows keeps what it adds.
shopt -s lastpipe
# Each non-empty line of standard input is one row of the table.
add_rows() { while IFS= read -r l; do if [ -n "$l" ]; then rows+=("$l"); fi; done; }
want() { [[ " $parts " == *" $1 "* ]]; }
run() {  # NAME COMMAND...: runs one bench with its output in the log and on stderr
  local name=$1
  shift
  echo "== $name: $* (load: $(uptime | sed 's/.*load average: //'))" >&2
  "$@" 2>&1 | tee "$logs/$name.log" >&2
}

if want start; then
  run start "$build/bench/bench-startup" "${RUNS:-200}"
  # Two tables: wall time, then CPU time (user + system) of the same starts.
  for part in wall cpu; do
    table=$([ "$part" = wall ] && echo 1 || echo 2)
    awk -v t="$table" '/^plain C\+\+ program/ && ++n == t { print $(NF - 2) }' "$logs/start.log" | read -r plain
    for q in "--query app.version" "--query app.history" "--version"; do
      awk -v q="zerlap-orvan $q" -v plain="$plain" -v t="$table" -v part="$part" '
        /^plain C\+\+ program/ { n++ }
        n == t && index($0, q " ") == 1 {
          w = split(q, a, " "); printf "%s (%s) | %s ms | %s ms | %s | %s\n", q, part, $(w + 2), plain, $(NF - 1), $NF; exit }' \
        "$logs/start.log" | add_rows
    done
  done
fi

if want files; then
  run files "$here/files_list.sh" "$build"
  awk '/^median ms  ours/ { printf "files.list 20,000 entries | %s ms | %s ms (ls -la) | %s | <= 1.00\n", $4, $7, $9 }' "$logs/files.log" | add_rows
  awk '/^reply [0-9]+ bytes, peak/ { sub(/:$/, "", $6); printf "files.list 300,000 entries, peak memory | %s KiB | %d KiB (reply) | %s | <= 1.50\n", $5, $2 / 1024, $7 }' "$logs/files.log" | add_rows
fi

if want processes; then
  run processes "$here/processes_list.sh" "$build"
  awk '/^median cpu ms/ { printf "processes.list CPU, 5,000 processes | %s ms | %s ms (ps) | %s | <= 1.00\n", $5, $7, $9 }' "$logs/processes.log" | add_rows
  awk '/opens under \/proc/ { printf "processes.list opens per process per pass | %s | - | - | <= 3\n", $(NF - 7) }' "$logs/processes.log" | add_rows
fi

if want agent; then
  run agent "$here/agent_rest.sh" "$build"
  awk '
    /^first .*desktop APT/ { printf "agent first minute, fresh folders, desktop APT configuration | %s s CPU | %s s (apt simulation alone) | - | <= 2 s\n", $12, $(NF - 1); next }
    /^first / { printf "agent first minute, fresh folders | %s s CPU | %s s (apt simulation alone) | - | <= 2 s\n", $4, $(NF - 1) }
    /^steady .*API off/ { printf "agent steady %s s, API off | %s %% of one core | vmstat 2 beside | - | <= 0.1 %%\n", $2, $10;
                          printf "agent RSS peak, API off | %s KiB | - | - | <= 16384 KiB\n", $(NF - 4) }
    /^steady .*API on/ { printf "agent steady %s s, API on | %s %% of one core | vmstat 2 beside | - | <= 0.3 %%\n", $2, $12 }
    /^  vmstat 2 over/ { sub(/^  /, ""); print "  (" $0 ")" > "/dev/stderr" }' "$logs/agent.log" 2>/dev/null | add_rows
fi

if want reports; then
  run reports env SECTIONS=kinds "$here/reports.sh" "$build"
  awk -F': ' '/: report [0-9]+ ms, its queries alone/ {
      split($2, a, /[ ,()]+/); printf "report %s | %s ms | %s ms (its queries alone) | %s | <= 1.5\n", $1, a[2], a[7], a[10] }' \
    "$logs/reports.log" | add_rows
fi

echo
echo "load at the end: $(uptime)"
echo "logs: $logs"
echo "measure | ours | peer | ratio | goal"
printf '%s\n' "${rows[@]}"
