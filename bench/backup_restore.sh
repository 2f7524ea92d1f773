#!/usr/bin/env bash
# Restores and verification through the action probe beside the bare tools,
# on one generated tree (20,000 files in 100 folders):
#   rsync restore of a 20,000-file snapshot  beside cp -a and rsync -a of that snapshot
#     (the Backup page's "Restore complete set": kind, job, point, no paths, a target; goal within 1.2x of rsync -a)
#   tar chain restore (full + 5 incrementals) beside bare tar -x of the six in order
#   restic restore                            beside bare restic restore (when installed)
#   rsync verification                        beside rsync -rcn --itemize-changes
# Every timed restore writes into a fresh, empty target (hyperfine --prepare),
# after a sync: what the run before wrote must not be flushed on its time.
# Usage: bench/backup_restore.sh [build folder] [scratch folder]
# Needs hyperfine and jq; HOME and the program's folders are temporary.
set -euo pipefail
build=${1:-build}
P=$(cd "$build" && pwd)/tests/zorq-action-probe
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq rsync tar
W=$(mktemp -d -p "${2:-/var/tmp}")
trap 'rm -rf "$W"' EXIT
export HOME=$W/home ZORQ_CONFIG_DIR=$W/cfg ZORQ_DATA_DIR=$W/data
mkdir -p "$HOME" "$W/r" "$W/t"

random_tree "$W/src/tree" 46 8192 txt

save() { "$Z" --query backup.save_job "{\"job\":$1}" | jq -r .data.id; }
run() { "$P" run "$1" | jq -e '.status == "success"' >/dev/null; }
restore() { run "{\"kind\":\"backup_restore\",\"job_id\":\"$1\",\"snapshot\":\"$2\",\"paths\":[],\"target\":\"$3\"}"; }
fns="$(declare -f run restore); P=$P"

R=$(save "{\"name\":\"R\",\"kind\":\"files\",\"engine\":\"rsync\",\"sources\":[\"$W/src/tree\"],\"destination\":\"$W/r\"}")
run "{\"kind\":\"backup_run\",\"job_id\":\"$R\"}"
RS=$(ls "$W/r/zorq-R" | tail -1)
hyperfine -w 1 -r 5 --prepare "rm -rf $HOME/out $HOME/bare; sync" \
  -n 'backup_restore rsync' "$fns; restore $R $RS $HOME/out" \
  -n 'cp -a' "cp -a $W/r/zorq-R/$RS $HOME/bare" \
  -n 'rsync -a' "rsync -a $W/r/zorq-R/$RS/ $HOME/bare/"

# Six tar runs: a full one, then five incrementals each after 500 edited files.
T=$(save "{\"name\":\"T\",\"kind\":\"files\",\"engine\":\"tar\",\"mode\":\"incremental\",\"sources\":[\"$W/src/tree\"],\"destination\":\"$W/t\"}")
for n in 0 1 2 3 4 5; do
  if [ "$n" -gt 0 ]; then
    find "$W/src/tree" -name "f*$n.txt" | sed -n "1,500p" | while read -r f; do echo "edit $n" >> "$f"; done
  fi
  run "{\"kind\":\"backup_run\",\"job_id\":\"$T\"}"
done
mapfile -t archives < <(ls "$W/t/zorq-T" | grep '\.tar$' | sort)
echo "tar chain: ${archives[*]}"
bare_tar="mkdir -p $HOME/bare"
for a in "${archives[@]}"; do bare_tar+=" && tar --extract --listed-incremental=/dev/null --no-same-owner --file=$W/t/zorq-T/$a --directory=$HOME/bare"; done
hyperfine -w 1 -r 5 --prepare "rm -rf $HOME/out $HOME/bare; sync" \
  -n 'backup_restore tar chain' "$fns; restore $T ${archives[-1]} $HOME/out" \
  -n 'tar -x of the chain' "$bare_tar"

if command -v restic >/dev/null; then
  # A secret-tool stand-in first on PATH: restic runs the keyring command itself.
  mkdir -p "$W/bin"
  printf '#!/bin/sh\necho bench-password\n' > "$W/bin/secret-tool" && chmod +x "$W/bin/secret-tool"
  export PATH=$W/bin:$PATH RESTIC_PASSWORD=bench-password
  mkdir -p "$W/s"
  S=$(save "{\"name\":\"S\",\"kind\":\"files\",\"engine\":\"restic\",\"sources\":[\"$W/src/tree\"],\"destination\":\"$W/s\"}")
  run "{\"kind\":\"backup_run\",\"job_id\":\"$S\"}"
  SID=$("$Z" --query backup.snapshots "{\"id\":\"$S\"}" | jq -r '.data[-1].id')
  hyperfine -w 1 -r 3 --prepare "rm -rf $HOME/out $HOME/bare; sync" \
    -n 'backup_restore restic' "$fns; restore $S $SID $HOME/out" \
    -n 'restic restore' "restic -q -r $W/s restore --target $HOME/bare $SID"
else
  echo "restic missing: restic comparison skipped"
fi

hyperfine -w 1 -r 5 \
  -n 'backup_verify rsync' "$fns; run '{\"kind\":\"backup_verify\",\"job_id\":\"$R\"}'" \
  -n 'rsync -rcn' "rsync -rcn --itemize-changes --no-inc-recursive $W/src/tree $W/r/zorq-R/$RS/ > /dev/null"
