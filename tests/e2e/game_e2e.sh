#!/usr/bin/env bash
# Runs inside xvfb-run: starts the game, takes a screenshot of its window
# once the title prompt shows, presses Space, takes another once the prompt
# is gone, presses Escape and prints what it saw, one "name value" line each.
set -u
game=$1 out=$2
prompt="$(dirname "$game")/data/img_common.bmp"
cd "$out"
# Leaks of the X and system-bus libraries are not the game's.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# The duplicate-start lock of this run only.
export XDG_RUNTIME_DIR=$out
"$game" > game.out 2>&1 &
pid=$!

# Pixels of the prompt's place in a screenshot that differ from the prompt
# in the data file by more than the 5-6-5 screen can explain (its few keyed
# corner pixels always count).
/usr/bin/convert "$prompt" -crop 285x14+0+100 +repage prompt.png
prompt_misses() {
    /usr/bin/convert "$1" -crop 285x14+177+333 +repage place.png &&
        /usr/bin/compare -metric AE -fuzz 4% place.png prompt.png null: 2>&1 | cut -d' ' -f1
}

# Wait for the title itself: the prompt in the game's window. Every visible
# game window seen on the way is counted, polled often enough to catch one
# that shows only briefly: the window must be made once, not rebuilt.
wid=""
ready=no
windows=" "
for i in $(seq 600); do
    kill -0 $pid 2>/dev/null || break
    for w in $(xdotool search --onlyvisible --name "^Pomikan\$" 2>/dev/null); do
        case "$windows" in *" $w "*) ;; *) windows="$windows$w " ;; esac
        wid=$w
    done
    if [ $((i % 5)) = 0 ] && [ -n "$wid" ] && timeout 10 import -window "$wid" title.png 2>/dev/null; then
        misses=$(prompt_misses title.png)
        [ "${misses%.*}" -le 10 ] 2>/dev/null && { ready=yes; break; }
    fi
    sleep 0.1
done
echo "windows-seen $(echo $windows | wc -w)"
echo "window ${wid:-none}"
echo "title-shot $ready"
echo "t-title $SECONDS"
[ $ready = yes ] || { cat game.out; kill $pid 2>/dev/null; exit 1; }

timeout 10 xdotool windowfocus --sync "$wid"
sleep 0.3
xdotool keydown space
sleep 0.3
xdotool keyup space
gone=no
for _ in $(seq 40); do
    sleep 0.5
    if timeout 10 import -window "$wid" play.png 2>/dev/null; then
        misses=$(prompt_misses play.png)
        [ "${misses%.*}" -gt 1000 ] 2>/dev/null && { gone=yes; break; }
    fi
done
echo "play-shot $gone"
echo "t-play $SECONDS"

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
echo "t-end $SECONDS"
cat game.out
