// DrawMemImg against the reference model, the run path against the
// per-pixel path, and the worked values of the blend rules.
#include <gtest/gtest.h>

#include <random>

#include "memimg/blit_fixture.h"
#include "memimg/blit_local.h"
#include "memimg/memimg.h"
#include "memimg/reference_model.h"

using namespace blit_test;

namespace {

class BlitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BuildBlendTables();
        g_memImgDraw = MemImgDrawState{};
    }
    // The 256-bit kernels where the processor has them, else the baseline.
    void PickKernels(std::mt19937& rng) { g_cpu.useAvx2 = hasAvx2_ && rng() % 2; }
    CpuRestore cpu_;
    const int hasAvx2_ = g_cpu.useAvx2;
};

// Every leaf: random kinds, sources, modes, parameters, modifiers,
// positions and clip areas; the whole destination buffer, guard bands
// included, must equal the model's.
TEST_F(BlitTest, MatchesReferenceModelEverywhere) {
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 6000; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int srcKind = rng() % 20 == 0 ? 1 - kind : kind;
        const int form = rng() % 3;  // direct, paletted, alpha
        const int sw = 1 + rng() % 19, sh = 1 + rng() % 9;
        const int dw = 1 + rng() % 40, dh = 1 + rng() % 20;
        const bool runs = rng() % 2;
        Source src;
        src.Make(srcKind, form == 1, form == 2, sw, sh, runs, rng);
        Graph graph;
        const bool useGraph = rng() % 3 == 0;
        if (useGraph) graph.Make(sw + rng() % 3, sh + rng() % 3, rng);
        Canvas ours, model;
        ours.Make(kind, dw, dh, rng() % 3, rng);
        model.CopyFrom(ours);
        RandomState(rng, dw, dh);
        PickKernels(rng);
        const int trans = rng() % 2;
        int x, y;
        if (rng() % 2) {
            // Inside the area, so the run path is taken when it can be.
            g_memImgDraw.drawArea = {0, 0, dw, dh};
            x = dw > sw ? static_cast<int>(rng() % (dw - sw + 1)) : 0;
            y = dh > sh ? static_cast<int>(rng() % (dh - sh + 1)) : 0;
        } else {
            x = static_cast<int>(rng() % (dw + 2 * sw + 4)) - sw - 2;
            y = static_cast<int>(rng() % (dh + 2 * sh + 4)) - sh - 2;
        }
        DrawMemImg(&ours.img, &src.img, x, y, trans, useGraph ? &graph.img : nullptr);
        ref::Draw(&model.img, &src.img, x, y, trans, useGraph ? &graph.img : nullptr);
        ASSERT_EQ(ours.buf, model.buf)
            << "iter " << iter << " kind " << kind << " form " << form << " mode "
            << g_memImgDraw.blendMode << " p " << g_memImgDraw.blendParam << " trans " << trans
            << " graph " << useGraph << " mmx " << g_cpu.useMmx << " at " << x << "," << y;
    }
}

// The run path and the per-pixel path give the same image for every mode,
// BLEND_MUL over alpha-0 pixels included, whole or clipped.
TEST_F(BlitTest, RunPathEqualsPerPixelPath) {
    std::mt19937 rng(99);
    for (int iter = 0; iter < 1500; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int form = rng() % 3;
        const int sw = 1 + rng() % 150, sh = 1 + rng() % 4;
        Source withRuns;
        withRuns.Make(kind, form == 1, form == 2, sw, sh, true, rng);
        ASSERT_EQ(withRuns.img.runsValid, 1);
        Graph graph;
        const bool useGraph = rng() % 3 == 0;
        if (useGraph) graph.Make(sw, sh, rng);
        Canvas a, b;
        a.Make(kind, sw + 4, sh + 2, 1, rng);
        b.CopyFrom(a);
        RandomState(rng, sw + 4, sh + 2);
        // Whole and clipped draws: runs are cut to the clip.
        const int x = static_cast<int>(rng() % (sw + 8)) - sw / 2 - 2;
        const int y = static_cast<int>(rng() % (sh + 4)) - sh / 2 - 1;
        // The baseline kernels take the run path for every leaf; the other
        // side may use the 256-bit per-pixel kernels.
        g_cpu.useAvx2 = 0;
        DrawMemImg(&a.img, &withRuns.img, x, y, 1, useGraph ? &graph.img : nullptr);
        withRuns.img.runsValid = 0;
        g_cpu.useAvx2 = hasAvx2_;
        DrawMemImg(&b.img, &withRuns.img, x, y, 1, useGraph ? &graph.img : nullptr);
        ASSERT_EQ(a.buf, b.buf) << "iter " << iter << " mode " << g_memImgDraw.blendMode;
    }
}

// A 32 x 32 image at (-10, -10) lands its lower-right 22 x 22 pixels at
// the area's corner, and skips the run table it cannot use.
TEST_F(BlitTest, ClippedDrawTakesLowerRightPart) {
    std::mt19937 rng(5);
    Source src;
    src.Make(KIND_COLOR32, false, false, 32, 32, true, rng);
    Canvas dst;
    dst.Make(KIND_COLOR32, 40, 40, 0, rng);
    FillMemImg(&dst.img, nullptr, 0x11111111u);
    g_memImgDraw.drawArea = {0, 0, 40, 40};
    DrawMemImg(&dst.img, &src.img, -10, -10, 0, nullptr);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t want =
                x < 22 && y < 22 ? ref::ReadPx(&src.img, x + 10, y + 10) : 0x11111111u;
            ASSERT_EQ(ref::ReadPx(&dst.img, x, y), want) << x << "," << y;
        }
}

TEST_F(BlitTest, UnsupportedCombinationsDrawNothing) {
    std::mt19937 rng(6);
    Source s16, pal;
    s16.Make(KIND_COLOR16, false, false, 8, 8, false, rng);
    pal.Make(KIND_COLOR32, true, false, 8, 8, false, rng);
    Canvas d32;
    d32.Make(KIND_COLOR32, 16, 16, 0, rng);
    const auto before = d32.buf;
    g_memImgDraw.drawArea = {0, 0, 16, 16};
    DrawMemImg(&d32.img, &s16.img, 0, 0, 0, nullptr);  // 16-bit onto 32-bit
    DrawMemImg(&pal.img, &s16.img, 0, 0, 0, nullptr);  // paletted target
    g_memImgDraw.blendMode = 7;
    DrawMemImg(&d32.img, &pal.img, 0, 0, 0, nullptr);
    g_memImgDraw.blendMode = BLEND_NONE;
    Graph small;
    small.Make(4, 4, rng);  // smaller than the source
    DrawMemImg(&d32.img, &pal.img, 0, 0, 0, &small.img);
    EXPECT_EQ(d32.buf, before);
}

// One pixel through the engine: 32-bit or 16-bit source value s over
// destination value d with the given state.
uint32_t OnePixel(int kind, uint32_t s, uint32_t d, int mode, int p, int trans = 0,
                  bool alpha = false, int useMmx = 0) {
    MEMIMG src{}, dst{};
    CreateMemImg(&src, 1, 1, -1, 0x123456, kind, 0, alpha, 0);
    CreateMemImg(&dst, 1, 1, -1, 0, kind, 0, 0, 0);
    memcpy(src.pixels, &s, src.format->bytesPerPixel);
    memcpy(dst.pixels, &d, dst.format->bytesPerPixel);
    g_memImgDraw.blendMode = mode;
    g_memImgDraw.blendParam = p;
    g_cpu.useMmx = useMmx;
    g_memImgDraw.drawArea = {0, 0, 1, 1};
    DrawMemImg(&dst, &src, 0, 0, trans, nullptr);
    uint32_t out = 0;
    memcpy(&out, dst.pixels, dst.format->bytesPerPixel);
    FreeMemImg(&src);
    FreeMemImg(&dst);
    return out;
}

TEST_F(BlitTest, WorkedValues) {
    struct Case {
        const char* what;
        int kind;
        uint32_t s, d;
        int mode, p, trans;
        bool alpha;
        int mmx;
        uint32_t mask, want;
    };
    const Case cases[] = {
        {"alpha 0 leaves the target", KIND_COLOR32, 0xFFFFFF, 0x123456, BLEND_ALPHA, 0, 0, false, 0,
         0xFFFFFF, 0x123456},
        {"alpha 255 equals none", KIND_COLOR32, 0xAB123456, 0x00654321, BLEND_ALPHA, 255, 0, false,
         0, 0xFFFFFFFF, 0xAB123456},
        {"half blend of white over black", KIND_COLOR32, 0xFFFFFF, 0, BLEND_ALPHA, 128, 0, false, 0,
         0xFFFFFF, 0x7F7F7F},
        {"p 127 of white over black", KIND_COLOR32, 0xFFFFFF, 0, BLEND_ALPHA, 127, 0, false, 0,
         0xFFFFFF, 0x7E7E7E},
        {"16-bit p 100: red 31 over 0", KIND_COLOR16, 0xF800, 0, BLEND_ALPHA, 100, 0, false, 0,
         0xF800, 12u << 11},
        {"add saturates blue", KIND_COLOR32, 200, 100, BLEND_ADD, 255, 0, false, 0, 0xFF, 255},
        {"add saturates blue (packed)", KIND_COLOR32, 200, 100, BLEND_ADD, 255, 0, false, 1, 0xFF,
         255},
        {"sub clamps blue", KIND_COLOR32, 200, 100, BLEND_SUB, 255, 0, false, 0, 0xFF, 0},
        {"sub clamps blue (packed)", KIND_COLOR32, 200, 100, BLEND_SUB, 255, 0, false, 1, 0xFF, 0},
        {"mul: alpha 0 under trans blackens", KIND_COLOR32, 0x00FFFFFF, 0x00808080, BLEND_MUL, 0, 1,
         true, 0, 0xFFFFFF, 0},
        {"mul without trans: alpha 0 blackens", KIND_COLOR32, 0x00FFFFFF, 0x00808080, BLEND_MUL, 0,
         0, true, 0, 0xFFFFFF, 0},
        {"none without trans: alpha 0 adds nothing", KIND_COLOR32, 0x00FFFFFF, 0x00808080,
         BLEND_NONE, 0, 0, true, 0, 0xFFFFFF, 0x808080},
        {"alpha mode: alpha 0 adds nothing", KIND_COLOR32, 0x00FFFFFF, 0x00808080, BLEND_ALPHA, 200,
         0, true, 0, 0xFFFFFF, 0x808080},
        {"key ignores the unused byte", KIND_COLOR32, 0xFF123456, 0x00ABCDEF, BLEND_NONE, 0, 1,
         false, 0, 0xFFFFFFFF, 0x00ABCDEF},
    };
    for (const Case& c : cases) {
        const uint32_t got = OnePixel(c.kind, c.s, c.d, c.mode, c.p, c.trans, c.alpha, c.mmx);
        EXPECT_EQ(got & c.mask, c.want) << c.what;
    }
}

TEST_F(BlitTest, GraphWeightZeroLeavesTarget) {
    std::mt19937 rng(8);
    Source src;
    src.Make(KIND_COLOR32, false, false, 8, 8, false, rng);
    Graph graph;
    graph.Make(8, 8, rng);
    for (auto& b : BlendGraphTable) b = 0;
    Canvas dst;
    dst.Make(KIND_COLOR32, 8, 8, 0, rng);
    const auto before = dst.buf;
    g_memImgDraw.drawArea = {0, 0, 8, 8};
    DrawMemImg(&dst.img, &src.img, 0, 0, 0, &graph.img);
    EXPECT_EQ(dst.buf, before);
}

// A run table built for one colour key is not used for another, and a
// table whose pixels were overwritten follows them.
TEST_F(BlitTest, StaleRunTablesAreRebuilt) {
    std::mt19937 rng(9);
    Source src;
    src.Make(KIND_COLOR16, false, false, 16, 4, true, rng);
    g_memImgDraw.drawArea = {0, 0, 16, 4};
    auto check = [&](const char* what) {
        Canvas a, b;
        a.Make(KIND_COLOR16, 16, 4, 0, rng);
        b.CopyFrom(a);
        DrawMemImg(&a.img, &src.img, 0, 0, 1, nullptr);
        ref::Draw(&b.img, &src.img, 0, 0, 1, nullptr);
        EXPECT_EQ(a.buf, b.buf) << what;
    };
    src.img.colorKey = ref::ReadPx(&src.img, 3, 1);
    check("key changed");
    const QvRect r = {0, 0, 8, 2};
    FillMemImg(&src.img, &r, src.img.colorKey);
    check("pixels filled");
    EXPECT_EQ(src.img.runsValid, 1);
}

}  // namespace
