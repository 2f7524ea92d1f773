#!/usr/bin/env bash
# The README's two commands on a fresh machine: debootstraps a release with only
# git and ca-certificates into a chroot, clones this repository into its /root
# (mode 0700), runs `./make run` then `./make test` there as root, and prints
# the time of each step. Run by hand, as root, on a Debian or Ubuntu host with
# network access (debootstrap is installed when missing).
# Usage: scripts/fresh-machine.sh [debian12|ubuntu24.04] [folder] [commit]
#   folder  where the chroot goes (default: a new folder under /var/tmp; kept
#           afterwards); one an earlier run made is used again, its clone
#           moved to the commit (say STEPS=test after a run that stopped)
#   commit  what is cloned (default: HEAD; uncommitted changes are not in it)
# JOBS (default 4) is passed to make. STEPS (default "run test") picks what
# runs in the chroot: "deps" is `scripts/install-deps.sh test` alone, "run"
# and "test" are `./make run` and `./make test`, "e2e" the front end's build
# and its browser checks alone (after "deps"; E2E_ONLY, as the checks read it, is passed on).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
release=${1:-debian12}
root=${2:-$(mktemp -d "/var/tmp/fresh-$release.XXXXXX")}
commit=$(git -C "$repo" rev-parse "${3:-HEAD}")
jobs=${JOBS:-4}
steps=" ${STEPS:-run test} "

case $release in
  debian12) suite=bookworm mirror=${MIRROR:-http://deb.debian.org/debian} components=main keyring="" ;;
  ubuntu24.04) suite=noble mirror=${MIRROR:-http://archive.ubuntu.com/ubuntu} components=main,universe
               keyring=/usr/share/keyrings/ubuntu-archive-keyring.gpg ;;
  *) echo "usage: $0 [debian12|ubuntu24.04] [folder] [commit]" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "debootstrap and chroot need root." >&2; exit 1; }

if ! command -v debootstrap >/dev/null; then
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends debootstrap
fi
# Debian carries no Ubuntu keyring: Ubuntu's own package of it, whose
# checksum is fixed here, comes from the archive and is only unpacked.
if [ -n "$keyring" ] && [ ! -f "$keyring" ]; then
  deb=ubuntu-keyring_2023.11.28.1_all.deb
  sum=36de43b15853ccae0028e9a767613770c704833f82586f28eb262f0311adb8a8
  keys=$(mktemp -d /var/tmp/ubuntu-keyring.XXXXXX)
  curl -fsSL -o "$keys/$deb" "$mirror/pool/main/u/ubuntu-keyring/$deb"
  echo "$sum  $keys/$deb" | sha256sum -c --quiet - || { echo "$deb: not the package whose checksum is fixed here" >&2; exit 1; }
  dpkg-deb -x "$keys/$deb" "$keys"
  keyring=$keys$keyring
fi
# An older debootstrap knows a newer Ubuntu by the script all of them share.
script=/usr/share/debootstrap/scripts/$suite
[ -e "$script" ] || script=/usr/share/debootstrap/scripts/gutsy

times=()
step() {
  local name=$1 start rc=0
  shift
  start=$(date +%s)
  echo "== $name"
  "$@" || rc=$?
  times+=("$(printf '%-34s %5ds  exit %d' "$name" $(($(date +%s) - start)) "$rc")")
  return "$rc"
}
summary() {
  echo "== $release in $root, commit $commit"
  printf '%s\n' "${times[@]}"
}

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R -l "${mounted[i]}" || true; done
}
trap 'cleanup; summary' EXIT
# With what is mounted below (/sys/fs/cgroup, which journald needs; /dev/pts).
bind() {
  mkdir -p "$root$1"
  mount --rbind "$1" "$root$1"
  mount --make-rslave "$root$1"
  mounted+=("$root$1")
}

bootstrap() {
  debootstrap --variant=minbase --components="$components" --include=git,ca-certificates \
    ${keyring:+--keyring="$keyring"} "$suite" "$root" "$mirror" "$script"
}
if [ -d "$root/root/zerlap-orvan/.git" ]; then
  echo "== $root holds an earlier run: its clone moves to $commit"
  git -C "$root/root/zerlap-orvan" fetch -q "$repo" "+refs/heads/*:refs/remotes/fresh-machine/*"
  git -C "$root/root/zerlap-orvan" checkout -q "$commit"
  again=1
else
  step "debootstrap $suite (git, ca-certificates)" bootstrap
  again=""
fi

# The chroot trusts what the host trusts: its local certificate authorities
# (a proxy's own among them) and the CA settings Node.js and npm are given.
setup_trust() {
  if [ -d /usr/local/share/ca-certificates ]; then
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  fi
  chroot "$root" update-ca-certificates >/dev/null
  local f
  for f in "${NODE_EXTRA_CA_CERTS:-}" "$(npm config get cafile 2>/dev/null || true)"; do
    case $f in "" | null | undefined) continue ;; esac
    # The chroot's own bundle (the system one, with the host's CAs added above) stays.
    [ -e "$root$f" ] && continue
    mkdir -p "$root$(dirname "$f")"
    cp "$f" "$root$f"
  done
  if command -v npm >/dev/null; then
    local cafile ca
    cafile=$(npm config get cafile 2>/dev/null || true)
    ca=$(npm config get strict-ssl 2>/dev/null || true)
    {
      case $cafile in "" | null | undefined) ;; *) echo "cafile=$cafile" ;; esac
      [ "$ca" != false ] || echo "strict-ssl=false"
    } >"$root/root/.npmrc"
  fi
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
[ -n "$again" ] || step "trust the host's CAs" setup_trust

# Its root is a mount point, as a machine's is: the storage module finds the
# disk holding a folder among the mounts.
mount --bind "$root" "$root"
mounted+=("$root")
bind /proc
bind /sys
bind /dev
if [ -z "$again" ]; then
  git clone -q --no-local "$repo" "$root/root/zerlap-orvan"
  git -C "$root/root/zerlap-orvan" checkout -q "$commit"
fi
chmod 0700 "$root/root"

in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    JOBS="$jobs" ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS} \
    ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} ${no_proxy:+no_proxy=$no_proxy} \
    ${npm_config_registry:+npm_config_registry=$npm_config_registry} ${E2E_ONLY:+E2E_ONLY=$E2E_ONLY} \
    /bin/sh -c "cd /root/zerlap-orvan && $1"
}
# Without a display the window stops at "No display found": that end is the expected one.
make_run() {
  in_chroot './make run' 2>&1 | tee "$root/root/make-run.log" || true
  grep -q 'No display found' "$root/root/make-run.log"
}
count_packages() {
  local installed
  installed=$(chroot "$root" dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }')
  times+=("packages after $1: $(wc -l <<<"$installed"), node-* among them: $(grep -c '^node-' <<<"$installed" || true); disk: $(du -sh --one-file-system "$root" | cut -f1)")
}
make_test() {
  in_chroot './make test' 2>&1 | tee "$root/root/make-test.log"
}
if [[ $steps == *" deps "* ]]; then
  step "scripts/install-deps.sh test" in_chroot 'scripts/install-deps.sh test'
  count_packages "the set-up"
fi
if [[ $steps == *" run "* ]]; then
  step "./make run" make_run
  count_packages "./make run"
fi
if [[ $steps == *" test "* ]]; then
  step "./make test" make_test
  count_packages "./make test"
fi
if [[ $steps == *" e2e "* ]]; then
  step "front end: build, browser checks" in_chroot 'cd frontend && npm run --silent build && npm run --silent e2e'
fi
