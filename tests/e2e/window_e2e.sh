#!/usr/bin/env bash
# Runs inside xvfb-run: starts the demo, takes a screenshot of its window,
# holds Space and Escape with xdotool, closes the window, and prints what it
# saw, one "name value" line each.
set -u
demo=$1 closer=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
cd "$out"
# Leaks of the X and system-bus libraries are not the engine's: the engine's own
# blocks are checked by the dump at the end of its log.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# A real X window: the X driver, whatever the caller's environment says.
export SDL_VIDEODRIVER=x11
"$demo" > demo.out 2>&1 &
pid=$!

wait_for() {  # word in demo.out, up to 10 s
    for _ in $(seq 200); do
        grep -q "^$1\$" demo.out && return 0
        sleep 0.05
    done
    return 1
}

wait_for ready || {
    echo "ready no"
    cat demo.out
    iconv -f CP932 -t UTF-8 AppLog.txt 2>/dev/null | tail -8
    kill $pid 2>/dev/null
    exit 1
}
echo "ready yes"
echo "t-ready $SECONDS"
wid=""
for _ in $(seq 100); do
    wid=$(xdotool search --name "^QV e2e\$" 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
echo "window ${wid:-none}"
[ -n "$wid" ] || { cat demo.out; kill $pid; exit 1; }
xdotool windowfocus --sync "$wid"
sleep 0.3
import -window "$wid" shot.png
for p in "100,100" "540,100" "320,240"; do
    echo "pixel$p $(/usr/bin/convert shot.png -format "%[pixel:p{$p}]" info:)"
done
echo "size $(/usr/bin/convert shot.png -format "%wx%h" info:)"

xdotool keydown space
wait_for space-down && echo "space-down yes" || echo "space-down no"
xdotool keyup space
wait_for space-up && echo "space-up yes" || echo "space-up no"
xdotool keydown Escape
wait_for escape-down && echo "escape-down yes" || echo "escape-down no"
xdotool keyup Escape
wait_for escape-up && echo "escape-up yes" || echo "escape-up no"

echo "t-keys $SECONDS"
"$closer" "$wid"
wait_for ended || { echo "ended no"; kill $pid; }
wait $pid
echo "exit $?"
echo "t-end $SECONDS"
cat demo.out
