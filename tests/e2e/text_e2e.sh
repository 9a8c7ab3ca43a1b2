#!/usr/bin/env bash
# Runs inside xvfb-run: starts the text demo in the given encoding, types
# ASCII, accented Latin and Japanese text into its window with xdotool, one
# character erased with BackSpace, then Enter; prints what the demo printed.
set -u
demo=$1 encoding=$2 out=$3
cd "$out"
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR=$out
"$demo" "$encoding" > demo.out 2>&1 &
pid=$!
wid=""
for _ in $(seq 300); do
    kill -0 $pid 2>/dev/null || break
    wid=$(xdotool search --onlyvisible --name "^QV text\$" 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    sleep 0.1
done
echo "window ${wid:-none}"
# Text input is on once the demo says so; keys typed before would be keys only.
for _ in $(seq 300); do
    grep -q '^ready' demo.out 2>/dev/null && break
    sleep 0.1
done
timeout 10 xdotool windowfocus --sync "$wid"
sleep 0.5
# Characters the keyboard map lacks are typed by xdotool through a spare
# key it remaps for each one; a program that reads the key only after the
# next remap reads the wrong character, so those go slowly.
xdotool type --delay 30 "Hi "
xdotool type --delay 300 "Café ñx"
xdotool key --delay 30 BackSpace
xdotool type --delay 300 " 日本語"
sleep 1.0
xdotool key Return
for _ in $(seq 100); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
kill $pid 2>/dev/null
wait $pid
echo "exit $?"
cat demo.out
