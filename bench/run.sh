#!/bin/sh
# Builds the door, its tools and every benchmark in BUILD_DIR (default build-bench,
# configured RelWithDebInfo when new), then runs each benchmark once: their tables
# (each figure beside a baseline measured in the same run, and its goal), then every
# program's named lines, `name value unit`, together. Extra arguments go to every
# benchmark (e.g. --quick). Exit code 1 only when a measurement could not be made;
# a missed goal is a figure, not a failure.
set -eu
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build-bench}
[ $# -gt 0 ] && shift
case $BUILD in /*) ;; *) BUILD=$SOURCE/$BUILD ;; esac

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$SOURCE" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target bench_programs >/dev/null

# The goals' order; a benchmark not named here runs after these.
FIRST="line_bench display_bench memory_bench startup_bench busy_bench"
programs=$FIRST
for src in "$SOURCE"/bench/*.cpp; do
    name=$(basename "$src" .cpp)
    case " $FIRST " in *" $name "*) ;; *) programs="$programs $name" ;; esac
done

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for name in $programs; do
    echo "== $name"
    "$BUILD/$name" "$BUILD" "$SOURCE" --figures="$figures" "$@" || status=1
done
echo "== figures"
cat "$figures"
exit $status
