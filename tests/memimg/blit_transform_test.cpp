// DrawMemImgScaled and DrawMemImgTriangle against the reference model,
// mirroring, source rectangles, the stepping rules and clip safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "memimg/blit_fixture.h"
#include "memimg/blit_local.h"
#include "memimg/memimg.h"
#include "memimg/reference_model.h"

using namespace blit_test;

namespace {

class TransformTest : public ::testing::Test {
  protected:
    void SetUp() override { BuildBlendTables(); }
    CpuRestore cpu_;
    const int hasAvx2_ = g_cpu.useAvx2;
};

TEST_F(TransformTest, ScaledMatchesReferenceModel) {
    std::mt19937 rng(4321);
    for (int iter = 0; iter < 3000; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int form = rng() % 3;
        const int sw = 1 + rng() % 12, sh = 1 + rng() % 8;
        const int dw = 1 + rng() % 40, dh = 1 + rng() % 24;
        Source src;
        src.Make(kind, form == 1, form == 2, sw, sh, rng() % 2, rng);
        Graph graph;
        const bool useGraph = rng() % 3 == 0;
        if (useGraph) graph.Make(sw, sh, rng);
        Canvas ours, model;
        ours.Make(kind, dw, dh, rng() % 3, rng);
        model.CopyFrom(ours);
        BlitParams p = RandomParams(rng, dw, dh);
        p.transFlag = rng() % 2;
        p.blendGraph = useGraph ? &graph.img : nullptr;
        auto coord = [&](int n) { return static_cast<int>(rng() % (2 * n + 10)) - n / 2 - 5; };
        QvRect rc = {coord(dw), coord(dh), coord(dw), coord(dh)};
        if (rng() % 4 == 0) rc.right = rc.left + sw * (1 + rng() % 3) / (1 + rng() % 2);
        if (rng() % 8 == 0) rc = {rc.left, rc.top, rc.left + sw, rc.top + sh};
        const int got = DrawMemImgScaled(&ours.img, &src.img, nullptr, &rc, p);
        ref::DrawScaled(&model.img, &src.img, rc, p);
        ASSERT_EQ(ours.buf, model.buf)
            << "iter " << iter << " mode " << p.blendMode << " p " << p.blendParam << " rect "
            << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
        ASSERT_EQ(got, p.blendMode > BLEND_MUL ? -1 : 0) << "iter " << iter;
    }
}

TEST_F(TransformTest, TriangleMatchesReferenceModel) {
    std::mt19937 rng(777);
    for (int iter = 0; iter < 3000; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int form = rng() % 3;
        const int sw = 1 + rng() % 12, sh = 1 + rng() % 8;
        const int dw = 1 + rng() % 40, dh = 1 + rng() % 24;
        Source src;
        src.Make(kind, form == 1, form == 2, sw, sh, false, rng);
        Graph graph;
        const bool useGraph = rng() % 3 == 0;
        if (useGraph) graph.Make(sw, sh, rng);
        Canvas ours, model;
        ours.Make(kind, dw, dh, rng() % 3, rng);
        model.CopyFrom(ours);
        BlitParams p = RandomParams(rng, dw, dh);
        p.blendGraph = useGraph ? &graph.img : nullptr;
        int tri[3][4];
        for (auto& v : tri) {
            v[0] = static_cast<int>(rng() % (dw + 20)) - 10;
            v[1] = static_cast<int>(rng() % (dh + 20)) - 10;
            v[2] = static_cast<int>(rng() % (sw + 6)) - 3;
            v[3] = static_cast<int>(rng() % (sh + 6)) - 3;
        }
        if (rng() % 4 == 0) tri[1][1] = tri[0][1];  // flat top or bottom
        p.transFlag = rng() % 2;
        const int got = DrawMemImgTriangle(&ours.img, &src.img, tri, p);
        ref::DrawTriangle(&model.img, &src.img, tri, p);
        ASSERT_EQ(ours.buf, model.buf) << "iter " << iter;
        ASSERT_EQ(got, p.blendMode > BLEND_MUL ? -1 : 0) << "iter " << iter;
    }
}

// A mirrored draw equals the unmirrored draw of the mirrored image, for
// every leaf (graph mirrored along with the source).
TEST_F(TransformTest, MirroredEqualsMirrorOfUnmirrored) {
    std::mt19937 rng(31);
    for (int iter = 0; iter < 600; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int form = rng() % 3;
        const int sw = 1 + rng() % 10, sh = 1 + rng() % 6;
        Source src, flipped;
        src.Make(kind, form == 1, form == 2, sw, sh, false, rng);
        flipped.Make(kind, form == 1, form == 2, sw, sh, false, rng);
        flipped.img.colorKey = src.img.colorKey;
        memcpy(flipped.img.paletteStore, src.img.paletteStore, 1024);
        Graph graph, graphFlipped;
        const bool useGraph = rng() % 3 == 0;
        graph.Make(sw, sh, rng);
        graphFlipped.Make(sw, sh, rng);
        const bool mx = rng() % 2, my = rng() % 2;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const int fx = mx ? sw - 1 - x : x, fy = my ? sh - 1 - y : y;
                ref::WritePx(&flipped.img, fx, fy, ref::ReadPx(&src.img, x, y));
                ref::WritePx(&graphFlipped.img, fx, fy, ref::ReadPx(&graph.img, x, y));
            }
        Canvas a, b;
        a.Make(kind, 30, 20, 0, rng);
        b.CopyFrom(a);
        BlitParams p = RandomParams(rng, 30, 20);
        p.transFlag = rng() % 2;
        const int w = 1 + rng() % 25, h = 1 + rng() % 18, x = rng() % 10 - 3, y = rng() % 6 - 3;
        const QvRect straight = {x, y, x + w, y + h};
        const QvRect mirrored = {mx ? x + w : x, my ? y + h : y, mx ? x : x + w, my ? y : y + h};
        p.blendGraph = useGraph ? &graph.img : nullptr;
        DrawMemImgScaled(&a.img, &src.img, nullptr, &mirrored, p);
        p.blendGraph = useGraph ? &graphFlipped.img : nullptr;
        DrawMemImgScaled(&b.img, &flipped.img, nullptr, &straight, p);
        ASSERT_EQ(a.buf, b.buf) << "iter " << iter;
    }
}

TEST_F(TransformTest, ScalingRules) {
    std::mt19937 rng(3);
    Source src;
    src.Make(KIND_COLOR32, false, false, 32, 32, false, rng);
    BlitParams p;
    p.clip = {0, 0, 64, 64};
    // Double size: every source pixel becomes a 2 x 2 block.
    Canvas big;
    big.Make(KIND_COLOR32, 64, 64, 0, rng);
    const QvRect twice = {0, 0, 64, 64};
    DrawMemImgScaled(&big.img, &src.img, nullptr, &twice, p);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(ref::ReadPx(&big.img, x, y), ref::ReadPx(&src.img, x / 2, y / 2));
    // Half size: plain copies pick columns 0, 1, 3, 5, ...; blending leaves
    // 0, 2, 4, ...
    Canvas half;
    half.Make(KIND_COLOR32, 16, 1, 0, rng);
    const QvRect halfRect = {0, 0, 16, 1};
    MEMIMG line{};
    MakeSubMemImg(&line, &src.img, 0, 0, 32, 2);
    DrawMemImgScaled(&half.img, &line, nullptr, &halfRect, p);
    EXPECT_EQ(ref::ReadPx(&half.img, 0, 0), ref::ReadPx(&src.img, 0, 0));
    EXPECT_EQ(ref::ReadPx(&half.img, 1, 0), ref::ReadPx(&src.img, 1, 0));
    EXPECT_EQ(ref::ReadPx(&half.img, 2, 0), ref::ReadPx(&src.img, 3, 0));
    p.blendMode = BLEND_MUL;
    for (auto& b : p.bright) b = 255;
    FillMemImg(&half.img, nullptr, 0xFFFFFFFF);
    DrawMemImgScaled(&half.img, &line, nullptr, &halfRect, p);
    const uint32_t s4 = ref::ReadPx(&src.img, 4, 0);
    const uint32_t want = ((s4 & 0xFF) * 255 >> 8) | (((s4 >> 8) & 0xFF) * 255 >> 8) << 8 |
                          (((s4 >> 16) & 0xFF) * 255 >> 8) << 16 | 0xFF000000u;
    EXPECT_EQ(ref::ReadPx(&half.img, 2, 0), want);
    // Mirrored to minus the width: the mirror image.
    p.blendMode = BLEND_NONE;
    Canvas mirror;
    mirror.Make(KIND_COLOR32, 32, 32, 0, rng);
    const QvRect flip = {32, 0, 0, 32};
    DrawMemImgScaled(&mirror.img, &src.img, nullptr, &flip, p);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(ref::ReadPx(&mirror.img, x, y), ref::ReadPx(&src.img, 31 - x, y));
}

// Scaled plain copies move evenly spaced columns (every one, every second
// one) with vector loops: wide sources, exact and inexact ratios, clipped
// and mirrored, keyed or not, must pick exactly the model's pixels and read
// nothing past a source line (sources end at their buffer's end).
TEST_F(TransformTest, PlainCopyColumnsMatchReferenceModel) {
    struct Geometry {
        int sw, sh;
        QvRect rc;
    };
    const Geometry kCases[] = {
        {64, 8, {0, 0, 32, 4}},   // exact 2:1: columns 0, 1, 3, 5, ...
        {64, 8, {-7, 1, 25, 5}},  // the same, clipped on the left
        {64, 8, {0, 0, 31, 4}},   // inexact reduction
        {48, 6, {2, 0, 26, 6}},   // 2:1 at another width
        {130, 3, {0, 0, 65, 3}},  // a long line: many vector steps
        {40, 4, {0, 0, 40, 9}},   // same width, taller: consecutive columns
        {40, 4, {-3, 0, 37, 2}},  // the same, clipped
        {64, 8, {32, 0, 0, 4}},   // mirrored 2:1
        {16, 2, {60, 0, 68, 1}},  // 2:1 running off the right edge
        {33, 5, {0, 0, 17, 5}},   // odd width
    };
    std::mt19937 rng(808);
    for (const Geometry& g : kCases)
        for (int kind : {KIND_COLOR16, KIND_COLOR32})
            for (int trans = 0; trans < 2; ++trans)
                for (int avx2 = 0; avx2 <= hasAvx2_; ++avx2) {
                    g_cpu.useAvx2 = avx2;
                    Source src;
                    src.Make(kind, false, false, g.sw, g.sh, false, rng);
                    Canvas ours, model;
                    ours.Make(kind, 70, 10, 1, rng);
                    model.CopyFrom(ours);
                    BlitParams p;
                    p.clip = rng() % 2 ? QvRect{0, 0, 70, 10} : QvRect{5, 1, 64, 9};
                    p.transFlag = trans;
                    DrawMemImgScaled(&ours.img, &src.img, nullptr, &g.rc, p);
                    ref::DrawScaled(&model.img, &src.img, g.rc, p);
                    ASSERT_EQ(ours.buf, model.buf)
                        << g.sw << " to " << g.rc.left << "," << g.rc.right << " kind " << kind
                        << " trans " << trans << " avx2 " << avx2;
                }
}

// Clipped on the left, the visible part equals the same part of the
// unclipped drawing.
TEST_F(TransformTest, LeftClipKeepsTheStepping) {
    std::mt19937 rng(12);
    Source src;
    src.Make(KIND_COLOR32, false, false, 7, 3, false, rng);
    BlitParams p;
    p.blendMode = BLEND_MUL;
    const QvRect rc = {0, 0, 23, 5};
    Canvas full, clipped;
    full.Make(KIND_COLOR32, 23, 5, 0, rng);
    clipped.CopyFrom(full);
    p.clip = {0, 0, 23, 5};
    DrawMemImgScaled(&full.img, &src.img, nullptr, &rc, p);
    p.clip = {9, 0, 23, 5};
    DrawMemImgScaled(&clipped.img, &src.img, nullptr, &rc, p);
    for (int y = 0; y < 5; ++y)
        for (int x = 9; x < 23; ++x)
            ASSERT_EQ(ref::ReadPx(&clipped.img, x, y), ref::ReadPx(&full.img, x, y));
}

TEST_F(TransformTest, TriangleEdgeCases) {
    std::mt19937 rng(13);
    Source src;
    src.Make(KIND_COLOR32, false, false, 8, 8, false, rng);
    Canvas dst;
    dst.Make(KIND_COLOR32, 16, 16, 0, rng);
    const auto before = dst.buf;
    BlitParams p;
    p.clip = {0, 0, 16, 16};
    const int line[3][4] = {{0, 0, 0, 0}, {5, 5, 8, 0}, {10, 10, 8, 8}};
    EXPECT_EQ(DrawMemImgTriangle(&dst.img, &src.img, line, p), 0);
    EXPECT_EQ(dst.buf, before) << "collinear points";
    EXPECT_EQ(DrawMemImgTriangle(&dst.img, nullptr, line, p), -1);
    // Texture coordinates wholly outside the image leave the target.
    const int outside[3][4] = {{0, 0, 20, 20}, {15, 0, 30, 20}, {0, 15, 20, 30}};
    EXPECT_EQ(DrawMemImgTriangle(&dst.img, &src.img, outside, p), 0);
    EXPECT_EQ(dst.buf, before) << "outside the texture";
    // Two triangles of a quad at 1:1 reproduce the image.
    const int t1[3][4] = {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}};
    const int t2[3][4] = {{8, 0, 8, 0}, {0, 8, 0, 8}, {8, 8, 8, 8}};
    DrawMemImgTriangle(&dst.img, &src.img, t1, p);
    DrawMemImgTriangle(&dst.img, &src.img, t2, p);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(ref::ReadPx(&dst.img, x, y), ref::ReadPx(&src.img, x, y)) << x << "," << y;
}

// Extreme rectangles, scales and vertices never write outside the
// destination or the draw area (guard bands and padding stay intact).
TEST_F(TransformTest, ExtremeGeometryStaysInside) {
    std::mt19937 rng(55);
    const int big[] = {INT32_MIN, INT32_MIN + 1, -100000,       -1,       0, 1,
                       7,         100000,        INT32_MAX - 1, INT32_MAX};
    for (int iter = 0; iter < 3000; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        Source src;
        src.Make(kind, rng() % 2, false, 1 + rng() % 6, 1 + rng() % 6, false, rng);
        Canvas dst, model;
        dst.Make(kind, 12, 9, 2, rng);
        model.CopyFrom(dst);
        BlitParams p = RandomParams(rng, 12, 9);
        p.clip = {2, 1, 10, 8};
        auto pick = [&] { return rng() % 2 ? big[rng() % 10] : static_cast<int>(rng() % 40) - 20; };
        const QvRect rc = {pick(), pick(), pick(), pick()};
        p.transFlag = rng() % 2;
        DrawMemImgScaled(&dst.img, &src.img, nullptr, &rc, p);
        p.transFlag = rng() % 2;
        const int x = pick(), y = pick();
        DrawMemImg(&dst.img, &src.img, nullptr, x, y, p);
        int tri[3][4];
        for (auto& v : tri)
            for (auto& c : v) c = pick();
        p.transFlag = rng() % 2;
        DrawMemImgTriangle(&dst.img, &src.img, tri, p);
        // Source rectangles with extreme edges, unscaled and scaled.
        const QvRect sr = {pick(), pick(), pick(), pick()};
        DrawMemImg(&dst.img, &src.img, &sr, pick(), pick(), p);
        DrawMemImgScaled(&dst.img, &src.img, &sr, &rc, p);
        for (size_t i = 0; i < dst.buf.size(); ++i) {
            const int64_t off = static_cast<int64_t>(i) - kGuard;
            const int pitch = dst.img.pitch, bpp = dst.img.format->bytesPerPixel;
            const int64_t y = off >= 0 ? off / pitch : -1, x = off >= 0 ? (off % pitch) / bpp : -1;
            const bool inside = y >= 1 && y < 8 && x >= 2 && x < 10 && (off % pitch) < 12 * bpp;
            if (!inside) {
                ASSERT_EQ(dst.buf[i], model.buf[i]) << "iter " << iter << " byte " << i;
            }
        }
    }
}

// Destinations wider than the column table a scaled loop steps at once are
// drawn strip by strip; the strips join without a seam: enlarged, reduced
// by 2 (the every-second-column loops), same width, mirrored and clipped,
// for the plain-copy loops and a blending one.
TEST_F(TransformTest, WideScaledDrawsMatchReferenceModel) {
    struct Geometry {
        int sw, sh;
        QvRect rc, clip;
    };
    const Geometry kCases[] = {
        {700, 2, {0, 0, 2100, 3}, {0, 0, 2100, 4}},
        {3000, 2, {-5, 0, 1495, 2}, {0, 0, 2100, 4}},
        {1500, 2, {0, 0, 1500, 4}, {3, 1, 1400, 4}},
        {700, 2, {2100, 0, 0, 3}, {100, 0, 2050, 4}},
    };
    std::mt19937 rng(1025);
    for (const Geometry& g : kCases)
        for (int kind : {KIND_COLOR16, KIND_COLOR32})
            for (int trans = 0; trans < 2; ++trans)
                for (int mode : {BLEND_NONE, BLEND_ALPHA}) {
                    g_cpu.useAvx2 = hasAvx2_ && rng() % 2;
                    Source src;
                    src.Make(kind, false, false, g.sw, g.sh, false, rng);
                    Canvas ours, model;
                    ours.Make(kind, 2100, 4, 1, rng);
                    model.CopyFrom(ours);
                    BlitParams p;
                    p.blendMode = mode;
                    p.blendParam = 100;
                    p.clip = g.clip;
                    p.transFlag = trans;
                    ASSERT_EQ(DrawMemImgScaled(&ours.img, &src.img, nullptr, &g.rc, p), 0);
                    ref::DrawScaled(&model.img, &src.img, g.rc, p);
                    ASSERT_EQ(ours.buf, model.buf)
                        << g.sw << " to " << g.rc.left << "," << g.rc.right << " kind " << kind
                        << " trans " << trans << " mode " << mode;
                }
}

// Plain 32-bit copies whose columns go in groups of 4..8 within 8 source
// pixels are drawn line by line with permutes worked out once per strip,
// the last groups cut to the line's end: reductions and enlargements of
// sources 8 to 64 wide, mirrored either way and clipped, every length of
// the last group.
TEST_F(TransformTest, GroupedColumnsMatchReferenceModel) {
    std::mt19937 rng(75);
    for (int iter = 0; iter < 1500; ++iter) {
        const int sw = 8 + rng() % 57, sh = 1 + rng() % 6;
        // Reductions down to 0.55 and enlargements up to 4.
        const int dw = std::max(8, static_cast<int>(sw * (55 + rng() % 346) / 100));
        const int dh = 1 + rng() % 8;
        Source src;
        src.Make(KIND_COLOR32, false, false, sw, sh, false, rng);
        Canvas ours, model;
        ours.Make(KIND_COLOR32, 260, 10, 1, rng);
        model.CopyFrom(ours);
        BlitParams p;
        p.clip = rng() % 3 ? QvRect{0, 0, 260, 10}
                           : QvRect{static_cast<int>(rng() % 9), 0,
                                    250 - static_cast<int>(rng() % 9), 10};
        const int x = static_cast<int>(rng() % 12) - 4;
        QvRect rc = {x, 1, x + dw, 1 + dh};
        if (rng() % 3 == 0) std::swap(rc.left, rc.right);
        if (rng() % 4 == 0) std::swap(rc.top, rc.bottom);
        g_cpu.useAvx2 = hasAvx2_ && iter % 4 != 0;
        ASSERT_EQ(DrawMemImgScaled(&ours.img, &src.img, nullptr, &rc, p), 0);
        ref::DrawScaled(&model.img, &src.img, rc, p);
        ASSERT_EQ(ours.buf, model.buf) << "iter " << iter << ": " << sw << " to " << rc.left << ","
                                       << rc.right << " rows " << rc.top << "," << rc.bottom;
    }
}

// The engine's mirrored region draw: srcRect {sx, sy, sx + w, sy + h} onto
// dest {dx + w, dy, dx, dy + h} equals the whole image mirrored with its
// left edge at dx + sx + w - imageW, clipped to {dx, dy, dx + w, dy + h}.
TEST_F(TransformTest, MirroredSourceRectEqualsMirroredWholeDrawInRegion) {
    std::mt19937 rng(616);
    for (int iter = 0; iter < 1500; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int form = rng() % 3;
        const int sw = 1 + rng() % 30, sh = 1 + rng() % 10;
        Source src;
        src.Make(kind, form == 1, form == 2, sw, sh, rng() % 2, rng);
        Graph graph;
        const bool useGraph = rng() % 4 == 0;
        if (useGraph) graph.Make(sw, sh, rng);
        Canvas a, b;
        a.Make(kind, 40, 16, rng() % 2, rng);
        b.CopyFrom(a);
        BlitParams p = RandomParams(rng, 40, 16);
        if (rng() % 2) p.clip = {0, 0, 40, 16};
        p.transFlag = rng() % 2;
        p.blendGraph = useGraph ? &graph.img : nullptr;
        g_cpu.useAvx2 = hasAvx2_ && iter % 2;
        const int sx = static_cast<int>(rng() % (sw + 2)) - 2;
        const int sy = static_cast<int>(rng() % (sh + 2)) - 2;
        const int w = 1 + rng() % (sw + 2), h = 1 + rng() % (sh + 2);
        const int dx = static_cast<int>(rng() % 48) - 8, dy = static_cast<int>(rng() % 20) - 4;
        const QvRect sr = {sx, sy, sx + w, sy + h}, dest = {dx + w, dy, dx, dy + h};
        const int got = DrawMemImgScaled(&a.img, &src.img, &sr, &dest, p);

        BlitParams inRegion = p;
        QvRect region = {dx, dy, dx + w, dy + h};
        ClampRectToArea(&region, &p.clip);
        inRegion.clip = region;
        const int x0 = dx + sx + w - sw;
        const QvRect whole = {x0 + sw, dy - sy, x0, dy - sy + sh};
        const int want = DrawMemImgScaled(&b.img, &src.img, nullptr, &whole, inRegion);
        ASSERT_EQ(a.buf, b.buf) << "iter " << iter << " region " << sx << "," << sy << " " << w
                                << "x" << h << " at " << dx << "," << dy;
        ASSERT_EQ(got, want) << "iter " << iter;
    }
}

// At whole scales a source rectangle repeats each of its pixels k x k times
// on dest, and nothing else of the image shows.
TEST_F(TransformTest, SourceRectAtWholeScalesRepeatsItsPixels) {
    std::mt19937 rng(333);
    for (int iter = 0; iter < 300; ++iter) {
        const int k = 1 + iter % 3;
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int sw = 1 + rng() % 12, sh = 1 + rng() % 8;
        Source src;
        src.Make(kind, false, false, sw, sh, false, rng);
        const int sx = static_cast<int>(rng() % sw), sy = static_cast<int>(rng() % sh);
        const int w = 1 + static_cast<int>(rng() % (sw - sx)),
                  h = 1 + static_cast<int>(rng() % (sh - sy));
        const int dx = static_cast<int>(rng() % 30) - 5, dy = static_cast<int>(rng() % 20) - 5;
        Canvas dst;
        dst.Make(kind, 40, 26, 0, rng);
        Canvas before;
        before.CopyFrom(dst);
        BlitParams p;
        p.clip = {0, 0, 40, 26};
        const QvRect sr = {sx, sy, sx + w, sy + h}, dest = {dx, dy, dx + k * w, dy + k * h};
        ASSERT_EQ(DrawMemImgScaled(&dst.img, &src.img, &sr, &dest, p), 0);
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool in = x >= dx && x < dx + k * w && y >= dy && y < dy + k * h;
                const uint32_t want =
                    in ? ref::ReadPx(&src.img, sx + (x - dx) / k, sy + (y - dy) / k)
                       : ref::ReadPx(&before.img, x, y);
                ASSERT_EQ(ref::ReadPx(&dst.img, x, y), want)
                    << "iter " << iter << " scale " << k << " at " << x << "," << y;
            }
    }
}

// A source rectangle drawn at its own size is the unscaled draw of that
// rectangle, the unscaled blitter's fast paths (half blend, packed
// saturation) included.
TEST_F(TransformTest, SourceRectOfItsOwnSizeDrawsUnscaled) {
    std::mt19937 rng(444);
    for (int iter = 0; iter < 1500; ++iter) {
        const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
        const int form = rng() % 3;
        const int sw = 1 + rng() % 20, sh = 1 + rng() % 8;
        Source src;
        src.Make(kind, form == 1, form == 2, sw, sh, rng() % 2, rng);
        Canvas a, b;
        a.Make(kind, 30, 12, 0, rng);
        b.CopyFrom(a);
        BlitParams p = RandomParams(rng, 30, 12);
        p.transFlag = rng() % 2;
        g_cpu.useAvx2 = hasAvx2_ && iter % 2;
        const int sx = static_cast<int>(rng() % (sw + 4)) - 2;
        const int sy = static_cast<int>(rng() % (sh + 4)) - 2;
        const int w = 1 + rng() % (sw + 2), h = 1 + rng() % (sh + 2);
        const int dx = static_cast<int>(rng() % 36) - 6, dy = static_cast<int>(rng() % 16) - 4;
        const QvRect sr = {sx, sy, sx + w, sy + h}, dest = {dx, dy, dx + w, dy + h};
        const int got = DrawMemImgScaled(&a.img, &src.img, &sr, &dest, p);
        const int want = DrawMemImg(&b.img, &src.img, &sr, dx, dy, p);
        ASSERT_EQ(a.buf, b.buf) << "iter " << iter << " mode " << p.blendMode << " p "
                                << p.blendParam;
        ASSERT_EQ(got, want) << "iter " << iter;
    }
}

// Where a scaled source rectangle puts the whole image, worked by hand:
// dest size / srcRect size scales each edge, every division rounds towards
// zero, and the clip is dest with its corners in order.
TEST_F(TransformTest, ScaledSourceRectPlacesTheWholeImage) {
    struct Case {
        const char* what;
        QvRect sr, dest, whole, clip;
    };
    // The image is 10 x 4.
    const Case cases[] = {
        {"7/3 across, 5/2 down", {3, 1, 6, 3}, {0, 0, 7, 5}, {-7, -2, 16, 8}, {0, 0, 7, 5}},
        {"mirrored", {3, 1, 6, 3}, {7, 0, 0, 5}, {14, -2, -9, 8}, {0, 0, 7, 5}},
        {"negative products round up", {2, 0, 5, 4}, {10, 3, 2, 7}, {15, 3, -11, 7}, {2, 3, 10, 7}},
        {"rectangle reaching left of the image",
         {-2, 0, 4, 4},
         {1, 0, 10, 6},
         {4, 0, 19, 6},
         {1, 0, 10, 6}},
    };
    std::mt19937 rng(99);
    for (const Case& c : cases)
        for (int iter = 0; iter < 40; ++iter) {
            const int kind = rng() % 2 ? KIND_COLOR32 : KIND_COLOR16;
            Source src;
            src.Make(kind, rng() % 3 == 0, false, 10, 4, rng() % 2, rng);
            Canvas a, b;
            a.Make(kind, 24, 10, 0, rng);
            b.CopyFrom(a);
            BlitParams p = RandomParams(rng, 24, 10);
            p.transFlag = rng() % 2;
            const int got = DrawMemImgScaled(&a.img, &src.img, &c.sr, &c.dest, p);
            BlitParams whole = p;
            QvRect clip = c.clip;
            ClampRectToArea(&clip, &p.clip);
            whole.clip = clip;
            const int want = DrawMemImgScaled(&b.img, &src.img, nullptr, &c.whole, whole);
            ASSERT_EQ(a.buf, b.buf) << c.what << " iter " << iter;
            ASSERT_EQ(got, want) << c.what;
        }
}

}  // namespace
