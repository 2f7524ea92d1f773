#!/usr/bin/env bash
# The developer-tool queries beside shell peers doing the same work:
#   "devtools.inventory" beside a shell that starts the same 43 version
#   commands in parallel (found the same way: per-user folders first) and
#   waits for them all;
#   "devtools.caches" on a fixture home of 14 caches (and the machine's
#   Docker build cache) beside `du -sb` of the 15 folders run in parallel;
#   and the inventory's peak memory (/usr/bin/time -f %M: the largest
#   resident size of the program and of the version commands it waited for,
#   a JVM's included).
# Usage: bench/devtools.sh [build folder] [files per cache]
#   (needs hyperfine, GNU time, du, python3; reads the real tools and home
#   for the inventory, writes only below a temporary folder)
set -euo pipefail
build=${1:-build}
per_cache=${2:-20000}
Z=$(cd "$build" && pwd)/zerlap-orvan
for tool in hyperfine python3 du /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data

# The peer of the inventory: each tool looked up in the same folders, all
# version commands started at once, then waited for (8 s limit each).
cat >"$tmp/probes.sh" <<'SH'
#!/usr/bin/env bash
dirs=("${NVM_BIN:-/nonexistent}" "$HOME/.cargo/bin" "$HOME/.local/bin" "$HOME/go/bin" /usr/local/go/bin
      "$HOME/.pyenv/shims" "$HOME/.bun/bin" "$HOME/.deno/bin" "$HOME/.sdkman/candidates/java/current/bin"
      "$HOME/.sdkman/candidates/gradle/current/bin" "$HOME/.sdkman/candidates/maven/current/bin"
      "$HOME/.volta/bin" "$HOME/.local/share/pnpm" "$HOME/.yarn/bin")
probe() {
  local cmd=$1; shift
  local p=
  for d in "${dirs[@]}"; do [ -f "$d/$cmd" ] && { p=$d/$cmd; break; }; done
  [ -n "$p" ] || p=$(command -v "$cmd") || return 0
  timeout 8 "$p" "$@" >/dev/null 2>&1 &
}
while read -r cmd args; do
  # shellcheck disable=SC2086
  probe "$cmd" $args
done <<'TOOLS'
node --version
npm --version
yarn --version
pnpm --version
bun --version
deno --version
python3 --version
pip3 --version
pipx --version
poetry --version
uv --version
rustc --version
cargo --version
rustup --version
go version
php --version
composer --version
ruby --version
dotnet --version
java -version
javac -version
mvn --version
gradle --version
gcc --version
g++ --version
clang --version
make --version
cmake --version
ninja --version
meson --version
git --version
gh --version
docker --version
podman --version
kubectl version --client
psql --version
mysql --version
mongod --version
mongosh --version
redis-server --version
sqlite3 --version
nginx -v
apache2 -v
TOOLS
wait
SH
chmod +x "$tmp/probes.sh"

echo "== devtools.inventory beside 43 version commands in parallel"
hyperfine -N --warmup 1 --runs 10 \
  -n "zerlap-orvan --query devtools.inventory" "$Z --query devtools.inventory" \
  -n "shell: 43 version commands in parallel" "$tmp/probes.sh"

echo "== peak memory of devtools.inventory (KiB, 5 runs)"
for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$Z" --query devtools.inventory 2>&1 >/dev/null | tail -1; done

# The 14 home caches of $per_cache small files each (100 per folder); the
# fifteenth, the Docker build cache, is the machine's own for both sides.
fixture=$tmp/home
python3 - "$fixture" "$per_cache" <<'PY'
import os, sys
home, n = sys.argv[1], int(sys.argv[2])
caches = [".npm/_cacache", ".cache/yarn", ".local/share/pnpm/store", ".cache/pip", ".cargo/registry",
          ".cargo/git", ".cache/go-build", "go/pkg/mod", ".gradle/caches", ".m2/repository",
          ".cache/ms-playwright", ".cache/electron", ".cache/node-gyp", ".cache/pypoetry"]
for c in caches:
    for i in range(n):
        d = os.path.join(home, c, "d%04d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%03d" % (i % 100)), "wb") as f:
            f.write(b"x" * (i % 4096))
PY
folders=(.npm/_cacache .cache/yarn .local/share/pnpm/store .cache/pip .cargo/registry .cargo/git
         .cache/go-build go/pkg/mod .gradle/caches .m2/repository .cache/ms-playwright .cache/electron
         .cache/node-gyp .cache/pypoetry)
{ printf '%s\n' "${folders[@]}" | sed "s|^|$fixture/|"; echo /var/lib/docker/buildkit; } >"$tmp/folders"
echo "== devtools.caches on 14 caches of $per_cache files beside du -sb of the 15 folders in parallel"
HOME=$fixture hyperfine -N --warmup 1 --runs 10 \
  -n "zerlap-orvan --query devtools.caches" "$Z --query devtools.caches" \
  -n "du -sb x15 in parallel" "bash -c 'xargs -P 15 -n 1 du -sb <$tmp/folders >/dev/null 2>&1; true'"
