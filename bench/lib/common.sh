# What the bench scripts share; sourced after `set -euo pipefail`.

# need TOOL...: stops the script unless every tool is on PATH.
need() {
  local t
  for t in "$@"; do command -v "$t" >/dev/null || { echo "$t is needed" >&2; exit 1; }; done
}

# scratch: tmp, a fresh temporary folder removed on exit, is HOME and holds
# the program's configuration (cfg) and data (data) folders.
scratch() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  export HOME=$tmp ZORQ_CONFIG_DIR=$tmp/cfg ZORQ_DATA_DIR=$tmp/data
}

# random_tree ROOT SEED MAX_BYTES EXTENSION: 20,000 files of 0 to MAX_BYTES
# random bytes, 200 a folder (ROOT/d000/f00000.EXTENSION ...); SEED fixes
# the sizes.
random_tree() {
  python3 - "$@" <<'PY'
import os, random, sys
root, seed, most, ext = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(seed)
for i in range(20000):
    d = os.path.join(root, "d%03d" % (i // 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.%s" % (i, ext)), "wb") as f:
        f.write(os.urandom(rng.randint(0, most)))
PY
  echo "tree: $(du -sh "$1" | cut -f1), $(find "$1" -type f | wc -l) files"
}

# window_scratch: work, a fresh temporary folder removed on exit, holds HOME.
# An X server started without -noreset resets when its last client leaves
# and refuses connections meanwhile: one client held for the whole run keeps
# the next window start from finding "no display".
window_scratch() {
  work=$(mktemp -d)
  hold=
  if command -v xprop >/dev/null; then
    xprop -root -spy >/dev/null 2>&1 &
    hold=$!
  fi
  trap 'rm -rf "$work"; [ -z "$hold" ] || kill "$hold" 2>/dev/null' EXIT
  export HOME=$work/home
  mkdir -p "$HOME"
}
