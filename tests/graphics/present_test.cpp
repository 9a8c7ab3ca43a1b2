// The whole path through a started engine: the start selects the front
// screen, the game selects the back screen, draws, and presents into the
// window, whose pixels are read back.
#include <gtest/gtest.h>

#include "display/display.h"
#include "display/screen.h"
#include "graphics/graph_fixture.h"
#include "graphics/graphics.h"
#include "platform/display.h"
#include "qv.h"
#include "runtime/window.h"
#include "support/engine_env.h"

namespace {

class Present : public EngineEnv {
  protected:
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }
};

}  // namespace

TEST_F(Present, DrawnBackScreenReachesTheWindow) {
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    // The start leaves the front screen selected and the default 16-bit
    // software screens.
    EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);
    EXPECT_EQ(g_screens.backMemImg.pixelKind, KIND_COLOR16);
    // The warm-up graph is gone again; the default font's glyph cache stays.
    EXPECT_EQ(g_graphics.run.graphs.count, 1);

    Picture p(8, 8, 0x00FF00);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) p.at(x, y) = 0xFF0000;
    dir.Write("dot.bmp", BmpBytes(p));
    SetTransparentColor(0, 255, 0);
    const int g = LoadGraphFromFile("dot.bmp");
    ASSERT_NE(g, -1);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(DrawGraphAt(100, 100, g, 1), 0);
    const uint64_t before = GetPresentCount();
    const int shown = DispTestPresentCount();
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(GetPresentCount(), before + 1);
    EXPECT_EQ(DispTestPresentCount(), shown + 1);
    EXPECT_EQ(DispTestReadWindowPixel(103, 103), 0xF80000);  // red through 5-6-5
    EXPECT_EQ(DispTestReadWindowPixel(100, 100), 0x000000);  // keyed out
    EXPECT_EQ(DispTestReadWindowPixel(300, 300), 0x000000);

    // Drawing on the front screen shows at once, after re-reading what the
    // present put there.
    ASSERT_EQ(SetTargetScreen(SCREEN_FRONT), 0);
    ASSERT_EQ(DrawGraphAt(200, 50, g, 1), 0);
    EXPECT_EQ(DispTestReadWindowPixel(203, 53), 0xF80000);
    EXPECT_EQ(DispTestReadWindowPixel(103, 103), 0xF80000);
}

// The raster wait over the platform's virtual raster under the manual clock
// (every blank query moves it 1 ms on): count 0 returns inside a blank,
// count n waits for the start of n blanks, a program that must end stops
// the wait, and without a display there is nothing to wait for.
TEST_F(Present, WaitVerticalBlank) {
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    const int visible = g_display.run.scanLines > 0 ? g_display.run.scanLines : 480;
    auto inBlank = [&] { return DispScanLine(g_display.run.device) >= visible; };
    ASSERT_EQ(WaitVerticalBlank(0), 0);
    EXPECT_TRUE(inBlank());

    // From inside a blank, three more blanks take three frames of 16.7 ms,
    // less the part of the first blank already gone.
    const uint32_t start = GetTickCountMs(0);
    ASSERT_EQ(WaitVerticalBlank(3), 0);
    const uint32_t took = GetTickCountMs(0) - start;
    EXPECT_GE(took, 47u);
    EXPECT_LE(took, 52u);
    EXPECT_TRUE(inBlank());

    // Drawing on the front screen shows at once without waiting for a blank,
    // even with the vertical-blank setting on.
    SetVSyncWaitFlag(1);
    ASSERT_EQ(SetTargetScreen(SCREEN_FRONT), 0);
    Picture p(4, 4, 0xFF0000);
    const int g = LoadGraphFromFile(dir.Write("red.bmp", BmpBytes(p)).c_str());
    ASSERT_NE(g, -1);
    const uint32_t drawStart = GetTickCountMs(0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(DrawGraphAt(8 * i, 0, g, 0), 0);
    EXPECT_EQ(GetTickCountMs(0), drawStart);
    EXPECT_EQ(DispTestReadWindowPixel(73, 1), 0xF80000);

    // Presenting with the front screen as target waits for one blank even
    // without the vertical-blank setting.
    SetVSyncWaitFlag(0);
    const uint64_t count = GetPresentCount();
    const uint32_t before = GetTickCountMs(0);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(GetPresentCount(), count + 1);
    EXPECT_TRUE(inBlank());
    EXPECT_GE(GetTickCountMs(0) - before, 10u);

    // The pump says the program must end: the wait stops with -1.
    g_window.quit.store(1);
    EXPECT_EQ(WaitVerticalBlank(2), -1);
    g_window.quit.store(0);

    EngineEnd();
    EXPECT_EQ(WaitVerticalBlank(1), -1);
}
