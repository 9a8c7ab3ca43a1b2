#!/usr/bin/env bash
# What the browser build's image readers make of a file, against the native
# build's: qvtool image decode, run natively and under node, accepts and
# refuses the same files and gives the same pixels, and for the PNG and JPEG
# files (read through the platform's decoders) qvtool image info gives the
# same reading (format, masks, palette). The files: the PNG and
# BMP suites, the game's pictures, and JPEGs of every chroma layout made here
# from one picture (baseline, which must match exactly; a progressive one
# need only decode to the same size).
#
# usage: images_web_test.sh NATIVE_QVTOOL WEB_QVTOOL_JS SOURCE_DIR WORK_DIR
# Exits 77 (skipped) when the web build has not been made.
set -euo pipefail

native=$1
web=$2
src=$3
work=$4

. "$(dirname "$0")/web_env.sh"
web_test_start "$web" "$work"

mkdir -p "$work/jpeg" "$work/out"

# JPEG layouts from the title picture (ImageMagick writes through libjpeg).
title=$src/data/img_title.jpg
convert "$title" -sampling-factor 2x2 -quality 85 "$work/jpeg/yuv420.jpg"
convert "$title" -sampling-factor 2x1 -quality 70 "$work/jpeg/yuv422.jpg"
convert "$title" -sampling-factor 1x1 -quality 95 "$work/jpeg/yuv444.jpg"
convert "$title" -colorspace Gray -quality 80 "$work/jpeg/gray.jpg"
# Odd sizes: partial blocks and MCUs at the right and bottom edges.
convert "$title" -crop 77x53+5+9 +repage -sampling-factor 2x2 "$work/jpeg/odd420.jpg"
convert "$title" -crop 3x129+0+0 +repage -sampling-factor 2x2 "$work/jpeg/narrow420.jpg"
convert "$title" -interlace JPEG -quality 85 "$work/jpeg/progressive.jpg"

files=("$src"/tests/data/pngsuite/*.png "$src"/tests/data/bmpsuite/*/*.bmp "$src"/data/img_*
       "$work"/jpeg/*.jpg)
status=0
checked=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  name=$(echo "${f#"$src"/}" | tr '/' '_')
  n=0
  w=0
  "$native" image decode "$f" "$work/out/$name.native.png" >/dev/null 2>&1 || n=$?
  "$node" --no-experimental-fetch "$web" image decode "$f" "$work/out/$name.web.png" \
    >/dev/null 2>&1 || w=$?
  if [ "$n" != "$w" ]; then
    echo "$f: native exit $n, web exit $w"
    status=1
    continue
  fi
  [ "$n" = 0 ] || continue
  checked=$((checked + 1))
  case "$f" in
    *.png | *.jpg)
      a=$("$native" image info "$f")
      b=$("$node" --no-experimental-fetch "$web" image info "$f")
      [ "$a" = "$b" ] || { echo "$f: read as"; diff <(echo "$a") <(echo "$b") || true; status=1; }
      ;;
  esac
  if [ "${f##*/}" = progressive.jpg ]; then
    a=$(identify -format '%wx%h' "$work/out/$name.native.png")
    b=$(identify -format '%wx%h' "$work/out/$name.web.png")
    [ "$a" = "$b" ] || { echo "$f: $a natively, $b on the web"; status=1; }
    continue
  fi
  diff=$(compare -metric AE "$work/out/$name.native.png" "$work/out/$name.web.png" null: 2>&1 || true)
  if [ "$diff" != "0" ]; then
    echo "$f: $diff pixels differ"
    status=1
  fi
done
echo "$checked pictures decoded in both builds"
[ $status -eq 0 ] && echo "the web readers match the native ones"
exit $status
