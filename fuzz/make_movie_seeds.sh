#!/usr/bin/env bash
# Tiny clips for the movie fuzzer: 32 x 24 pixels, a few frames, with sound,
# one per container and codec the engine plays. Usage: make_movie_seeds.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
src=(-f lavfi -i "testsrc=size=32x24:rate=10:duration=0.5" -f lavfi -i "sine=frequency=1000:sample_rate=8000:duration=0.5")
"${ff[@]}" "${src[@]}" -c:v mpeg4 -c:a pcm_s16le "$out/mpeg4.avi"
"${ff[@]}" "${src[@]}" -c:v libx264 -preset ultrafast -c:a aac "$out/h264.mp4"
"${ff[@]}" "${src[@]}" -c:v libvpx -c:a libvorbis "$out/vp8.webm"
"${ff[@]}" "${src[@]}" -c:v libtheora -c:a libvorbis "$out/theora.ogv"
"${ff[@]}" "${src[@]}" -c:v mpeg1video -r 25 -c:a mp2 -ar 44100 -f mpeg "$out/mpeg1.mpg"
touch "$out/.done"
