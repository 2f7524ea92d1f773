#!/usr/bin/env bash
# Report export through the query mode, each beside its peer in the same run:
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
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq python3
scratch
mkdir -p "$HOME/o" "$ZORQ_DATA_DIR/history"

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
