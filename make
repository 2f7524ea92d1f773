#!/bin/sh
# make, on a fresh Debian or Ubuntu that does not have it yet: installs what
# building and running need (make among them) first. `./make run`, `./make test`.
set -e
cd "$(dirname "$0")"
command -v make >/dev/null 2>&1 || scripts/install-deps.sh run
exec make "$@"
