#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR/fuzz (make fuzz builds them), or only the
# TARGETs named, for SECONDS each, one after another. Each starts from a scratch copy of its seed corpus and
# regression cases in BUILD_DIR/corpus/TARGET, where what it finds new stays; the
# repository's folders never change. A crash, a sanitizer report, a hang or a run
# out of memory lands in BUILD_DIR/crashes/TARGET/; the run lists them and fails.
set -u

usage() {
    echo "Usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
}
[ $# -ge 2 ] && [ -n "$1" ] || usage
case $2 in '' | *[!0-9]*) usage ;; esac
seconds=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd) || exit 2

# The longest input worth trying: a little over what each reader takes in.
max_len() {
    case $1 in
    pcbdat | tutorial_config | velcolor) echo 16384 ;;  # lines of text, 120 of PCBOARD.DAT
    pcbsys) echo 512 ;;                                 # a 128-byte record
    users) echo 2048 ;;                                 # 400-byte records
    display) echo 8192 ;;                               # a screen file, shown ten ways
    velnode) echo 20000 ;;                              # drop files, up to 16384 bytes
    *) echo 4096 ;;                                     # a stream of bytes: keys, ANSI, telnet
    esac
}

targets=("$build"/fuzz/*_fuzz)
[ -x "${targets[0]}" ] || { echo "$0: no fuzz targets in $build/fuzz (make fuzz builds them)" >&2; exit 2; }
if [ $# -gt 2 ]; then
    targets=()
    for name in "${@:3}"; do
        [ -x "$build/fuzz/${name}_fuzz" ] || { echo "$0: no fuzz target $name" >&2; exit 2; }
        targets+=("$build/fuzz/${name}_fuzz")
    done
fi

failed=()
for program in "${targets[@]}"; do
    name=$(basename "$program" _fuzz)
    corpus=$build/corpus/$name
    crashes=$build/crashes/$name
    log=$build/logs/$name.log
    # Only this run's findings: the last run's have been looked at (and kept as
    # regression cases) or will turn up again.
    rm -rf "$crashes"
    mkdir -p "$corpus" "$crashes" "$build/logs"
    for seeds in "$source/tests/fuzz/corpus/$name" "$source/tests/fuzz/regressions/$name"; do
        [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null
    done
    echo "== $name: $seconds s"
    "$program" -max_total_time="$seconds" -max_len="$(max_len "$name")" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" >"$log" 2>&1
    status=$?
    grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$log" | tail -1
    found=$(find "$crashes" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
    if [ $status -ne 0 ] || [ -n "$found" ]; then
        echo "   FAILED (exit $status), log: $log"
        grep -m3 -E 'ERROR: |runtime error|SUMMARY' "$log" | sed 's/^/   /'
        for f in $found; do echo "   input: $f"; done
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets"
