#!/usr/bin/env bash
# Builds the libFuzzer targets with clang: the code under test is compiled
# into each target with coverage and AddressSanitizer; what it calls beyond
# that comes from the library of a normal build (default: build).
# Usage: fuzz/build.sh [build folder]; then build-fuzz/api_request -max_total_time=60 [corpus]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$here/build-fuzz
mkdir -p "$out"
command -v clang++ >/dev/null || { echo "clang++ is needed" >&2; exit 1; }
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$here/src" -DZORQ_VERSION='"0.1.0"')
clang++ "${flags[@]}" -o "$out/api_request" "$here/fuzz/api_request.cpp" \
  "$here/src/core/apiserver/request.cpp" "$here/src/core/util/text.cpp" \
  "$build/libzorq-core.a" $(pkg-config --libs libpcre2-8 fmt) -lcrypto -ldl -lpthread
echo "built $out/api_request"
