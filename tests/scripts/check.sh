# Sourced by the script tests: a scratch folder removed on exit, and `check`,
# which records a failure and goes on so one run names every one.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # NAME GOT WANT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  got:  %s\n  want: %s\n' "$1" "$2" "$3"
    fail=1
  fi
}
