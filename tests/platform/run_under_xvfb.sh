#!/usr/bin/env bash
# Starts an X server of its own on a free display, runs a test program against it with the
# screenshot path in TORVESSA_SCREENSHOT, and stops the server. Usage: run_under_xvfb.sh PROGRAM PNG
set -u
program=$1
screenshot=$2

display=""
for n in $(seq 93 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=$n
        break
    fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb :$display did not start" >&2; exit 1; }
    sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb :$display did not come up" >&2; exit 1; }

DISPLAY=":$display" QT_QPA_PLATFORM=xcb TORVESSA_SCREENSHOT="$screenshot" \
    timeout 60 "$program"
