#!/usr/bin/env bash
# Runs inside xvfb-run: starts the game, takes a screenshot of its window on
# the title, presses Space, takes another once the run is on, presses Escape
# and prints what it saw, one "name value" line each.
set -u
game=$1 out=$2
cd "$out"
# Leaks of the X and system-bus libraries are not the game's.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# The duplicate-start lock of this run only.
export XDG_RUNTIME_DIR=$out
"$game" > game.out 2>&1 &
pid=$!

# The engine may make its window more than once while it starts: wait for
# one that stays.
wid=""
for _ in $(seq 300); do
    kill -0 $pid 2>/dev/null || break
    now=$(xdotool search --name "^Pomikan\$" 2>/dev/null | tail -1)
    [ -n "$now" ] && [ "$now" = "$wid" ] && break
    wid=$now
    sleep 0.5
done
echo "window ${wid:-none}"
[ -n "$wid" ] || { cat game.out; kill $pid 2>/dev/null; exit 1; }
timeout 10 xdotool windowfocus --sync "$wid"
sleep 1
import -window "$wid" title.png && echo "title-shot yes"

xdotool keydown space
sleep 0.3
xdotool keyup space
sleep 1.5
import -window "$wid" play.png && echo "play-shot yes"

xdotool keydown Escape
sleep 0.3
xdotool keyup Escape
for _ in $(seq 200); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
    echo "ended no"
    kill $pid
fi
wait $pid
echo "exit $?"
cat game.out
