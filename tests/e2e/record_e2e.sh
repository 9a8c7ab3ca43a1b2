#!/usr/bin/env bash
# Runs inside xvfb-run: plays the game live with keys from xdotool (quick
# taps among them) while recording its input and writing its trace, then
# replays the recording in the replay tool and in the game itself, each with
# a trace of its own. Prints one "name value" line per finding.
set -u
game=$1 replay=$2 out=$3
cd "$out"
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR=$out

wait_window() {
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || return 1
        w=$(xdotool search --onlyvisible --name "^Pomikan\$" 2>/dev/null | head -n1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}

wait_exit() {
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then kill "$1"; fi
    wait "$1"
}

"$game" --record run.qvi --trace live.csv > live.out 2>&1 &
pid=$!
wid=$(wait_window $pid) || { echo "window none"; cat live.out; exit 1; }
echo "window $wid"
timeout 10 xdotool windowfocus --sync "$wid"
sleep 1.0
# A quick tap (xdotool's default 12 ms between press and release) on the
# title starts a run.
xdotool key space
sleep 0.6
# Held, then taps, while the run goes on.
xdotool keydown space; sleep 0.25; xdotool keyup space
sleep 0.2
for _ in 1 2 3 4 5; do xdotool key --delay 0 space; sleep 0.12; done
sleep 0.3
xdotool key Escape
wait_exit $pid
echo "live-exit $?"

"$replay" --input run.qvi --trace replayed.csv > replay.out 2>&1
echo "replay-exit $?"
"$game" --replay run.qvi --trace game-replayed.csv > game-replay.out 2>&1 &
pid=$!
wait_exit $pid
echo "game-replay-exit $?"

# scene is the trace's second column: 2 once a run started.
if awk -F, 'NR > 1 && $2 == 2 { found = 1 } END { exit !found }' live.csv; then
    echo "tap-started-run yes"
else
    echo "tap-started-run no"
fi
echo "live-frames $(($(wc -l < live.csv) - 1))"
cmp -s live.csv replayed.csv && echo "replay-identical yes" || echo "replay-identical no"
cmp -s live.csv game-replayed.csv && echo "game-replay-identical yes" || echo "game-replay-identical no"
cat live.out replay.out game-replay.out
