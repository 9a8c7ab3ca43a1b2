// Hardware mode against software mode where texture tiles and the draw
// target meet: cells of a divided graph wider than the device's tiles,
// quads with a blend graph, a capture running past the target's edge, and
// 2D graphs drawn through texture copies.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/graphics.h"
#include "platform/gl_device.h"
#include "support/hardware_env.h"

namespace {

class HardwareTiles : public HardwareEnv {};

// A 640-pixel-wide sheet of 32 x 32 cells is cut into a 512 and a 128
// texture; cells that cross that edge, or lie past it, draw as in software:
// plain, turned about their centre and on four corners.
TEST_F(HardwareTiles, CellsOfAWideDividedGraphDrawAsInSoftware) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    Picture sheet(640, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 640; ++x)
            sheet.at(x, y) = uint32_t(x * 255 / 639) << 16 | uint32_t(y * 4) << 8 | uint32_t(x % 32 * 8);
    dir.Write("sheet.bmp", BmpBytes(sheet));
    int cells[40];
    auto load = [&] {
        ASSERT_EQ(LoadDividedGraphFromFile("sheet.bmp", 40, 20, 2, 32, 32, cells), 0);
    };
    auto draw = [&] {
        const int picks[] = {12, 13, 15, 16, 19, 32, 35, 39};  // x 384 .. 608 of the sheet
        int x = 10;
        for (int c : picks) {
            EXPECT_EQ(DrawGraphAt(x, 10, cells[c], 0), 0);
            EXPECT_EQ(DrawGraphRotated(x + 16, 100, 1.5, 0.4, cells[c], 0), 0);
            EXPECT_EQ(DrawGraphCorners(x, 160, x + 40, 170, x + 36, 210, x - 4, 200, cells[c], 0), 0);
            x += 70;
        }
    };
    Picture hw, sw;
    BothModes(load, draw, &hw, &sw);
    // Plain cells are the same pixels; turned and cornered ones differ only
    // along their edges.
    for (int y = 10; y < 42; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(hw.at(x, y), sw.at(x, y)) << x << "," << y;
    EXPECT_LE(PixelsBeyond(hw, sw, 2), 600);
    EXPECT_NE(sw.at(10 + 16, 100), 0u);
}

// Quads drawn with a blend graph threshold: the device draws them (it drew
// nothing before) and covers what the software renderer covers.
TEST_F(HardwareTiles, QuadsWithABlendGraphAreDrawn) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    Picture ramp(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ramp.at(x, y) = 0x010101u * uint32_t(x * 4);
    dir.Write("ramp.bmp", BmpBytes(ramp));
    dir.Write("tex.bmp", BmpBytes(Picture(64, 64, 0x40C080)));
    int blend = -1, tex = -1;
    auto load = [&] {
        blend = LoadGraphFromFile("ramp.bmp");  // a texture graph: the device's blend graph
        tex = LoadGraphFromFile("tex.bmp");
        ASSERT_NE(blend, -1);
        ASSERT_NE(tex, -1);
    };
    auto draw = [&] {
        ASSERT_EQ(SelectBlendGraph(blend, 128, 0), 0);
        EXPECT_EQ(DrawGraphCorners(100, 100, 200, 110, 190, 210, 90, 200, tex, 0), 0);
        EXPECT_EQ(DrawGraphRotated(400, 300, 1.0, 0.7, tex, 0), 0);
        EXPECT_EQ(DrawGraphCorners(300, 50, 364, 50, 364, 114, 300, 114, tex, 0), 0);  // upright
        ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    };
    Picture hw, sw;
    BothModes(load, draw, &hw, &sw);
    long drawn = 0, differ = 0;
    for (size_t i = 0; i < hw.px.size(); ++i) {
        drawn += hw.px[i] != 0;
        differ += (hw.px[i] != 0) != (sw.px[i] != 0);
    }
    EXPECT_GT(drawn, 3000);
    EXPECT_LE(differ, drawn / 20) << differ << " of " << drawn;
}

// A capture whose rectangle runs past the target's right and bottom edges
// copies what lies inside in both modes; the rest of the graph stays.
TEST_F(HardwareTiles, CapturePastTheEdgeIsClipped) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    dir.Write("tex.bmp", BmpBytes(Picture(40, 30, 0xC04020)));
    int tex = -1, shot = -1;
    auto load = [&] {
        tex = LoadGraphFromFile("tex.bmp");
        shot = MakeGraph(32, 32, 0);
        ASSERT_NE(tex, -1);
        ASSERT_NE(shot, -1);
    };
    auto draw = [&] {
        EXPECT_EQ(DrawGraphAt(620, 460, tex, 0), 0);
        EXPECT_EQ(CaptureToGraph(620, 460, 652, 492, shot), 0);
        EXPECT_EQ(CaptureToGraph(640, 0, 672, 32, shot), -1);  // starts outside
        EXPECT_EQ(DrawGraphAt(100, 100, shot, 0), 0);
    };
    Picture hw, sw;
    BothModes(load, draw, &hw, &sw);
    for (const Picture* p : {&hw, &sw}) {
        EXPECT_EQ(p->at(100, 100), 0xC04020u);
        EXPECT_EQ(p->at(119, 119), 0xC04020u);
        EXPECT_EQ(p->at(120, 100), 0u);  // past the edge: the graph's own black
        EXPECT_EQ(p->at(100, 120), 0u);
    }
}

}  // namespace

namespace {

// A 2D graph (a picture kept in memory, not as texture tiles) drawn in
// hardware mode: plain, keyed, stretched, turned and with alpha, as in
// software, and never by reading the screen back; a change of its pixels
// shows at the next draw.
TEST_F(HardwareTiles, TwoDimensionalGraphsDrawWithoutReadingBack) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    Picture pic(48, 40, 0x00FF00);  // green is the key
    for (int y = 4; y < 36; ++y)
        for (int x = 4; x < 44; ++x) pic.at(x, y) = uint32_t(x * 5) << 16 | uint32_t(y * 6) << 8 | 0x30;
    int g = -1;
    auto load = [&] {
        SetTransparentColor(0, 255, 0);
        GraphImage img{};
        SetRgb24Format(&img.format);
        std::vector<uint8_t> bgr(size_t(pic.width) * pic.height * 3);
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const uint32_t c = pic.at(x, y);
                uint8_t* p = &bgr[(size_t(y) * pic.width + x) * 3];
                p[0] = uint8_t(c);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c >> 16);
            }
        img.width = pic.width;
        img.height = pic.height;
        img.pitch = pic.width * 3;
        img.pixels = bgr.data();
        g = BuildGraphFromImage(&img, nullptr, 0);  // no texture asked for: a 2D graph
        ASSERT_NE(g, -1);
        ASSERT_EQ(FindGraphRecord(g)->flags.texture, 0);
    };
    uint64_t readBacks = 0;
    auto draw = [&] {
        const uint64_t before = GlGetCallCounts().readBacks;
        EXPECT_EQ(DrawGraphAt(10, 10, g, 0), 0);
        EXPECT_EQ(DrawGraphAt(70, 10, g, 1), 0);
        EXPECT_EQ(DrawGraphAt(-20, 300, g, 1), 0);  // clipped
        EXPECT_EQ(DrawGraphRegion(130, 10, 8, 8, 20, 16, g, 1, 0), 0);
        EXPECT_EQ(DrawGraphStretchedInternal(200, 10, 296, 90, g, 1), 0);
        EXPECT_EQ(SetDrawBlendMode(BLEND_ALPHA, 128), 0);
        EXPECT_EQ(DrawGraphAt(320, 10, g, 1), 0);
        EXPECT_EQ(SetDrawBlendMode(BLEND_NONE, 0), 0);
        // Its pixels change (a draw into it); the next draw shows them.
        ASSERT_EQ(SetTargetScreen(g), 0);
        EXPECT_EQ(DrawFilledBox(10, 10, 20, 20, 0xFF0000), 0);
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
        EXPECT_EQ(DrawGraphAt(400, 10, g, 1), 0);
        if (!g_screenMode.softwareRender) readBacks = GlGetCallCounts().readBacks - before;
    };
    Picture hw, sw;
    BothModes(load, draw, &hw, &sw);
    EXPECT_EQ(readBacks, 0u);
    EXPECT_EQ(PixelsBeyond(hw, sw, 2), 0);
    EXPECT_EQ(hw.at(415, 25), 0xFF0000u);  // the box at (10, 10) of the graph
}

}  // namespace

namespace {

// A graph of several render-target tiles as the draw target (the device
// here takes textures of 1024 at most, the graph is 1100 wide): what is
// drawn into it lands in every tile it crosses, as in software, and a
// capture from it reads across the tiles.
TEST_F(HardwareTiles, TargetGraphOfSeveralTilesTakesDrawsAsInSoftware) {
    GlTestSetLimits(1024, 0, 0);
    if (!Start(32)) {
        GlTestSetLimits(0, 0, 0);
        GTEST_SKIP() << "no GL context";
    }
    Picture pic(40, 30, 0x00FF00);  // green is the key
    for (int y = 3; y < 27; ++y)
        for (int x = 3; x < 37; ++x) pic.at(x, y) = uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | 0x50;
    dir.Write("tex.bmp", BmpBytes(pic));
    int tex = -1, canvas = -1, shot = -1;
    auto load = [&] {
        SetTransparentColor(0, 255, 0);
        tex = LoadGraphFromFile("tex.bmp");
        canvas = MakeGraph(1100, 300, 0);
        shot = MakeGraph(64, 32, 0);
        ASSERT_NE(tex, -1);
        ASSERT_NE(canvas, -1);
        if (!g_screenMode.softwareRender) {
            ASSERT_GT(FindGraphRecord(canvas)->surfaceCount, 1);
        }
    };
    auto draw = [&] {
        ASSERT_EQ(SetTargetScreen(canvas), 0);
        EXPECT_EQ(ClearTargetScreen(), 0);
        EXPECT_EQ(DrawFilledBox(990, 100, 1080, 200, 0x3080C0), 0);  // across x 1024
        EXPECT_EQ(DrawGraphAt(1005, 150, tex, 1), 0);
        EXPECT_EQ(DrawGraphAt(1060, 20, tex, 0), 0);  // wholly in the second tile
        EXPECT_EQ(DrawLine(900, 0, 1099, 299, 0xFFFFFF), 0);
        EXPECT_EQ(CaptureToGraph(1000, 140, 1064, 172, shot), 0);
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
        EXPECT_EQ(DrawGraphAt(-700, 50, canvas, 0), 0);  // x 700..1100 of it at 0..400
        EXPECT_EQ(DrawGraphAt(450, 400, shot, 0), 0);
    };
    Picture hw, sw;
    BothModes(load, draw, &hw, &sw);
    GlTestSetLimits(0, 0, 0);
    EXPECT_EQ(PixelsBeyond(hw, sw, 0), 0);
    EXPECT_EQ(hw.at(1070 - 700, 50 + 190), 0x3080C0u);  // the box in the second tile
    EXPECT_EQ(hw.at(1000 - 700, 50 + 190), 0x3080C0u);  // and in the first
}

// Large opaque draws at their own size are copied texel for texel (the
// tiles of a wide texture graph under a draw area, a graph of one tile);
// keyed ones, and opaque ones onto a graph or from a drawn graph,
// are drawn. Either way the frame is the software frame.
TEST_F(HardwareTiles, LargeOpaqueDrawsAreCopiedAsInSoftware) {
    GlTestSetLimits(1024, 0, 0);
    if (!Start(32)) {
        GlTestSetLimits(0, 0, 0);
        GTEST_SKIP() << "no GL context";
    }
    Picture wide(1100, 300), flat(400, 300);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 1100; ++x) wide.at(x, y) = uint32_t(x / 5) << 16 | uint32_t(y) << 8 | 0x40;
        for (int x = 0; x < 400; ++x) flat.at(x, y) = uint32_t(y / 2) << 16 | 0x20 << 8 | uint32_t(x / 2);
    }
    wide.at(600, 100) = 0x00FF00;  // one keyed texel
    dir.Write("wide.bmp", BmpBytes(wide));
    dir.Write("flat.bmp", BmpBytes(flat));
    int big = -1, plain = -1, canvas = -1, bigTiles = 0;
    auto load = [&] {
        SetTransparentColor(0, 255, 0);
        big = LoadGraphFromFile("wide.bmp");
        plain = LoadGraphFromFile("flat.bmp");
        canvas = MakeGraph(300, 300, 0);
        ASSERT_NE(big, -1);
        ASSERT_NE(plain, -1);
        ASSERT_NE(canvas, -1);
        if (g_screenMode.softwareRender) return;
        bigTiles = FindGraphRecord(big)->surfaceCount;
        ASSERT_GT(bigTiles, 1);
    };
    uint64_t copies = 0;
    auto draw = [&] {
        const uint64_t before = GlGetCallCounts().copies;
        ASSERT_EQ(SetDrawArea(20, 30, 600, 450), 0);
        EXPECT_EQ(DrawGraphAt(-500, -40, big, 0), 0);  // x 1024 of it at 524
        ASSERT_EQ(SetDrawArea(0, 0, 640, 480), 0);
        EXPECT_EQ(DrawGraphAt(230, 170, plain, 0), 0);
        EXPECT_EQ(DrawGraphAt(-560, 200, big, 1), 0);  // keyed
        ASSERT_EQ(SetTargetScreen(canvas), 0);
        EXPECT_EQ(DrawGraphAt(-10, -10, big, 0), 0);  // onto a graph
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
        EXPECT_EQ(DrawGraphAt(340, -100, canvas, 0), 0);  // from a drawn graph
        if (!g_screenMode.softwareRender) copies = GlGetCallCounts().copies - before;
    };
    Picture hw, sw;
    BothModes(load, draw, &hw, &sw);
    GlTestSetLimits(0, 0, 0);
    EXPECT_EQ(PixelsBeyond(hw, sw, 0), 0);
    EXPECT_EQ(copies, uint64_t(bigTiles) + 1);  // every tile of the wide graph, and the other
    EXPECT_EQ(hw.at(19, 100), 0u);  // the draw area held
    EXPECT_EQ(hw.at(600 - 500, 100 - 40), 0x00FF00u);  // the key is a colour in a copy
}

}  // namespace
