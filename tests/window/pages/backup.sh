#!/usr/bin/env bash
# Backup & Recovery in the real window: a job saved through the editor, a real
# backup run and two restores, all inside the test's own folders.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'

zb="$HOME/zb"
mkdir -p "$zb/src" "$zb/dst" "$zb/rst"
seq 1 20000 >"$zb/src/a.txt"
cp /etc/hostname "$zb/src/"

out="$ZT_DIR/out.json"
zt_window backup.js "$out" "{\"src\":\"$zb/src\",\"dst\":\"$zb/dst\",\"rst\":\"$zb/rst\"}"

zt_eq "the job is created" "$(zt_get "$out" .created)" true
zt_eq "the saved job's engine" "$(jq -r '..|objects|select(.name?=="t1")|.engine' "$ZORQ_CONFIG_DIR/backup-jobs.json")" rsync
zt_eq "the jobs table lists it" "$(zt_get "$out" .jobs)" 1

zt_eq "the backup run ends well" "$(zt_get "$out" .run.status | grep -c '^Completed')" 1
zt_eq "history has the run" "$(zt_get "$out" .history_rows)" 1
zt_true "history's first row is a success" grep -qi success <<<"$(zt_get "$out" .history_first)"
zt_true "history's first row has a size above 0" grep -qE '[1-9][0-9.]* (B|KB|MB)' <<<"$(zt_get "$out" .history_first)"
zt_true "the backup holds a.txt" test "$(find "$zb/dst" -name a.txt | wc -l)" -ge 1

zt_eq "nothing selected restores the complete set" "$(zt_get "$out" .restore_label)" "Restore complete set"
zt_eq "the first restore ends well" "$(zt_get "$out" .restore1.status | grep -c '^Completed')" 1
restored=$(find "$zb/rst" -name a.txt -not -name '*.restored-*' -printf '%h\n' | head -n 1)
zt_true "the restore holds a.txt" test -n "$restored"
zt_eq "the restored copy equals the source" "$(diff -r -x '*.restored-*' "$zb/src" "${restored:-/nonexistent}" >/dev/null 2>&1 && echo same)" same
zt_eq "the second restore ends well" "$(zt_get "$out" .restore2.status | grep -c '^Completed')" 1
# The second restore puts its copies beside: the first copy is untouched.
zt_eq "the first copy of a.txt is unchanged" "$(cmp -s "$zb/src/a.txt" "${restored:-/nonexistent}/a.txt" && echo same)" same
zt_true "the second restore placed a conflict copy" test "$(find "$zb/rst" -name 'a.txt.restored-*' | wc -l)" -ge 1

yes_no() { command -v "$1" >/dev/null 2>&1 && echo Yes || echo No; }
zt_eq "engine rsync" "$(zt_get "$out" '.engines.rsync')" "$(yes_no rsync)"
zt_eq "engine restic" "$(zt_get "$out" '.engines.restic')" "$(yes_no restic)"
zt_eq "engine BorgBackup" "$(zt_get "$out" '.engines.borgbackup')" "$(yes_no borg)"
zt_eq "engine GPG" "$(zt_get "$out" '.engines["gpg (encryption)"]')" "$(yes_no gpg)"
zt_done
