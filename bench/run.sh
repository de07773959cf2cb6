#!/bin/sh
# Builds the door, its tools and every benchmark in BUILD_DIR (default build-bench,
# configured RelWithDebInfo when new), then runs each benchmark once. Each prints
# its figures beside baselines measured in the same run; extra arguments go to
# every benchmark (e.g. --quick).
set -eu
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build-bench}
[ $# -gt 0 ] && shift
case $BUILD in /*) ;; *) BUILD=$SOURCE/$BUILD ;; esac

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$SOURCE" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target bench_programs >/dev/null

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for src in "$SOURCE"/bench/*.cpp; do
    name=$(basename "$src" .cpp)
    echo "== $name"
    "$BUILD/$name" "$BUILD" "$SOURCE" "$@" || status=1
done
exit $status
