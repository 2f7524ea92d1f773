#!/usr/bin/env bash
# Checks scripts/test-tools against this machine and the tests: each program
# listed is installed in the system folders by the package the list names (or
# one that package depends on), and each program the C++ tests look for is
# listed. A test whose tool the set-up forgot would otherwise skip, or answer
# differently, only on a fresh machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
list=$here/scripts/test-tools
bad=0
complain() { echo "test tools: $*" >&2; bad=1; }

# The packages dpkg says hold path, one a line, without architecture.
owners() {
  dpkg-query -S "$1" 2>/dev/null | grep -v '^diversion by' | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//' || true
}
depends_on() {
  dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$1" 2>/dev/null | tr ',|' '\n\n' |
    sed 's/(.*//; s/:any//; s/ //g' | grep -qx "$2"
}

declare -A listed
while read -r tool pkg _; do
  case $tool in "" | "#"*) continue ;; esac
  listed[$tool]=1
  [ "$pkg" = - ] && continue
  # The browser checks take the chromium CHROMIUM_PATH names, packaged or not.
  if [ "$tool" = chromium ] && [ -n "${CHROMIUM_PATH:-}" ]; then
    [ -x "$CHROMIUM_PATH" ] || complain "CHROMIUM_PATH names $CHROMIUM_PATH, which is not a program"
    continue
  fi
  path=""
  for d in /usr/sbin /usr/bin /sbin /bin; do
    [ -x "$d/$tool" ] && { path=$d/$tool; break; }
  done
  [ -n "$path" ] || { complain "$tool is not installed (package $pkg)"; continue; }
  found=""
  for p in "$path" "${path#/usr}" "$(readlink -f "$path")"; do
    found=$(owners "$p")
    [ -n "$found" ] && break
  done
  [ -n "$found" ] || { complain "$path belongs to no package (the list says $pkg)"; continue; }
  ok=""
  while read -r o; do
    if [ "$o" = "$pkg" ] || depends_on "$pkg" "$o"; then ok=1; fi
  done <<<"$found"
  [ -n "$ok" ] || complain "$path comes from $(tr '\n' ' ' <<<"$found")and not from $pkg"
done <"$list"

# Every program the tests look for, but those they bring (a file of that name
# under tests/).
while read -r tool; do
  [ -n "${listed[$tool]:-}" ] && continue
  [ -n "$(find "$here/tests" -name "$tool" -print -quit)" ] && continue
  complain "the tests look for $tool: add it to scripts/test-tools"
done < <(grep -rhoE '(command_exists|find_program)\("[A-Za-z0-9_.+-]+"' "$here/tests" | sed -E 's/.*\("//; s/"$//' | sort -u)

[ "$bad" -eq 0 ] || exit 1
echo "test tools: all ${#listed[@]} listed, each from the package named"
