// The whole path through a started engine: the start selects the front
// screen, the game selects the back screen, draws, and presents into the
// window, whose pixels are read back.
#include <gtest/gtest.h>

#include "display/display.h"
#include "display/screen.h"
#include "graphics/graph.h"
#include "graphics/graph_fixture.h"
#include "platform/display.h"
#include "qv.h"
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
    EXPECT_EQ(g_graphics.graphs.count, 0);  // the warm-up graph is gone again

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
