#!/usr/bin/env bash
# Users & Groups page against this machine: reads accounts and a fixture
# folder of the test's own HOME; changes nothing outside the test's folders.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'

folder="$HOME/owned"
mkdir -p "$folder/a/b"
touch "$folder/one.txt" "$folder/a/two.txt" "$folder/a/b/three.txt"
owner=$(id -un)

zt_window users.js "$ZT_DIR/out.json" "{\"folder\":\"$folder\",\"owner\":\"$owner\"}"

zt_eq "users: rows" "$(zt_get "$ZT_DIR/out.json" .users)" \
  "$(getent passwd | awk -F: '$3==0||($3>=1000&&$3<65534)' | wc -l)"
zt_eq "groups: rows" "$(zt_get "$ZT_DIR/out.json" .groups)" "$(getent group | wc -l)"
zt_eq "ownership: one owner" "$(zt_get "$ZT_DIR/out.json" .owners)" "1"
zt_eq "ownership: items of the owner" "$(zt_get "$ZT_DIR/out.json" .items)" "$(find "$folder" | wc -l)"
zt_true "permission check: a toast" test "$(zt_get "$ZT_DIR/out.json" .toast)" != null
zt_true "permission check: recorded in the history" \
  test "$("$ZORQ_PROGRAM" --query changes.permissions | jq '.data.history|length')" -ge 1
zt_done
