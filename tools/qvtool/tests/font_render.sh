#!/usr/bin/env bash
# qvtool font render: the golden pictures of the font tests come out again
# byte for byte, and bad arguments end with 1 and a message.
set -u
tool=$1 src=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
for type in normal edge antialias antialias-edge; do
    if ! "$tool" font render --family "DejaVu Sans Mono" --size 16 --type $type \
        --colour FFFF00 --edge-colour FF0000 --text "Ag,jQ! あ漢字" "$out/$type.png"; then
        echo "render $type failed"; fail=1; continue
    fi
    cmp -s "$out/$type.png" "$src/tests/data/font/$type.png" || { echo "$type differs"; fail=1; }
done
for bad in "--type bold" "--size 0" "--colour red"; do
    # shellcheck disable=SC2086
    "$tool" font render --family "DejaVu Sans" --size 16 $bad --text x "$out/bad.png" 2> "$out/err"
    r=$?
    [ $r -eq 1 ] && grep -q "qvtool font:" "$out/err" || { echo "'$bad' gave $r"; fail=1; }
done
exit $fail
