#!/usr/bin/env bash
# Start-up of the program against the bare Qt window, alternating runs in one session: prints the
# median time from process start to the first frame, the median resident memory at that frame,
# and the ratios. Usage: bench/startup/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
rounds=${2:-21}
probe=$build/bench/startup/torvessa_startup_probe
bare=$build/bench/startup/bare_window
[ -x "$probe" ] && [ -x "$bare" ] || {
    echo "build first: cmake --build $build --target torvessa_startup_probe bare_window" >&2
    exit 1
}

# A display of our own unless one is given.
xvfb=""
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 141 190); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
            xvfb=$!
            export DISPLAY=":$n"
            break
        fi
    done
    [ -n "$xvfb" ] || { echo "no free X display" >&2; exit 1; }
    trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi
export QT_QPA_PLATFORM=xcb

python3 - "$probe" "$bare" "$rounds" <<'PY'
import statistics, subprocess, sys, time

probe, bare, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

def once(program):
    start = time.monotonic_ns()  # CLOCK_MONOTONIC, the clock the probe reports
    out = subprocess.run([program], capture_output=True, text=True, timeout=30).stdout
    fields = dict(f.split("=") for f in out.split() if "=" in f)
    if "shown_ns" not in fields:
        sys.exit(f"{program} reported no frame: {out!r}")
    return (int(fields["shown_ns"]) - start) / 1e6, int(fields["rss_kb"]) / 1024, int(fields["webengine"])

for program in (probe, bare):  # warm the page cache before measuring
    once(program)
results = {probe: [], bare: []}
for _ in range(rounds):
    for program in (probe, bare):
        results[program].append(once(program))

def medians(rows):
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows)

pt, pm = medians(results[probe])
bt, bm = medians(results[bare])
engine = max(r[2] for r in results[probe])
print(f"rounds: {rounds} (alternating)")
print(f"torvessa   : {pt:7.1f} ms to first frame, {pm:6.1f} MB resident")
print(f"bare window: {bt:7.1f} ms to first frame, {bm:6.1f} MB resident")
print(f"ratio      : time {pt / bt:.3f}x (target <= 1.1), memory {pm / bm:.3f}x (target <= 1.15)")
print(f"web engine mapped at first frame: {'yes' if engine else 'no'}")
PY
