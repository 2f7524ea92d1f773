#!/usr/bin/env bash
# Compiles the given sources for Windows without producing code: they must
# parse and type-check against mingw-w64's headers with no warning.
#   tests/windows/syntax.sh COMPILER SOURCE...
set -euo pipefail
cxx=$1
shift
src=$(cd "$(dirname "$0")/../../src" && pwd)
# Header-only libraries from the host, and nothing else of /usr/include.
inc=$(mktemp -d)
trap 'rm -rf "$inc"' EXIT
for lib in nlohmann fmt spdlog; do
  [ -d "/usr/include/$lib" ] && ln -s "/usr/include/$lib" "$inc/$lib"
done
status=0
for f in "$@"; do
  if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wno-unused-parameter -Werror -I"$src" -isystem "$inc" "$f"; then
    echo "ok   ${f#"$src"/}"
  else
    echo "FAIL ${f#"$src"/}"
    status=1
  fi
done
exit $status
