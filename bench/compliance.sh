#!/usr/bin/env bash
# The compliance reports through the query mode, each beside its peer in the
# same run:
#  1. "settings.validation" beside its six programs run bare one after the
#     other (findmnt --verify, apt-get check, dpkg --audit, getent hosts,
#     locale, systemctl is-system-running); then, under strace, the programs
#     the query starts, to show none of them runs twice;
#  2. "security.compliance" beside its four sources, each asked alone
#     (security.score, security.antivirus, updates.lifecycle,
#     security.password_policy) in one shell, one after the other.
# Each part prints the query's mean over its peer's.
# Usage: bench/compliance.sh [build folder]   (needs hyperfine and jq; strace for the count)
#  RUNS (default 10) the runs of each command.
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
for tool in hyperfine jq; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data
runs=${RUNS:-10}

# Mean of the first command over the second's, from hyperfine's export.
ratio() {
  jq -r '.results as $r | "\($r[0].command): \($r[0].mean*1000|.*10|round/10) ms; peer \($r[1].mean*1000|.*10|round/10) ms; ratio \($r[0].mean/$r[1].mean*100|round/100)"' "$1"
}

host=$(cat /proc/sys/kernel/hostname)
echo "== settings.validation vs its six programs run bare"
hyperfine --warmup 2 --runs "$runs" -N --export-json "$tmp/validation.json" \
  "$Z --query settings.validation" \
  "sh -c 'findmnt --verify --tab-file /etc/fstab; apt-get check -q -o Debug::NoLocking=1; dpkg --audit; getent hosts $host; locale; systemctl is-system-running; true'"
ratio "$tmp/validation.json"

if command -v strace >/dev/null; then
  echo "== programs started by settings.validation (count, path)"
  strace -f -qq -e trace=execve -e signal=none -o "$tmp/trace" "$Z" --query settings.validation >/dev/null
  grep -o 'execve("[^"]*"' "$tmp/trace" | sed 's/execve("//; s/"$//' | grep -v "/zerlap-orvan$" | sort | uniq -c
fi

echo "== security.compliance vs its four sources asked alone"
sources="$Z --query security.score >/dev/null; $Z --query security.antivirus >/dev/null;"
sources+=" $Z --query updates.lifecycle >/dev/null; $Z --query security.password_policy >/dev/null"
hyperfine --warmup 2 --runs "$runs" -N --export-json "$tmp/compliance.json" \
  "$Z --query security.compliance" \
  "sh -c '$sources'"
ratio "$tmp/compliance.json"
