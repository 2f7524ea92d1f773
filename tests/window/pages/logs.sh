#!/bin/bash
# Logs & Diagnostics in the real window: the journal's absence, the
# application logs, a storage diagnostic, and (beside a private journald)
# two exports into the download folder.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--export" ]; then
  # Inside tests/support/with-journal: a journal with one known entry, and a
  # download folder named by the desktop's user-dirs file (the window asks
  # GLib for G_USER_DIRECTORY_DOWNLOAD, else takes the home folder).
  zt_setup
  mkdir -p "$HOME/Downloads" "$XDG_CONFIG_HOME"
  echo "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
  zt_prefs '{"first_run_done":true,"local_only":true}'
  marker="zorq export check $$"
  systemd-cat -t zorqexport echo "$marker"
  until journalctl -q -o cat -t zorqexport | grep -qF "$marker"; do sleep 0.05; done
  zt_window logs-export.js "$ZT_DIR/export.json" "{\"marker\":\"$marker\"}"
  out="$ZT_DIR/export.json"
  name=$(zt_get "$out" '.name')
  first="$HOME/Downloads/$name" second="$HOME/Downloads/${name%.txt} (1).txt"
  zt_eq "no download failed" "$(zt_get "$out" '.failures|join(" / ")')" ""
  zt_eq "two files in the download folder, the second with \" (1)\"" \
    "$(ls "$HOME/Downloads" | sort | paste -sd '|')" "$(printf '%s\n' "$(basename "$first")" "$(basename "$second")" | sort | paste -sd '|')"
  zt_eq "each toast names its path, in order" "$(zt_get "$out" '.toasts|join("|")')" "$first|$second"
  zt_eq "the export holds the journal's entry" "$(grep -cF "$marker" "$first" || true)" "1"
  zt_eq "both exports hold the same entries" "$(cmp -s "$first" "$second" && echo same)" "same"
  zt_done
  exit
fi

zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
before=$("$ZORQ_PROGRAM" --query logs.diag_history | jq '.data|length')
zt_window logs.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"
if [ -z "$(find /var/log/journal /run/log/journal -name '*.journal' 2>/dev/null | head -n1)" ]; then
  zt_eq "the journal viewer gives the reason, not an empty table" "$(zt_get "$out" '.journalReason')/$(zt_get "$out" '.journalTables')" "true/0"
fi
zt_eq "Application logs lists /var/log/dpkg.log" "$(zt_get "$out" '.listsDpkg')" "true"
zt_eq "its last line is the file's" "$(zt_get "$out" '.dpkgLast')" "$(tail -n1 /var/log/dpkg.log)"
[ "$(zt_get "$out" '.appLogsShown // empty')" = "" ] || echo "  the tab showed: $(zt_get "$out" '.appLogsShown')"
history=$("$ZORQ_PROGRAM" --query logs.diag_history)
zt_eq "the diagnostic history grew by one" "$(jq '.data|length' <<<"$history")" "$((before + 1))"
zt_eq "the storage run is drawn under \"Storage\" with one row per check it kept" \
  "$(zt_get "$out" '.storageHeading')/$(zt_get "$out" '.storageChecks')" \
  "true/$(jq '[.data[]]|sort_by(.ts)|last|.results.storage.checks // []|length' <<<"$history")"

# The exports need a journal: run beside a private journald when one can be made.
root=$(cd "$here/../../.." && pwd)
set +e
"$root/tests/support/with-journal" bash "$here/logs.sh" --export
status=$?
set -e
if [ "$status" -eq 77 ]; then
  [ -z "${CI:-}" ] || zt_eq "a private journald for the exports (needed under CI)" "skipped" "run"
  echo "skipped: the exports (no private journald here)"
else
  zt_eq "the exports beside a private journald" "$status" "0"
fi

zt_done
