// Images for the blitter tests: destinations inside guard bands, random
// sources of every kind, blend graphs and random draw parameters.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/cpu.h"
#include "memimg/memimg.h"

namespace blit_test {

// Puts back the processor-feature choices a test switches.
struct CpuRestore {
    CpuFeatures saved = g_cpu;
    ~CpuRestore() { g_cpu = saved; }
};

inline constexpr int kGuard = 64;

// A destination whose lines and surroundings are random bytes that the
// blitters must leave alone outside the clip.
struct Canvas {
    std::vector<uint8_t> buf;
    MEMIMG img{};
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    void Make(int kind, int w, int h, int pad, std::mt19937& rng) {
        const int bpp = kind == KIND_COLOR16 ? 2 : 4;
        const int pitch = w * bpp + pad * bpp;
        buf.assign(static_cast<size_t>(kGuard * 2 + pitch * h), 0);
        for (auto& b : buf) b = static_cast<uint8_t>(rng());
        memset(&img, 0, sizeof img);
        img.pixels = buf.data() + kGuard;
        CreateMemImg(&img, w, h, pitch, 0, kind, 0, 0, 0);
    }
    void CopyFrom(const Canvas& o) {
        buf = o.buf;
        img = o.img;
        img.pixels = buf.data() + kGuard;
    }
};

struct Source {
    MEMIMG img{};
    ~Source() { FreeMemImg(&img); }
    // longRuns: the pixels come in stretches of 1..40 of one class (key or
    // colour; alpha 0, 255 or between), as in a sprite, so that the run
    // table has long runs; otherwise each pixel picks its class.
    void Make(int kind, bool pal, bool alpha, int w, int h, bool runs, std::mt19937& rng,
              bool longRuns = false) {
        memset(&img, 0, sizeof img);
        CreateMemImg(&img, w, h, -1, 0, kind, pal, alpha, runs);
        const int bpp = img.format->bytesPerPixel;
        // Keys are drawn from a small set of colours so that they occur.
        uint32_t colours[4];
        for (auto& c : colours) c = rng();
        if (kind == KIND_COLOR16 && !pal) {
            img.colorKey = colours[0] & 0xFFFF;
        } else if (pal) {
            img.colorKey = colours[0] & 0xFF;
        } else {
            img.colorKey = colours[0] & 0xFFFFFF;
        }
        int stretch = 0, stretchPick = 0;
        for (int y = 0; y < h; ++y) {
            uint8_t* line = static_cast<uint8_t*>(img.pixels) + y * img.pitch;
            for (int x = 0; x < w; ++x) {
                if (longRuns && stretch-- == 0) {
                    stretch = static_cast<int>(rng() % 40);
                    stretchPick = static_cast<int>(rng() % 4);
                }
                uint32_t v = rng() % 3 == 0 ? colours[rng() % 4] : static_cast<uint32_t>(rng());
                if (longRuns ? stretchPick < 2 && !alpha : rng() % 4 == 0 && !alpha) {
                    // The key, with random unused bits for 32-bit pixels.
                    v = img.colorKey | (kind == KIND_COLOR32 && !pal ? rng() & 0xFF000000u : 0);
                } else if (longRuns && !alpha && ((kind == KIND_COLOR16 && !pal)
                                                      ? (v & 0xFFFF) == img.colorKey
                                                      : pal ? (v & 0xFF) == img.colorKey
                                                            : ((v ^ img.colorKey) & 0xFFFFFF) == 0)) {
                    v ^= 1;  // a colour stretch stays free of the key
                }
                if (alpha) {
                    const int pick = longRuns ? stretchPick : static_cast<int>(rng() % 4);
                    const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() & 0xFF;
                    v = kind == KIND_COLOR16 ? (v & 0xFFFF) | a << 16 : (v & 0xFFFFFF) | a << 24;
                }
                memcpy(line + x * bpp, &v, bpp);
            }
        }
        for (int i = 0; i < 1024; ++i) img.paletteStore[i] = static_cast<uint8_t>(rng());
        img.paletteCount = 256;
        if (runs) RebuildMemImgRuns(&img);
    }
};

struct Graph {
    MEMIMG img{};
    ~Graph() { FreeMemImg(&img); }
    void Make(int w, int h, std::mt19937& rng) {
        memset(&img, 0, sizeof img);
        CreateMemImg(&img, w, h, -1, 0, KIND_GRAY8, 0, 0, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                static_cast<uint8_t*>(img.pixels)[y * img.pitch + x] = static_cast<uint8_t>(rng());
    }
};

inline int PickParam(std::mt19937& rng) {
    static const int kParams[] = {0, 1, 127, 128, 254, 255};
    return rng() % 8 < 6 ? kParams[rng() % 6] : static_cast<int>(rng() % 256);
}

// Random draw parameters (no blend graph, transFlag 0) and, at random, the
// packed-saturation choice g_cpu.useMmx; the blend-graph table gets random
// weights with 0 and 255 among them.
inline BlitParams RandomParams(std::mt19937& rng, int dstW, int dstH) {
    BlitParams st;
    st.blendMode = rng() % 16 == 0 ? 5 : static_cast<int>(rng() % 5);
    st.blendParam = PickParam(rng);
    if (rng() % 2) {
        st.bright[0] = st.bright[1] = st.bright[2] = 255;
    } else {
        for (auto& b : st.bright) b = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
    }
    g_cpu.useMmx = rng() % 2;
    auto coord = [&](int n) { return static_cast<int>(rng() % (n + 20)) - 10; };
    st.clip = {coord(dstW), coord(dstH), coord(dstW), coord(dstH)};
    if (rng() % 3 == 0) st.clip = {0, 0, dstW, dstH};
    for (int i = 0; i < 256; ++i) {
        const int pick = rng() % 4;
        BlendGraphTable[i] = static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : rng());
    }
    return st;
}

}  // namespace blit_test
