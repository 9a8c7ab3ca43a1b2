#!/usr/bin/env bash
# What the browser build's sound readers make of a file, against the native
# build's (qvtool sound info / decode, natively and under node): the same
# reading of every WAV, Ogg Vorbis and MPEG audio fixture, the same PCM for
# the WAV codecs, Ogg Vorbis within one step of the native decoder (another
# decoder's rounding), and MPEG audio, the game's music too, within one step
# on at most one sample in a hundred (the same libmpg123, its generic decoder
# on the web against the SIMD ones natively). A cut MPEG stream decodes to
# the same length in both.
#
# usage: sound_web_test.sh NATIVE_QVTOOL WEB_QVTOOL_JS SOUND_DATA_DIR WORK_DIR
# Exits 77 (skipped) when the web build has not been made.
set -euo pipefail

native=$1
web=$2
data=$3
work=$4

. "$(dirname "$0")/web_env.sh"
web_test_start "$web" "$work"
runweb() { "$node" --no-experimental-fetch "$web" "$@"; }

status=0

# The largest difference between the samples of two 16-bit WAV files of the
# same length (their data chunks) and the number of samples per thousand
# that differ at all, or "length" when they differ in length.
maxdiff() {
  "$node" -e '
    const fs = require("fs");
    const data = (p) => { const b = fs.readFileSync(p); let at = 12;
      while (at + 8 <= b.length) { const n = b.readUInt32LE(at + 4);
        if (b.toString("latin1", at, at + 4) === "data") return b.subarray(at + 8, at + 8 + n);
        at += 8 + n + (n & 1); } return Buffer.alloc(0); };
    const a = data(process.argv[1]), b = data(process.argv[2]);
    if (a.length !== b.length || a.length === 0) { console.log("length"); process.exit(0); }
    let m = 0, n = 0; for (let i = 0; i + 1 < a.length; i += 2) {
      const d = Math.abs(a.readInt16LE(i) - b.readInt16LE(i)); m = Math.max(m, d); n += d > 0; }
    console.log(m, Math.ceil(n * 2000 / a.length));' "$1" "$2"
}

# A stream cut in the middle of a frame: what decodes before the cut.
head -c 2000 "$data/tone44.mp3" >"$work/cut.mp3"
music=$(dirname "$0")/../../data/mp3_main.mp3

for f in "$data"/*.wav "$data"/*.ogg "$data"/*.mp3 "$work/cut.mp3" "$music"; do
  name=${f##*/}
  "$native" sound info "$f" >"$work/$name.native.txt"
  runweb sound info "$f" >"$work/$name.web.txt"
  cmp -s "$work/$name.native.txt" "$work/$name.web.txt" || {
    echo "$name: the readings differ"
    diff "$work/$name.native.txt" "$work/$name.web.txt" || true
    status=1
  }
  "$native" sound decode "$f" "$work/$name.native.wav" >/dev/null
  runweb sound decode "$f" "$work/$name.web.wav" >/dev/null
  # The largest step, and how many samples per thousand may differ.
  case "${name##*.}" in
    wav) limit=0 permille=0 ;;
    ogg) limit=1 permille=1000 ;;
    mp3) limit=1 permille=10 ;;
  esac
  read -r d n <<<"$(maxdiff "$work/$name.native.wav" "$work/$name.web.wav")"
  if [ "$d" = length ] || [ "$d" -gt "$limit" ] || [ "$n" -gt "$permille" ]; then
    echo "$name: decoded samples differ by $d in ${n:-?} per thousand (at most $limit in $permille)"
    status=1
  fi
done

[ $status -eq 0 ] && echo "the web sound readers match the native ones"
exit $status
