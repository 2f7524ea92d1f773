#!/usr/bin/env bash
# Containers & VMs in the real window: without a Docker daemon the overview
# shows why and every tab still opens; the machines tab shows libvirt's reason.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'

out="$ZT_DIR/out.json"
zt_window virtualization.js "$out"

# What the program itself says about Docker here, shown as the overview's panel.
reason=$("$ZORQ_PROGRAM" --query containers.overview | jq -r '._availability.reason // empty')
status=$("$ZORQ_PROGRAM" --query containers.overview | jq -r '._availability.status')
if [ "$status" != available ]; then
  zt_true "the overview shows the availability reason" grep -qF "${reason:-(no reason given)}" <<<"$(zt_get "$out" .overview)"
fi
zt_eq "every tab opened" "$(zt_get "$out" '.tabs | length')" 8
if ! command -v virsh >/dev/null 2>&1; then
  zt_true "the machines tab names the missing libvirt" \
    grep -qF "libvirt is not installed (sudo apt install libvirt-daemon-system libvirt-clients)." <<<"$(zt_get "$out" .vm)"
fi
zt_done
