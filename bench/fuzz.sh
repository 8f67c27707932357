#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, address and undefined-behaviour sanitizers)
# in build/fuzz, runs each for a while and prints executions and findings per target.
#
# Usage: bench/fuzz.sh [--smoke] [--time SECONDS] [--jobs N] [TARGET...]
#   default  every target for 600 s, going on past findings: the first input that breaks each
#            property, and each input behind a distinct sanitizer report, is saved under
#            build/fuzz/runs/<target>/findings; a crash restarts the target for the time left
#   --smoke  every target for 20 s, stopping at its first finding, after running the saved
#            reproducers in fuzz/regressions/<target>; for CI
#   --jobs   how many targets run at once (each takes one core)
# Exits non-zero when anything was found or a saved reproducer fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
jobs=1
smoke=0
targets=()
while [ $# -gt 0 ]; do
    case $1 in
    --smoke) smoke=1 ;;
    --time) seconds=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "bench/fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
    esac
    shift
done
if [ -z "$seconds" ]; then
    if [ $smoke -eq 1 ]; then seconds=20; else seconds=600; fi
fi
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/fuzz_*.cpp; do
        name=$(basename "$source" .cpp)
        [ "$name" = fuzz_support ] || targets+=("$name")
    done
fi

build=build/fuzz
runs=$build/runs
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTORVESSA_FUZZ=ON -DTORVESSA_BUILD_GUI=OFF -DTORVESSA_BUILD_TESTS=OFF \
    -DTORVESSA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

# The distinct findings in a target's logs: broken properties by check, sanitizer reports by
# kind and place, time-outs and memory blow-ups by kind, and deaths that none of those explains.
findings_of() {
    local log
    for log in "$1"/log.*; do
        if grep -qE '^PROPERTY FAILED|^SUMMARY: [A-Za-z]+Sanitizer|ERROR: libFuzzer: (timeout|out-of-memory)' "$log"; then
            grep -hoE '^PROPERTY FAILED .*|^SUMMARY: [A-Za-z]+Sanitizer: [^ ]+ [^ ]+|ERROR: libFuzzer: (timeout|out-of-memory)' "$log" |
                sed 's|^PROPERTY FAILED [^ ]*/|property |; s|^SUMMARY: ||; s|^ERROR: libFuzzer: ||' || true
        else
            grep -hoE 'ERROR: libFuzzer: [a-z -]+' "$log" | sed 's|^ERROR: libFuzzer: ||' || true
        fi
    done | sort -u
}

run_target() {
    local target=$1
    local bin=$build/fuzz/$target
    local dir=$runs/$target
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/findings"

    # Every saved reproducer must pass before anything new is looked for.
    local saved=0 failed=0 file
    for file in fuzz/regressions/"$target"/*; do
        [ -f "$file" ] || continue
        saved=$((saved + 1))
        if ! "$bin" "$file" >>"$dir/regressions.log" 2>&1; then
            failed=$((failed + 1))
            echo "$file" >>"$dir/regressions.failed"
        fi
    done

    local options=(-max_len=4096 -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$dir/findings/" "$dir/corpus" "fuzz/corpus/$target")
    local start=$SECONDS left=$seconds round=0 executions=0 n
    while [ "$left" -gt 0 ]; do
        round=$((round + 1))
        if [ $smoke -eq 1 ]; then
            "$bin" -max_total_time="$left" "${options[@]}" >"$dir/log.$round" 2>&1 || true
            left=0
        else
            TORVESSA_FUZZ_KEEP_GOING=$dir/findings UBSAN_OPTIONS=halt_on_error=0:print_stacktrace=1 \
                "$bin" -max_total_time="$left" "${options[@]}" >"$dir/log.$round" 2>&1 || true
            left=$((seconds - (SECONDS - start)))
        fi
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.$round" | tail -1)
        executions=$((executions + ${n:-0}))
    done
    local elapsed=$((SECONDS - start))
    local corpus found
    corpus=$(find "$dir/corpus" -type f | wc -l)
    found=$(findings_of "$dir" | wc -l)
    echo "$target $elapsed $executions $corpus $found $saved $failed" >"$dir/result"
}

mkdir -p "$runs"
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_target "$target" &
done
wait

status=0
printf '\n%-20s %8s %13s %8s %7s %9s %12s\n' target seconds executions exec/s corpus findings regressions
for target in "${targets[@]}"; do
    read -r name elapsed executions corpus found saved failed <"$runs/$target/result"
    rate=$((executions / (elapsed > 0 ? elapsed : 1)))
    printf '%-20s %8s %13s %8s %7s %9s %12s\n' "$name" "$elapsed" "$executions" "$rate" "$corpus" \
        "$found" "$failed/$saved failed"
    if [ "$found" -gt 0 ] || [ "$failed" -gt 0 ]; then status=1; fi
done
for target in "${targets[@]}"; do
    dir=$runs/$target
    if [ -s "$dir/regressions.failed" ]; then
        echo
        echo "$target: saved reproducers that fail (log: $dir/regressions.log)"
        sed 's/^/  /' "$dir/regressions.failed"
    fi
    if [ -n "$(findings_of "$dir")" ]; then
        echo
        echo "$target: findings (inputs in $dir/findings, logs in $dir/log.*)"
        findings_of "$dir" | sed 's/^/  /'
    fi
done
exit $status
