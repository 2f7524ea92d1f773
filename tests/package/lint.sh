#!/usr/bin/env bash
# The package's own checks: lintian (no error, and no warning but those
# packaging/lintian-overrides explains with a comment), desktop-file-validate
# on its .desktop entry and appstreamcli on its metainfo, as installed.
# Usage: tests/package/lint.sh DEB
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
deb=$1
fail() { echo "package checks: $*" >&2; exit 1; }

# Every override says why, in the comment just above it.
awk '/^#/ { why = 1; next } /^[[:space:]]*$/ { why = 0; next } !why { print "no reason given above: " $0; bad = 1 } END { exit bad }' \
  "$here/packaging/lintian-overrides" >&2 || fail "packaging/lintian-overrides has an override without its reason"

out=$(lintian --fail-on none "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$out" ] || echo "$out"
! grep -q '^[EW]: ' <<<"$out" || fail "lintian: errors or warnings above"
echo "lintian ok"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
mapfile -t desktop < <(find "$tree/usr/share/applications" -name '*.desktop')
[ ${#desktop[@]} -gt 0 ] || fail "no .desktop entry in the package"
desktop-file-validate "${desktop[@]}" || fail "desktop-file-validate"
echo "desktop entry ok"
mapfile -t meta < <(find "$tree/usr/share/metainfo" -name '*.xml')
[ ${#meta[@]} -gt 0 ] || fail "no metainfo in the package"
appstreamcli validate --no-net "${meta[@]}" || fail "appstreamcli validate"
echo "metainfo ok"
