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
#  RUNS (default 10) and WARMUP (default 2) the runs of each command.
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
. "$(dirname "$0")/lib/common.sh"
need hyperfine jq
scratch
runs=${RUNS:-10}
warmup=${WARMUP:-2}

# Mean of the first command over the second's, from hyperfine's export.
ratio() {
  jq -r '.results as $r | "\($r[0].command): \($r[0].mean*1000|.*10|round/10) ms; peer \($r[1].mean*1000|.*10|round/10) ms; ratio \($r[0].mean/$r[1].mean*100|round/100)"' "$1"
}

host=$(cat /proc/sys/kernel/hostname)
echo "== settings.validation vs its six programs run bare"
hyperfine --warmup "$warmup" --runs "$runs" -N --export-json "$tmp/validation.json" \
  "$Z --query settings.validation" \
  "sh -c 'findmnt --verify --tab-file /etc/fstab; apt-get check -q -o Debug::NoLocking=1; dpkg --audit; getent hosts $host; locale; systemctl is-system-running; true'"
ratio "$tmp/validation.json"

if command -v strace >/dev/null; then
  echo "== programs started by settings.validation itself (count, arguments)"
  cat >"$tmp/kids.awk" <<'AWK'
# Programs the traced process itself started (not their own children), from
# `strace -f -e trace=execve,clone,clone3,vfork,fork` output. A vfork child's
# execve is logged before its parent's clone returns: sort it out at the end.
NR == 1 { own[$1] = 1 }
$2 ~ /^(clone|clone3|vfork|fork)\(/ { thread[$1] = ($0 ~ /CLONE_THREAD/) }
($1 in own) && $0 ~ /(clone|clone3|vfork|fork)(\(| resumed>)/ && $NF ~ /^[0-9]+$/ {
  if (thread[$1]) own[$NF] = 1; else kid[$NF] = 1
}
$2 ~ /^execve\(/ {
  line = $0
  sub(/^[0-9]+ execve\("[^"]*", \[/, "", line)
  sub(/\], 0x.*$/, "", line)
  n++; pid[n] = $1; argv[n] = line
}
END { for (i = 1; i <= n; i++) if (pid[i] in kid) print argv[i] }
AWK
  strace -f -qq -s 200 -e trace=execve,clone,clone3,vfork,fork -e signal=none -o "$tmp/trace" \
    "$Z" --query settings.validation >/dev/null
  awk -f "$tmp/kids.awk" "$tmp/trace" | sort | uniq -c
fi

echo "== security.compliance vs its four sources asked alone"
sources="$Z --query security.score >/dev/null; $Z --query security.antivirus >/dev/null;"
sources+=" $Z --query updates.lifecycle >/dev/null; $Z --query security.password_policy >/dev/null"
hyperfine --warmup "$warmup" --runs "$runs" -N --export-json "$tmp/compliance.json" \
  "$Z --query security.compliance" \
  "sh -c '$sources'"
ratio "$tmp/compliance.json"
