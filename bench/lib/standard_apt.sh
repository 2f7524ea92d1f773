# shellcheck shell=bash
# A view of this machine's APT with the configuration an Ubuntu or Debian
# desktop has: package lists kept plain and the package cache kept on disk.
# Container images often keep the lists compressed and no cache
# (Acquire::GzipIndexes, Dir::Cache::pkgcache ""), which makes every apt run
# rebuild the cache and decompress each record it reads. Sourced after
# common.sh; needs root (the view is bind mounts in a private mount
# namespace, the machine's own files stay as they are).

# apt_is_standard: true when this machine's APT already keeps both.
apt_is_standard() {
  local conf
  conf=$(apt-config dump)
  ! grep -q -E '^(Acquire::GzipIndexes "true"|Dir::Cache::pkgcache "")' <<<"$conf"
}

# standard_apt_setup DIR: the plain lists, the configuration without the
# files that set either option, and an empty cache folder, under DIR; then
# the cache built in the view, as `apt-get update` leaves it.
standard_apt_setup() {
  local dir=$1 f b
  mkdir -p "$dir/lists/partial" "$dir/conf" "$dir/cache/archives/partial"
  for f in /var/lib/apt/lists/*; do
    b=$(basename "$f")
    case $b in
      lock | partial | auxfiles) ;;
      *.lz4 | *.gz | *.xz | *.bz2 | *.zst | *.lzma)
        /usr/lib/apt/apt-helper cat-file "$f" >"$dir/lists/${b%.*}" ;;
      *) cp -a "$f" "$dir/lists/" ;;
    esac
  done
  for f in /etc/apt/apt.conf.d/*; do
    grep -q -E '^[[:space:]]*(Acquire::GzipIndexes|Dir::Cache::(src)?pkgcache)' "$f" || cp -a "$f" "$dir/conf/"
  done
  standard_apt_view "$dir"
  "${view[@]}" apt-cache gencaches >/dev/null
}

# standard_apt_view DIR: sets the array view to a command prefix that runs
# what follows it in that view, in the same process (`"${view[@]}" CMD &`
# leaves CMD's pid in $!).
standard_apt_view() {
  view=(unshare -m --propagation private sh -c '
    mount --bind "$1/lists" /var/lib/apt/lists &&
    mount --bind "$1/conf" /etc/apt/apt.conf.d &&
    mount --bind "$1/cache" /var/cache/apt && shift && exec "$@"' sh "$1")
}

# apt_simulation_cpu [PREFIX...]: the CPU seconds (user + system, with the
# children it waited for) of one `apt-get -s -q dist-upgrade`, run after
# PREFIX (a view's).
apt_simulation_cpu() {
  local TIMEFORMAT='%U %S' t
  t=$({ time "$@" apt-get -s -q dist-upgrade >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.2f", $1 + $2 }' <<<"$t"
}
