// DrawMemImgScaled and DrawMemImgTriangle against the reference model,
// mirroring, the stepping rules and clip safety.
#include <gtest/gtest.h>

#include <random>

#include "memimg/blit_fixture.h"
#include "memimg/blit_local.h"
#include "memimg/memimg.h"
#include "memimg/reference_model.h"

using namespace blit_test;

namespace {

class TransformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BuildBlendTables();
        g_memImgDraw = MemImgDrawState{};
    }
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
        RandomState(rng, dw, dh);
        const int trans = rng() % 2;
        auto coord = [&](int n) { return static_cast<int>(rng() % (2 * n + 10)) - n / 2 - 5; };
        QvRect rc = {coord(dw), coord(dh), coord(dw), coord(dh)};
        if (rng() % 4 == 0) rc.right = rc.left + sw * (1 + rng() % 3) / (1 + rng() % 2);
        if (rng() % 8 == 0) rc = {rc.left, rc.top, rc.left + sw, rc.top + sh};
        DrawMemImgScaled(&ours.img, &src.img, &rc, trans, useGraph ? &graph.img : nullptr);
        ref::DrawScaled(&model.img, &src.img, rc, trans, useGraph ? &graph.img : nullptr);
        ASSERT_EQ(ours.buf, model.buf) << "iter " << iter << " mode " << g_memImgDraw.blendMode
                                       << " p " << g_memImgDraw.blendParam << " rect " << rc.left
                                       << "," << rc.top << "," << rc.right << "," << rc.bottom;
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
        RandomState(rng, dw, dh);
        int tri[3][4];
        for (auto& v : tri) {
            v[0] = static_cast<int>(rng() % (dw + 20)) - 10;
            v[1] = static_cast<int>(rng() % (dh + 20)) - 10;
            v[2] = static_cast<int>(rng() % (sw + 6)) - 3;
            v[3] = static_cast<int>(rng() % (sh + 6)) - 3;
        }
        if (rng() % 4 == 0) tri[1][1] = tri[0][1];  // flat top or bottom
        const int trans = rng() % 2;
        DrawMemImgTriangle(&ours.img, &src.img, tri, trans, useGraph ? &graph.img : nullptr);
        ref::DrawTriangle(&model.img, &src.img, tri, trans, useGraph ? &graph.img : nullptr);
        ASSERT_EQ(ours.buf, model.buf) << "iter " << iter;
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
        RandomState(rng, 30, 20);
        const int trans = rng() % 2;
        const int w = 1 + rng() % 25, h = 1 + rng() % 18, x = rng() % 10 - 3, y = rng() % 6 - 3;
        const QvRect straight = {x, y, x + w, y + h};
        const QvRect mirrored = {mx ? x + w : x, my ? y + h : y, mx ? x : x + w, my ? y : y + h};
        DrawMemImgScaled(&a.img, &src.img, &mirrored, trans, useGraph ? &graph.img : nullptr);
        DrawMemImgScaled(&b.img, &flipped.img, &straight, trans,
                         useGraph ? &graphFlipped.img : nullptr);
        ASSERT_EQ(a.buf, b.buf) << "iter " << iter;
    }
}

TEST_F(TransformTest, ScalingRules) {
    std::mt19937 rng(3);
    Source src;
    src.Make(KIND_COLOR32, false, false, 32, 32, false, rng);
    g_memImgDraw.drawArea = {0, 0, 64, 64};
    // Double size: every source pixel becomes a 2 x 2 block.
    Canvas big;
    big.Make(KIND_COLOR32, 64, 64, 0, rng);
    const QvRect twice = {0, 0, 64, 64};
    DrawMemImgScaled(&big.img, &src.img, &twice, 0, nullptr);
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
    DrawMemImgScaled(&half.img, &line, &halfRect, 0, nullptr);
    EXPECT_EQ(ref::ReadPx(&half.img, 0, 0), ref::ReadPx(&src.img, 0, 0));
    EXPECT_EQ(ref::ReadPx(&half.img, 1, 0), ref::ReadPx(&src.img, 1, 0));
    EXPECT_EQ(ref::ReadPx(&half.img, 2, 0), ref::ReadPx(&src.img, 3, 0));
    g_memImgDraw.blendMode = BLEND_MUL;
    for (auto& b : g_memImgDraw.drawBright) b = 255;
    FillMemImg(&half.img, nullptr, 0xFFFFFFFF);
    DrawMemImgScaled(&half.img, &line, &halfRect, 0, nullptr);
    const uint32_t s4 = ref::ReadPx(&src.img, 4, 0);
    const uint32_t want = ((s4 & 0xFF) * 255 >> 8) | (((s4 >> 8) & 0xFF) * 255 >> 8) << 8 |
                          (((s4 >> 16) & 0xFF) * 255 >> 8) << 16 | 0xFF000000u;
    EXPECT_EQ(ref::ReadPx(&half.img, 2, 0), want);
    // Mirrored to minus the width: the mirror image.
    g_memImgDraw.blendMode = BLEND_NONE;
    Canvas mirror;
    mirror.Make(KIND_COLOR32, 32, 32, 0, rng);
    const QvRect flip = {32, 0, 0, 32};
    DrawMemImgScaled(&mirror.img, &src.img, &flip, 0, nullptr);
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
                    g_memImgDraw = MemImgDrawState{};
                    g_memImgDraw.drawArea = rng() % 2 ? QvRect{0, 0, 70, 10} : QvRect{5, 1, 64, 9};
                    DrawMemImgScaled(&ours.img, &src.img, &g.rc, trans, nullptr);
                    ref::DrawScaled(&model.img, &src.img, g.rc, trans, nullptr);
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
    g_memImgDraw.blendMode = BLEND_MUL;
    const QvRect rc = {0, 0, 23, 5};
    Canvas full, clipped;
    full.Make(KIND_COLOR32, 23, 5, 0, rng);
    clipped.CopyFrom(full);
    g_memImgDraw.drawArea = {0, 0, 23, 5};
    DrawMemImgScaled(&full.img, &src.img, &rc, 0, nullptr);
    g_memImgDraw.drawArea = {9, 0, 23, 5};
    DrawMemImgScaled(&clipped.img, &src.img, &rc, 0, nullptr);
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
    g_memImgDraw.drawArea = {0, 0, 16, 16};
    const int line[3][4] = {{0, 0, 0, 0}, {5, 5, 8, 0}, {10, 10, 8, 8}};
    DrawMemImgTriangle(&dst.img, &src.img, line, 0, nullptr);
    EXPECT_EQ(dst.buf, before) << "collinear points";
    DrawMemImgTriangle(&dst.img, nullptr, line, 0, nullptr);
    // Texture coordinates wholly outside the image leave the target.
    const int outside[3][4] = {{0, 0, 20, 20}, {15, 0, 30, 20}, {0, 15, 20, 30}};
    DrawMemImgTriangle(&dst.img, &src.img, outside, 0, nullptr);
    EXPECT_EQ(dst.buf, before) << "outside the texture";
    // Two triangles of a quad at 1:1 reproduce the image.
    const int t1[3][4] = {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}};
    const int t2[3][4] = {{8, 0, 8, 0}, {0, 8, 0, 8}, {8, 8, 8, 8}};
    DrawMemImgTriangle(&dst.img, &src.img, t1, 0, nullptr);
    DrawMemImgTriangle(&dst.img, &src.img, t2, 0, nullptr);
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
        RandomState(rng, 12, 9);
        g_memImgDraw.drawArea = {2, 1, 10, 8};
        auto pick = [&] { return rng() % 2 ? big[rng() % 10] : static_cast<int>(rng() % 40) - 20; };
        const QvRect rc = {pick(), pick(), pick(), pick()};
        DrawMemImgScaled(&dst.img, &src.img, &rc, rng() % 2, nullptr);
        DrawMemImg(&dst.img, &src.img, pick(), pick(), rng() % 2, nullptr);
        int tri[3][4];
        for (auto& v : tri)
            for (auto& c : v) c = pick();
        DrawMemImgTriangle(&dst.img, &src.img, tri, rng() % 2, nullptr);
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

}  // namespace
