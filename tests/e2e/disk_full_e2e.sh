#!/usr/bin/env bash
# A full disk and a read-only one, on small tmpfs mounts in a mount
# namespace of this test's own: the game with its log on in such a folder
# plays exactly as with a working disk (the same trace) and ends cleanly;
# qvtool archive pack and extract that run out of space leave no
# half-written file under a final name, and an older file there is kept.
# Needs root (mount); exits 77 (skipped) where mounting is not allowed.
# Usage: disk_full_e2e.sh REPLAY QVTOOL DATADIR WORK
set -u
replay=$1 qvtool=$2 data=$(cd "$3" && pwd) work=$4
if [ -z "${QV_DISK_FULL_NS:-}" ]; then
    export QV_DISK_FULL_NS=1
    exec unshare -m --propagation private bash "$0" "$@" || exit 77
fi
rm -rf "$work" && mkdir -p "$work" && work=$(cd "$work" && pwd) || exit 2
failed=0
fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}

# mount_small DIR KIB: an empty tmpfs of that size at DIR
mount_small() {
    mkdir -p "$1" && mount -t tmpfs -o "size=${2}k" tmpfs "$1"
}
if ! mount_small "$work/probe" 64; then
    echo "SKIP: cannot mount a tmpfs here"
    exit 77
fi
umount "$work/probe"

# fill DIR: writes zeros until the filesystem has no room left
fill() {
    dd if=/dev/zero of="$1/fill" bs=4096 status=none 2>/dev/null
    dd if=/dev/zero of="$1/fill2" bs=1 status=none 2>/dev/null
    return 0
}

# game HOME NAME: the replay with its log on; prints nothing when it ends
# cleanly with the reference trace
game() {
    local home=$1 name=$2 rc
    "$replay" --seed 5 --frames 600 --pilot --log --leak-check --home "$home" \
        --trace "$work/$name.csv" >"$work/$name.out" 2>&1
    rc=$?
    [ $rc = 0 ] || { fail "$name: exit $rc"; tail -n 20 "$work/$name.out"; }
}

# The reference: a working disk, where the log is written.
mkdir -p "$work/ref"
ln -s "$data" "$work/ref/data"
game "$work/ref" ref
[ -s "$work/ref/AppLog.txt" ] || fail "the reference run wrote no log"

# The log's folder on a full filesystem.
mount_small "$work/full" 128 || exit 2
mkdir "$work/full/home" && ln -s "$data" "$work/full/home/data"
fill "$work/full"
game "$work/full/home" full
[ -s "$work/full/home/AppLog.txt" ] && fail "the log found room on the full filesystem"
cmp -s "$work/ref.csv" "$work/full.csv" || fail "the game played differently on a full disk"

# The log's folder read-only.
mount_small "$work/ro" 128 || exit 2
mkdir "$work/ro/home" && ln -s "$data" "$work/ro/home/data"
mount -o remount,ro "$work/ro" || exit 2
game "$work/ro/home" ro
[ -e "$work/ro/home/AppLog.txt" ] && fail "a log was made on a read-only filesystem"
cmp -s "$work/ref.csv" "$work/ro.csv" || fail "the game played differently on a read-only disk"

# qvtool archive pack onto a filesystem too small for the archive: it fails,
# and the older archive of the same name stays as it was.
mount_small "$work/small" 192 || exit 2
echo old >"$work/small/DATA.QVA"
if "$qvtool" archive pack "$data" "$work/small/DATA.QVA" >"$work/pack.out" 2>&1; then
    fail "pack reported success on a full disk"
fi
[ "$(cat "$work/small/DATA.QVA")" = old ] || fail "pack damaged the older archive"
[ "$(ls -A "$work/small")" = DATA.QVA ] || fail "pack left files behind: $(ls -A "$work/small")"
rm -f "$work/small/DATA.QVA"
"$qvtool" archive pack "$data" "$work/small/NEW.QVA" >/dev/null 2>&1 &&
    fail "pack reported success on a full disk"
[ -z "$(ls -A "$work/small")" ] || fail "pack left a half-written archive: $(ls -A "$work/small")"

# qvtool archive extract into it: what it wrote before running out of room
# is whole, nothing else is there.
"$qvtool" archive pack "$data" "$work/DATA.QVA" >/dev/null || exit 2
if "$qvtool" archive extract "$work/DATA.QVA" "$work/small/out" >"$work/extract.out" 2>&1; then
    fail "extract reported success on a full disk"
fi
for f in "$work/small/out"/*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    orig=$(ls "$data" | grep -ix "$name")
    cmp -s "$f" "$data/$orig" || fail "extract left a half-written $name"
done
umount "$work/full" "$work/ro" "$work/small"
echo "disk-full checks: $failed failed"
[ $failed = 0 ]
