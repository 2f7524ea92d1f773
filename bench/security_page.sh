#!/usr/bin/env bash
# Two figures of the security page, each beside its peer in the same run:
#  - "security.privacy" beside a shell loop of the twelve `gsettings get` and
#    two `systemctl is-active` runs it starts (its own reads of /proc and
#    /etc are the difference);
#  - "security.overview" beside "security.score", which it embeds (its own
#    four reads are the difference).
# Usage: bench/security_page.sh [build folder] [runs]   (needs hyperfine)
set -euo pipefail
build=${1:-build}
runs=${2:-10}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine
scratch

cat >"$tmp/loop.sh" <<'SH'
for sk in "org.gnome.system.location enabled" "org.gnome.desktop.privacy remember-recent-files" \
  "org.gnome.desktop.privacy recent-files-max-age" "org.gnome.desktop.privacy remove-old-trash-files" \
  "org.gnome.desktop.privacy remove-old-temp-files" "org.gnome.desktop.privacy old-files-age" \
  "org.gnome.desktop.privacy report-technical-problems" "org.gnome.desktop.privacy send-software-usage-stats" \
  "org.gnome.desktop.notifications show-in-lock-screen" "org.gnome.desktop.screensaver lock-enabled" \
  "org.gnome.desktop.privacy disable-camera" "org.gnome.desktop.privacy disable-microphone"; do
  gsettings get $sk >/dev/null 2>&1 || true
done
systemctl is-active whoopsie >/dev/null 2>&1 || true
systemctl is-active geoclue >/dev/null 2>&1 || true
SH

hyperfine -N --warmup 2 --runs "$runs" --export-json "$tmp/privacy.json" \
  -n shell-loop "bash $tmp/loop.sh" \
  -n security.privacy "$Z --query security.privacy"
hyperfine -N --warmup 1 --runs "$runs" --export-json "$tmp/overview.json" \
  -n security.score "$Z --query security.score" \
  -n security.overview "$Z --query security.overview"
python3 - "$tmp/privacy.json" "$tmp/overview.json" <<'PY'
import json, sys
def load(p):
    return {x["command"]: x["mean"] for x in json.load(open(p))["results"]}
p, o = load(sys.argv[1]), load(sys.argv[2])
print("security.privacy %.1f ms, shell loop %.1f ms: %.2fx" % (p["security.privacy"] * 1e3, p["shell-loop"] * 1e3, p["security.privacy"] / p["shell-loop"]))
print("security.overview %.1f ms, security.score %.1f ms: %.2fx" % (o["security.overview"] * 1e3, o["security.score"] * 1e3, o["security.overview"] / o["security.score"]))
PY
