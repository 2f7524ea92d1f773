#!/usr/bin/env bash
# The Docker queries against the fake engine of tests/ns/run, beside curl
# and jq asking the same engine for the same paths:
#   "containers.list" of 1,000 containers beside curl | jq length;
#   "containers.stats" of 20 running containers whose statistics replies take
#   1 s each beside xargs -P 20 curl of the same paths (one request's time,
#   not twenty).
# Usage: bench/containers.sh [build folder]   (as root; needs hyperfine, curl, jq, python3)
set -euo pipefail
build=${1:-build}
Z=$(cd "$build" && pwd)/zerlap-orvan
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/lib/common.sh"
need hyperfine curl jq python3
scratch

# Two fixture cases written here: 1,000 containers (the list), and 20
# running ones whose statistics answer after a second.
python3 - "$tmp" <<'PY'
import json, os, sys
root = sys.argv[1]
def case(name, containers, routes):
    d = os.path.join(root, name)
    os.makedirs(d)
    with open(os.path.join(d, "containers.json"), "w") as f:
        json.dump(containers, f)
    with open(os.path.join(d, "routes.json"), "w") as f:
        json.dump(routes, f)
def container(i, running):
    cid = "%064x" % (0xc0ffee0000 + i)
    return {"Id": cid, "Names": ["/app-%d" % i], "Image": "shop/app:%d" % (i % 7),
            "ImageID": "sha256:" + "%064x" % (i % 7), "Command": "/app/run --port %d" % (8000 + i),
            "Created": 1733000000 + i, "State": "running" if running else "exited",
            "Status": "Up 2 hours" if running else "Exited (0) 3 days ago",
            "Ports": [{"IP": "0.0.0.0", "PrivatePort": 80, "PublicPort": 8000 + i, "Type": "tcp"}],
            "SizeRw": 4096 * i, "SizeRootFs": 187000000 + i,
            "Labels": {"com.docker.compose.project": "p%d" % (i % 20), "com.docker.compose.service": "s%d" % i,
                       "com.docker.compose.project.working_dir": "/srv/p%d" % (i % 20)},
            "Mounts": [{"Type": "volume", "Name": "v%d" % i, "Source": "/var/lib/docker/volumes/v%d/_data" % i,
                        "Destination": "/data", "Driver": "local", "Mode": "z", "RW": True, "Propagation": ""}]}
many = [container(i, i % 3 == 0) for i in range(1000)]
case("list", many, {"GET /containers/json?all=true&size=true": {"file": "containers.json"}})
running = [container(i, True) for i in range(20)]
stats = {"cpu_stats": {"cpu_usage": {"total_usage": 150000000}, "system_cpu_usage": 3000000000, "online_cpus": 4},
         "precpu_stats": {"cpu_usage": {"total_usage": 100000000}, "system_cpu_usage": 2000000000},
         "memory_stats": {"usage": 104857600, "limit": 8000000000, "stats": {"inactive_file": 4194304}},
         "networks": {"eth0": {"rx_bytes": 100, "tx_bytes": 10}}, "pids_stats": {"current": 3},
         "blkio_stats": {"io_service_bytes_recursive": [{"op": "read", "value": 10}]}}
routes = {"GET /containers/json": {"file": "containers.json"}}
for c in running:
    routes["GET /containers/%s/stats?stream=false" % c["Id"]] = {"body": stats, "delay_ms": 1000}
case("stats", running, routes)
PY

S=/run/docker.sock
echo "== containers.list, 1,000 containers"
"$here/../tests/ns/run" --docker "$tmp/list" -- bash -c "
  set -e
  test \"\$($Z --query containers.list | jq '.data | length')\" = 1000
  hyperfine --warmup 3 --runs 30 \
    '$Z --query containers.list > /dev/null' \
    \"curl -s --unix-socket $S 'http://d/containers/json?all=true&size=true' | jq length > /dev/null\""

echo "== containers.stats, 20 running containers, 1 s per statistics reply"
"$here/../tests/ns/run" --docker "$tmp/stats" -- bash -c "
  set -e
  test \"\$($Z --query containers.stats | jq '[.data[] | select(.cpu_pct == 20)] | length')\" = 20
  hyperfine --warmup 1 --runs 10 \
    '$Z --query containers.stats > /dev/null' \
    \"curl -s --unix-socket $S http://d/containers/json | jq -r '.[].Id' | xargs -P 20 -I{} curl -s --unix-socket $S 'http://d/containers/{}/stats?stream=false' > /dev/null\""
