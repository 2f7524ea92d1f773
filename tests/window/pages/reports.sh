#!/usr/bin/env bash
# Reports: Storage usage lists the root mount; CSV and PDF exports into the test's HOME.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
mkdir -p "$HOME/Reports"
zt_window reports.js "$ZT_DIR/out.json" "{\"dir\":\"$HOME/Reports\"}"
OUT="$ZT_DIR/out.json"
ROOT=$(df --output=target / | tail -n 1)
zt_eq "Storage usage lists the root mount" "$(jq --arg r "$ROOT" '[.cells[] | select(. == $r)] | length > 0' "$OUT")" "true"
zt_eq "the CSV export toasts" "$(zt_get "$OUT" .csvToast)" "true"
CSV=$(zt_get "$OUT" .csv)
zt_true "the CSV file is in the chosen folder" test "$(dirname "$CSV")" = "$HOME/Reports" -a -f "$CSV"
zt_eq "the CSV starts with its header" "$(head -n 1 "$CSV")" "field,value"
PDF=$(zt_get "$OUT" .pdf)
if command -v pdfinfo >/dev/null; then
  zt_true "pdfinfo reads the PDF export" pdfinfo "$PDF"
else
  # Without poppler-utils: at least a PDF file by its own header.
  zt_eq "the PDF export is a PDF file" "$(head -c 5 "$PDF" 2>/dev/null)" "%PDF-"
fi
zt_done
