/*
 * Checks how the display module measures frame time, converts colours, changes screen modes and
 * presents frames. The first tests feed hand-made samples, rasters and pixel formats to single
 * functions and set g_screenMode and g_display directly. The later ones use the Display fixture,
 * which starts the whole engine, and read what the start left in those same globals. Settings that
 * the start depends on, such as the window mode, screen size or desktop format, therefore have to
 * be made before Start or EngineInit.
 */
#include "display/display.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine.h"
#include "core/memory.h"
#include "platform/display.h"
#include "platform/system.h"
#include "qv.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "support/engine_env.h"

namespace {

// A raster given by the test: the clock moves by `step` ms on every read;
// the blank never comes when `neverBlank` is set.
struct FakeRaster {
    uint32_t now = 0;
    uint32_t step = 0;
    int reads = 0;
    // The blank signal is constant either way, so this raster has no edge between picture and
    // blank, and a wait for a change can end only by giving up.
    bool neverBlank = true;
};
int FakeScanLine(void*) {
    return 100;
}
int FakeInBlank(void* c) {
    return static_cast<FakeRaster*>(c)->neverBlank ? 0 : 1;
}
uint32_t FakeNow(void* c) {
    auto* r = static_cast<FakeRaster*>(c);
    ++r->reads;
    // The clock moves before it is returned, so with step 1 its value equals the number of reads
    // so far.
    r->now += r->step;
    return r->now;
}

}  // namespace

// Pairs are tried in the order (0, 1), (0, 2), (0, 3), (1, 2) and so on. The first row also holds
// an equal pair (1, 3) with 16, yet 17 from (0, 2) wins. Without an equal pair the result is -1.
TEST(FrameTime, FirstEqualPairOfFourSamples) {
    struct Case {
        int samples[4];
        int frameTime;
        int lead;
    };
    const Case cases[] = {
        {{17, 16, 17, 16}, 17, 10},                             // pair (0, 2)
        {{16, 17, 18, 19}, -1, -1}, {{16, 16, 17, 17}, 16, 9},  // (0, 1) before (2, 3)
        {{15, 16, 17, 15}, 15, 8},                              // (0, 3)
        {{20, 33, 33, 34}, 33, 20},                             // (1, 2)
        {{20, 21, 22, 22}, 22, 13},                             // (2, 3) last
        {{0, 0, 5, 6}, 0, -1},  // (0 x 2 - 4) / 3 rounds toward zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameTimeFromSamples(c.samples), c.frameTime) << c.samples[0];
        // The lead is (frame time x 2 - 4) / 3 in whole numbers: 17 gives 30 / 3 = 10 and 16 gives
        // 28 / 3 = 9. A failed measurement passes through as -1, where the formula would give -2.
        EXPECT_EQ(VsyncLeadFromFrameTime(c.frameTime), c.lead) << c.samples[0];
    }
}

TEST(FrameTime, RasterThatNeverBlanksGivesMinusOneWithinTheBound) {
    // A clock that moves: each wait gives up after its time bound.
    FakeRaster moving;
    moving.step = 1;
    int samples[4];
    const RasterSource r{FakeScanLine, FakeInBlank, FakeNow, &moving};
    EXPECT_EQ(MeasureFrameTime(r, samples), -1);
    // 7 waits to synchronise, 5 passes of 4 samples with 2 waits each.
    const int waits = 7 + 5 * 4 * 2;
    // That is 47 waits, each allowed 3 ms beyond its limit, and 40 ms more for the whole
    // measurement.
    EXPECT_LE(moving.now, static_cast<uint32_t>(waits * (kRasterWaitLimitMs + 3) + 5 * 4 * 2));

    // A clock that stands still: the poll bound ends each wait. The samples
    // are all 0, yet no frame time comes from waits that gave up.
    FakeRaster stopped;
    const RasterSource s{FakeScanLine, FakeInBlank, FakeNow, &stopped};
    EXPECT_EQ(MeasureFrameTime(s, samples), -1);
    EXPECT_EQ(samples[0], 0);
}

// The opposite case: the blank is already there and never ends, so a wait for its end must give up
// as well.
TEST(FrameTime, RasterInBlankForeverEndsToo) {
    FakeRaster blank;
    blank.neverBlank = false;
    blank.step = 1;
    int samples[4];
    const RasterSource r{FakeScanLine, FakeInBlank, FakeNow, &blank};
    EXPECT_EQ(MeasureFrameTime(r, samples), -1);
    EXPECT_LT(blank.now, 10000u);
}

TEST(ScreenColor, GetColorAndComponentsPerFormat) {
    struct Case {
        DispPixelFormat format;
        int r, g, b;
        uint32_t value;
        int backR, backG, backB;
    };
    // In 5-6-5, (8, 4, 8) loses its low bits and becomes 1, 1, 1, packed as 0x0800 + 0x0020 +
    // 0x0001 = 0x0821. On the way back a full field gives 255 again, and bits outside the three
    // masks, such as 0x8000 or the top byte of 0xFF123456, are ignored.
    const Case cases[] = {
        {{16, 0xF800, 0x07E0, 0x001F, 0}, 255, 0, 0, 0xF800, 255, 0, 0},
        {{16, 0xF800, 0x07E0, 0x001F, 0}, 0, 255, 0, 0x07E0, 0, 255, 0},
        {{16, 0xF800, 0x07E0, 0x001F, 0}, 8, 4, 8, 0x0821, 8, 4, 8},
        {{16, 0x7C00, 0x03E0, 0x001F, 0}, 255, 255, 255, 0xFFFF, 255, 255, 255},  // unused bit 15
        {{16, 0x7C00, 0x03E0, 0x001F, 0}, 0, 0, 0, 0x8000, 0, 0, 0},
        {{32, 0xFF0000, 0x00FF00, 0x0000FF, 0}, 18, 52, 86, 0xFF123456, 18, 52, 86},
    };
    g_display = DisplayState{};
    for (const Case& c : cases) {
        g_screenMode.softwareRender = 0;
        g_screenMode.colorDepth = c.format.bitCount;
        // The colour functions read displayFormat, so it must be filled for this row before they
        // are called.
        ASSERT_EQ(PixelFormatToColorFormat(c.format, &g_display.run.displayFormat), 0);
        EXPECT_EQ(GetColorInternal(c.r, c.g, c.b), c.value) << std::hex << c.format.red;
        // No component can be -1, so an output left unwritten fails the checks below.
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(GetColorComponents(c.value, &r, &g, &b), 0);
        EXPECT_EQ(r, c.backR);
        EXPECT_EQ(g, c.backG);
        EXPECT_EQ(b, c.backB);
    }
    // Software mode answers in the 16-bit screen-image format.
    g_screenMode.softwareRender = 1;
    g_screenMode.memImgDepth = 16;
    g_screenMode.colorDepth = 32;
    EXPECT_EQ(GetColorInternal(255, 0, 0), 0xF800u);
    int r, g, b;
    GetColorComponents(0xF800, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    g_display = DisplayState{};
}

TEST(ScreenColor, EightBitPaletteNearestEntryAndRange) {
    g_display = DisplayState{};
    g_screenMode.colorDepth = 8;
    for (int i = 0; i < 256; ++i) {
        g_display.run.paletteEntries[i][0] = static_cast<uint8_t>(i);
        g_display.run.paletteEntries[i][1] = 0;
        g_display.run.paletteEntries[i][2] = 0;
    }
    g_display.run.paletteEntries[7][0] = 100;  // a duplicate of entry 100: the first wins
    EXPECT_EQ(GetColorInternal(100, 0, 0), 7u);
    // No entry matches exactly. Entry 200 differs only by 3 in green, while its neighbours differ
    // in red as well.
    EXPECT_EQ(GetColorInternal(200, 3, 0), 200u);
    int r, g, b;
    EXPECT_EQ(GetColorComponents(200, &r, &g, &b), 0);
    EXPECT_EQ(r, 200);
    // The palette has indices 0 to 255, so 256 is the first value refused.
    EXPECT_EQ(GetColorComponents(256, &r, &g, &b), -1);
    g_display = DisplayState{};
}

TEST(ScreenColor, PixelFormatConversion) {
    ColorFormat f;
    // A shift is the position of the mask's lowest set bit and a width is its number of set bits:
    // 0xF800 starts at bit 11 and has five. An empty alpha mask gives 0 for both.
    ASSERT_EQ(PixelFormatToColorFormat({16, 0xF800, 0x07E0, 0x001F, 0}, &f), 0);
    EXPECT_EQ(f.bytesPerPixel, 2);
    EXPECT_EQ(f.redShift, 11);
    EXPECT_EQ(f.redWidth, 5);
    EXPECT_EQ(f.greenWidth, 6);
    EXPECT_EQ(f.alphaWidth, 0);
    EXPECT_EQ(f.alphaShift, 0);
    ASSERT_EQ(PixelFormatToColorFormat({32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, &f), 0);
    EXPECT_EQ(f.alphaShift, 24);
    EXPECT_EQ(f.alphaWidth, 8);
    EXPECT_EQ(PixelFormatToColorFormat({0, 0, 0, 0, 0}, &f), -1);
}

// ------------------------------------------------------------ with a running engine

namespace {

class Display : public EngineEnv {
  protected:
    // Called by each test rather than from SetUp, so that a test can first change what the start
    // reads.
    void Start(int windowed) {
        ChangeWindowMode(windowed);
        ASSERT_EQ(EngineInit(), 0);
    }
    void TearDown() override {
        EngineEnd();
        // The empty format replaces one that a test may have set, so that it does not carry over
        // into the next start.
        DispTestSetModeFormat({0, 0, 0, 0, 0});
        EngineEnv::TearDown();
    }
};

}  // namespace

TEST_F(Display, SoftwareModeIsChosenWithoutA3dDevice) {
    Start(1);
    EXPECT_EQ(g_screenMode.softwareRender, 1);
    EXPECT_EQ(g_display.run.displayReady, 1);
    EXPECT_EQ(g_screenMode.colorDepth, 32);  // the desktop's bytes per pixel x 8
    EXPECT_EQ(g_screenMode.memImgDepth, 16);
    EXPECT_EQ(g_display.run.displayFormatCode, 2);
    EXPECT_EQ(g_display.run.overlayFormat, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetScreenSize(&w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(GetScreenSize(nullptr, &h), 0);
    // Under the manual clock the raster is 60 Hz in whole milliseconds.
    EXPECT_TRUE(g_display.run.frameTimeMs == 16 || g_display.run.frameTimeMs == 17);
    EXPECT_EQ(g_display.run.vsyncLeadMs, (g_display.run.frameTimeMs * 2 - 4) / 3);
}

TEST_F(Display, SixteenBitDesktopReadsAsFiveSixFive) {
    DispTestSetModeFormat({16, 0xF800, 0x07E0, 0x001F, 0});
    Start(1);
    EXPECT_EQ(g_screenMode.colorDepth, 16);
    EXPECT_EQ(g_display.run.displayFormatCode, 0);
    EXPECT_EQ(GetColorInternal(255, 0, 0), 0xF800u);
}

TEST_F(Display, SameModeWithoutForceDoesNothing) {
    Start(1);
    const size_t before = Log().size();
    // With force at 0, neither -1 arguments nor the current values spelled out may start a change.
    // An unchanged log size shows that nothing was reported either.
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 0, -1), 0);
    EXPECT_EQ(ChangeScreenMode(640, 480, g_screenMode.colorDepth, 0, 0), 0);
    EXPECT_EQ(Log().size(), before);
}

TEST_F(Display, ModeChangesArePaced) {
    Start(1);
    const uint32_t first = g_display.run.lastModeChangeMs;
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 1, -1), 0);
    // Less than two seconds after the last change: 2060 ms after it.
    EXPECT_GE(g_display.run.lastModeChangeMs - first, 2060u);
    // Five seconds exceed the two-second gap, so only the fixed part of the wait, at least 60 ms,
    // is left.
    SysClockAdvance(5000);
    const uint32_t before = GetTickCountMs(0);
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 1, -1), 0);
    EXPECT_GE(g_display.run.lastModeChangeMs - before, 60u);
    EXPECT_LT(g_display.run.lastModeChangeMs - before, 2000u);
}

TEST_F(Display, WindowedRequestLargerThanTheDesktopFailsTheStart) {
    ChangeWindowMode(1);
    // The size is accepted here and is refused only when the engine starts and compares it with
    // the desktop.
    ASSERT_EQ(SetScreenMode(16, 4000, 16), 0);
    // Taken before the failed start, so that an equal count afterwards proves its memory blocks
    // were given back.
    const int blocks = g_mem.count;
    EXPECT_EQ(EngineInit(), -1);
    bool found = false;
    for (const auto& l : LogLines())
        found |= GlobMatch(Sjis("*デスクトップ画面のサイズが足りません").c_str(), l.c_str());
    EXPECT_TRUE(found);
    // Nothing of the failed start is left, and a size that fits starts.
    EXPECT_EQ(g_mem.count, blocks);
    ASSERT_EQ(SetScreenMode(640, 480, 16), 0);
    EXPECT_EQ(EngineInit(), 0);
    EngineEnd();
}

TEST_F(Display, LogOffGivesTheDefaultVideoMemory) {
    // Must come before Start, because the video memory figures are filled in during the start.
    SetLogOutputFlag(0);
    Start(1);
    EXPECT_EQ(g_engine.videoMemoryTotal, 16777216u);
    EXPECT_EQ(g_engine.videoMemoryFree, 0u);
    EXPECT_STREQ(g_engine.videoDriver, "");
    SetLogOutputFlag(1);
}

TEST_F(Display, PresentedFrameReachesTheWindow) {
    Start(1);
    std::vector<uint16_t> frame(640 * 480, 0xF800);               // red in 5-6-5
    for (int x = 0; x < 640; ++x) frame[240 * 640 + x] = 0x001F;  // one blue row
    const DispPixelFormat fmt{16, 0xF800, 0x07E0, 0x001F, 0};
    const int presents = DispTestPresentCount();
    // The second argument is the length of a row in bytes: 640 pixels of 2 bytes each.
    EXPECT_EQ(DisplayPresentFrame(frame.data(), 640 * 2, 640, 480, fmt), 0);
    EXPECT_EQ(DispTestPresentCount(), presents + 1);
    // The window is read back as 0xRRGGBB, so the full five-bit red 0xF800 has to arrive as
    // 0xFF0000. Row 240 of the next check is the blue one, which also shows that rows land at
    // their own height.
    EXPECT_EQ(DispTestReadWindowPixel(10, 10), 0xFF0000);
    EXPECT_EQ(DispTestReadWindowPixel(300, 240), 0x0000FF);

    // A lost surface refuses the present until the display is rebuilt.
    DispTestLoseSurface();
    EXPECT_EQ(DisplayPresentFrame(frame.data(), 640 * 2, 640, 480, fmt), -1);
    RebuildDisplayAndGraphs();
    EXPECT_EQ(DisplayPresentFrame(frame.data(), 640 * 2, 640, 480, fmt), 0);
}

TEST_F(Display, VerticalBlankWaitOfAPresentIsPacedByTheLead) {
    Start(1);
    // With a lead of 0 or -1 the pacing check below would prove nothing.
    ASSERT_GT(g_display.run.vsyncLeadMs, 0);
    std::vector<uint32_t> frame(640 * 480, 0);
    const DispPixelFormat fmt{32, 0xFF0000, 0xFF00, 0xFF, 0};
    SetVSyncWaitFlag(1);
    ASSERT_EQ(DisplayPresentFrame(frame.data(), 640 * 4, 640, 480, fmt), 0);
    const uint32_t first = g_display.run.lastVsyncMs;
    ASSERT_EQ(DisplayPresentFrame(frame.data(), 640 * 4, 640, 480, fmt), 0);
    // The second present slept until the lead had passed, then met a blank.
    EXPECT_GE(g_display.run.lastVsyncMs - first, static_cast<uint32_t>(g_display.run.vsyncLeadMs));
    SetVSyncWaitFlag(0);
    const uint32_t before = GetTickCountMs(0);
    ASSERT_EQ(DisplayPresentFrame(frame.data(), 640 * 4, 640, 480, fmt), 0);
    // On the manual clock a present without the blank wait takes no time at all, so the difference
    // must be exactly 0.
    EXPECT_EQ(static_cast<uint32_t>(GetTickCountMs(0)) - before, 0u);
}
