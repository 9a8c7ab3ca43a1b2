#!/usr/bin/env bash
# Makes the movie clips of the tests with the ffmpeg command: a test picture
# with a 1 kHz tone, 2 s at 25 frames per second, in four video codecs, and
# ffmpeg's own decode of each as raw RGB frames (the oracle the tests compare
# against). Usage: make_clips.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
src=(-f lavfi -i "testsrc=size=160x120:rate=25:duration=2" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=2")

"${ff[@]}" "${src[@]}" -c:v mpeg4 -q:v 2 -c:a pcm_s16le "$out/mpeg4.avi"
"${ff[@]}" "${src[@]}" -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a aac -b:a 128k "$out/h264.mp4"
"${ff[@]}" "${src[@]}" -c:v libvpx -b:v 1M -c:a libvorbis "$out/vp8.webm"
"${ff[@]}" "${src[@]}" -c:v libtheora -q:v 9 -c:a libvorbis "$out/theora.ogv"
# No sound, for the clock tests.
"${ff[@]}" -f lavfi -i "testsrc=size=160x120:rate=25:duration=2" -c:v mpeg4 -q:v 2 "$out/silent.avi"
for clip in mpeg4.avi h264.mp4 vp8.webm theora.ogv silent.avi; do
  "${ff[@]}" -i "$out/$clip" -map 0:v:0 -f rawvideo -pix_fmt rgb24 "$out/$clip.rgb"
done
# Sizes that are no multiple of 8 (odd ones too), without sound: the colour
# conversion must reach the last column and row.
"${ff[@]}" -f lavfi -i "testsrc=size=322x178:rate=25:duration=0.4" -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p "$out/edge_322x178.mp4"
"${ff[@]}" -f lavfi -i "testsrc=size=97x61:rate=25:duration=0.4" -c:v mpeg4 -q:v 2 "$out/edge_97x61.avi"
"${ff[@]}" -f lavfi -i "testsrc=size=17x9:rate=25:duration=0.4" -c:v mpeg4 -q:v 2 "$out/edge_17x9.avi"
"${ff[@]}" -f lavfi -i "testsrc=size=99x35:rate=25:duration=0.4" -c:v libvpx -b:v 1M "$out/edge_99x35.webm"
for clip in edge_322x178.mp4 edge_97x61.avi edge_17x9.avi edge_99x35.webm; do
  "${ff[@]}" -i "$out/$clip" -map 0:v:0 -f rawvideo -pix_fmt rgb24 "$out/$clip.rgb"
done
# Not movies: sound alone, and a still picture.
"${ff[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=1" -c:a libvorbis "$out/sound_only.ogg"
"${ff[@]}" -f lavfi -i "testsrc=size=32x32:rate=1:duration=1" -frames:v 1 "$out/still.gif"
touch "$out/.done"
