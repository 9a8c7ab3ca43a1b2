// DrawMemImg against the reference model, the run path against the
// per-pixel path, source rectangles, what the blitters refuse, and the
// worked values of the blend rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "memimg/blit_fixture.h"
#include "memimg/blit_local.h"
#include "memimg/memimg.h"
#include "memimg/reference_model.h"

using namespace blit_test;

namespace {

class BlitTest : public ::testing::Test {
  protected:
    void SetUp() override { BuildBlendTables(); }
    // The 256-bit kernels where the processor has them, else the baseline.
    void PickKernels(std::mt19937& rng) { g_cpu.useAvx2 = hasAvx2_ && rng() % 2; }
    CpuRestore cpu_;
    const int hasAvx2_ = g_cpu.useAvx2;
};

// Every leaf: random kinds, sources, modes, parameters, modifiers,
// positions and clip areas; the whole destination buffer, guard bands
// included, must equal the model's, and only the calls no loop fits
// (kinds that differ, a bad blend mode) report -1.
TEST_F(BlitTest, MatchesReferenceModelEverywhere) {
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 6000; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int srcKind = rng() % 20 == 0 ? 1 - kind : kind;
        const int form = rng() % 3;  // direct, paletted, alpha
        const int sw = 1 + rng() % 19, sh = 1 + rng() % 9;
        const int dw = 1 + rng() % 40, dh = 1 + rng() % 20;
        const bool runs = rng() % 2, longRuns = rng() % 2;
        Source src;
        src.Make(srcKind, form == 1, form == 2, sw, sh, runs, rng, longRuns);
        Graph graph;
        const bool useGraph = rng() % 3 == 0;
        if (useGraph) graph.Make(sw + rng() % 3, sh + rng() % 3, rng);
        Canvas ours, model;
        ours.Make(kind, dw, dh, rng() % 3, rng);
        model.CopyFrom(ours);
        BlitParams p = RandomParams(rng, dw, dh);
        PickKernels(rng);
        p.transFlag = rng() % 2;
        p.blendGraph = useGraph ? &graph.img : nullptr;
        int x, y;
        if (rng() % 2) {
            // Inside the area, so the run path is taken when it can be.
            p.clip = {0, 0, dw, dh};
            x = dw > sw ? static_cast<int>(rng() % (dw - sw + 1)) : 0;
            y = dh > sh ? static_cast<int>(rng() % (dh - sh + 1)) : 0;
        } else {
            x = static_cast<int>(rng() % (dw + 2 * sw + 4)) - sw - 2;
            y = static_cast<int>(rng() % (dh + 2 * sh + 4)) - sh - 2;
        }
        const int rc = DrawMemImg(&ours.img, &src.img, nullptr, x, y, p);
        ref::Draw(&model.img, &src.img, nullptr, x, y, p);
        ASSERT_EQ(ours.buf, model.buf)
            << "iter " << iter << " kind " << kind << " form " << form << " mode " << p.blendMode
            << " p " << p.blendParam << " trans " << p.transFlag << " graph " << useGraph << " mmx "
            << g_cpu.useMmx << " at " << x << "," << y;
        ASSERT_EQ(rc, srcKind != kind || p.blendMode > BLEND_MUL ? -1 : 0) << "iter " << iter;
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
        // Long runs make keyed copies take the run table even beside the
        // baseline kernels; short ones keep them on the per-pixel kernel.
        const bool longRuns = rng() % 2;
        withRuns.Make(kind, form == 1, form == 2, sw, sh, true, rng, longRuns);
        ASSERT_EQ(withRuns.img.runsValid, 1);
        Graph graph;
        const bool useGraph = rng() % 3 == 0;
        if (useGraph) graph.Make(sw, sh, rng);
        Canvas a, b;
        a.Make(kind, sw + 4, sh + 2, 1, rng);
        b.CopyFrom(a);
        BlitParams p = RandomParams(rng, sw + 4, sh + 2);
        p.transFlag = 1;
        p.blendGraph = useGraph ? &graph.img : nullptr;
        // Whole and clipped draws: runs are cut to the clip.
        const int x = static_cast<int>(rng() % (sw + 8)) - sw / 2 - 2;
        const int y = static_cast<int>(rng() % (sh + 4)) - sh / 2 - 1;
        // The baseline kernels take the run path for every leaf; the other
        // side may use the 256-bit per-pixel kernels.
        g_cpu.useAvx2 = 0;
        DrawMemImg(&a.img, &withRuns.img, nullptr, x, y, p);
        // Without its table the image takes the per-pixel kernels.
        uint8_t* const table = withRuns.img.runCodes;
        withRuns.img.runCodes = nullptr;
        withRuns.img.runsValid = 0;
        g_cpu.useAvx2 = hasAvx2_;
        DrawMemImg(&b.img, &withRuns.img, nullptr, x, y, p);
        withRuns.img.runCodes = table;
        ASSERT_EQ(a.buf, b.buf) << "iter " << iter << " mode " << p.blendMode;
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
    BlitParams p;
    p.clip = {0, 0, 40, 40};
    EXPECT_EQ(DrawMemImg(&dst.img, &src.img, nullptr, -10, -10, p), 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t want =
                x < 22 && y < 22 ? ref::ReadPx(&src.img, x + 10, y + 10) : 0x11111111u;
            ASSERT_EQ(ref::ReadPx(&dst.img, x, y), want) << x << "," << y;
        }
}

// A drawing of a source rectangle is the drawing of the whole image placed
// so that the rectangle's corner lands on (x, y), with the clip narrowed to
// where the rectangle lands (the way the draw calls drew a region before
// the blitters took rectangles), for rectangles inside, across and outside
// the image, with both kernels and with the run path; the model agrees.
TEST_F(BlitTest, SourceRectEqualsWholeDrawWithNarrowedClip) {
    std::mt19937 rng(2024);
    for (int iter = 0; iter < 3000; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int form = rng() % 3;
        const int sw = 1 + rng() % 70, sh = 1 + rng() % 9;
        const int dw = 1 + rng() % 80, dh = 1 + rng() % 16;
        Source src;
        src.Make(kind, form == 1, form == 2, sw, sh, rng() % 4 != 0, rng);
        Graph graph;
        const bool useGraph = rng() % 4 == 0;
        if (useGraph) graph.Make(sw, sh, rng);
        Canvas region, whole, model;
        region.Make(kind, dw, dh, rng() % 3, rng);
        whole.CopyFrom(region);
        model.CopyFrom(region);
        BlitParams p = RandomParams(rng, dw, dh);
        if (rng() % 2) p.clip = {0, 0, dw, dh};
        p.transFlag = rng() % 3 != 0;
        p.blendGraph = useGraph ? &graph.img : nullptr;
        g_cpu.useAvx2 = hasAvx2_ && iter % 2;
        auto edge = [&](int n) { return static_cast<int>(rng() % (n + 8)) - 4; };
        QvRect sr = {edge(sw), edge(sh), edge(sw), edge(sh)};
        if (rng() % 2) {
            // Mostly ordered rectangles inside the image.
            sr = {static_cast<int>(rng() % sw), static_cast<int>(rng() % sh), 0, 0};
            sr.right = sr.left + 1 + static_cast<int>(rng() % (sw - sr.left));
            sr.bottom = sr.top + 1 + static_cast<int>(rng() % (sh - sr.top));
        }
        const int x = static_cast<int>(rng() % (dw + 20)) - 10;
        const int y = static_cast<int>(rng() % (dh + 8)) - 4;
        const int got = DrawMemImg(&region.img, &src.img, &sr, x, y, p);

        BlitParams narrowed = p;
        QvRect rect = {x, y, x + sr.right - sr.left, y + sr.bottom - sr.top};
        ClampRectToArea(&rect, &p.clip);
        narrowed.clip = rect;
        const int want =
            DrawMemImg(&whole.img, &src.img, nullptr, x - sr.left, y - sr.top, narrowed);
        ref::Draw(&model.img, &src.img, &sr, x, y, p);
        ASSERT_EQ(region.buf, whole.buf)
            << "iter " << iter << " rect " << sr.left << "," << sr.top << "," << sr.right << ","
            << sr.bottom << " at " << x << "," << y << " mode " << p.blendMode << " trans "
            << p.transFlag << " avx2 " << g_cpu.useAvx2;
        ASSERT_EQ(region.buf, model.buf) << "iter " << iter;
        ASSERT_EQ(got, want) << "iter " << iter;
    }
}

// The packed saturating add and subtract (32-bit, parameter 255, no
// modifiers) against the model, with g_cpu.useMmx set and cleared, keyed
// and paletted sources, lengths around every vector width, per-pixel and
// run paths, both kernel sets.
TEST_F(BlitTest, PackedSaturationMatchesReferenceModel) {
    std::mt19937 rng(255);
    for (int mmx = 1; mmx >= 0; --mmx)
        for (int avx2 = 0; avx2 <= hasAvx2_; ++avx2)
            for (int mode : {BLEND_ADD, BLEND_SUB})
                for (int iter = 0; iter < 120; ++iter) {
                    g_cpu.useMmx = mmx;
                    g_cpu.useAvx2 = avx2;
                    const bool pal = iter % 3 == 2;
                    const int sw = 1 + iter % 40, sh = 1 + rng() % 3;
                    Source src;
                    src.Make(KIND_COLOR32, pal, false, sw, sh, rng() % 2, rng);
                    Canvas ours, model;
                    ours.Make(KIND_COLOR32, sw + 3, sh + 2, rng() % 2, rng);
                    model.CopyFrom(ours);
                    BlitParams p;
                    p.blendMode = mode;
                    p.blendParam = 255;
                    p.clip = {0, 0, sw + 3, sh + 2};
                    p.transFlag = rng() % 3 != 0;
                    const int x = static_cast<int>(rng() % 5) - 1, y = static_cast<int>(rng() % 3);
                    ASSERT_EQ(DrawMemImg(&ours.img, &src.img, nullptr, x, y, p), 0);
                    ref::Draw(&model.img, &src.img, nullptr, x, y, p);
                    ASSERT_EQ(ours.buf, model.buf)
                        << "mmx " << mmx << " avx2 " << avx2 << " mode " << mode << " width " << sw
                        << " paletted " << pal << " trans " << p.transFlag;
                }
}

// Images and parameters of one call in the refusal and nothing-to-draw
// tables: a 32-bit 16 x 16 destination over a buffer of its own, an 8 x 8
// source and an 8 x 8 blend graph; the baseline draws.
struct Call {
    std::vector<uint8_t> dstBuf;
    MEMIMG dst{}, src{}, graph{};
    MEMIMG* srcArg = &src;
    BlitParams p;
    Call(int dstKind, int dstPal, int dstAlpha, int srcKind, int srcPal, int srcAlpha) {
        std::mt19937 rng(17);
        dstBuf.resize(16 * 16 * 4 + 64);
        for (auto& b : dstBuf) b = static_cast<uint8_t>(rng());
        dst.pixels = dstBuf.data();
        CreateMemImg(&dst, 16, 16, -1, 0, dstKind, dstPal, dstAlpha, 0);
        CreateMemImg(&src, 8, 8, -1, 0, srcKind, srcPal, srcAlpha, 1);
        for (int i = 0; i < src.pitch * 8; ++i) static_cast<uint8_t*>(src.pixels)[i] = rng();
        RebuildMemImgRuns(&src);
        CreateMemImg(&graph, 8, 8, -1, 0, KIND_GRAY8, 0, 0, 0);
        memset(graph.pixels, 200, static_cast<size_t>(graph.pitch) * 8);
        p.clip = {0, 0, 16, 16};
    }
    Call() : Call(KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0) {}
    ~Call() {
        FreeMemImg(&graph);
        FreeMemImg(&src);
        dst.initMark = MEMIMG_MARK;
        FreeMemImg(&dst);
    }
    // Every blitter, whole and with source rectangles, unscaled, scaled and
    // mapped, and a draw outside the clip: the results in order.
    std::vector<int> DrawAll() {
        const QvRect part = {1, 2, 6, 7}, twice = {0, 0, 16, 16}, same = {3, 3, 11, 11},
                     mirrored = {16, 0, 0, 16};
        const int tri[3][4] = {{0, 0, 0, 0}, {15, 0, 8, 0}, {0, 15, 0, 8}};
        return {DrawMemImg(&dst, srcArg, nullptr, 2, 3, p),
                DrawMemImg(&dst, srcArg, &part, 2, 3, p),
                DrawMemImg(&dst, srcArg, nullptr, 40, 40, p),
                DrawMemImgScaled(&dst, srcArg, nullptr, &twice, p),
                DrawMemImgScaled(&dst, srcArg, nullptr, &same, p),
                DrawMemImgScaled(&dst, srcArg, &part, &mirrored, p),
                DrawMemImgTriangle(&dst, srcArg, tri, p)};
    }
};

// Each call no loop fits returns -1 from every blitter and leaves the
// destination's bytes as they were, also where nothing would lie inside
// the clip.
TEST_F(BlitTest, RefusedCallsReportAndLeaveTheTarget) {
    struct Case {
        const char* what;
        int dstKind, dstPal, dstAlpha, srcKind, srcPal, srcAlpha;
        void (*change)(Call&);
    };
    const Case cases[] = {
        {"16-bit source onto 32-bit", KIND_COLOR32, 0, 0, KIND_COLOR16, 0, 0, nullptr},
        {"32-bit source onto 16-bit", KIND_COLOR16, 0, 0, KIND_COLOR32, 0, 0, nullptr},
        {"paletted destination", KIND_COLOR32, 1, 0, KIND_COLOR32, 0, 0, nullptr},
        {"destination with alpha", KIND_COLOR32, 0, 1, KIND_COLOR32, 0, 0, nullptr},
        {"16-bit destination with alpha", KIND_COLOR16, 0, 1, KIND_COLOR16, 0, 0, nullptr},
        {"grey images", KIND_GRAY8, 0, 0, KIND_GRAY8, 0, 0, nullptr},
        {"depth images", KIND_DEPTH16, 0, 0, KIND_DEPTH16, 0, 0, nullptr},
        {"uncreated destination", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) { c.dst.initMark = 0; }},
        {"uncreated source", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) { FreeMemImg(&c.src); }},
        {"no source", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0, [](Call& c) { c.srcArg = nullptr; }},
        {"destination lines off pixel boundaries", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) { c.dst.pitch = 16 * 4 + 2; }},
        {"blend mode 5", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) { c.p.blendMode = 5; }},
        {"blend mode -1", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) { c.p.blendMode = -1; }},
        {"blend graph narrower than the source", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) {
             c.graph.width = 7;
             c.p.blendGraph = &c.graph;
         }},
        {"blend graph shorter than the source", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) {
             c.graph.height = 7;
             c.p.blendGraph = &c.graph;
         }},
        {"blend graph of colours", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) { c.p.blendGraph = &c.src; }},
        {"uncreated blend graph", KIND_COLOR32, 0, 0, KIND_COLOR32, 0, 0,
         [](Call& c) {
             FreeMemImg(&c.graph);
             c.p.blendGraph = &c.graph;
         }},
    };
    {
        Call control;
        EXPECT_EQ(control.DrawAll(), std::vector<int>(7, 0)) << "the baseline draws";
    }
    for (const Case& k : cases) {
        Call c(k.dstKind, k.dstPal, k.dstAlpha, k.srcKind, k.srcPal, k.srcAlpha);
        if (k.change) k.change(c);
        const std::vector<uint8_t> before = c.dstBuf;
        EXPECT_EQ(c.DrawAll(), std::vector<int>(7, -1)) << k.what;
        EXPECT_EQ(c.dstBuf, before) << k.what;
    }
    // A source rectangle without area has no scale.
    Call c;
    const QvRect empty = {3, 3, 3, 6}, inverted = {5, 0, 2, 4}, dest = {0, 0, 8, 8};
    EXPECT_EQ(DrawMemImgScaled(&c.dst, &c.src, &empty, &dest, c.p), -1);
    EXPECT_EQ(DrawMemImgScaled(&c.dst, &c.src, &inverted, &dest, c.p), -1);
    EXPECT_EQ(DrawMemImgScaled(&c.dst, &c.src, nullptr, nullptr, c.p), -1);
    EXPECT_EQ(DrawMemImgTriangle(&c.dst, &c.src, nullptr, c.p), -1);
}

// Valid calls that show nothing return 0 and leave the destination.
TEST_F(BlitTest, NothingToDrawIsNotARefusal) {
    struct Case {
        const char* what;
        void (*change)(Call&);
    };
    const Case cases[] = {
        {"alpha 0", [](Call& c) { c.p.blendMode = BLEND_ALPHA; }},
        {"add 0", [](Call& c) { c.p.blendMode = BLEND_ADD; }},
        {"sub 0", [](Call& c) { c.p.blendMode = BLEND_SUB; }},
        {"alpha below 0",
         [](Call& c) {
             c.p.blendMode = BLEND_ALPHA;
             c.p.blendParam = -9;
         }},
        {"empty clip",
         [](Call& c) {
             c.p.clip = {5, 5, 5, 12};
         }},
        {"inverted clip",
         [](Call& c) {
             c.p.clip = {12, 0, 4, 16};
         }},
        {"clip off the destination",
         [](Call& c) {
             c.p.clip = {16, 0, 30, 16};
         }},
        {"zero-sized source",
         [](Call& c) {
             FreeMemImg(&c.src);
             CreateMemImg(&c.src, 0, 0, -1, 0, KIND_COLOR32, 0, 0, 0);
         }},
    };
    for (const Case& k : cases) {
        Call c;
        k.change(c);
        const std::vector<uint8_t> before = c.dstBuf;
        EXPECT_EQ(c.DrawAll(), std::vector<int>(7, 0)) << k.what;
        EXPECT_EQ(c.dstBuf, before) << k.what;
    }
    Call c;
    const std::vector<uint8_t> before = c.dstBuf;
    const QvRect outside = {20, 0, 30, 8}, inverted = {6, 6, 2, 2}, flat = {4, 4, 12, 4};
    EXPECT_EQ(DrawMemImg(&c.dst, &c.src, &outside, 0, 0, c.p), 0) << "rectangle off the image";
    EXPECT_EQ(DrawMemImg(&c.dst, &c.src, &inverted, 0, 0, c.p), 0) << "inverted rectangle";
    EXPECT_EQ(DrawMemImgScaled(&c.dst, &c.src, nullptr, &flat, c.p), 0) << "flat destination";
    const int line[3][4] = {{0, 0, 0, 0}, {5, 5, 8, 0}, {10, 10, 8, 8}};
    EXPECT_EQ(DrawMemImgTriangle(&c.dst, &c.src, line, c.p), 0) << "collinear triangle";
    EXPECT_EQ(c.dstBuf, before);
}

// Every combination of kind, source form, blend mode, special parameter,
// graph, bright, transparency and saturation choice that the blitters
// accept has a loop in all three (none lands on an empty table slot).
TEST_F(BlitTest, EveryValidCombinationHasALoop) {
    std::mt19937 rng(41);
    for (int kind : {KIND_COLOR16, KIND_COLOR32})
        for (int form = 0; form < 3; ++form) {
            Source src;
            src.Make(kind, form == 1, form == 2, 4, 4, form != 1, rng);
            Graph graph;
            graph.Make(4, 4, rng);
            Canvas dst;
            dst.Make(kind, 8, 8, 0, rng);
            for (int mode = BLEND_NONE; mode <= BLEND_MUL; ++mode)
                for (int param : {0, 1, 128, 255})
                    for (int bits = 0; bits < 16; ++bits) {
                        g_cpu.useMmx = bits & 8 ? 1 : 0;
                        BlitParams p;
                        p.blendMode = mode;
                        p.blendParam = param;
                        p.clip = {0, 0, 8, 8};
                        p.blendGraph = bits & 1 ? &graph.img : nullptr;
                        if (bits & 2) p.bright[1] = 100;
                        p.transFlag = bits & 4 ? 1 : 0;
                        const QvRect twice = {0, 0, 8, 8};
                        const int tri[3][4] = {{0, 0, 0, 0}, {7, 0, 4, 0}, {0, 7, 0, 4}};
                        ASSERT_EQ(DrawMemImg(&dst.img, &src.img, nullptr, 1, 1, p), 0)
                            << kind << " " << form << " " << mode << " " << param << " " << bits;
                        ASSERT_EQ(DrawMemImgScaled(&dst.img, &src.img, nullptr, &twice, p), 0)
                            << kind << " " << form << " " << mode << " " << param << " " << bits;
                        ASSERT_EQ(DrawMemImgTriangle(&dst.img, &src.img, tri, p), 0)
                            << kind << " " << form << " " << mode << " " << param << " " << bits;
                    }
        }
}

// The filled rectangle: what it refuses, and its arithmetic on both kinds.
TEST_F(BlitTest, FilledRectangle) {
    struct Refusal {
        const char* what;
        int kind, pal, alpha, mode;
    };
    const Refusal refusals[] = {
        {"paletted", KIND_COLOR32, 1, 0, BLEND_NONE},
        {"with alpha", KIND_COLOR32, 0, 1, BLEND_NONE},
        {"grey", KIND_GRAY8, 0, 0, BLEND_NONE},
        {"depth", KIND_DEPTH16, 0, 0, BLEND_NONE},
        {"blend mode 5", KIND_COLOR32, 0, 0, 5},
    };
    for (const Refusal& r : refusals) {
        MEMIMG img{};
        ASSERT_EQ(CreateMemImg(&img, 4, 4, -1, 0, r.kind, r.pal, r.alpha, 0), 0);
        memset(img.pixels, 0x5A, static_cast<size_t>(img.pitch) * 4);
        BlitParams p;
        p.blendMode = r.mode;
        p.clip = {0, 0, 4, 4};
        EXPECT_EQ(FillMemImgBlended(&img, nullptr, 0xFFFFFF, p), -1) << r.what;
        for (int i = 0; i < img.pitch * 4; ++i)
            ASSERT_EQ(static_cast<uint8_t*>(img.pixels)[i], 0x5A) << r.what;
        FreeMemImg(&img);
    }
    MEMIMG none{};
    EXPECT_EQ(FillMemImgBlended(&none, nullptr, 0, BlitParams{}), -1) << "uncreated";
    EXPECT_EQ(FillMemImgBlended(nullptr, nullptr, 0, BlitParams{}), -1) << "no image";

    struct Worked {
        const char* what;
        int kind;
        uint32_t before, rgb;
        int mode, param;
        uint8_t bright[3];
        uint32_t want;
    };
    const Worked worked[] = {
        {"copy keeps byte 3",
         KIND_COLOR32,
         0xAB000000,
         0x123456,
         BLEND_NONE,
         0,
         {255, 255, 255},
         0xAB123456},
        {"bright halves red", KIND_COLOR32, 0, 0xFF8040, BLEND_NONE, 0, {255, 255, 128}, 0x808040},
        {"alpha 128",
         KIND_COLOR32,
         0x000000,
         0xFFFFFF,
         BLEND_ALPHA,
         128,
         {255, 255, 255},
         0x808080},
        {"alpha 0 leaves it",
         KIND_COLOR32,
         0x102030,
         0xFFFFFF,
         BLEND_ALPHA,
         0,
         {255, 255, 255},
         0x102030},
        {"add saturates",
         KIND_COLOR32,
         0x80F010,
         0x80F010,
         BLEND_ADD,
         255,
         {255, 255, 255},
         0xFFFF20},
        {"sub clamps", KIND_COLOR32, 0x80F010, 0x90E000, BLEND_SUB, 255, {255, 255, 255}, 0x001010},
        {"mul", KIND_COLOR32, 0x808080, 0xFF8000, BLEND_MUL, 0, {255, 255, 255}, 0x804000},
        {"16-bit copy",
         KIND_COLOR16,
         0,
         0xFF8040,
         BLEND_NONE,
         0,
         {255, 255, 255},
         (31u << 11) | (32u << 5) | 8u},
    };
    for (const Worked& w : worked) {
        MEMIMG img{};
        ASSERT_EQ(CreateMemImg(&img, 3, 2, -1, 0, w.kind, 0, 0, 0), 0);
        FillMemImg(&img, nullptr, w.before);
        BlitParams p;
        p.blendMode = w.mode;
        p.blendParam = w.param;
        memcpy(p.bright, w.bright, 3);
        p.clip = {1, 0, 3, 1};
        EXPECT_EQ(FillMemImgBlended(&img, nullptr, w.rgb, p), 0) << w.what;
        EXPECT_EQ(ref::ReadPx(&img, 1, 0), w.want) << w.what;
        EXPECT_EQ(ref::ReadPx(&img, 2, 0), w.want) << w.what;
        EXPECT_EQ(ref::ReadPx(&img, 0, 0), w.before) << w.what << ": left of the clip";
        EXPECT_EQ(ref::ReadPx(&img, 1, 1), w.before) << w.what << ": below the clip";
        FreeMemImg(&img);
    }
}

// One pixel through the engine: 32-bit or 16-bit source value s over
// destination value d with the given parameters.
uint32_t OnePixel(int kind, uint32_t s, uint32_t d, int mode, int p, int trans = 0,
                  bool alpha = false, int useMmx = 0) {
    MEMIMG src{}, dst{};
    CreateMemImg(&src, 1, 1, -1, 0x123456, kind, 0, alpha, 0);
    CreateMemImg(&dst, 1, 1, -1, 0, kind, 0, 0, 0);
    memcpy(src.pixels, &s, src.format->bytesPerPixel);
    memcpy(dst.pixels, &d, dst.format->bytesPerPixel);
    BlitParams params;
    params.blendMode = mode;
    params.blendParam = p;
    params.transFlag = trans;
    params.clip = {0, 0, 1, 1};
    g_cpu.useMmx = useMmx;
    DrawMemImg(&dst, &src, nullptr, 0, 0, params);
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
        {"full add drops the low bits of green and red", KIND_COLOR32, 0x010101, 0x010101,
         BLEND_ADD, 255, 0, false, 0, 0xFFFFFF, 0x000002},
        {"packed add keeps them", KIND_COLOR32, 0x010101, 0x010101, BLEND_ADD, 255, 0, false, 1,
         0xFFFFFF, 0x020202},
        {"packed add saturates byte 3 too", KIND_COLOR32, 0xC0000000, 0x80000000, BLEND_ADD, 255, 0,
         false, 1, 0xFF000000, 0xFF000000},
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
    BlitParams p;
    p.clip = {0, 0, 8, 8};
    p.blendGraph = &graph.img;
    EXPECT_EQ(DrawMemImg(&dst.img, &src.img, nullptr, 0, 0, p), 0);
    EXPECT_EQ(dst.buf, before);
}

// A run table built for one colour key is not used for another, and a
// table whose pixels were overwritten follows them.
TEST_F(BlitTest, StaleRunTablesAreRebuilt) {
    std::mt19937 rng(9);
    Source src;
    src.Make(KIND_COLOR16, false, false, 16, 4, true, rng);
    BlitParams p;
    p.clip = {0, 0, 16, 4};
    p.transFlag = 1;
    auto check = [&](const char* what) {
        Canvas a, b;
        a.Make(KIND_COLOR16, 16, 4, 0, rng);
        b.CopyFrom(a);
        DrawMemImg(&a.img, &src.img, nullptr, 0, 0, p);
        ref::Draw(&b.img, &src.img, nullptr, 0, 0, p);
        EXPECT_EQ(a.buf, b.buf) << what;
    };
    src.img.colorKey = ref::ReadPx(&src.img, 3, 1);
    check("key changed");
    const QvRect r = {0, 0, 8, 2};
    FillMemImg(&src.img, &r, src.img.colorKey);
    // A change leaves the table for the next keyed draw: a draw into a large
    // picture costs what it draws, not a new table each time.
    EXPECT_EQ(src.img.runsValid, 0);
    check("pixels filled");
    EXPECT_EQ(src.img.runsValid, 1);
}

}  // namespace
