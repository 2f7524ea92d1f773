#!/usr/bin/env bash
# Files in the real window: the home folder's rows, with hidden files, an
# entry directly in the home moved to the Trash, a checksum, and the folder
# kept across a tab switch and a page visit.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
ZT="$HOME/zt"
mkdir -p "$ZT/sub" "$HOME/Documents" "$HOME/.hidden-dir" && head -c 200000 /dev/urandom >"$ZT/d1" && : >"$HOME/.profile-test"
echo note >"$HOME/trash-me.txt"
ROWS_AT_HOME=$(ls "$HOME" | wc -l)

OUT="$ZT_DIR/files.json"
zt_window files.js "$OUT" "{\"zt\":\"$ZT\",\"trashName\":\"trash-me.txt\"}"

zt_eq "starts at home" "$(zt_get "$OUT" .path)" "$HOME"
zt_eq "rows at home" "$(zt_get "$OUT" .rows)" "$ROWS_AT_HOME"
zt_eq "no read-only banner at home" "$(zt_get "$OUT" .banner)" "false"
zt_true "trash task completed: $(zt_get "$OUT" .trashEnd)" grep -q '^Completed' <<<"$(zt_get "$OUT" .trashEnd)"
zt_true "trash-me.txt left the home" test ! -e "$HOME/trash-me.txt"
zt_true "trash-me.txt is in the Trash" test -e "$HOME/.local/share/Trash/files/trash-me.txt"
zt_eq "rows with hidden files" "$(zt_get "$OUT" .rowsHidden)" "$(ls -A "$HOME" | wc -l)"
zt_eq "sha256 of d1" "$(zt_get "$OUT" .checksum)" "sha256  $(sha256sum "$ZT/d1" | cut -d' ' -f1)"
zt_eq "folder after a tab switch" "$(zt_get "$OUT" .afterTab)" "$ZT"
zt_eq "folder after another page" "$(zt_get "$OUT" .afterPage)" "$ZT"
zt_eq "rows after another page (hidden files still on)" "$(zt_get "$OUT" .rowsAfterPage)" "$(ls -A "$ZT" | wc -l)"
zt_done
