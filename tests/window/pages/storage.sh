#!/usr/bin/env bash
# Storage in the real window: disks, usage, the scans of a fixture tree, a
# real move to Trash and back, and the folder analyzer.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
ZT="$HOME/zt"
mkdir -p "$ZT/sub" && fallocate -l 120M "$ZT/big.bin" && head -c 200000 /dev/urandom >"$ZT/d1" && cp "$ZT/d1" "$ZT/d2" && : >"$ZT/empty.txt"
touch -d '2 minutes ago' "$ZT/d1"

# The front end's size text: 1024 steps, one decimal.
size_text() { awk -v n="$1" 'BEGIN { if (n < 1024) { print n " B"; exit } split("KB MB GB TB PB", u, " "); q = n / 1024; i = 1; while (q >= 1024 && i < 5) { q /= 1024; i++ } printf "%.1f %s\n", q, u[i] }'; }

# Between the move and the restore the window waits for this watcher's word
# (a file in marks/), given once empty.txt has left ~/zt for the Trash.
MARKS="$HOME/marks"
mkdir -p "$MARKS"
TRASH_FILES="$HOME/.local/share/Trash/files"
(
  while [ ! -e "$ZT_DIR/stop" ]; do
    if [ ! -e "$ZT/empty.txt" ] && [ -e "$TRASH_FILES/empty.txt" ]; then
      : >"$MARKS/trashed"
      break
    fi
    sleep 0.05
  done
) &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true; rm -rf "$ZT_DIR"' EXIT

OUT="$ZT_DIR/storage.json"
zt_window storage.js "$OUT" "{\"zt\":\"$ZT\",\"marks\":\"$MARKS\"}"
: >"$ZT_DIR/stop"

zt_eq "disk cards" "$(zt_get "$OUT" .diskCards)" "$(lsblk -dn -o TYPE | grep -c '^disk')"
# df's own share: used of used + available, blocks reserved for root in neither.
zt_near "usage of /" "$(zt_get "$OUT" .rootPct)" "$(df -B1 --output=used,avail / | awk 'NR == 2 { printf "%.1f", $1 / ($1 + $2) * 100 }')" 1
# What is neither used nor available, named once it is over 1 % of the filesystem.
read -r SIZE USED AVAIL < <(df -B1 --output=size,used,avail / | awk 'NR == 2 { print $1, $2, $3 }')
RESERVED=$((SIZE - USED - AVAIL))
if [ $((RESERVED * 100)) -gt "$SIZE" ]; then WANT_RESERVED="$(size_text "$RESERVED") reserved for the system"; else WANT_RESERVED=""; fi
zt_eq "reserved share of /" "$(zt_get "$OUT" .rootReserved)" "$WANT_RESERVED"
zt_eq "large files" "$(zt_get "$OUT" '.large | length')" 1
zt_true "big.bin at 120.0 MB" grep -q "big.bin $ZT/big.bin 120.0 MB" <<<"$(zt_get "$OUT" '.large[0]')"
HASH=$(sha256sum "$ZT/d1" | cut -c1-12)
zt_eq "duplicate rows" "$(zt_get "$OUT" '.dupes | length')" 2
zt_true "d1 is the oldest and kept" grep -q "^1 oldest (keep) $ZT/d1 .* $HASH\$" <<<"$(zt_get "$OUT" '.dupes[0]')"
zt_true "d2 is copy 1" grep -q "^1 copy 1 $ZT/d2 .* $HASH\$" <<<"$(zt_get "$OUT" '.dupes[1]')"
zt_eq "empty items" "$(zt_get "$OUT" '.emptyBefore | join("|")')" "Empty folder $ZT/sub|Empty file $ZT/empty.txt"
zt_eq "trash button" "$(zt_get "$OUT" .trashButton)" "Move 1 to Trash"
zt_true "trash task completed" grep -q '^Completed' <<<"$(zt_get "$OUT" .trashEnd)"
zt_eq "empty items after the move" "$(zt_get "$OUT" '.emptyAfter | join("|")')" "Empty folder $ZT/sub"
zt_true "empty.txt left ~/zt for ~/.local/share/Trash/files" test -e "$MARKS/trashed"
zt_eq "listed in the Trash" "$(zt_get "$OUT" .trashListed)" 1
zt_true "restore task completed" grep -q '^Completed' <<<"$(zt_get "$OUT" .restoreEnd)"
zt_true "empty.txt is back" test -e "$ZT/empty.txt"
zt_eq "nothing left in the Trash" "$(ls -A "$HOME/.local/share/Trash/files" 2>/dev/null | wc -l)" 0
zt_eq "analyzer total" "$(zt_get "$OUT" .total)" "$(size_text "$(du -sb "$ZT" | cut -f1)")"
zt_true "drilled into sub: $(zt_get "$OUT" .afterDrill)" grep -q "in $ZT/sub\$" <<<"$(zt_get "$OUT" .afterDrill)"
zt_done
