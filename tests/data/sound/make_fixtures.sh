#!/usr/bin/env bash
# Regenerates the sound fixtures and their reference decodes (sox, lame,
# oggenc, mpg123 and oggdec from scripts/setup). The tests read the files
# committed here; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A short stereo source: two tones, one per channel, fading in.
sox -n -r 8000 -c 2 -b 16 "$tmp/src8k.wav" synth 0.25 sine 440 sine 1250 fade 0.05 vol 0.8
for enc in ima-adpcm ms-adpcm u-law a-law; do
  sox "$tmp/src8k.wav" -e "$enc" "$enc.wav"
  sox "$enc.wav" -e signed-integer -b 16 -t raw "$enc.ref.raw"
done

# MPEG-1 Layer III, 44100 Hz stereo, 128 kbit/s, no tags (the tests add them).
sox -n -r 44100 -c 2 -b 16 "$tmp/src44.wav" synth 0.2 sine 440 sine 880 vol 0.7
lame --quiet -b 128 --cbr --noreplaygain "$tmp/src44.wav" "$tmp/tone44.mp3"
# Strip lame's own tags so that only the test's tags remain.
python3 - "$tmp/tone44.mp3" tone44.mp3 <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
if d[:3] == b'ID3':
    n = (d[6] << 21) | (d[7] << 14) | (d[8] << 7) | d[9]
    d = d[10 + n:]
if len(d) > 128 and d[-128:-125] == b'TAG':
    d = d[:-128]
open(sys.argv[2], 'wb').write(d)
PY
mpg123 --quiet -s tone44.mp3 > tone44.mp3.ref.raw

# MPEG-2 Layer III, 22050 Hz mono.
sox -n -r 22050 -c 1 -b 16 "$tmp/src22.wav" synth 0.3 sine 330 vol 0.7
lame --quiet -b 32 --cbr --noreplaygain "$tmp/src22.wav" tone22.mp3
mpg123 --quiet -s tone22.mp3 > tone22.mp3.ref.raw

# Ogg Vorbis, 44100 Hz stereo.
oggenc --quiet -q 0 -o tone44.ogg "$tmp/src44.wav"
oggdec --quiet --raw -b 16 -e 0 -s 1 -o tone44.ogg.ref.raw tone44.ogg
