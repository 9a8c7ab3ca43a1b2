// The 3D device beyond plain drawing: losing the device and making it again
// inside the display rebuild, render-target graphs read back from their
// textures, 2D graphs drawn in hardware mode, the Z buffer, the mask target,
// the transforms and the start-up's device checks. Each test needs a GL
// context (Mesa through the offscreen video driver) and skips without one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "device3d/device3d.h"
#include "display/display.h"
#include "display/screen.h"
#include "graphics/graph_fixture.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"
#include "platform/gl_device.h"
#include "qv.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "support/engine_env.h"
#include "support/hardware_env.h"

namespace {

class Device : public HardwareEnv {
  protected:
    Picture Frame(const std::function<void()>& draw) {
        return PresentedFrame(draw);
    }

    // A keyed sprite and a picture larger than one texture, on disk.
    void WritePictures() {
        Picture sprite(40, 30, 0x00FF00);  // green is the key
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if ((x - 20) * (x - 20) + (y - 15) * (y - 15) < 140)
                    sprite.at(x, y) = uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | 0x40;
        dir.Write("sprite.bmp", BmpBytes(sprite));
        Picture big(700, 500);
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 700; ++x)
                big.at(x, y) = uint32_t((x * 255) / 699) << 16 | uint32_t((y * 255) / 499) << 8 |
                               uint32_t(((x + y) * 255) / 1198);
        dir.Write("big.bmp", BmpBytes(big));
        SetTransparentColor(0, 255, 0);
    }

    bool LogHas(const char* utf8) const { return Log().find(Sjis(utf8)) != std::string::npos; }
};

long Differing(const Picture& a, const Picture& b) {
    long n = 0;
    for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
    return n;
}

// The image surface behind a one-tile texture graph.
int TileSurfaceOf(int graph) {
    const GraphRecord* g = FindGraphRecord(graph);
    const TextureTile* t = g && g->flags.texture ? FindTile(g->surfaces[0]) : nullptr;
    return t ? t->imageSurface : -1;
}

}  // namespace

// A lost device takes every picture with it; the rebuild makes the device
// again, reloads every graph that came from a file (a keyed sprite, a graph
// of several textures, divided cells sharing them) and every one draws the
// same pixels as before. A drawn work graph has no file: it comes back clear.
TEST_F(Device, EveryGraphDrawsAsBeforeAfterTheDeviceIsMadeAgain) {
    // Frames are compared exactly. Mesa's software rasteriser draws plain
    // rectangles on a fast path or the general one as its batches of work
    // happen to fall, and the two round a sample that lies exactly on a
    // texel edge (the stretched cell has rows of them) to either texel:
    // the general path alone keeps equal draws equal across the rebuild.
    setenv("LP_PERF", "no_rast_linear", 1);
    struct Unset {
        ~Unset() { unsetenv("LP_PERF"); }
    } unset;
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    WritePictures();
    const int sprite = LoadGraphFromFile("sprite.bmp");
    const int big = LoadGraphFromFile("big.bmp");
    int cells[4];
    ASSERT_EQ(LoadDividedGraphFromFile("big.bmp", 4, 2, 2, 300, 200, cells), 0);
    const int work = MakeGraph(32, 32, 0);
    ASSERT_NE(sprite, -1);
    ASSERT_NE(big, -1);
    ASSERT_NE(work, -1);
    ASSERT_EQ(SetTargetScreen(work), 0);
    ASSERT_EQ(DrawFilledBox(0, 0, 32, 32, 0xC08040), 0);
    auto draw = [&] {
        EXPECT_EQ(DrawGraphAt(-100, -20, big, 0), 0);
        EXPECT_EQ(DrawGraphAt(10, 10, sprite, 1), 0);
        EXPECT_EQ(DrawGraphRegion(300, 300, 250, 150, 100, 100, cells[3], 0, 0), 0);
        EXPECT_EQ(DrawGraphStretched(400, 20, 520, 110, cells[1], 0), 0);
        EXPECT_EQ(DrawGraphAt(600, 440, work, 0), 0);
    };
    const Picture before = Frame(draw);
    ASSERT_EQ(before.at(610, 450), 0xC08040u);

    GlTestLoseDevice();
    EXPECT_EQ(Device3DLost(), 1);
    const Picture lost = Frame(draw);
    EXPECT_GT(Differing(before, lost), 100000);

    // Coming back to the foreground finds the device lost and rebuilds.
    WinMessage away{kWinMsgActivate, 0, 0, 0, nullptr};
    WindowProcedure(away);
    WinMessage back{kWinMsgActivate, 1, 0, 0, nullptr};
    WindowProcedure(back);
    ASSERT_EQ(Device3DReady(), 1);
    EXPECT_EQ(Device3DLost(), 0);
    EXPECT_EQ(g_screenMode.softwareRender, 0);
    EXPECT_TRUE(LogHas("Ｄｉｒｅｃｔ３Ｄデバイスを削除しました"));
    EXPECT_TRUE(LogHas("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました"));
    EXPECT_TRUE(LogHas("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました"));
    const Picture after = Frame(draw);
    Picture expected = before;
    for (int y = 440; y < 472; ++y)
        for (int x = 600; x < 632; ++x) expected.at(x, y) = 0;
    EXPECT_EQ(Differing(expected, after), 0);

    // The work graph is drawn into again as before the loss.
    ASSERT_EQ(SetTargetScreen(work), 0);
    EXPECT_EQ(DrawFilledBox(0, 0, 32, 32, 0xC08040), 0);
    EXPECT_EQ(Differing(before, Frame(draw)), 0);
}

// A device that cannot be made again: the rebuild says so in the log, the
// display draws in software from then on, the texture graphs refuse to draw
// (-1) and the engine ends without a leak.
TEST_F(Device, DeviceThatCannotBeMadeAgainFailsItsGraphsCleanly) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    WritePictures();
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(sprite, -1);
    GlTestLoseDevice();
    GlTestFailOpen(1);
    ASSERT_EQ(RebuildDisplayAndGraphs(), 0);
    GlTestFailOpen(0);
    EXPECT_EQ(Device3DReady(), 0);
    EXPECT_EQ(g_screenMode.softwareRender, 1);
    EXPECT_TRUE(LogHas("Direct3Dオブジェクトの作成に失敗しました"));
    EXPECT_EQ(DrawGraphAt(0, 0, sprite, 1), -1);
    EXPECT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    EXPECT_EQ(DrawFilledBox(0, 0, 8, 8, 0xFFFFFF), 0);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(ShownPicture().at(3, 3), 0xFFFFFFu);
    // Released once already: a second release says so and changes nothing.
    EXPECT_EQ(ReleaseDirect3D(), 0);
    EXPECT_TRUE(LogHas("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています"));
}

// A render-target graph the device drew into: its pixels are read back from
// the texture (not the stale memory picture), and pixels written in memory
// go to the texture over what the device drew, not in place of it.
TEST_F(Device, RenderTargetGraphIsReadBackFromItsTexture) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    const int g = MakeGraph(64, 32, 0);
    ASSERT_NE(g, -1);
    const int surface = TileSurfaceOf(g);
    ASSERT_NE(surface, -1);
    ASSERT_EQ(SetTargetScreen(g), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(DrawFilledBox(0, 0, 32, 32, 0xFF0000), 0);
    // Still the target: a read now and a draw after it both count.
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockImageSurface(surface, &pitch, &pixels, 0, nullptr, &format), 0);
    auto pixel = [&](int x, int y) {
        uint32_t v = 0;
        memcpy(&v, static_cast<uint8_t*>(pixels) + y * pitch + x * format->bytesPerPixel,
               format->bytesPerPixel);
        return v & (format->redMask | format->greenMask | format->blueMask);
    };
    EXPECT_EQ(pixel(5, 5), MemImgKeyOf(format, 0xFF0000) & ~format->alphaMask);
    EXPECT_EQ(pixel(40, 5), 0u);
    // Blue written into the top-left 8 x 8 block in memory.
    const uint32_t blue = MemImgKeyOf(format, 0x0000FF) & ~format->alphaMask;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            memcpy(static_cast<uint8_t*>(pixels) + y * pitch + x * format->bytesPerPixel, &blue,
                   format->bytesPerPixel);
    ASSERT_EQ(UnlockImageSurface(surface, nullptr), 0);
    ASSERT_EQ(DrawFilledBox(32, 16, 64, 32, 0x00FF00), 0);

    const Picture shown = Frame([&] { EXPECT_EQ(DrawGraphAt(100, 100, g, 0), 0); });
    const struct {
        int x, y;
        uint32_t rgb;
    } cases[] = {{100 + 2, 100 + 2, 0x0000FF},  {100 + 20, 100 + 20, 0xFF0000},
                 {100 + 40, 100 + 5, 0x000000}, {100 + 50, 100 + 25, 0x00FF00}};
    for (const auto& c : cases) EXPECT_EQ(shown.at(c.x, c.y), c.rgb) << c.x << "," << c.y;

    // Captured into from the screen: the capture and the device agree too.
    ASSERT_EQ(CaptureToGraph(100, 100, 164, 132, g), 0);
    ASSERT_EQ(LockImageSurface(surface, &pitch, &pixels, 0, nullptr, &format), 0);
    EXPECT_EQ(pixel(50, 25), MemImgKeyOf(format, 0x00FF00) & ~format->alphaMask);
    ASSERT_EQ(UnlockImageSurface(surface, nullptr), 0);
}

// Graphs kept as memory images (not textures) are drawn in hardware mode by
// opening the target for the software blitter: keyed, clipped, stretched,
// blended over what the device drew, and a 2D graph as the draw target
// (which the device cannot draw into) takes filled boxes in software. The
// frame equals the software frame of the same sequence.
TEST_F(Device, MemoryImageGraphsDrawInHardwareModeAsInSoftware) {
    if (!Start(16)) GTEST_SKIP() << "no GL context";
    WritePictures();
    auto sequence = [&](int textureGraphs) {
        g_graphics.run.useTextureGraphs = textureGraphs;
        const int big = LoadGraphFromFile("big.bmp");
        g_graphics.run.useTextureGraphs = 0;
        const int sprite = LoadGraphFromFile("sprite.bmp");
        const int work = MakeGraph(48, 24, 0);
        g_graphics.run.useTextureGraphs = 1;
        EXPECT_NE(sprite, -1);
        EXPECT_NE(work, -1);
        EXPECT_EQ(FindGraphRecord(sprite)->flags.texture, 0);
        EXPECT_EQ(SetTargetScreen(work), 0);
        EXPECT_EQ(DrawFilledBox(0, 0, 48, 24, 0xFFFFFF), 0);
        EXPECT_EQ(ClearTargetScreen(), 0);
        EXPECT_EQ(DrawFilledBox(4, 4, 40, 20, 0x3060A0), 0);
        return Frame([&] {
            EXPECT_EQ(DrawGraphAt(-50, -50, big, 0), 0);
            EXPECT_EQ(DrawGraphAt(10, 10, sprite, 1), 0);
            EXPECT_EQ(DrawGraphAt(620, 470, sprite, 1), 0);  // clipped at two edges
            EXPECT_EQ(DrawGraphRegion(200, 40, 5, 5, 30, 20, sprite, 0, 0), 0);
            EXPECT_EQ(DrawGraphStretched(300, 100, 220, 180, sprite, 1), 0);  // mirrored
            EXPECT_EQ(DrawGraphAt(400, 300, work, 0), 0);
            EXPECT_EQ(SetDrawBlendMode(BLEND_ALPHA, 128), 0);
            EXPECT_EQ(DrawGraphAt(100, 200, sprite, 1), 0);
            EXPECT_EQ(SetDrawBlendMode(BLEND_NONE, 0), 0);
            EXPECT_EQ(DrawGraphAt(5000, 5000, sprite, 1), 0);  // nothing to open
        });
    };
    const Picture hw = sequence(1);
    EXPECT_EQ(g_screenMode.softwareRender, 0);
    SetHardwareRender(0);
    ASSERT_EQ(g_screenMode.softwareRender, 1);
    const Picture sw = sequence(1);
    // Memory-image graphs are drawn by the device from texture copies: the
    // same pixels for plain draws; a blended draw may round one step of the
    // 16-bit screen the other way, and a stretch samples some texel edges
    // on the other side (as for texture graphs).
    long exact = 0, inexact = 0, free = 0;
    for (int y = 0; y < hw.height; ++y)
        for (int x = 0; x < hw.width; ++x) {
            const bool blended = x >= 100 && x < 140 && y >= 200 && y < 230;
            const bool stretched = x >= 220 && x < 300 && y >= 100 && y < 180;
            free += blended || stretched;
            if (hw.at(x, y) == sw.at(x, y)) continue;
            (blended || stretched ? inexact : exact) += 1;
        }
    EXPECT_EQ(exact, 0);
    EXPECT_LE(inexact * 10, free) << inexact << " of " << free;
    // The work graph: cleared, then the box; the back screen kept its picture.
    EXPECT_EQ(hw.at(401, 301), 0u);
    EXPECT_EQ(hw.at(420, 310), sw.at(420, 310));
    EXPECT_NE(hw.at(420, 310), 0u);
    EXPECT_NE(hw.at(5, 200), 0u);
}

// The back screen's Z buffer is cleared with the farthest depth; the mask
// target takes draws until the draw target is selected again; transforms
// are kept and bad ones refused.
TEST_F(Device, ZBufferMaskTargetAndTransforms) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    EXPECT_EQ(ZBufferPixelFormat()->bitDepth, 16);
    const uint32_t back = g_device3d.backTarget;
    ASSERT_EQ(GlTargetHasDepth(back), 1);
    ASSERT_EQ(GlClearTargetDepth(back, 0), 0);
    uint16_t depth = 1;
    ASSERT_EQ(GlReadTargetDepth(back, 5, 5, &depth), 0);
    EXPECT_EQ(depth, 0);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(GlReadTargetDepth(back, 5, 5, &depth), 0);
    EXPECT_EQ(depth, 0xFFFF);

    const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    float got[16] = {};
    EXPECT_EQ(SetTransform3D(0, m), -1);
    EXPECT_EQ(SetTransform3D(4, m), -1);
    EXPECT_EQ(SetTransform3D(2, nullptr), -1);
    EXPECT_EQ(SetTransform3D(3, m), 0);
    ASSERT_EQ(GlGetTransform(3, got), 0);
    EXPECT_EQ(memcmp(got, m, sizeof m), 0);

    const uint32_t mask = GlTargetCreate(64, 64);
    ASSERT_NE(mask, 0u);
    const QvRect area = {0, 0, 64, 64};
    const int offset[4] = {0, 0, 0, 0};
    EXPECT_EQ(SetMaskRenderTarget3D(1, 0, back, 0, &area, offset), -1);  // no mask screen
    ASSERT_EQ(SetMaskRenderTarget3D(1, mask, back, 0, &area, offset), 0);
    DeviceDrawState st;
    DeviceDrawStateOf(&st);
    UpdateDiffuseColor(st);
    ASSERT_EQ(FillRect3D(8, 8, 24, 24, 0xFF0000, &area, offset, st), 0);
    ASSERT_EQ(SetMaskRenderTarget3D(0, mask, back, 0, &area, offset), 0);
    ASSERT_EQ(FillRect3D(0, 0, 4, 4, 0x0000FF, &area, offset, st), 0);
    FlushBatch();
    uint32_t px[2] = {};
    ASSERT_EQ(GlReadTarget(mask, 10, 10, 1, 1, &px[0], 4), 0);
    ASSERT_EQ(GlReadTarget(back, 10, 10, 1, 1, &px[1], 4), 0);
    EXPECT_EQ(px[0], 0xFF0000u);
    EXPECT_EQ(px[1], 0u);
    ASSERT_EQ(GlReadTarget(mask, 1, 1, 1, 1, &px[0], 4), 0);
    ASSERT_EQ(GlReadTarget(back, 1, 1, 1, 1, &px[1], 4), 0);
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(px[1], 0x0000FFu);
    GlTargetDelete(mask);

    // 2D draws leave the depth buffer off the target; the first draw that
    // tests depth puts it on, holding the value of the last clear.
    EXPECT_EQ(GlTargetDepthAttached(back), 0);
    struct Plain {
        float x, y, z, rhw;
        uint32_t argb;
    };
    auto quad = [](float x, float y, uint32_t argb, Plain* v) {
        const float xs[6] = {x, x + 8, x, x + 8, x + 8, x};
        const float ys[6] = {y, y, y + 8, y, y + 8, y + 8};
        for (int i = 0; i < 6; ++i) v[i] = {xs[i], ys[i], 0, 1, argb};
    };
    Plain v[12];
    quad(32, 32, 0xFF00FF00u, v);     // passes: the buffer holds the farthest depth
    quad(48, 48, 0xFFFFFF00u, v + 6);  // fails once the buffer holds the nearest
    GlUseProgram(kGlProgColour);
    GlSetDepth(1, 1);
    auto draw = [](const void* at) {
        if (const GlDrawArraysCall call = GlStreamVertices(kGlVertexPlain, at, 6))
            call(kGlTriangles, 0, 6);
    };
    draw(v);
    EXPECT_EQ(GlTargetDepthAttached(back), 1);
    ASSERT_EQ(GlReadTargetDepth(back, 2, 2, &depth), 0);
    EXPECT_EQ(depth, 0xFFFF);
    ASSERT_EQ(GlReadTargetDepth(back, 36, 36, &depth), 0);
    EXPECT_LT(depth, 0xFFFF);
    ASSERT_EQ(GlClearTargetDepth(back, 0), 0);
    draw(v + 6);
    GlSetDepth(0, 1);
    ASSERT_EQ(GlReadTarget(back, 36, 36, 1, 1, &px[0], 4), 0);
    ASSERT_EQ(GlReadTarget(back, 52, 52, 1, 1, &px[1], 4), 0);
    EXPECT_EQ(px[0], 0x00FF00u);
    EXPECT_EQ(px[1], 0u);
}

// The device check of the start: a display depth no device renders at ends
// the 3D start with the text that says so, after the object was obtained,
// and leaves the 3D path off.
TEST_F(Device, DisplayDepthWithoutADeviceIsRefused) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    ASSERT_EQ(End3D(), 0);
    ColorFormat eight;
    MakeColorFormat(&eight, 8, 0, 0, 0, 0);
    SetDisplayFormat3D(&eight);
    EXPECT_EQ(Init3D(), -1);
    EXPECT_EQ(g_device3d.direct3d, 0);
    EXPECT_EQ(Device3DReady(), 0);
    // The last start is the refused one: the check follows the object.
    const std::vector<std::string> lines = LogLines();
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(Sjis("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました")) != std::string::npos) at = i;
    ASSERT_LT(at + 1, lines.size());
    EXPECT_NE(lines[at + 1].find(Sjis("現在の画面モードで使用できる描画デバイスが見つかりませんでした")),
              std::string::npos);
    g_screenMode.softwareRender = 1;
}

namespace {

// The GL context itself: the kind QV_GL asks for, the device's programs.
class GlContext : public Device {
  protected:
    void SetUp() override {
        Device::SetUp();
        const char* v = getenv("QV_GL");
        had_ = v != nullptr;
        if (v) saved_ = v;
    }
    void TearDown() override {
        GlTestBreakShader(0);
        if (had_)
            setenv("QV_GL", saved_.c_str(), 1);
        else
            unsetenv("QV_GL");
        Device::TearDown();
    }
    bool had_ = false;
    std::string saved_;
};

}  // namespace

// QV_GL=gl21 makes a desktop context and es2 an ES one, and the start-up
// log says which; an unknown value is logged and a context made anyway.
TEST_F(GlContext, QvGlChoosesTheContextAndTheLogSaysWhich) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    const struct {
        const char* value;
        int es;  // -1: either
        const char* log;
    } cases[] = {
        {"gl21", 0, "GL: OpenGL 2.1 ("},
        {"es2", 1, "GL: OpenGL ES 2.0 ("},
        {"gles9", -1, "環境変数 QV_GL の値 gles9 は使えないため無視しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(End3D(), 0);
        setenv("QV_GL", c.value, 1);
        ASSERT_EQ(Init3D(), 0) << GlLastError();
        if (c.es >= 0) {
            EXPECT_EQ(GlGetCaps()->es, c.es);
            EXPECT_STREQ(GlGetCaps()->context, c.es ? "OpenGL ES 2.0" : "OpenGL 2.1");
        }
        EXPECT_TRUE(LogHas(c.log));
    }
}

// A program that does not compile fails the open: no device, the compile
// log kept as the last error, the start-up's failure logged; the next open
// with programs that compile works.
TEST_F(GlContext, ProgramThatDoesNotCompileFailsTheOpenCleanly) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    ASSERT_EQ(End3D(), 0);
    GlTestBreakShader(1);
    EXPECT_EQ(Init3D(), -1);
    EXPECT_EQ(GlDeviceIsOpen(), 0);
    EXPECT_EQ(Device3DReady(), 0);
    EXPECT_NE(std::string(GlLastError()).find("does not compile"), std::string::npos)
        << GlLastError();
    EXPECT_TRUE(LogHas("Direct3Dオブジェクトの作成に失敗しました"));
    GlTestBreakShader(0);
    EXPECT_EQ(Init3D(), 0) << GlLastError();
}
