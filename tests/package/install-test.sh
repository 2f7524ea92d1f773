#!/usr/bin/env bash
# Installs the package in a throwaway root, checks what it installed, purges
# it and checks that nothing of it is left. The throwaway root is an overlay
# over / whose changes go to a tmpfs, inside a private mount namespace: the
# machine's own root is never written. Without such a namespace the test is
# skipped (a failure under CI).
# Usage: tests/package/install-test.sh DEB
# Prints: the "app.version" triple [package, helper, polkit_policy_installed],
# "unit ok", "window ok", "purged".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
SKIP=77

fail() { echo "install-test: $*" >&2; exit 1; }

inside() {
  local deb=$1 driver=$2
  local scratch=$3 root=$3/root t=/zorq-package-test
  mount -t tmpfs -o mode=0700 zorq-package-test "$scratch" || exit $SKIP
  mkdir "$scratch/upper" "$scratch/work" "$root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root" || exit $SKIP
  # Nothing below runs unless the root it changes is the overlay.
  [ "$(findmnt -n -o FSTYPE --target "$root")" = overlay ] || exit $SKIP
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs tmpfs "$root/run"
  mkdir -p "$root$t/home" "$root$t/run"
  chmod 0700 "$root$t/run"
  cp "$deb" "$root$t/package.deb"
  local in=(chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
            HOME=$t/home ZORQ_CONFIG_DIR=$t/home/config ZORQ_DATA_DIR=$t/home/data
            XDG_RUNTIME_DIR=$t/run LANG=C.UTF-8)

  "${in[@]}" dpkg -i $t/package.deb >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }

  local helper=null
  dpkg-deb -c "$deb" >"$scratch/contents"
  if grep -q ' \./usr/lib/zerlap-orvan/zorq-helper$' "$scratch/contents"; then
    helper='"/usr/lib/zerlap-orvan/zorq-helper"'
  fi
  local version
  version=$(dpkg-deb -f "$deb" Version)
  local got
  got=$("${in[@]}" zerlap-orvan --query app.version |
        jq -c '[.data.package, .data.helper, .data.polkit_policy_installed]')
  echo "$got"
  [ "$got" = "[\"$version\",$helper,true]" ] || fail "app.version answers $got"

  [ "$(stat -c %a "$root/usr/lib/zerlap-orvan/zorq-diag" 2>/dev/null)" = 755 ] ||
    fail "the diagnostics engine is not installed as /usr/lib/zerlap-orvan/zorq-diag, mode 0755"
  echo "engine ok"

  local unit=/usr/lib/systemd/user/zerlap-orvan-agent.service
  "${in[@]}" systemd-analyze verify --user "$unit" >"$scratch/unit.log" 2>&1 ||
    { cat "$scratch/unit.log" >&2; fail "the agent unit does not verify"; }
  [ -z "$(find "$root/etc/systemd/user" "$root/usr/lib/systemd/user" -path '*.wants/*' \
          -name zerlap-orvan-agent.service 2>/dev/null)" ] || fail "the package enabled the agent unit"
  echo "unit ok"

  [ -x "$root$driver" ] || fail "no window driver at $driver (build the tests first)"
  "${in[@]}" xvfb-run -a "$driver" --close -- /usr/bin/zerlap-orvan >"$scratch/window.log" 2>&1 || true
  grep -q '^shown 1360x860 .*Zerlap Orvan$' "$scratch/window.log" && grep -q '^exit 0 ' "$scratch/window.log" ||
    { cat "$scratch/window.log" >&2; fail "the installed window did not show and close"; }
  [ "$(stat -c %a "$root/usr/lib/zerlap-orvan/web-extensions/zorq-webext.so" 2>/dev/null)" = 644 ] ||
    fail "the web extension is not installed as /usr/lib/zerlap-orvan/web-extensions/zorq-webext.so, mode 0644"
  echo "window ok"

  "${in[@]}" dpkg --purge zerlap-orvan >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg --purge failed"; }
  local state
  state=$("${in[@]}" dpkg-query -W -f='${db:Status-Status}' zerlap-orvan 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = not-installed ] || fail "dpkg still has the package as $state after the purge"
  local left=() path
  while read -r path; do
    if [ -e "$root$path" ] || [ -L "$root$path" ]; then left+=("$path"); fi
  done < <(awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' "$scratch/contents")
  for path in /usr/lib/zerlap-orvan /usr/share/doc/zerlap-orvan; do
    if [ -e "$root$path" ]; then left+=("$path"); fi
  done
  [ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
  echo "purged"
}

if [ "${1:-}" = "--inside" ]; then
  shift
  inside "$@"
  exit 0
fi

[ $# -eq 1 ] || { echo "usage: $0 DEB" >&2; exit 2; }
deb=$(realpath "$1")
[ -f "$deb" ] || fail "no package at $1"
build=$(realpath "${ZORQ_BUILD_DIR:-$here/../../build}")
driver=$build/tests/zorq-window-driver

skip() {
  echo "install-test: skipped: $*"
  [ -z "${CI:-}" ] || exit 1
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "a private mount namespace needs root"
command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null ||
  skip "no private mount namespace"

status() { dpkg-query -W -f='${db:Status-Status}' zerlap-orvan 2>/dev/null || echo not-installed; }
before=$(status)
scratch=$(mktemp -d /tmp/zorq-package-test.XXXXXX)
rc=0
unshare -m --propagation private "$0" --inside "$deb" "$driver" "$scratch" || rc=$?
rmdir "$scratch" 2>/dev/null || true
[ "$(status)" = "$before" ] || fail "the machine's own package state changed"
[ $rc -ne $SKIP ] || skip "no overlay over / could be made"
exit $rc
