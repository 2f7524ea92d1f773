#!/usr/bin/env bash
# Backup runs through the action probe beside the bare engines, on one
# generated tree (20,000 files, about 1 GB of incompressible data):
#   first rsync run            beside rsync -aHAX --numeric-ids --delete
#   unchanged second rsync run beside bare rsync with the same --link-dest
#   tar zstd full archive      beside tar --listed-incremental --zstd
#   restic run                 beside restic backup (when restic is installed)
# Every timed run writes to a fresh destination (hyperfine --prepare), after a
# sync: the gigabyte the run before wrote must not be flushed on its time.
# Usage: bench/backup_runs.sh [build folder] [scratch folder]
# Needs hyperfine and jq; HOME and the program's folders are temporary.
set -euo pipefail
build=${1:-build}
P=$(cd "$build" && pwd)/tests/zorq-action-probe
Z=$(cd "$build" && pwd)/zerlap-orvan
for t in hyperfine jq rsync tar zstd; do command -v $t >/dev/null || { echo "$t is needed" >&2; exit 1; }; done
W=$(mktemp -d -p "${2:-/var/tmp}")
trap 'rm -rf "$W"' EXIT
export HOME=$W/home ZORQ_CONFIG_DIR=$W/cfg ZORQ_DATA_DIR=$W/data
mkdir -p "$HOME"

python3 - "$W/src/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(45)
for i in range(20000):
    d = os.path.join(root, "d%03d" % (i // 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(rng.randint(0, 104857)))
PY
echo "tree: $(du -sh "$W/src/tree" | cut -f1), $(find "$W/src/tree" -type f | wc -l) files"

save() { "$Z" --query backup.save_job "{\"job\":$1}" | jq -r .data.id; }
R=$(save "{\"name\":\"R\",\"kind\":\"files\",\"engine\":\"rsync\",\"sources\":[\"$W/src/tree\"],\"destination\":\"$W/r\"}")
T=$(save "{\"name\":\"T\",\"kind\":\"files\",\"engine\":\"tar\",\"compression\":true,\"sources\":[\"$W/src/tree\"],\"destination\":\"$W/t\"}")
run() { "$P" run "{\"kind\":\"backup_run\",\"job_id\":\"$1\"}" | jq -e '.status == "success"' >/dev/null; }

hyperfine -w 1 -r 5 \
  --prepare "rm -rf $W/r $W/bare $W/data/history; mkdir -p $W/r $W/bare; sync" \
  -n 'backup_run rsync, first' "$(declare -f run); P=$P; run $R" \
  -n 'rsync -aHAX, first' "rsync -aHAX --numeric-ids --delete $W/src/tree $W/bare/"

# One full snapshot to link against, for both.
rm -rf "$W/r" "$W/bare" && mkdir -p "$W/r" "$W/bare/base"
run "$R"
rsync -aHAX --numeric-ids --delete "$W/src/tree" "$W/bare/base/"
base=$(ls "$W/r/zorq-R" | head -1)
hyperfine -w 1 -r 5 \
  --prepare "find $W/r/zorq-R -mindepth 1 -maxdepth 1 ! -name $base -exec rm -rf {} +; rm -rf $W/bare/next; sync" \
  -n 'backup_run rsync, unchanged' "$(declare -f run); P=$P; run $R" \
  -n 'rsync --link-dest, unchanged' "rsync -aHAX --numeric-ids --delete --link-dest=$W/bare/base $W/src/tree $W/bare/next/"

# Each timed run starts from no snapshot state (level0.snar, current.snar and
# the history of a success), so it writes a level-0 archive like the bare tar.
hyperfine -w 1 -r 5 \
  --prepare "rm -rf $W/t $W/bare $W/data/history; mkdir -p $W/t $W/bare; sync" \
  -n 'backup_run tar zstd, full' "$(declare -f run); P=$P; run $T" \
  -n 'tar --zstd, full' "tar --create --listed-incremental=$W/bare/s.snar --zstd --file=$W/bare/a.tar.zst -- $W/src/tree"

if command -v restic >/dev/null && command -v secret-tool >/dev/null; then
  # A secret-tool stand-in first on PATH: restic runs the keyring command itself.
  mkdir -p "$W/bin"
  printf '#!/bin/sh\necho bench-password\n' > "$W/bin/secret-tool" && chmod +x "$W/bin/secret-tool"
  export PATH=$W/bin:$PATH RESTIC_PASSWORD=bench-password
  S=$(save "{\"name\":\"S\",\"kind\":\"files\",\"engine\":\"restic\",\"sources\":[\"$W/src/tree\"],\"destination\":\"$W/s\"}")
  hyperfine -w 1 -r 3 \
    --prepare "rm -rf $W/s $W/bare $W/data/history; restic init -q -r $W/s; restic init -q -r $W/bare; sync" \
    -n 'backup_run restic' "$(declare -f run); P=$P; run $S" \
    -n 'restic backup' "restic backup -q -r $W/bare $W/src/tree"
else
  echo "restic or secret-tool missing: restic comparison skipped"
fi
