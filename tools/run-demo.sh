#!/usr/bin/env bash
# Runs a local session of the sample node: copies demo/ to BUILD_DIR/demo-node/ (anew
# each time, so the repository's files never change) and starts the door there as
#   BUILD_DIR/quorla QUORLA.CNF PCB LOCAL
set -u

usage() {
    echo "Usage: $0 BUILD_DIR" >&2
    echo "  BUILD_DIR holds the built quorla (for example: build)." >&2
    exit 2
}
[ $# -eq 1 ] && [ -n "$1" ] || usage

repo=$(cd "$(dirname "$0")/.." && pwd)
[ -d "$1" ] || { echo "$0: no build directory $1 (run make first)" >&2; exit 2; }
build=$(cd "$1" && pwd)
door="$build/quorla"
[ -x "$door" ] || { echo "$0: $door is missing (run make first)" >&2; exit 2; }
[ -d "$repo/demo" ] || { echo "$0: no sample node in $repo/demo" >&2; exit 2; }

node="$build/demo-node"
rm -rf -- "$node"
mkdir -p -- "$node"
cp -R -- "$repo/demo/." "$node/"

echo "Sample node: $node"
echo "Starting:    quorla QUORLA.CNF PCB LOCAL"
(cd "$node" && "$door" QUORLA.CNF PCB LOCAL)
rc=$?

echo
echo "Quorla ended with exit code $rc."
echo "USERS (record 1 written back): $node/PCB/USERS"
echo "  see it with: $build/pcbrec dump-user $node/PCB/USERS 1"
if [ -f "$node/PCB/PCBOARD.SYS" ]; then
    echo "PCBOARD.SYS (written back):   $node/PCB/PCBOARD.SYS"
    echo "  see it with: $build/pcbrec dump-sys $node/PCB/PCBOARD.SYS"
else
    echo "PCBOARD.SYS: none. A local session writes it back only over an existing"
    echo "  file, and the sample node has none in $node/PCB/."
fi
[ -f "$node/PCB/CALLER" ] && echo "Caller log:                   $node/PCB/CALLER"
[ -f "$node/\$door.err" ] && echo "Door error file:              $node/\$door.err"
exit "$rc"
