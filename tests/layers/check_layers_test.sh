#!/usr/bin/env bash
# The layer check refuses an upward include (in each spelling), another
# folder's local header, an upward call and the GPU reached outside device3d
# and platform, and accepts a tree that keeps to its table.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/engine/low" "$work/engine/high"
printf 'low: \nhigh: low\n' >"$work/layers.txt"
printf '#pragma once\nint LowCall();\n' >"$work/engine/low/low.h"
printf '#pragma once\nint LowInternal();\n' >"$work/engine/low/low_local.h"
printf '#pragma once\nint HighCall();\n' >"$work/engine/high/high.h"
printf '#include "low/low.h"\nint LowCall() { return 1; }\n' >"$work/engine/low/low.cpp"
printf '#include "high/high.h"\n#include "low/low.h"\nint HighCall() { return LowCall(); }\n' >"$work/engine/high/high.cpp"

build() {
  for l in low high; do
    c++ -c -I"$work/engine" "$work/engine/$l/$l.cpp" -o "$work/$l.o"
    rm -f "$work/lib$l.a"
    ar rcs "$work/lib$l.a" "$work/$l.o"
  done
}
check() { QV_LAYERS_ROOT="$work" bash "$script" "$work/layers.txt" "low=$work/liblow.a" "high=$work/libhigh.a"; }
expect_fail() {
  if check 2>"$work/err"; then
    echo "FAIL: $1 was accepted" >&2
    exit 1
  fi
  grep -q "$2" "$work/err" || { echo "FAIL: $1: unexpected message" >&2; cat "$work/err" >&2; exit 1; }
}

build
check || { echo "FAIL: a tree that keeps its layers was refused" >&2; exit 1; }

# An include that goes up.
printf '#include "high/high.h"\n' >>"$work/engine/low/low.cpp"
expect_fail "an upward include" "low may not use high"
printf '#include "low/low.h"\nint LowCall() { return 1; }\n' >"$work/engine/low/low.cpp"

# The same include in angle brackets, and through the parent folder.
printf '#include <high/high.h>\n' >>"$work/engine/low/low.cpp"
expect_fail "an upward include in angle brackets" "low may not use high"
printf '#include "low/low.h"\nint LowCall() { return 1; }\n' >"$work/engine/low/low.cpp"
printf '#include "../high/high.h"\n' >>"$work/engine/low/low.cpp"
expect_fail "an upward include through .." "low may not use high"
printf '#include "low/low.h"\nint LowCall() { return 1; }\n' >"$work/engine/low/low.cpp"

# The GPU outside device3d and platform: a GL call, a call of the platform's
# GL device, their headers. The same lines in platform pass.
mkdir -p "$work/engine/platform" "$work/engine/device3d"
printf 'low: \nhigh: low\nplatform: \ndevice3d: platform\n' >"$work/layers.txt"
gpu_case() {
  printf '#include "high/high.h"\n%s\nint HighCall() { return 0; }\n' "$1" >"$work/engine/high/high.cpp"
  expect_fail "$2" "the GPU is reached through device3d only"
  printf '#include "high/high.h"\nint HighCall() { return 0; }\n' >"$work/engine/high/high.cpp"
  printf '%s\n' "$1" >"$work/engine/platform/gl.cpp"
  check 2>"$work/err" || { echo "FAIL: $2 refused in platform" >&2; cat "$work/err" >&2; exit 1; }
  rm "$work/engine/platform/gl.cpp"
}
gpu_case 'void f() { glClear(0); }' "a GL call"
gpu_case 'void f() { GlTextureUpload(1, 0, 0, 1, 1, 0, 4); }' "a call of the GL device"
gpu_case '#include "platform/gl_device.h"' "the GL device's header"
gpu_case '#include <SDL_opengl.h>' "the GL header"
gpu_case '#include <GLES2/gl2.h>' "the GL ES header"
# Words that only look alike, and comments, pass.
printf '#include "high/high.h"\n// glClear( in a comment\nint Glyphs(); int HighCall() { return Glyphs(); }\n' >"$work/engine/high/high.cpp"
check 2>"$work/err" || { echo "FAIL: a tree without GPU use was refused" >&2; cat "$work/err" >&2; exit 1; }
printf '#include "high/high.h"\n#include "low/low.h"\nint HighCall() { return LowCall(); }\n' >"$work/engine/high/high.cpp"
printf 'low: \nhigh: low\n' >"$work/layers.txt"
rm -rf "$work/engine/platform" "$work/engine/device3d"

# Another folder's local header.
printf '#include "low/low_local.h"\n' >>"$work/engine/high/high.cpp"
expect_fail "a foreign local header" "a local header of low"
printf '#include "high/high.h"\n#include "low/low.h"\nint HighCall() { return LowCall(); }\n' >"$work/engine/high/high.cpp"

# A call that goes up, declared by hand so that no include shows it.
printf '#include "low/low.h"\nint HighCall();\nint LowCall() { return HighCall(); }\n' >"$work/engine/low/low.cpp"
build
expect_fail "an upward call" "low calls HighCall"
echo "check-layers: ok"
