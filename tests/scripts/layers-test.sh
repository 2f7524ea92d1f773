#!/usr/bin/env bash
# scripts/check-layers, scripts/module-cycles and scripts/check-row-folders
# over small source trees: an upward include, an upward call, an include
# cycle and a row outside its name's folder are found and named, a tree
# without them passes, and so does the real one.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/check.sh"
# The build's compiler, archiver and nm (tests/CMakeLists.txt passes them).
cxx=${1:-c++} ar=${2:-ar} nm=${3:-nm}
put() {  # FILE LINE...
  mkdir -p "$(dirname "$1")"
  local f=$1
  shift
  printf '%s\n' "$@" >"$f"
}

src=$tmp/src
put "$src/core/util.hpp" '#pragma once'
put "$src/modules/logs/journal.hpp" '#pragma once' '#include "core/util.hpp"'
put "$src/modules/network/probe.cpp" '#include "modules/logs/journal.hpp"' '#include "modules/metrics/live.hpp"'
put "$src/modules/metrics/live.hpp" '#pragma once' '#include "modules/network/probe.hpp"'
put "$src/modules/network/probe.hpp" '#pragma once'
put "$src/modules/table.cpp" '#include "modules/logs/journal.hpp"'
put "$src/actions/plan.cpp" '#include "modules/logs/journal.hpp"' '#include "app/prefs.hpp"'
put "$src/features/reports/kinds.cpp" '#include "modules/logs/journal.hpp"' '#include "actions/plan.hpp"'
put "$src/modules/logs/bundle.cpp" '#include "features/reports/kinds.hpp"'
put "$src/actions/run.cpp" '#include "features/reports/kinds.hpp"'
put "$src/app/prefs.hpp" '#pragma once'
put "$src/window/shell.cpp" '#include "app/prefs.hpp"'
put "$src/window/ipc/commands.cpp" '#include "app/prefs.hpp"' '#include "window/window.hpp"'
put "$src/app/bridge.cpp" '#include "window/ipc/commands.hpp"'
put "$src/core/store.cpp" '#include <vector>' '  #  include "actions/plan.hpp"'
put "$src/modules/logs/prefs_read.cpp" '#include <app/prefs.hpp>' '#include "../../app/prefs.hpp"' '#include "../../core/util.hpp"' \
  '#include "core/../app/prefs.hpp"' '#include <core/../app/prefs.hpp>' '#include "core/./../core/util.hpp"' \
  '#include "parts/../../../app/prefs.hpp"'
put "$src/modules/logs/parts/entry.hpp" '#pragma once'

# Layers: actions -> app, app -> the window's bridge, core -> actions,
# modules -> features, features -> actions, modules -> app in angle brackets,
# from its own folder and through a lower layer's folder.
set +e
got=$("$here/scripts/check-layers" "$src" 2>/dev/null)
rc=$?
set -e
check "check-layers status" "$rc" 1
check "check-layers faults" "$(sort <<<"$got")" "$(sort <<EOF2
src/actions/plan.cpp:2: actions includes app/prefs.hpp (app)
src/core/store.cpp:2: core includes actions/plan.hpp (actions)
src/features/reports/kinds.cpp:2: features includes actions/plan.hpp (actions)
src/modules/logs/bundle.cpp:1: modules includes features/reports/kinds.hpp (features)
src/app/bridge.cpp:1: app includes window/ipc/commands.hpp (window)
src/modules/logs/prefs_read.cpp:1: modules includes app/prefs.hpp (app)
src/modules/logs/prefs_read.cpp:2: modules includes ../../app/prefs.hpp (app)
src/modules/logs/prefs_read.cpp:4: modules includes core/../app/prefs.hpp (app)
src/modules/logs/prefs_read.cpp:5: modules includes core/../app/prefs.hpp (app)
src/modules/logs/prefs_read.cpp:7: modules includes parts/../../../app/prefs.hpp (app)
EOF2
)"

# Cycles: network <-> metrics; logs is a leaf both could share; the
# layer's own files (table.cpp) belong to no folder.
set +e
got=$("$here/scripts/module-cycles" "$src")
rc=$?
set -e
check "module-cycles status" "$rc" 1
check "module-cycles output" "$got" "modules: 2 folders in one cycle: metrics network"

# Mended: the shared piece moves to the leaf, nothing runs upward.
put "$src/modules/metrics/live.hpp" '#pragma once' '#include "modules/logs/journal.hpp"'
put "$src/actions/plan.cpp" '#include "modules/logs/journal.hpp"'
put "$src/core/store.cpp" '#include <vector>'
put "$src/features/reports/kinds.cpp" '#include "modules/logs/journal.hpp"'
rm "$src/modules/logs/bundle.cpp" "$src/modules/logs/prefs_read.cpp"
put "$src/app/bridge.cpp" '#include "app/prefs.hpp"'
check "clean tree, layers" "$("$here/scripts/check-layers" "$src"; echo "rc=$?")" "rc=0"
check "clean tree, cycles" "$("$here/scripts/module-cycles" "$src"; echo "rc=$?")" "rc=0"

# Rows: one in another module's list, one kept for its callers where it is,
# one kept that has come home to its folder; a kept name no row has (one in
# a file that lists no rows) is named too.
put "$src/modules/metrics/queries.cpp" '  {"metrics.current", adapt<&current>()},' \
  '  {"storage.io", modules::adapt<&disk_io>(), Windows::yes},'
put "$src/modules/hardware/queries.cpp" '  {"peripherals.history", adapt<&events>()},'
put "$src/features/posture/queries.cpp" '    {"posture.score",' '     adapt<&score>()},'
put "$src/features/summary/summary.cpp" '  {"system.summary", adapt<&summary>()},'
put "$src/modules/logs/queries.cpp" '  {"logs.issues", adapt<&issues>()},'
set +e
got=$("$here/scripts/check-row-folders" "$src" 2>/dev/null)
rc=$?
set -e
check "check-row-folders status" "$rc" 1
check "check-row-folders faults" "$(grep '^src/' <<<"$got")" "src/modules/logs/queries.cpp:1: logs.issues lives in logs now: drop it from the kept names
src/modules/metrics/queries.cpp:2: storage.io lives in metrics"
check "check-row-folders kept names without a row" \
  "$(grep -c -e '^system.summary: kept for its callers, but no row has this name$' \
     -e '^peripherals.history: kept' <<<"$got")" 1

# Symbols: a reader that calls app through a declaration of its own links
# into the program, but its layer's library needs what only a higher one
# defines. What no layer defines (the C library's) and a call downward pass.
objs=$tmp/objs
put "$objs/core/base.cpp" 'namespace core { int base() { return 1; } }'
put "$objs/modules/read.cpp" '#include <cstring>' 'namespace core { int base(); }' 'namespace app { int pref(); }' \
  'namespace modules { int read(const char* s) { return core::base() + app::pref() + int(std::strlen(s)); } }'
put "$objs/modules/more.cpp" 'namespace modules { int read(const char*); int twice() { return 2 * read("x"); } }'
put "$objs/app/prefs.cpp" 'namespace modules { int read(const char*); }' \
  'namespace app { int pref() { return 2; } int both() { return pref() + modules::read("y"); } }'
archive() {  # LAYER: its library from its sources
  local o=()
  for f in "$objs/$1"/*.cpp; do
    "$cxx" -c "$f" -o "${f%.cpp}.o"
    o+=("${f%.cpp}.o")
  done
  rm -f "$objs/$1.a"
  "$ar" qc "$objs/$1.a" "${o[@]}"
}
symbols() { "$here/scripts/check-layers" --symbols --nm "$nm" core="$objs/core.a" modules="$objs/modules.a" app="$objs/app.a"; }
archive core
archive modules
archive app
set +e
got=$(symbols 2>/dev/null)
rc=$?
set -e
check "check-layers --symbols status" "$rc" 1
check "check-layers --symbols faults" "$got" "modules: read.o needs app::pref() (app)"
put "$objs/modules/read.cpp" 'namespace core { int base(); }' 'namespace modules { int read(const char*) { return core::base(); } }'
archive modules
check "check-layers --symbols, mended" "$(symbols; echo "rc=$?")" "rc=0"

check "the program's layers" "$("$here/scripts/check-layers" "$here/src"; echo "rc=$?")" "rc=0"
check "the program's folders" "$("$here/scripts/module-cycles" "$here/src"; echo "rc=$?")" "rc=0"
check "the program's rows" "$("$here/scripts/check-row-folders" "$here/src"; echo "rc=$?")" "rc=0"

exit $fail
