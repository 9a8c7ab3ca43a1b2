#!/usr/bin/env bash
# The game on damaged data: for each file of data/ (or each member of the
# packed DATA.QVA, or the archive file itself) and each kind of damage, the
# replay tool plays FRAMES passes with its pilot and must end with exit 0
# and no block left allocated (a crash, a sanitizer report or a leak fails).
# Damage kinds: missing, empty, half (truncated at half its length), bytes
# (16 bytes at random places set to random values; SEEDS seeds per file).
# Usage: damaged_data_e2e.sh REPLAY QVTOOL DATADIR WORK folder|members|archive
#                            [FRAMES] [SEEDS] [KINDS]
set -u
replay=$1 qvtool=$2 data=$3 work=$4 form=$5
frames=${6:-600} seeds=${7:-1} kinds=${8:-"missing empty half bytes"}
rm -rf "$work" && mkdir -p "$work" || exit 2
failed=0 runs=0

# damage FILE KIND SEED
damage() {
    local f=$1 kind=$2 seed=$3 size
    case $kind in
    missing) rm -f "$f" ;;
    empty) : >"$f" ;;
    half)
        size=$(stat -c %s "$f")
        truncate -s $((size / 2)) "$f"
        ;;
    bytes)
        size=$(stat -c %s "$f")
        RANDOM=$seed
        for _ in $(seq 16); do
            local at=$(((RANDOM * 32768 + RANDOM) % size))
            printf "\\$(printf %03o $((RANDOM % 256)))" |
                dd of="$f" bs=1 seek="$at" conv=notrunc status=none
        done
        ;;
    esac
}

# play HOME NAME: one replay in HOME; counts and reports a failure as NAME
play() {
    local home=$1 name=$2 rc
    runs=$((runs + 1))
    "$replay" --seed 3 --frames "$frames" --pilot --leak-check --home "$home" \
        >"$home/replay.out" 2>&1
    rc=$?
    if [ $rc != 0 ]; then
        failed=$((failed + 1))
        echo "FAIL $name: exit $rc"
        tail -n 30 "$home/replay.out"
    fi
}

files=()
for f in "$data"/*; do
    case $f in *.md) ;; *) files+=("$(basename "$f")") ;; esac
done

home=$work/home
for kind in $kinds; do
    seed_list=1
    [ "$kind" = bytes ] && seed_list=$(seq "$seeds")
    for seed in $seed_list; do
        if [ "$form" = archive ]; then
            rm -rf "$home" && mkdir -p "$home/src"
            cp "$data"/* "$home/src/"
            "$qvtool" archive pack "$home/src" "$home/DATA.QVA" --compress >/dev/null || exit 2
            rm -rf "$home/src"
            damage "$home/DATA.QVA" "$kind" "$seed"
            play "$home" "DATA.QVA $kind $seed"
            continue
        fi
        for name in "${files[@]}"; do
            rm -rf "$home" && mkdir -p "$home/data"
            cp "$data"/* "$home/data/"
            damage "$home/data/$name" "$kind" "$seed"
            if [ "$form" = members ]; then
                # The packed form of the same damaged folder, with no folder
                # beside it.
                "$qvtool" archive pack "$home/data" "$home/DATA.QVA" --compress >/dev/null || exit 2
                rm -rf "$home/data"
            fi
            play "$home" "$form $name $kind $seed"
        done
    done
done
echo "$runs runs of $frames passes ($form): $failed failed"
[ $failed = 0 ]
