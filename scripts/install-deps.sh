#!/usr/bin/env bash
# Installs what building and testing need, only when something is missing.
# Usage: scripts/install-deps.sh [--frontend]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

pkgs=(build-essential cmake ninja-build ccache pkg-config nlohmann-json3-dev libspdlog-dev
      libfmt-dev libpcre2-dev libssl-dev libbrotli-dev libicu-dev libgtk-3-dev libwebkit2gtk-4.1-dev
      libnotify-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core googletest libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth xdotool x11-utils imagemagick util-linux procps curl
      python3 hyperfine jdupes time  # bench/gen_tree.py and bench/walk.sh
      wrk busybox  # bench/api-load.sh: load generator and the static server it compares with
      rsync zstd gpg  # the backup tests run the real rsync and tar engines
      chromium  # the front end's browser checks drive it (no browser download)
      poppler-utils  # the report tests read the PDFs they draw (pdftotext, pdfinfo)
      iputils-ping  # the Network page's window check pings 127.0.0.1
      pciutils  # the Hardware page's real-window check counts the PCI rows lspci gives
      lintian desktop-file-utils appstream pkexec jq systemd)  # the package and its install test

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f "$here/frontend/package.json" ]; then
  if ! command -v node >/dev/null 2>&1; then
    echo "Node.js 20.19 or newer is required for the front end (node not found)." >&2
    exit 1
  fi
  ver=$(node -p 'process.versions.node')
  IFS=. read -r major minor _ <<<"$ver"
  if [ "$major" -lt 20 ] || { [ "$major" -eq 20 ] && [ "$minor" -lt 19 ]; }; then
    echo "Node.js 20.19 or newer is required for the front end; this machine has $ver." >&2
    exit 1
  fi
  stamp="$here/frontend/node_modules/.zorq-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/frontend/package-lock.json" "$stamp"; then
    (cd "$here/frontend" && npm ci --no-audit --no-fund)
    cp "$here/frontend/package-lock.json" "$stamp"
  fi
fi
