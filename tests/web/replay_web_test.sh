#!/usr/bin/env bash
# The browser build's replay tool, run under node, against the native one:
# the golden key script gives the same trace byte for byte (and the committed
# golden trace), and the pictures of the presented frames, both drawn in
# software mode, are the same pixel for pixel; the game's music starts, and
# as a MIDI file fails with a line that says so.
#
# usage: replay_web_test.sh NATIVE_REPLAY WEB_REPLAY_JS GAME_TESTDATA_DIR WORK_DIR
# Exits 77 (skipped) when the web build has not been made.
set -euo pipefail

native=$1
web=$2
data=$3
work=$4

. "$(dirname "$0")/web_env.sh"
web_test_start "$web" "$work"

run_both() {  # name, then the replay's options
  local name=$1
  shift
  "$native" "$@" --renderer software --trace "$work/$name-native.csv" --shots "$work/$name-native" \
    >"$work/$name-native.log" 2>&1 || { echo "native replay failed:"; cat "$work/$name-native.log"; exit 1; }
  # Node 20 fetches the .wasm through its URL loader unless told not to.
  "$node" --no-experimental-fetch "$web" "$@" --renderer software --trace "$work/$name-web.csv" \
    --shots "$work/$name-web" >"$work/$name-web.log" 2>&1 \
    || { echo "web replay failed:"; cat "$work/$name-web.log"; exit 1; }
}

status=0

# The golden run: the trace must not drift in either build.
run_both golden --seed 2026 --frames 1500 --keys "@$data/golden_keys.txt" --shot-every 100
cmp "$work/golden-native.csv" "$work/golden-web.csv" || { echo "web trace differs from the native one"; status=1; }
cmp "$data/golden_trace.csv" "$work/golden-web.csv" || { echo "web trace differs from the golden trace"; status=1; }

# A run through a game over and back to the title, with a picture every pass
# around the crash and the panel.
run_both escape --seed 7 --frames 240 --keys "1-1:space,30-40:space,200-201:escape" --shot-every 20
cmp "$work/escape-native.csv" "$work/escape-web.csv" || { echo "web trace differs (seed 7)"; status=1; }

# The game's music (MPEG audio) starts in the web build too: a run into the
# game logs no refusal of PlayMusicFile (the log goes beside the script).
weblog=$(dirname "$web")/AppLog.txt
rm -f "$weblog"
"$node" --no-experimental-fetch "$web" --seed 7 --frames 90 --keys "1-1:space" --renderer software \
  --trace "$work/music-web.csv" --log >"$work/music-web.log" 2>&1 || { echo "web replay failed (log)"; status=1; }
if [ ! -s "$weblog" ]; then
  echo "the web replay wrote no log"
  status=1
elif grep -a -q 'PlayMusicFile' "$weblog"; then
  echo "the web replay could not play the game's music:"
  grep -a 'PlayMusicFile' "$weblog" | iconv -f CP932 -t UTF-8 || true
  status=1
fi

# MIDI has no synthesizer on the web: the game's music as a MIDI file fails
# with a line that names MIDI, and the game goes on without it.
midihome=$work/midi-home
rm -rf "$midihome"
mkdir -p "$midihome"
cp -r "$(dirname "$web")/data" "$(dirname "$web")/fonts" "$midihome/"
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0' >"$midihome/data/mp3_main.mp3"
"$node" --no-experimental-fetch "$web" --home "$midihome" --seed 7 --frames 90 --keys "1-1:space" \
  --renderer software --trace "$work/midi-web.csv" --log >"$work/midi-web.log" 2>&1 \
  || { echo "web replay failed with MIDI music"; status=1; }
cmp -s "$work/music-web.csv" "$work/midi-web.csv" || { echo "web trace differs with MIDI music"; status=1; }
if ! iconv -f CP932 -t UTF-8 "$midihome/AppLog.txt" |
  grep -q 'PlayMusicFile: MIDI ファイル data/mp3_main.mp3 を再生できません'; then
  echo "the web replay's MIDI music failed without its line:"
  iconv -f CP932 -t UTF-8 "$midihome/AppLog.txt" | grep -a 'PlayMusicFile' || true
  status=1
fi

# The pictures: the same files, the same pixels.
for run in golden escape; do
  native_shots=$(cd "$work/$run-native" && ls)
  web_shots=$(cd "$work/$run-web" && ls)
  if [ -z "$native_shots" ] || [ "$native_shots" != "$web_shots" ]; then
    echo "$run: the web build wrote other pictures than the native one"
    status=1
    continue
  fi
  for shot in $native_shots; do
    # AE: the number of pixels that differ at all.
    diff=$(compare -metric AE "$work/$run-native/$shot" "$work/$run-web/$shot" null: 2>&1 || true)
    if [ "$diff" != "0" ]; then
      echo "$run/$shot: $diff pixels differ"
      status=1
    fi
  done
done

[ $status -eq 0 ] && echo "web replay matches the native one"
exit $status
