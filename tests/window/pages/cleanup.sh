#!/usr/bin/env bash
# Cleanup page: the thumbnail cache of the check's own home measured (items
# and size as the files are), previewed by path, cleaned through the action
# dialog, and the run with the space it freed kept in the history.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
THUMBS="$HOME/.cache/thumbnails/normal"
mkdir -p "$THUMBS"
head -c 2048 /dev/urandom >"$THUMBS/a.png"
head -c 1024 /dev/urandom >"$THUMBS/b.png"
bytes=$(($(stat -c %s "$THUMBS/a.png") + $(stat -c %s "$THUMBS/b.png")))

OUT="$ZT_DIR/cleanup.json"
zt_window cleanup.js "$OUT"

zt_eq "thumbnail items" "$(zt_get "$OUT" .itemsBefore)" "2"
zt_eq "thumbnail size" "$(zt_get "$OUT" .sizeBefore)" "$(awk -v b="$bytes" 'BEGIN { printf "%.1f KB", b / 1024 }')"
zt_eq "preview title" "$(zt_get "$OUT" .previewTitle)" "Preview: thumbnails"
zt_eq "preview paths" "$(zt_get "$OUT" '.previewPaths | join(" ")')" "$THUMBS/a.png $THUMBS/b.png"
zt_true "clean task completed: $(zt_get "$OUT" .cleanEnd)" grep -q '^Completed' <<<"$(zt_get "$OUT" .cleanEnd)"
zt_true "the thumbnails are gone" test -z "$(ls -A "$THUMBS" 2>/dev/null)"
zt_eq "items after the clean" "$(zt_get "$OUT" .itemsAfter)" "0"
zt_true "the history shows the run: $(zt_get "$OUT" '.history | join(" / ")')" grep -qi 'thumbnails 3.0 KB SUCCESS' <<<"$(zt_get "$OUT" '.history | join("\n")')"
zt_done
