#!/usr/bin/env bash
# Packs a folder with every kind of entry, verifies, lists and extracts it, and
# compares the extracted tree with the original, for every version and key.
set -euo pipefail
qvtool=$1
src_root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
mkdir -p "$tree/empty_folder" "$tree/a/b/c" "$tree/Mixed Case"
cp -r "$src_root/engine" "$tree/engine"
: > "$tree/empty.bin"
head -c 300000 /dev/urandom > "$tree/a/b/c/random.bin"
printf 'deep' > "$tree/Mixed Case/Deep.TXT"
# A Shift-JIS name whose second byte is 0x5C.
printf 'sjis' > "$tree/$(printf '\x95\x5c\x83\x8c').bmp"

for version in 0 1 2 3; do
  for opts in "" "--compress" "--key pomikan --compress" "--second-key"; do
    rm -rf "$work/out"
    # shellcheck disable=SC2086
    "$qvtool" archive pack "$tree" "$work/t.qva" --version "$version" $opts
    key=()
    [[ "$opts" == *"--key pomikan"* ]] && key=(--key pomikan)
    "$qvtool" archive verify "$work/t.qva" "${key[@]}" >/dev/null
    "$qvtool" archive list "$work/t.qva" "${key[@]}" | grep -q 'a/b/c/random.bin'
    "$qvtool" archive extract "$work/t.qva" "$work/out" "${key[@]}"
    diff -r "$tree" "$work/out"
  done
done

# A damaged archive fails verification instead of crashing.
"$qvtool" archive pack "$tree" "$work/t.qva" --compress
size=$(stat -c %s "$work/t.qva")
head -c $((size - 10)) "$work/t.qva" > "$work/cut.qva"
if "$qvtool" archive verify "$work/cut.qva" >/dev/null 2>&1; then
  echo "cut archive verified" >&2
  exit 1
fi
echo ok
