#!/usr/bin/env bash
# Right-click help in the real window: the Dashboard's CPU tile opens "CPU
# usage"; empty space opens the Dashboard's guide without the fallback line;
# a label that names nothing opens the guide with the line naming it.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window help.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

zt_eq "the tile's right click is the help's, not the browser's menu" "$(zt_get "$out" .tileSuppressed)" "true"
zt_eq "CPU tile: title" "$(zt_get "$out" .tile.title)" "CPU usage"
zt_eq "CPU tile: kind" "$(zt_get "$out" .tile.kind)" "Metric"
zt_eq "CPU tile: sections" "$(zt_get "$out" .tile.headings)" "What it is|Why it matters|Normal range|How to use it"
zt_eq "CPU tile: the card has the focus" "$(zt_get "$out" .tile.focused)" "true"
zt_eq "empty space: suppressed" "$(zt_get "$out" .spaceSuppressed)" "true"
zt_eq "empty space: the page's guide" "$(zt_get "$out" .space.title)" "Dashboard"
zt_eq "empty space: kind Page, no fallback mark" "$(zt_get "$out" .space.kind)" "Page"
zt_eq "empty space: the guide's sections" "$(zt_get "$out" .space.headings)" "What it is|How to use it"
zt_eq "empty space: no fallback line without a label" "$(zt_get "$out" .space.note)" ""
zt_eq "unknown label: the page's guide" "$(zt_get "$out" .unknown.title)" "Dashboard"
zt_eq "unknown label: marked as page help" "$(zt_get "$out" .unknown.kind)" "Page · page help"
zt_eq "unknown label: the line names it" "$(zt_get "$out" .unknown.note)" "No specific help for “Customize” — showing this page’s guide"
zt_done
