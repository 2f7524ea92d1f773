#!/usr/bin/env bash
# Compile time of sample objects on the precompiled header and without it:
# each source's command from the build's compile database (no ccache), once
# as the build runs it and once with the header's -include taken out,
# alternately, ROUNDS times; medians of wall and CPU (user + system) time.
# Run it pinned to the cores to measure on (taskset -c 0,1 ...).
# Usage: bench/compile_pch.sh [build folder] [source...]   (ROUNDS, default 3)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/lib/common.sh"
need python3
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }
if [ $# -eq 0 ]; then
  set -- src/modules/network/queries.cpp src/modules/processes/memory.cpp src/core/util/text.cpp \
    src/features/alerts/checks.cpp src/actions/exec/pipes.cpp src/app/background.cpp
fi
python3 - "$build" "$here" "${ROUNDS:-3}" "$@" <<'PY'
import json, os, re, resource, shlex, statistics, subprocess, sys, tempfile, time
build, here, rounds, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
db = {e["file"]: e for e in json.load(open(os.path.join(build, "compile_commands.json")))}
pch = re.compile(r" -Winvalid-pch -include \S*/cmake_pch\.hxx")
out = tempfile.mkdtemp()

def timed(cmd, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

print(f"{'source':48} {'without: wall / cpu':>20} {'with: wall / cpu':>20}")
for f in files:
    entry = db.get(os.path.join(here, f))
    if entry is None or not pch.search(entry["command"]):
        print(f"{f}: not in the database or built without the header", file=sys.stderr)
        continue
    obj = os.path.join(out, "o.o")
    cmd = re.sub(r" -o \S+", f" -o {obj}", entry["command"])
    runs = {"without": [], "with": []}
    for _ in range(rounds):
        runs["without"].append(timed(shlex.split(pch.sub("", cmd)), entry["directory"]))
        runs["with"].append(timed(shlex.split(cmd), entry["directory"]))
    cells = []
    for k in ("without", "with"):
        wall = statistics.median(w for w, _ in runs[k])
        cpu = statistics.median(c for _, c in runs[k])
        cells.append(f"{wall:6.2f} / {cpu:6.2f} s")
    print(f"{f:48} {cells[0]:>20} {cells[1]:>20}")
os.remove(os.path.join(out, "o.o"))
os.rmdir(out)
PY
