#!/usr/bin/env bash
# Long play: the replay tool's pilot plays FRAMES passes (runs of varied
# length, each ended by a death, then a new run), resident memory is
# sampled every EVERY passes, and the run must end cleanly with no block
# left allocated. Resident memory from pass SETTLE on (past the first run)
# must not grow by more than 1 MiB. Prints the samples, the runs played,
# the spread and the growth.
# Usage: soak_e2e.sh REPLAY WORK [FRAMES] [EVERY] [SETTLE]
set -u
replay=$1 work=$2 frames=${3:-20000} every=${4:-2000} settle=${5:-10000}
rm -rf "$work" && mkdir -p "$work" || exit 2
# Under AddressSanitizer freed blocks wait in a quarantine that grows the
# resident size by itself; without it the figure is the program's own.
export ASAN_OPTIONS="quarantine_size_mb=0:thread_local_quarantine_size_kb=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
"$replay" --seed 11 --frames "$frames" --pilot "$work/keys.txt" --rss-every "$every" "$work/rss.csv" \
    --trace "$work/trace.csv" --leak-check >"$work/replay.out" 2>&1
rc=$?
[ $rc = 0 ] || { echo "FAIL: replay exit $rc"; tail -n 30 "$work/replay.out"; exit 1; }
# Runs: passes where the game-over panel appears (column 12 goes 0 -> 1).
runs=$(awk -F, 'NR > 1 { if ($12 == 1 && last == 0) n++; last = $12 } END { print n + 0 }' "$work/trace.csv")
best=$(tail -n 1 "$work/trace.csv" | cut -d, -f11)
echo "pass,rss_kib"
tail -n +2 "$work/rss.csv"
echo "runs ended: $runs, best score: $best, key presses: $(wc -l <"$work/keys.txt")"
# Growth, not spread: a sample taken while a run is over (music stopped,
# its stream buffer given back) lies lower for a moment, which is no leak.
# The highest sample of the later half is held against the highest of the
# earlier half, from pass SETTLE on.
read -r spread growth < <(awk -F, -v s="$settle" 'NR > 1 && $1 >= s { v[n++] = $2 }
    END {
        if (n < 2) { print -1, -1; exit }
        min = max = v[0]; a = b = 0
        for (i = 0; i < n; i++) {
            if (v[i] < min) min = v[i]; if (v[i] > max) max = v[i]
            if (i < n / 2) { if (v[i] > a) a = v[i] } else if (v[i] > b) b = v[i]
        }
        print max - min, b - a
    }' "$work/rss.csv")
echo "resident memory from pass $settle on: spread $spread KiB, growth $growth KiB"
[ "$runs" -ge 2 ] || { echo "FAIL: the pilot played fewer than two runs"; exit 1; }
[ "$spread" -ge 0 ] && [ "$growth" -le 1024 ] || { echo "FAIL: resident memory grew by more than 1 MiB"; exit 1; }
