#!/usr/bin/env bash
# Files in the real window: the home folder's rows, with hidden files, and a checksum.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
ZT="$HOME/zt"
mkdir -p "$ZT/sub" "$HOME/Documents" "$HOME/.hidden-dir" && head -c 200000 /dev/urandom >"$ZT/d1" && : >"$HOME/.profile-test"

OUT="$ZT_DIR/files.json"
zt_window files.js "$OUT" "{\"zt\":\"$ZT\"}"

zt_eq "starts at home" "$(zt_get "$OUT" .path)" "$HOME"
zt_eq "rows at home" "$(zt_get "$OUT" .rows)" "$(ls "$HOME" | wc -l)"
zt_eq "rows with hidden files" "$(zt_get "$OUT" .rowsHidden)" "$(ls -A "$HOME" | wc -l)"
zt_eq "sha256 of d1" "$(zt_get "$OUT" .checksum)" "sha256  $(sha256sum "$ZT/d1" | cut -d' ' -f1)"
zt_done
