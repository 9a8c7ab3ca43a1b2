#!/usr/bin/env bash
# The game's page (build/web/pomikan.html) in headless Chromium, against the
# native replay: its pictures in deterministic mode, its log with a damaged
# data file; and in normal mode, keys, sound and the end (tests/web/page/).
#
# usage: page_web_test.sh NATIVE_REPLAY WEB_DIR DATA_DIR WORK_DIR
# Exits 77 (skipped) without the page, node, Chromium or the page driver.
set -euo pipefail

native=$(realpath "$1")
webdir=$(realpath -m "$2")
data=$(realpath "$3")
work=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)

. "$here/web_env.sh"
web_page_test_start "$webdir/pomikan.html" "$work"

# The native pictures of the deterministic run, as raw RGBA.
"$native" --seed 7 --keys "1-1:space,30-40:space,150-151:space" --frames 160 --renderer software \
  --shots "$work/native" --shot-every 20 >"$work/native.log" 2>&1 \
  || { echo "native replay failed:"; cat "$work/native.log"; exit 1; }
for n in 00040 00100 00160; do
  convert "$work/native/frame_$n.png" -depth 8 "rgba:$work/shot_$n.rgba"
done

# The native log with each damaged file cut (to half its size, or to the
# bytes given), as page/page_test.mjs's table cuts it in the page.
for item in img_wall.bmp:half wav_get.wav:20 img_title.jpg:300; do
  name=${item%%:*}
  keep=${item#*:}
  home="$work/damaged-$name"
  mkdir -p "$home"
  cp -r "$data" "$home/data"
  [ "$keep" = half ] && keep=$(($(stat -c %s "$home/data/$name") / 2))
  truncate -s "$keep" "$home/data/$name"
  "$native" --home "$home" --log --seed 1 --frames 3 --renderer software >"$home.out" 2>&1 \
    || { echo "native replay failed ($name):"; cat "$home.out"; exit 1; }
  cp "$home/AppLog.txt" "$work/damaged-$name.log"
done

cd "$here/page"
"$node" page_test.mjs "$webdir" "$work"
