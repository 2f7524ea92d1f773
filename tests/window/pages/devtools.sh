#!/usr/bin/env bash
# Developer Toolkit in the real window: the PATH and Git settings the program
# sees, and local-only keeping the update check from the internet.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
# A few global settings in the test's own home.
git config --global user.name "Window Check"
git config --global alias.st status
git config --global init.defaultBranch main

out="$ZT_DIR/out.json"
zt_window devtools.js "$out"

zt_eq "PATH rows are the entries of PATH" "$(zt_get "$out" .path_rows)" "$(awk -F: '{ print NF }' <<<"$PATH")"
zt_eq "global Git settings" "$(zt_get "$out" .git_rows)" "$(git config --global --list 2>/dev/null | grep -c =)"
zt_eq "the update check shows the local-only reason" "$(zt_get "$out" .local_only)" true
zt_done
