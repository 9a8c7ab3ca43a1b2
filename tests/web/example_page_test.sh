#!/usr/bin/env bash
# The web example page in headless Chromium (WebGL 1) against the same
# program built natively, in hardware mode under OpenGL ES 2.0
# (tests/web/page/example_page.mjs says what is compared).
#
# usage: example_page_test.sh NATIVE_EXAMPLE EXAMPLE_PAGE_DIR SOURCE_DIR WORK_DIR
# Exits 77 (skipped) without the page, node, Chromium or the page driver.
set -euo pipefail

native=$1
pages=$2
source=$3
work=$4
frames=30

. "$(dirname "$0")/web_env.sh"
web_page_test_start "$pages/example.html" "$work"
page_dir=$(dirname "$0")/page

# The native twin reads potato.png from the current folder and gets its
# face from the system (fontconfig). The GL driver keeps blocks of its own
# to the end of the process: no leak report in a sanitised build.
(cd "$source/examples/web" &&
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QV_GL=es2 ASAN_OPTIONS=detect_leaks=0 "$native" $frames "$work/native.png") \
  > "$work/native.out" 2> "$work/native.log"
if ! grep -q "GL: OpenGL ES 2.0" "$work/native.log"; then
  echo "skipped: the native twin found no OpenGL ES 2.0 context"
  cat "$work/native.log"
  exit 77
fi
[ -f "$work/native.png" ] || { echo "the native twin wrote no frame"; exit 1; }
sed 's/^/native /' "$work/native.out"
"$node" "$page_dir/example_page.mjs" "$pages" "$work/native.png" $frames
