#!/usr/bin/env bash
# Feature Registry: 25 modules and 539 features, and as many "Verified" as
# catalogue rows whose note names a test of this project that exists; a row
# of module 25 opens its page.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window registry.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

catalogue="$ZT_HERE/../../../frontend/src/pages/registry/catalogue.ts"
repo="$ZT_HERE/../../.."
features=$(grep -c '^      \["' "$catalogue")
modules=$(grep -c '^    id: [0-9]*,$' "$catalogue")
named=0
while IFS= read -r path; do
  [ -f "$repo/$path" ] && named=$((named + 1))
done < <(grep '^      \["' "$catalogue" | grep -o 'Exercised by tests/[^ ]*' | sed 's/^Exercised by //')
zt_eq "features" "$(zt_get "$out" .features)" "$features"
zt_eq "modules" "$(zt_get "$out" .modules)" "$modules"
zt_eq "rows" "$(zt_get "$out" .rows)" "$features"
zt_eq "Verified: the features whose note names an existing test" "$(zt_get "$out" .verified)" "$named"
zt_eq "row 25.24 found" "$(zt_get "$out" .row)" "25.24"
zt_eq "row 25.24 opens App Settings" "$(zt_get "$out" .opened)" "app"
zt_done
