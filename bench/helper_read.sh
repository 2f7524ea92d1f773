#!/usr/bin/env bash
# The privileged read "password_aging" through zorq-helper beside `getent
# shadow` reading the same file: the helper's start, its re-planning as root
# and the protocol lines, against a bare read.
# The helper's line (the action with the digest of its plan) comes from the
# action probe, as the window would send it.
# Usage: bench/helper_read.sh [build folder]   (as root; needs hyperfine)
set -euo pipefail
build=${1:-build}
H=$(cd "$build" && pwd)/zorq-helper
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "run as root: the helper refuses anyone else" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/tests/zorq-action-probe" line '{"kind":"privileged_read","what":"password_aging","arg":null}' > "$tmp/action"
PKEXEC_UID=0 "$H" exec < "$tmp/action" | tail -1 | grep -q '^@@R ' || { echo "the helper read failed" >&2; exit 1; }
# Both through hyperfine's shell (its start is measured and subtracted), so
# the helper's input can be redirected.
PKEXEC_UID=0 hyperfine --warmup 5 --runs 100 \
  "$H exec < $tmp/action > /dev/null" \
  "getent shadow > /dev/null"
