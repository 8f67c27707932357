#!/usr/bin/env bash
# Runs the text benchmarks and prints, from medians of one run, how time grows as the input
# doubles (16 MiB against 8 MiB; linear is 2.0) and the 64 MiB searches against plain memmem.
# Usage: bench/text_ratios.sh [build-dir]   (a Release build; ./test makes build/release)
set -euo pipefail
build=${1:-build/release}
# Repetitions are interleaved at random so that a noisy neighbour does not weigh on one size only.
"$build/bench/text_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ {
        name = $1; gsub(/"/, "", name); sub(/\/min_time.*/, "", name)
        t[name] = $3
    }
    END {
        printf "%-32s %10s %10s %7s\n", "doubling", "8 MiB ms", "16 MiB ms", "ratio"
        split("FindText RemoveAllOf ReplaceSubtext ReplaceSubtextIgnoringCase SplitText TextBetween UnescapeUnicode", ops, " ")
        for (i = 1; i <= length(ops); i++) {
            a = t["BM_" ops[i] "/8"]; b = t["BM_" ops[i] "/16"]
            if (a > 0) printf "%-32s %10.2f %10.2f %7.2f\n", ops[i], a, b, b / a
        }
        printf "\n%-32s %10s %10s %7s\n", "64 MiB against baseline", "ours ms", "base ms", "ratio"
        a = t["BM_FindText/64"]; b = t["BM_MemmemFind/64"]
        if (b > 0) printf "%-32s %10.2f %10.2f %7.2f\n", "FindText / memmem", a, b, a / b
        a = t["BM_RemoveAllOf/64"]; b = t["BM_FindLoopRemove/64"]
        if (b > 0) printf "%-32s %10.2f %10.2f %7.2f\n", "RemoveAllOf / find loop", a, b, a / b
    }'
