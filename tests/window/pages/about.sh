#!/usr/bin/env bash
# About & Help: the version card against the program's own app.version reply.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
reply=$("$ZORQ_PROGRAM" --query app.version)
zt_window about.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

zt_eq "version" "$(zt_get "$out" .version)" "$(jq -r .data.version <<<"$reply")"
zt_eq "build" "$(zt_get "$out" .build)" "$(jq -r .data.build <<<"$reply")"
zt_eq "configuration folder" "$(zt_get "$out" .config)" "$(jq -r .data.config_dir <<<"$reply")"
zt_eq "data folder" "$(zt_get "$out" .data)" "$(jq -r .data.data_dir <<<"$reply")"
want_pkg=$(jq -r '.data.package // ""' <<<"$reply")
[ -n "$want_pkg" ] || want_pkg="not installed via .deb (development build)"
zt_eq "installed package" "$(zt_get "$out" .pkg)" "$want_pkg"
zt_eq "troubleshooting entries" "$(zt_get "$out" .troubleshooting)" "7"
zt_done
