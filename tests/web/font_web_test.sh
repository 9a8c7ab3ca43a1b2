#!/usr/bin/env bash
# Text in the browser build (stb_truetype over the packed DejaVu Sans and
# IPAGothic faces) against the native build (FreeType): the same string,
# Latin and Japanese, in every drawing type comes out at the native line
# height and within two pixels of its width, with ink in it. The rasterisers
# differ, so the pixels are not compared one by one.
#
# usage: font_web_test.sh NATIVE_QVTOOL WEB_QVTOOL_JS WORK_DIR
# Exits 77 (skipped) when the web build has not been made.
set -euo pipefail

native=$1
web=$2
work=$3

. "$(dirname "$0")/web_env.sh"
web_test_start "$web" "$work"

status=0
for type in normal edge antialias antialias-edge; do
  for size in 12 24; do
    args=(font render --family "DejaVu Sans" --size $size --type $type --colour FFFF00
          --edge-colour FF0000 --text "Ag,jQ! あ漢字")
    "$native" "${args[@]}" "$work/$type-$size.native.png"
    "$node" --no-experimental-fetch "$web" "${args[@]}" "$work/$type-$size.web.png" || {
      echo "$type $size: the web build cannot draw the text"
      status=1
      continue
    }
    read -r nw nh < <(identify -format '%w %h\n' "$work/$type-$size.native.png")
    read -r ww wh colours < <(identify -format '%w %h %k\n' "$work/$type-$size.web.png")
    if [ "$nh" != "$wh" ] || [ $((nw - ww)) -gt 2 ] || [ $((ww - nw)) -gt 2 ] || [ "$colours" -lt 2 ]; then
      echo "$type $size: ${ww}x${wh} with $colours colours on the web, ${nw}x${nh} natively"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "the web text matches the native text's measure"
exit $status
