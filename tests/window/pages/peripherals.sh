#!/usr/bin/env bash
# Devices page: the camera table against /dev/video*, and the window's
# permission policy: video alone is granted (the fake camera of the test
# build), any request with audio is refused.
source "$(dirname "$0")/lib.sh"
zt_setup
zt_prefs '{"first_run_done":true,"local_only":true}'
zt_window peripherals.js "$ZT_DIR/out.json"
out="$ZT_DIR/out.json"

nodes=0
for v in /dev/video*; do [ -e "$v" ] && nodes=$((nodes + 1)); done
if [ "$nodes" -eq 0 ]; then
  zt_eq "no camera node: the reason" "$(zt_get "$out" .noWebcam)" "true"
else
  zt_eq "camera rows" "$(zt_get "$out" .cameraRows)" "$nodes"
fi
zt_eq "the page can ask for a camera" "$(zt_get "$out" .hasMediaDevices)" "true"
zt_eq "video alone is granted" "$(zt_get "$out" .video)" "granted:video"
zt_eq "video with audio is refused" "$(zt_get "$out" .videoAndAudio)" "NotAllowedError"
zt_eq "audio alone is refused" "$(zt_get "$out" .audio)" "NotAllowedError"
zt_done
