#!/usr/bin/env bash
# Reports through the query mode, each beside its peer in the same run:
#  0. "reports.generate" of each kind beside the queries its sections read,
#     run alone one after the other (goal: the report within 1.5x their sum);
#     the two sides alternate, run by run, and both start without the apt
#     simulation cache and the kept apt reads. Their wall time, or with
#     MEASURE=cpu their CPU time (user + system, the children's included),
#     both pinned to the same cores with taskset (CPUS, default 0-3);
#  1. "reports.export" of "changes" as CSV over 5,000 operation-history
#     entries beside `jq -r` turning the same report (its JSON export) into
#     the same field/value rows;
#  2. "reports.export" as PDF with every converter hidden (so the built-in
#     drawing makes it), beside `wkhtmltopdf -q` on the HTML that export wrote.
# The generation's own module reads are in both sides of 1 (the export reads
# the history; jq reads the report), and part 2 exports "changes" over 300
# entries, whose generation costs a few milliseconds.
# Usage: bench/reports.sh [build folder]   (needs hyperfine, jq, wkhtmltopdf; part 2 needs root for
#        the private mount namespace of tests/ns/run)
#  SECTIONS="kinds csv pdf" (the default) picks the parts; KINDS the report
#  kinds of part 0 (default: every kind below); RUNS (default 3) its pairs
#  of runs; MEASURE (wall, the default, or cpu) what it measures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq python3
scratch
mkdir -p "$HOME/o" "$ZORQ_DATA_DIR/history"
sections=${SECTIONS:-kinds csv pdf}
want() { [[ " $sections " == *" $1 "* ]]; }
# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The queries answering each kind's sections (a section read from a history
# file counts as the query that lists that file).
declare -A QUERIES=(
  [daily]="system.overview system.summary metrics.history storage.usage security.score logs.issues app.history backup.status alerts.list"
  [hardware]="hardware.inventory"
  [storage_health]="storage.devices storage.errors"
  [storage_usage]="storage.usage storage.history storage.caches"
  [software]="software.apt software.snap software.flatpak software.manifest"
  [updates]="updates.apt updates.snap updates.kernels updates.history updates.reboot"
  [security]="security.score security.firewall security.ports security.ssh security.persistence security.permissions"
  [backup]="backup.jobs backup.history backup.checklist"
  [performance]="metrics.history performance.bottlenecks performance.marks"
  [battery]="power.battery power.history"
  [network]="network.usage network.interfaces"
  [changes]="app.history app.audit"
  [maintenance]="app.history cleanup.history"
  [services]="services.list services.failed services.boot"
  [diagnostic]="logs.report logs.issues logs.diag_history"
  [automation]="automation.list automation.history"
  [compliance]="security.compliance security.vulnerabilities updates.lifecycle security.password_policy settings.validation security.antivirus changes.permissions"
  [devenv]="devtools.inventory devtools.sdks devtools.health devtools.git devtools.ports containers.overview"
  [licenses]="software.licenses"
)
all_kinds="security software updates daily hardware storage_health storage_usage backup performance battery network changes maintenance services diagnostic automation compliance devenv licenses"

if want kinds; then
  # The package cache the simulations share is built once, outside the
  # timings: the first side to run would otherwise pay for it alone.
  "$Z" --query updates.apt >/dev/null 2>&1 || true
  fresh() { rm -rf "$ZORQ_DATA_DIR/cache/apt-sim.json" "$ZORQ_DATA_DIR/cache/apt-reads"; }
  report() { fresh; "$Z" --query reports.generate "{\"kind\":\"$1\"}"; }
  alone() {
    local q
    fresh
    for q in $2; do "$Z" --query "$q" || true; done
  }
  export -f fresh report alone
  export Z
  case ${MEASURE:-wall} in
    wall)
      unit=ms
      measure() {  # SIDE KIND QUERIES: its wall time in milliseconds, output dropped
        local t0=$EPOCHREALTIME
        "$@" >/dev/null 2>&1 || true
        awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }'
      } ;;
    cpu)
      need taskset /usr/bin/time
      unit="s CPU"
      measure() {  # SIDE KIND QUERIES: its CPU seconds, user and system, its children's included
        taskset -c "${CPUS:-0-3}" /usr/bin/time -o "$tmp/cpu" -f '%U %S' bash -c '"$@"' _ "$@" >/dev/null 2>&1 || true
        awk '{ printf "%.2f", $1 + $2 }' "$tmp/cpu"
      } ;;
    *) echo "MEASURE is wall or cpu" >&2; exit 1 ;;
  esac
  summary=()
  for kind in ${KINDS:-$all_kinds}; do
    : "${QUERIES[$kind]:?no queries listed for $kind}"
    echo "== report \"$kind\" vs ${QUERIES[$kind]} run alone, ${MEASURE:-wall} (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    rs=() qs=()
    # Paired: the two sides alternate, and which goes first alternates too.
    for ((i = 0; i < ${RUNS:-3}; i++)); do
      if ((i % 2 == 0)); then
        r=$(measure report "$kind")
        q=$(measure alone "$kind" "${QUERIES[$kind]}")
      else
        q=$(measure alone "$kind" "${QUERIES[$kind]}")
        r=$(measure report "$kind")
      fi
      echo "  run $((i + 1)): report $r $unit, queries alone $q $unit (load: $(cut -d' ' -f1-3 /proc/loadavg))"
      rs+=("$r") qs+=("$q")
    done
    r=$(printf '%s\n' "${rs[@]}" | median)
    q=$(printf '%s\n' "${qs[@]}" | median)
    summary+=("$kind: report $r $unit, its queries alone $q $unit, ratio $(awk -v r="$r" -v q="$q" 'BEGIN { printf "%.2f", (q > 0 ? r / q : 0) }') (goal <= 1.5)")
  done
  echo "== each kind (medians), load: $(uptime)"
  printf '%s\n' "${summary[@]}"
fi
want csv || want pdf || exit 0

history() {
  python3 - "$1" >"$ZORQ_DATA_DIR/history/operations.jsonl" <<'EOF'
import json, sys, time
n = int(sys.argv[1])
now = int(time.time() * 1000)
mods = ["cleanup", "updates", "software", "services", "backup"]
for i in range(n):
    print(json.dumps({"id": f"op-{i}", "ts": now - (n - i) * 1000, "module": mods[i % 5],
                      "action": "apt_install", "title": f"Install package number {i}, \"quoted\" & <tagged>",
                      "result": "success", "verification": {"status": "verified", "detail": "ok", "after": None},
                      "privileged": i % 2 == 0, "duration_ms": i * 7, "error": None, "recovery": None,
                      "user": "bench", "before": {"installed": False}, "after": {"installed": True, "version": "1.0"}}))
EOF
}
X() { "$Z" --query reports.export "{\"kind\":\"changes\",\"format\":\"$1\",\"dest\":\"$HOME/o\"}"; }

if want csv; then
echo "== CSV of \"changes\" over 5,000 entries vs jq -r on the same report"
history 5000
json=$(X json | jq -r .data.path)
# The same walk as the export's: keys in order, arrays of containers by
# index (5,000 at most), lists of scalars joined, scalars as compact JSON
# without their quotes.
rows='def flat(p): if type == "object" then (to_entries | sort_by(.key)[] | .key as $k | .value
      | flat(if p == "" then $k else p + "." + $k end))
  elif type == "array" and any(.[]; type == "array" or type == "object")
    then (to_entries[:5000][] | .key as $i | .value | flat(p + "[\($i)]"))
  elif type == "array" then [p, (map(tojson | ltrimstr("\"") | rtrimstr("\"")) | join("; "))]
  else [p, (tojson | ltrimstr("\"") | rtrimstr("\""))] end;
"field,value", (.sections | flat("") | @csv)'
echo "lines: export $(X csv >/dev/null; wc -l <"$(ls -t "$HOME"/o/*.csv | head -1)"), jq $(jq -r "$rows" "$json" | wc -l)"
hyperfine -N --warmup 2 --runs 15 \
  "$Z --query reports.export '{\"kind\":\"changes\",\"format\":\"csv\",\"dest\":\"$HOME/o\"}'" \
  "jq -r '$rows' $json"

fi

want pdf || exit 0
echo "== built-in PDF vs wkhtmltopdf on the same HTML"
command -v wkhtmltopdf >/dev/null || { echo "wkhtmltopdf is needed for part 2" >&2; exit 1; }
history 300
ns="$here/../tests/ns/run --hide wkhtmltopdf --hide chromium --hide google-chrome --"
out=$($ns "$Z" --query reports.export "{\"kind\":\"changes\",\"format\":\"pdf\",\"dest\":\"$HOME/o\"}") || {
  echo "part 2 needs tests/ns/run (root, unshare)" >&2
  exit 1
}
html=$(jq -r .data.html_path <<<"$out")
echo "built-in: $(jq -r .data.pdf <<<"$out") ($(pdfinfo "$(jq -r .data.pdf <<<"$out")" 2>/dev/null | sed -n 's/^Pages: *//p') pages)"
hyperfine -N --warmup 1 --runs 10 \
  "$ns $Z --query reports.export '{\"kind\":\"changes\",\"format\":\"pdf\",\"dest\":\"$HOME/o\"}'" \
  "wkhtmltopdf -q $html $tmp/peer.pdf"
