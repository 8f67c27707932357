#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source file of src/ that a build compiles,
# using that build's compile_commands.json, and fails on any finding.
# Usage: scripts/run_clang_tidy.sh BUILD_DIR [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/run_clang_tidy.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 2; }

# The files the build knows about, so that a Qt-less build does not report missing Qt headers.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$PWD" <<'PY'
import json, os, subprocess, sys
known = {os.path.realpath(entry["file"]) for entry in json.load(open(sys.argv[1]))}
tracked = subprocess.run(["git", "ls-files", "src/*.cpp"], capture_output=True, text=True,
                         check=True).stdout.split()
for path in tracked:
    if os.path.realpath(os.path.join(sys.argv[2], path)) in known:
        print(path)
PY
)
[ ${#files[@]} -gt 0 ] || { echo "clang-tidy: no files of src/ in $build" >&2; exit 2; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The build's commands are GCC's: clang does not know every warning flag in them.
if ! printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 2 clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1; then
    grep -E 'warning:|error:' -A3 "$log" >&2 || cat "$log" >&2
    echo "clang-tidy: findings in the files above (${#files[@]} files checked)" >&2
    exit 1
fi
echo "clang-tidy: ${#files[@]} files of src/, no findings"
