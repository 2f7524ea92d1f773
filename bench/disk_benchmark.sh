#!/usr/bin/env bash
# disk_benchmark at 256 and 1024 MB beside fio with matching jobs, in one
# folder on one device: 1 MiB psync write with a final fsync, then read;
# 4 KiB random reads at queue depth one with O_DIRECT for 5 s; 4 KiB random
# writes with fdatasync every 64 for 3 s. A second fio row does the
# sequential jobs with O_DIRECT (no page cache at all), for reference; it
# reads a file the jobs before it have written and read, which a disk image
# cached on the host serves from memory. fio's write figure includes its
# end_fsync, as ours includes the final fdatasync.
# Usage: bench/disk_benchmark.sh [build folder] [folder on the disk to test]
# Needs fio and jq; HOME and the data folder are pointed at a temporary folder.
set -euo pipefail
build=${1:-build}
P=$(cd "$build" && pwd)/tests/zorq-action-probe
command -v fio >/dev/null || { echo "fio is needed (apt install fio)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 1; }
D=$(mktemp -d -p "${2:-/var/tmp}")
T=$(mktemp -d)
trap 'rm -rf "$D" "$T"' EXIT
export HOME=$T ZORQ_CONFIG_DIR=$T/config ZORQ_DATA_DIR=$T/data

echo "folder $D ($(findmnt -no SOURCE,FSTYPE -T "$D"))"
printf '%-22s %10s %10s %12s %12s\n' run seq_write seq_read rand_read rand_write
for mb in 256 1024; do
  out=$("$P" run "{\"kind\":\"disk_benchmark\",\"dir\":\"$D\",\"size_mb\":$mb}")
  echo "$out" | jq -r --arg n "disk_benchmark $mb MB" \
    '.result.output.benchmark | [$n, "\(.seq_write_mbps) MB/s", "\(.seq_read_mbps) MB/s", "\(.rand_read_iops) IOPS", "\(.rand_write_iops) IOPS"] | @tsv' |
    awk -F'\t' '{printf "%-22s %10s %10s %12s %12s\n", $1, $2, $3, $4, $5}'

  f="$D/fio.$mb"
  common=(--name=j --filename="$f" --size="${mb}M" --output-format=json --group_reporting)
  w=$(fio "${common[@]}" --rw=write --bs=1M --ioengine=psync --end_fsync=1 | jq '.jobs[0].write.bw_bytes / 1048576')
  sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || fio --name=d --filename="$f" --size="${mb}M" --rw=read --bs=1M --invalidate=1 --io_size=1 --output=/dev/null >/dev/null
  r=$(fio "${common[@]}" --rw=read --bs=1M --ioengine=psync --invalidate=1 | jq '.jobs[0].read.bw_bytes / 1048576')
  rr=$(fio "${common[@]}" --rw=randread --bs=4k --ioengine=psync --iodepth=1 --direct=1 --time_based --runtime=5 | jq '.jobs[0].read.iops')
  rw=$(fio "${common[@]}" --rw=randwrite --bs=4k --ioengine=psync --iodepth=1 --fdatasync=64 --time_based --runtime=3 | jq '.jobs[0].write.iops')
  wd=$(fio "${common[@]}" --rw=write --bs=1M --ioengine=psync --direct=1 --end_fsync=1 | jq '.jobs[0].write.bw_bytes / 1048576')
  rd=$(fio "${common[@]}" --rw=read --bs=1M --ioengine=psync --direct=1 | jq '.jobs[0].read.bw_bytes / 1048576')
  rm -f "$f"
  printf '%-22s %10.1f %10.1f %12.0f %12.0f\n' "fio $mb MB" "$w" "$r" "$rr" "$rw"
  printf '%-22s %10.1f %10.1f %12s %12s\n' "fio direct $mb MB" "$wd" "$rd" - -
done
[ -z "$(ls -A "$D")" ] || { echo "test files left behind" >&2; exit 1; }
