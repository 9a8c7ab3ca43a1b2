#!/usr/bin/env bash
# Starts an X server of its own, runs the demo on it, kills the server once
# the demo shows its frame, and prints what the demo did, one "name value"
# line each: the end must be the same as after a closed window.
set -u
demo=$1 out=$2 display=$3
cd "$out"
# The video system is abandoned with the dead connection; its libraries'
# blocks are not the engine's (the log's dump checks the engine's own).
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# The first free display from the given number on: a server another test
# started on the same number must not be the one the demo talks to. A
# server that ends before its socket shows lost the number to another one
# started at the same moment, and the next number is tried.
xvfb=
for _ in $(seq 20); do
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp > xvfb.out 2>&1 &
    xvfb=$!
    # Up to 30 s: a loaded machine starts a server slowly.
    for _ in $(seq 600); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        kill -0 $xvfb 2>/dev/null || break
        sleep 0.05
    done
    kill -0 $xvfb 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ] && break
    wait $xvfb 2>/dev/null
    xvfb=
    display=$((display + 1))
done
[ -n "$xvfb" ] || { echo "xvfb no"; exit 0; }
export SDL_VIDEODRIVER=x11 DISPLAY=":$display"
"$demo" > demo.out 2>&1 &
pid=$!
for _ in $(seq 800); do
    grep -q "^ready\$" demo.out && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
done
grep -q "^ready\$" demo.out && echo "ready yes" || echo "ready no"
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
# The demo must end by itself; it is ended by force only after 30 s.
for _ in $(seq 600); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
done
if kill -0 $pid 2>/dev/null; then
    echo "hung yes"
    kill -9 $pid
fi
wait $pid
echo "exit $?"
grep -q "^ended\$" demo.out && echo "ended yes"
sed -n 's/^process-message /process-message /p' demo.out
grep -q "terminate called" demo.out && echo "terminate yes"
exit 0
