#!/usr/bin/env bash
# Keys that keep their place in the real window (Files at home): arrows move
# the row, Enter on a folder keeps the focus on a row, Escape from Info gives
# it back to the Info button, a sidebar entry hands it to the page's heading.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
mkdir -p "$HOME/alpha" "$HOME/beta" && echo note >"$HOME/alpha/inside.txt" && : >"$HOME/zz-last.txt"
first=$(LC_ALL=C ls "$HOME" | head -n 2 | tail -n 1)
OUT="$ZT_DIR/keys.json"
zt_window keys.js "$OUT" '{"folder":"alpha","inside":"inside.txt"}'

zt_eq "one Tab stop in the table" "$(zt_get "$OUT" .tabStops)" "1"
zt_eq "ArrowDown: the second row" "$(zt_get "$OUT" .afterDown)" "tr:$first"
zt_eq "End: the last row" "$(zt_get "$OUT" .afterEnd)" "tr:zz-last.txt"
zt_eq "Home: the first row" "$(zt_get "$OUT" .afterHome)" "tr:alpha"
zt_eq "Enter on a folder: a row of the folder opened" "$(zt_get "$OUT" .afterEnter)" "tr:inside.txt"
zt_eq "Escape from Info: its Info button" "$(zt_get "$OUT" .afterEscape)" "button:Info"
zt_eq "Escape from Info: in the row it was opened from" "$(zt_get "$OUT" .escapeInRow)" "true"
zt_eq "a sidebar entry: the page's heading" "$(zt_get "$OUT" .afterSidebar)" "h1:$(zt_get "$OUT" .sidebarEntry)"
zt_done
