#!/usr/bin/env bash
# Every column header of every table in the real window opens a card written
# for that column on that page: none is a term kept to other pages' words,
# none says only the column's name.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
pages='["dashboard","alerts","reports","hardware","storage","performance","services","power","drivers","peripherals","software","updates","devtools","virtualization","security","backup","network","users","cleanup","files","logs","automation","settings","app","tasks","registry","about"]'
ZT_TIMEOUT=${ZT_TIMEOUT:-1200} zt_window columns.js "$ZT_DIR/out.json" "{\"pages\":$pages}"
out="$ZT_DIR/out.json"

zt_eq "every page was walked" "$(jq '[.walked[] | select(contains(" › ") | not)] | length' "$out")" "$(jq 'length' <<<"$pages")"
zt_true "headers were found" test "$(jq '.headers | length' "$out")" -gt 50
zt_eq "no header opens a term of another page's word" \
  "$(jq -r '[.headers[] | select(.pages != null and (.page as $p | .pages | index($p) | not)) | "\(.page) › \(.tab) › \(.label): \(.title)"] | join("; ")' "$out")" ""
zt_eq "no header's card says only its name" \
  "$(jq -r '[.headers[] | select(.title != null and (.described | not)) | "\(.page) › \(.tab) › \(.label)"] | unique | join("; ")' "$out")" ""
zt_eq "no header opens the page's guide" \
  "$(jq -r '[.headers[] | select(.title == null) | "\(.page) › \(.tab) › \(.label)"] | unique | join("; ")' "$out")" ""
zt_eq "Users › Groups › Group opens its own card" "$(zt_get "$out" .groupCard)" "Group"
zt_done
