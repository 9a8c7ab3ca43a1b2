// Hardware mode against software mode: the same draw sequences drawn by the
// 3D device and by the software renderer in one started engine (switched
// with SetHardwareRender), the presented frames compared pixel by pixel.
// Also the device's state cache (no redundant state) and texture tiling.
// The tests need a GL context (Mesa's software rasteriser through the
// offscreen video driver is enough) and skip without one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "device3d/device3d.h"
#include "display/display.h"
#include "display/screen.h"
#include "font/font.h"
#include "graphics/graph_fixture.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"
#include "platform/gl_device.h"
#include "platform/system.h"
#include "qv.h"
#include "support/engine_env.h"
#include "support/hardware_env.h"

namespace {

class Hardware : public HardwareEnv {
  protected:
    // Writes the test pictures and loads them as graphs.
    void LoadPictures() {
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
        sprite_ = LoadGraphFromFile("sprite.bmp");
        big_ = LoadGraphFromFile("big.bmp");
        ASSERT_NE(sprite_, -1);
        ASSERT_NE(big_, -1);
    }

    // Runs a draw sequence on the back screen and presents it.
    Picture Frame(const std::function<void()>& draw) {
        return PresentedFrame(draw);
    }

    // The sequence drawn in hardware mode, then in software mode.
    void BothModes(const std::function<void()>& draw, Picture* hw, Picture* sw) {
        LoadPictures();
        ASSERT_EQ(g_graphics.run.graphs.records[HandleIndex(sprite_)]->flags.texture, 1);
        *hw = Frame(draw);
        SetHardwareRender(0);
        ASSERT_EQ(g_screenMode.softwareRender, 1);
        EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);  // selected again after the rebuild
        LoadPictures();
        ASSERT_EQ(g_graphics.run.graphs.records[HandleIndex(sprite_)]->flags.texture, 0);
        *sw = Frame(draw);
    }

    int sprite_ = -1, big_ = -1;
};

// Counts the channels of two frames that differ by more than `levels`.
struct Difference {
    long exact = 0, beyond = 0, pixels = 0;
};
Difference Compare(const Picture& a, const Picture& b, int levels) {
    Difference d;
    for (size_t i = 0; i < a.px.size(); ++i) {
        ++d.pixels;
        bool same = true, near = true;
        for (int s = 0; s < 24; s += 8) {
            const int ca = int(a.px[i] >> s & 0xFF), cb = int(b.px[i] >> s & 0xFF);
            if (ca != cb) same = false;
            if (std::abs(ca - cb) > levels) near = false;
        }
        d.exact += same;
        d.beyond += !near;
    }
    return d;
}

}  // namespace

// Point-sampled draws at their own size, keyed or not, clipped at every edge,
// mirrored regions included, through several tiles of a large graph, and a
// capture of the screen and a graph drawn into, drawn back: the device's
// frame equals the software frame pixel for pixel (16-bit screen).
TEST_F(Hardware, UnscaledDrawsEqualSoftwareFrames) {
    if (!Start(16)) GTEST_SKIP() << "no GL context";
    Picture hw, sw;
    BothModes(
        [this] {
            DrawGraphAt(-40, -20, big_, 0);  // four tiles, clipped at the top and left
            DrawGraphAt(5, 7, sprite_, 1);
            DrawGraphAt(-13, 100, sprite_, 1);
            DrawGraphAt(620, 470, sprite_, 1);
            DrawGraphAt(300, 200, sprite_, 0);
            DrawGraphRegion(100, 300, 5, 3, 25, 20, sprite_, 1, 0);
            DrawGraphRegion(150, 300, 5, 3, 25, 20, sprite_, 1, 1);   // turned
            DrawGraphRegion(630, 10, 0, 0, 40, 30, sprite_, 1, 1);    // turned, clipped
            DrawGraphRegion(400, 100, 500, 450, 64, 40, big_, 0, 0);  // across a tile edge
            // A capture of the back screen, drawn again elsewhere.
            const int cap = CreateWorkGraph(64, 48);
            EXPECT_EQ(CaptureTargetToGraph(0, 0, 64, 48, cap, 0), 0);
            DrawGraphAt(560, 420, cap, 0);
            // A graph drawn into, then drawn.
            g_graphics.run.drawValidCreate = 1;
            const int canvas = CreateWorkGraph(64, 64);
            g_graphics.run.drawValidCreate = 0;
            ASSERT_EQ(SetTargetScreen(canvas), 0);
            ClearTargetScreen();
            DrawGraphAt(10, 20, sprite_, 1);
            DrawGraphAt(40, -5, sprite_, 1);
            ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
            DrawGraphAt(480, 400, canvas, 0);
        },
        &hw, &sw);
    const Difference d = Compare(hw, sw, 0);
    EXPECT_EQ(d.exact, d.pixels);
}

// Blends, bright, stretches and the linear filter on a 32-bit screen: within
// 2 levels a channel on 99.9% of the pixels.
TEST_F(Hardware, BlendedAndStretchedDrawsStayClose) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    Picture hw, sw;
    BothModes(
        [this] {
            DrawGraphAt(-10, -10, big_, 0);
            const int modes[][2] = {{BLEND_ALPHA, 128},
                                    {BLEND_ADD, 200},
                                    {BLEND_SUB, 160},
                                    {BLEND_MUL, 0},
                                    {BLEND_ALPHA, 255}};
            int x = 10;
            for (const auto& m : modes) {
                SetBlendState(m[0], m[1]);
                DrawGraphAt(x, 50, sprite_, 1);
                DrawGraphAt(x, 100, sprite_, 0);
                x += 60;
            }
            SetBlendState(BLEND_NONE, 0);
            SetBrightRgb(255, 128, 64);
            DrawGraphAt(10, 160, sprite_, 1);
            SetBrightRgb(255, 255, 255);
            DrawGraphStretchedInternal(10, 220, 90, 280, sprite_, 1);    // twice the size
            DrawGraphStretchedInternal(200, 220, 120, 280, sprite_, 1);  // mirrored
            DrawGraphStretchedInternal(300, 300, 700, 560, big_, 0);     // clipped, shrunk
        },
        &hw, &sw);
    const Difference d = Compare(hw, sw, 2);
    EXPECT_LE(d.beyond * 1000, d.pixels) << d.beyond << " of " << d.pixels << " pixels";
}

// The subtraction is one draw of the device (a blend that takes the source
// from the target), for a fill and for a graph, and clamps at 0 as the
// software path does.
TEST_F(Hardware, SubtractionIsOneDrawAndMatchesSoftware) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    auto frame = [this] {
        DrawFilledBox(0, 0, 300, 200, 0x808080);
        SetBlendState(BLEND_SUB, 200);
        DrawFilledBox(20, 20, 140, 120, 0x40FFFF);  // green and blue go below 0
        DrawGraphAt(160, 40, sprite_, 1);
        SetBlendState(BLEND_SUB, 255);
        DrawFilledBox(200, 130, 260, 190, 0x102030);
        SetBlendState(BLEND_NONE, 0);
    };
    LoadPictures();
    SetTargetScreen(SCREEN_BACK);
    SetBlendState(BLEND_SUB, 128);
    FlushBatch();
    for (const auto& draw : std::initializer_list<std::function<void()>>{
             [] { DrawFilledBox(10, 10, 50, 50, 0x202020); },
             [this] { DrawGraphAt(60, 10, sprite_, 1); }}) {
        GlResetCallCounts();
        draw();
        FlushBatch();
        EXPECT_EQ(GlGetCallCounts().draws, 1u);
    }
    SetBlendState(BLEND_NONE, 0);
    Picture hw, sw;
    BothModes(frame, &hw, &sw);
    EXPECT_EQ(hw.at(80, 70) & 0xFFFF, 0u);  // clamped at 0
    const Difference d = Compare(hw, sw, 2);
    EXPECT_LE(d.beyond * 1000, d.pixels) << d.beyond << " of " << d.pixels << " pixels";
}

// An ES device without the BGRA extensions swizzles its uploads and
// read-backs (and packs rows the upload cannot skip): the frames are those
// of software mode as with the extensions.
TEST_F(Hardware, EsWithoutBgraExtensionsDrawsAsSoftware) {
    const char* had = getenv("QV_GL");
    const std::string saved = had ? had : "";
    setenv("QV_GL", "es2", 1);
    GlTestNoBgra(1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            GlTestNoBgra(0);
            if (had)
                setenv("QV_GL", value.c_str(), 1);
            else
                unsetenv("QV_GL");
        }
    } restore{had != nullptr, saved};
    if (!Start(32)) GTEST_SKIP() << "no GL ES context";
    ASSERT_EQ(GlGetCaps()->es, 1);
    Picture hw, sw;
    BothModes(
        [this] {
            DrawGraphAt(-10, -10, big_, 0);
            DrawGraphAt(30, 40, sprite_, 1);
            DrawFilledBox(100, 100, 160, 150, 0x3366CC);
            SetBlendState(BLEND_ALPHA, 128);
            DrawGraphAt(120, 110, sprite_, 1);
            SetBlendState(BLEND_NONE, 0);
        },
        &hw, &sw);
    EXPECT_EQ(hw.at(130, 105), 0x3366CCu);  // red and blue in their places
    const Difference d = Compare(hw, sw, 2);
    EXPECT_LE(d.beyond * 1000, d.pixels) << d.beyond << " of " << d.pixels << " pixels";
}

// The public drawing calls that do not take a graph, and a turned graph:
// boxes (plain and blended), lines of every slope, single pixels and a graph
// turned about its centre stay within 2 levels a channel on 99.9% of the
// pixels.
TEST_F(Hardware, BoxesLinesPixelsAndTurnedGraphsMatchSoftware) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    Picture hw, sw;
    BothModes(
        [&] {
            EXPECT_EQ(DrawFilledBox(10, 10, 200, 120, 0x336699), 0);
            EXPECT_EQ(SetDrawBlendMode(BLEND_ALPHA, 128), 0);
            EXPECT_EQ(DrawFilledBox(100, 60, 300, 200, 0xFF8000), 0);
            EXPECT_EQ(SetDrawBlendMode(BLEND_NONE, 0), 0);
            EXPECT_EQ(DrawLine(0, 0, 639, 479, 0xFFFFFF), 0);
            EXPECT_EQ(DrawLine(20, 300, 400, 300, 0x00FF00), 0);
            EXPECT_EQ(DrawLine(450, 20, 450, 400, 0xFF00FF), 0);
            EXPECT_EQ(DrawLine(600, 30, 330, 200, 0xFFFF00), 0);
            for (int i = 0; i < 20; ++i) EXPECT_EQ(DrawPixel(500 + i * 3, 450, 0xFF0000), 0);
            EXPECT_EQ(DrawGraphRotated(520, 380, 2.0, 0.5, sprite_, 1), 0);
        },
        &hw, &sw);
    const Difference d = Compare(hw, sw, 2);
    EXPECT_LE(d.beyond * 1000, d.pixels) << d.beyond << " of " << d.pixels << " pixels";
    EXPECT_EQ(sw.at(15, 15), 0x336699u);
    EXPECT_EQ(hw.at(15, 15), 0x336699u);
}

// Text of every font type, drawn over black and over a picture, in hardware
// mode against software mode: point-sampled two-level glyphs are the same
// pixels, the others stay within 2 levels a channel on 99.9% of the pixels.
// The second string brings new glyphs into a cache already drawn from.
TEST_F(Hardware, TextOfEveryFontTypeMatchesSoftware) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    const struct {
        int type;
        int levels;
    } cases[] = {{FONT_NORMAL, 0}, {FONT_EDGE, 0}, {FONT_ANTIALIAS, 2}, {FONT_ANTIALIAS_EDGE, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto draw = [&] {
            const int font = CreateFontHandle(nullptr, 20, -1, c.type);
            ASSERT_NE(font, -1);
            DrawGraphAt(0, 200, big_, 0);
            EXPECT_EQ(DrawTextWithFont(10, 10, "The quick brown fox, 0123!", 0xFFFFFF, 0x2040FF,
                                       font),
                      0);
            EXPECT_EQ(DrawTextWithFont(12, 60, "jumps over the lazy dog.", 0xFFC080, 0x000000,
                                       font),
                      0);
            EXPECT_EQ(DrawTextWithFont(30, 260, "Over a picture \x82\xa0\x82\xa2", 0x80FF40,
                                       0x400000, font),
                      0);
            DeleteFontHandle(font);
        };
        Picture hw, sw;
        BothModes(draw, &hw, &sw);
        long lit = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) lit += sw.at(x, y) != 0;
        EXPECT_GT(lit, 300);
        const Difference d = Compare(hw, sw, c.levels);
        if (c.levels == 0)
            EXPECT_EQ(d.beyond, 0) << d.beyond << " of " << d.pixels << " pixels";
        else
            EXPECT_LE(d.beyond * 1000, d.pixels) << d.beyond << " of " << d.pixels << " pixels";
        SetHardwareRender(1);
        ASSERT_TRUE(Device3DReady());
    }
}

// A face too large for ten cells in a texture gets fewer (down to two), so
// that its texture stays small; a string of more characters than cells is
// still drawn as in software mode.
TEST_F(Hardware, LargeFaceKeepsASmallTextureCache) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    auto draw = [&] {
        const int font = CreateFontHandle(nullptr, 640, -1, FONT_EDGE);
        ASSERT_NE(font, -1);
        const FontRecord* f = FindFont(font);
        if (f->textureCache) {
            EXPECT_GE(f->slotCount, 2);
            EXPECT_LT(f->slotCount, 10);
            EXPECT_LE(int64_t(f->cacheWidth) * f->cacheHeight, 8 << 20);
        }
        EXPECT_EQ(DrawTextWithFont(-40, -60, "WAVE", 0xFFFFFF, 0x2040FF, font), 0);
        DeleteFontHandle(font);
    };
    Picture hw, sw;
    BothModes(draw, &hw, &sw);
    long lit = 0;
    for (uint32_t v : sw.px) lit += v != 0;
    EXPECT_GT(lit, 10000);
    EXPECT_EQ(Compare(hw, sw, 0).beyond, 0);
}

// A movie graph in hardware mode: at the same time of the manual clock the
// frame the device shows (drawn at its size and stretched) is the software
// one within 2 levels a channel on 99.9% of the pixels, and later frames
// show a later picture.
TEST_F(Hardware, MovieFramesMatchSoftware) {
    const std::string clip = std::string(QV_MOVIE_CLIPS_DIR) + "/silent.avi";
    if (access((std::string(QV_MOVIE_CLIPS_DIR) + "/.done").c_str(), F_OK) != 0)
        GTEST_SKIP() << "no movie clips (the ffmpeg command is missing)";
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    SysClockSetManual(1, 1000);
    // The movie's frames at 0, 0.44 s and 1.2 s after it started playing.
    auto play = [&](Picture out[3]) {
        const int g = LoadGraphFromFile(clip.c_str());
        ASSERT_NE(g, -1);
        const uint32_t start = SysTickMs();
        ASSERT_EQ(PlayMovieToGraph(g), 0);
        const uint32_t at[3] = {0, 440, 1200};
        for (int i = 0; i < 3; ++i) {
            SysClockAdvance(start + at[i] - SysTickMs());
            out[i] = Frame([g] {
                EXPECT_EQ(DrawGraphAt(20, 30, g, 0), 0);
                EXPECT_EQ(DrawGraphStretched(200, 30, 520, 270, g, 0), 0);
            });
        }
        EXPECT_EQ(DeleteGraph(g), 0);
    };
    Picture hw[3], sw[3];
    play(hw);
    SetHardwareRender(0);
    ASSERT_EQ(g_screenMode.softwareRender, 1);
    play(sw);
    SysClockSetManual(0, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Difference d = Compare(hw[i], sw[i], 2);
        EXPECT_LE(d.beyond * 1000, d.pixels) << d.beyond << " of " << d.pixels << " pixels";
        EXPECT_NE(hw[i].at(100, 90), 0u);  // the movie is there
    }
    // The frames advance: each shows a picture of its own.
    for (int i = 1; i < 3; ++i) EXPECT_GT(Compare(hw[i - 1], hw[i], 2).beyond, 100) << i;
}

// A draw area smaller than the screen clips the device's draws (the scissor
// test on) and the whole screen again does not (the test off): drawn across
// both, the frame is the software one pixel for pixel (16-bit screen).
TEST_F(Hardware, DrawAreaClipsAsInSoftware) {
    if (!Start(16)) GTEST_SKIP() << "no GL context";
    Picture hw, sw;
    BothModes(
        [this] {
            EXPECT_EQ(SetDrawArea(100, 80, 400, 300), 0);
            DrawGraphAt(-40, -20, big_, 0);
            DrawGraphAt(390, 290, sprite_, 1);
            EXPECT_EQ(SetDrawArea(0, 0, 640, 480), 0);
            DrawGraphAt(600, 440, sprite_, 1);
            DrawGraphAt(0, 0, sprite_, 1);
        },
        &hw, &sw);
    EXPECT_EQ(Compare(hw, sw, 0).beyond, 0);
    EXPECT_EQ(hw.at(99, 200), 0u);   // left of the area
    EXPECT_NE(hw.at(100, 200), 0u);  // inside it
    EXPECT_EQ(hw.at(200, 300), 0u);  // below it
    EXPECT_NE(hw.at(620, 455), 0u);  // the whole screen again
}

// A blend graph with range 0 shows the graph exactly where the blend graph's
// grey reaches the ratio (the alpha test on the device, the weight table in
// software), a graph larger than the blend graph is refused, and ratio 255
// draws nothing at all.
TEST_F(Hardware, BlendGraphThresholdMatchesSoftware) {
    if (!Start(16)) GTEST_SKIP() << "no GL context";
    Picture ramp(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ramp.at(x, y) = uint32_t((x * 255) / 39 + (y & 1)) << 16;
    dir.Write("ramp.bmp", BmpBytes(ramp));
    int blend = -1;
    Picture hw, sw;
    auto draw = [&] {
        SelectBlendGraph(blend, 128, 0);
        DrawGraphAt(100, 100, sprite_, 1);
        DrawGraphAt(200, 100, big_, 0);
        SelectBlendGraph(blend, 255, 0);
        DrawGraphAt(300, 100, sprite_, 1);
        SelectBlendGraph(-1, 0, 0);
    };
    LoadPictures();
    blend = LoadGraphFromFile("ramp.bmp");
    hw = Frame(draw);
    SetHardwareRender(0);
    LoadPictures();
    blend = LoadGraphFromFile("ramp.bmp");
    sw = Frame(draw);
    // The same pixels are drawn (the software weights blend a little below
    // full strength where the device's test draws at full strength).
    long coverage = 0;
    for (size_t i = 0; i < hw.px.size(); ++i) coverage += (hw.px[i] != 0) != (sw.px[i] != 0);
    EXPECT_EQ(coverage, 0);
    EXPECT_EQ(hw.at(300 + 20, 100 + 15), 0u);  // ratio 255: nothing
    EXPECT_NE(hw.at(100 + 24, 100 + 15), 0u);  // high grey: drawn
}

// The render-state cache sends no state twice: after the first frame, an
// identical frame sets nothing beyond its draws, and no call ever sets a
// state to the value it already has.
TEST_F(Hardware, SecondIdenticalFrameSendsNoState) {
    if (!Start(16)) GTEST_SKIP() << "no GL context";
    LoadPictures();
    auto frame = [this] {
        SetTargetScreen(SCREEN_BACK);
        ClearTargetScreen();
        for (int i = 0; i < 50; ++i) DrawGraphAt(i * 12, i * 9, sprite_, 1);
        DrawGraphRegion(0, 0, 0, 0, 20, 20, sprite_, 1, 0);
        PresentScreen();
    };
    GlResetCallCounts();
    frame();
    const GlCallCounts first = GlGetCallCounts();
    EXPECT_GT(first.draws, 0u);
    EXPECT_EQ(first.redundant, 0u);
    GlResetCallCounts();
    frame();
    const GlCallCounts second = GlGetCallCounts();
    EXPECT_EQ(second.States(), 0u);
    // The 51 sprites of one texture and one state share one draw.
    EXPECT_EQ(second.draws, 1u);

    // Frames that switch states go on switching them, never repeating one.
    auto mixed = [this] {
        SetTargetScreen(SCREEN_BACK);
        ClearTargetScreen();
        DrawGraphAt(0, 0, big_, 0);
        SetBlendState(BLEND_ALPHA, 100);
        DrawGraphAt(10, 10, sprite_, 1);
        SetBlendState(BLEND_NONE, 0);
        DrawGraphAt(60, 10, sprite_, 1);
        PresentScreen();
    };
    mixed();
    GlResetCallCounts();
    mixed();
    const GlCallCounts a = GlGetCallCounts();
    GlResetCallCounts();
    mixed();
    const GlCallCounts b = GlGetCallCounts();
    EXPECT_EQ(a.redundant + b.redundant, 0u);
    EXPECT_EQ(a.States(), b.States());
    EXPECT_GT(a.States(), 0u);
}

// Untextured shapes in one state, each row of a line or of a box's edge a
// fill of its own, reach the device as one draw, whatever their colours.
TEST_F(Hardware, UntexturedShapesShareOneDraw) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    auto frame = [] {
        SetTargetScreen(SCREEN_BACK);
        ClearTargetScreen();
        DrawBox(20, 20, 620, 460, 0x30405A, 1);
        DrawBox(20, 20, 620, 460, 0xC0C8D8, 0);
        // Two lines: a third would fill the device's batch.
        DrawLine(400, 200, 600, 60, 0xFFD040);
        DrawLine(400, 200, 600, 72, 0xF3D040);
        PresentScreen();
    };
    frame();
    GlResetCallCounts();
    frame();
    EXPECT_EQ(GlGetCallCounts().draws, 1u);
}

namespace {

// One colour for each of 16 x 16 cells of the 640 x 480 screen, low bits
// set; the device's hidden frame buffer is 16 x 16, so that its pixel
// (x, y) shows the centre of cell (x, y).
uint32_t Cell(int x, int y) {
    return uint32_t(x * 16 + 7) << 16 | uint32_t(y * 16 + 3) << 8 | 0x87;
}
void DrawCells() {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            DrawBox(x * 40, y * 30, x * 40 + 40, y * 30 + 30, Cell(x, y), 1);
}
// The buffer's pixels that do not show their cell (cut by mask), but the
// one at index `skip`.
int CellsOff(uint32_t mask, int skip = -1) {
    int off = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (x + y * 16 != skip) off += GlTestReadDrawingBuffer(x, y) != (Cell(x, y) & mask);
    return off;
}
struct PresentHidden {
    PresentHidden() { GlTestPresentHidden(1); }
    ~PresentHidden() { GlTestPresentHidden(0); }
};

}  // namespace

// Where the device's own frame buffer is what is shown, a present draws the
// back screen onto it (upright, scaled point by point) and reads nothing
// back. The front screen goes on from the frame shown, and draws after the
// present keep the states they had before it.
TEST_F(Hardware, PresentOnTheDevicesOwnBuffer) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    LoadPictures();
    PresentHidden on;
    ASSERT_NE(GlTestReadDrawingBuffer(15, 15), -1);
    ASSERT_EQ(GlTestReadDrawingBuffer(16, 0), -1);
    SetTargetScreen(SCREEN_BACK);
    ClearTargetScreen();
    DrawCells();
    GlResetCallCounts();
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(GlGetCallCounts().readBacks, 0u);
    EXPECT_EQ(CellsOff(0xFFFFFF), 0);

    // The sprite's centre, (20, 15), is 0x787840.
    ASSERT_EQ(SetTargetScreen(SCREEN_FRONT), 0);
    DrawGraphAt(0, 0, sprite_, 0);
    EXPECT_EQ(GlTestReadDrawingBuffer(0, 0), 0x787840);
    EXPECT_EQ(CellsOff(0xFFFFFF, 0), 0);

    // A clipped, blended sprite drawn twice, a present between; then the
    // same without the device's present, read back the usual way.
    const auto sprites = [this](bool present) {
        SetTargetScreen(SCREEN_BACK);
        ClearTargetScreen();
        SetDrawArea(10, 10, 300, 200);
        SetDrawBlendMode(BLEND_ALPHA, 128);
        DrawGraphAt(5, 7, sprite_, 1);
        if (present) PresentScreen();
        DrawGraphAt(9, 12, sprite_, 1);
        SetDrawBlendMode(BLEND_NONE, 0);
        SetDrawArea(0, 0, 640, 480);
        Picture shot(640, 480);
        EXPECT_EQ(ReadBackScreenRgb(shot.px.data(), 640, 480), 0);
        return shot;
    };
    const Picture across = sprites(true);
    GlTestPresentHidden(0);
    const Picture plain = sprites(false);
    EXPECT_EQ(PixelsBeyond(across, plain, 0), 0);
}

// A 16-bit screen shows 5-6-5 bits of each pixel: the device's present cuts
// them as the read-back present does.
TEST_F(Hardware, PresentOnTheDevicesOwnBufferCuts16BitPixels) {
    if (!Start(16)) GTEST_SKIP() << "no GL context";
    PresentHidden on;
    SetTargetScreen(SCREEN_BACK);
    ClearTargetScreen();
    DrawCells();
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(CellsOff(0xF8FCF8), 0);
    GlTestPresentHidden(0);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(ShownPicture().at(20, 15), Cell(0, 0) & 0xF8FCF8);
}

// A large graph stretched with the linear filter across its tiles shows no
// seams: a one-colour graph covers its whole rectangle in that colour.
TEST_F(Hardware, StretchedTilesShowNoSeams) {
    if (!Start(32)) GTEST_SKIP() << "no GL context";
    dir.Write("flat.bmp", BmpBytes(Picture(700, 500, 0x3060A0)));
    const int g = LoadGraphFromFile("flat.bmp");
    ASSERT_NE(g, -1);
    ASSERT_GT(g_graphics.run.graphs.records[HandleIndex(g)]->surfaceCount, 1);
    SetTextureFilterInternal(1);
    const Picture shown = Frame([g] { DrawGraphStretchedInternal(3, 5, 3 + 631, 5 + 467, g, 0); });
    long off = 0;
    for (int y = 5; y < 5 + 467; ++y)
        for (int x = 3; x < 3 + 631; ++x) off += shown.at(x, y) != 0x3060A0;
    EXPECT_EQ(off, 0);
    EXPECT_EQ(shown.at(2, 100), 0u);
    EXPECT_EQ(shown.at(3 + 631, 100), 0u);
}

// The cutting of a side into texture sizes, and of a graph into tiles, on a
// 640-wide screen and a device of 2048 with no minimum (no GL needed).
TEST(TileSizes, SidesAndGraphs) {
    g_device3d.minTextureSize = 1;
    g_device3d.maxTextureSize = 2048;
    g_device3d.textureSquareOnly = 0;
    const struct {
        int length;
        std::vector<int> sizes;
    } cases[] = {{10, {16}},   {20, {32}},        {100, {128}},
                 {480, {512}}, {640, {512, 128}}, {700, {512, 128, 64}},
                 {1, {1}}};
    for (const auto& c : cases) {
        int sizes[16];
        const int n = TileSizes(c.length, sizes, 0, 640);
        EXPECT_EQ(std::vector<int>(sizes, sizes + (n > 0 ? n : 0)), c.sizes) << c.length;
    }
    int plan[64][4];
    ASSERT_EQ(PlanGraphTiles(640, 480, 0, plan), 2);
    EXPECT_EQ(std::vector<int>(plan[1], plan[1] + 4), (std::vector<int>{512, 0, 128, 512}));

    // Square-only textures: the 128 x 512 tile becomes four squares.
    g_device3d.textureSquareOnly = 1;
    ASSERT_EQ(PlanGraphTiles(640, 480, 0, plan), 5);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(std::vector<int>(plan[1 + j], plan[1 + j] + 4),
                  (std::vector<int>{512, 128 * j, 128, 128}))
            << j;
    g_device3d.textureSquareOnly = 0;
}

// More than 64 tiles fail with the division message, also when only the
// square-only split takes the count past 64 (8 x 8 tiles whose last row is
// half high splits into 72), and a side too long for the size table fails.
TEST(TileSizes, TooManyTilesFail) {
    g_device3d.minTextureSize = 1;
    int plan[64][4];
    g_device3d.maxTextureSize = 64;
    g_device3d.textureSquareOnly = 0;
    EXPECT_EQ(PlanGraphTiles(512, 480, 0, plan), 64);
    EXPECT_EQ(PlanGraphTiles(576, 512, 0, plan), -1);  // 9 x 8
    g_device3d.textureSquareOnly = 1;
    EXPECT_EQ(PlanGraphTiles(512, 480, 0, plan), -1);
    g_device3d.textureSquareOnly = 0;
    g_device3d.maxTextureSize = 16;
    int sizes[16];
    EXPECT_EQ(TileSizes(4000, sizes, 0, 640), -1);
}
