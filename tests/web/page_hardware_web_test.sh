#!/usr/bin/env bash
# The game's page (build/web/pomikan.html) in hardware mode in headless
# Chromium (WebGL 1) against the native replay in hardware mode on OpenGL
# ES 2.0 (tests/web/page/page_hardware_test.mjs says what is compared).
#
# usage: page_hardware_web_test.sh NATIVE_REPLAY WEB_DIR DATA_DIR WORK_DIR
# Exits 77 (skipped) without the page, node, Chromium, the page driver or an
# OpenGL ES 2.0 context for the native replay.
set -euo pipefail

native=$(realpath "$1")
webdir=$(realpath -m "$2")
data=$(realpath "$3")
work=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)

. "$here/web_env.sh"
web_page_test_start "$webdir/pomikan.html" "$work"

# The native pictures of the deterministic run, drawn by the 3D device on
# the offscreen video driver (Mesa's software rasteriser). The log is on as
# in the page; it goes to the home folder. The GL driver keeps blocks of its
# own to the end of the process: no leak report in a sanitised build.
home="$work/home"
mkdir -p "$home"
cp -r "$data" "$home/data"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QV_GL=es2 ASAN_OPTIONS=detect_leaks=0 \
  "$native" --home "$home" --log --seed 7 --keys "1-1:space,30-40:space,150-151:space" --frames 160 \
  --renderer hardware --shots "$work/native" --shot-every 20 >"$work/native.log" 2>&1 \
  || { echo "native replay failed:"; cat "$work/native.log"; exit 1; }
if ! grep -aq "GL: OpenGL ES 2.0" "$home/AppLog.txt"; then
  echo "skipped: the native replay found no OpenGL ES 2.0 context"
  iconv -f cp932 -t utf-8 "$home/AppLog.txt" || true
  exit 77
fi
for n in 00040 00100 00160; do
  convert "$work/native/frame_$n.png" -depth 8 "rgba:$work/shot_$n.rgba"
done

cd "$here/page"
"$node" page_hardware_test.mjs "$webdir" "$work"
