#!/usr/bin/env bash
# Style and fault checks of the C++ a change touches: clang-format on the
# changed lines, clang-tidy (.clang-tidy's checks) on the changed sources.
# Usage: scripts/check-changed.sh BUILD_DIR [BASE]   (BASE: a commit, default HEAD;
# the working tree's changes and new files count as well)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
base=${2:-HEAD}
cd "$here"
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }

mapfile -t files < <({
  git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.hpp'
  git ls-files --others --exclude-standard -- '*.cpp' '*.hpp'
} | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "no C++ changed since $base"
  exit 0
fi

status=0
echo "== clang-format (changed lines of ${#files[@]} files)"
if ! out=$(git clang-format --quiet --diff "$base" -- "${files[@]}" 2>&1); then status=1; fi
if [ -n "$out" ] && [ "$out" != "no modified files to format" ] && ! grep -q '^clang-format did not modify' <<<"$out"; then
  echo "$out"
  status=1
fi

# Headers are checked through the sources that include them (HeaderFilterRegex).
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep '\.cpp$' || true)
if [ ${#sources[@]} -gt 0 ]; then
  echo "== clang-tidy (${#sources[@]} sources)"
  if ! run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${sources[@]/#/$here/}" >"$build/tidy.log" 2>&1; then status=1; fi
  grep -E '(warning|error):' "$build/tidy.log" | sort -u || true
fi
[ $status -eq 0 ] && echo "clean" || echo "findings above"
exit $status
