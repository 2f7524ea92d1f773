#!/usr/bin/env bash
# Makes the .deb from a finished build: stages the install rules' tree
# (stripped) and packs it owned by root, with no maintainer scripts.
# Usage: packaging/make-deb.sh [BUILD_DIR]   (writes BUILD_DIR/zerlap-orvan_VERSION~RELEASE_ARCH.deb)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
umask 022

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "make-deb: no project version in $build/CMakeCache.txt" >&2; exit 1; }
# The package fits the release it is built on (its library versions are that
# release's): the version says which, e.g. 0.1.0~debian12, 0.1.0~ubuntu24.04.
release=$(. /etc/os-release && echo "${ID}${VERSION_ID:-}")
# The description names it as people do: "Debian GNU/Linux 12", "Ubuntu 24.04".
release_name=$(. /etc/os-release && echo "${NAME}${VERSION_ID:+ $VERSION_ID}")
version="$version~$release"
deb="$build/zerlap-orvan_${version}_${arch}.deb"

stage="$build/deb-root"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
[ -x "$stage/usr/lib/zerlap-orvan/zorq-helper" ] ||
  echo "make-deb: warning: zorq-helper is not built; the package goes without it" >&2

# Shared-library dependencies of every program and module in the tree.
# dpkg-shlibdeps reads a debian/control of its working folder.
mapfile -t elves < <(find "$stage" -type f -exec sh -c 'head -c4 "$1" | grep -q "^.ELF"' _ {} \; -print | sort)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debian"
printf 'Source: zerlap-orvan\n\nPackage: zerlap-orvan\nArchitecture: any\n' >"$work/debian/control"
# Its DEBIAN folder marks the tree as the package's.
mkdir -p "$stage/DEBIAN"
shlibs=$(cd "$work" && dpkg-shlibdeps -O -xzerlap-orvan "${elves[@]}" | sed -n 's/^shlibs:Depends=//p')
# ICU and libcurl are loaded with dlopen, so dpkg-shlibdeps does not see
# them: the library file the programs name gets its package from that
# package's shlibs line.
# Usage: dlopened FILE-PATTERN SHLIBS-NAME
dlopened() {
  local file major pkg dep
  file=$(grep -aohE "$1" "${elves[@]}" | sort -u || true)
  [ -n "$file" ] || return 0
  [ "$(wc -l <<<"$file")" -eq 1 ] || { echo "make-deb: several versions named: $file" >&2; exit 1; }
  major=${file##*.}
  pkg=$(dpkg-query -S "*/$file" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$pkg" ] || { echo "make-deb: no installed package holds $file" >&2; exit 1; }
  dep=$(sed -n "s/^$2 $major //p" "$(dpkg-query --control-path "$pkg" shlibs)" 2>/dev/null | head -1)
  shlibs="${shlibs:+$shlibs, }${dep:-$pkg}"
}
dlopened 'libicuuc\.so\.[0-9]+' libicuuc
dlopened 'libcurl\.so\.[0-9]+' libcurl
depends="${shlibs:+$shlibs, }pkexec"

size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  -e "s|@RELEASE_NAME@|$release_name|" \
  "$here/control.in" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage/DEBIAN" -type f -exec chmod 0644 {} +

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
