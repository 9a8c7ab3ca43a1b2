// The public text calls through a started engine, and the on-screen log on
// the window.
#include <gtest/gtest.h>

#include "font/font.h"
#include "platform/display.h"
#include "qv.h"
#include "support/engine_env.h"

namespace {

class PublicFont : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
        ASSERT_EQ(ClearTargetScreen(), 0);
    }
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }

    // Pixels of the window's rectangle that are not black.
    static int LitInWindow(int x1, int y1, int x2, int y2) {
        int lit = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) lit += DispTestReadWindowPixel(x, y) != 0;
        return lit;
    }
};

}  // namespace

TEST_F(PublicFont, CreateDrawMeasureDelete) {
    EXPECT_EQ(CreateFontHandle("DejaVu Sans Mono", 16, -1, 4), -1);
    EXPECT_EQ(CreateFontHandle("DejaVu Sans Mono", 0, -1, FONT_NORMAL), -1);
    EXPECT_EQ(CreateFontHandle("DejaVu Sans Mono", 16, 11, FONT_NORMAL), -1);
    const int f = CreateFontHandle("DejaVu Sans Mono", 16, -1, FONT_ANTIALIAS_EDGE);
    ASSERT_NE(f, -1);
    const int a = GetTextWidthWithFont("A", f);
    EXPECT_GT(a, 0);
    EXPECT_EQ(GetTextWidthWithFont("AB", f), 2 * a);
    EXPECT_EQ(GetTextWidthWithFont(nullptr, f), -1);
    EXPECT_EQ(GetTextWidthWithFont("A", f + 1), -1);
    EXPECT_EQ(DrawTextWithFont(10, 10, "Hi", 0xFFFF00, 0xFF0000, f), 0);
    EXPECT_EQ(DrawTextWithFont(10, 10, nullptr, 0xFFFF00, 0xFF0000, f), -1);
    EXPECT_EQ(DrawTextWithFont(10, 10, "Hi", 0xFFFF00, 0xFF0000, -1), -1);
    EXPECT_EQ(DrawText(10, 40, "\x82\xa0 default", 0xFFFFFF), 0);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_GT(LitInWindow(10, 10, 40, 30), 20);
    EXPECT_GT(LitInWindow(10, 40, 80, 60), 20);
    EXPECT_EQ(DeleteFontHandle(f), 0);
    EXPECT_EQ(DeleteFontHandle(f), -1);
    EXPECT_EQ(DeleteFontHandle(g_font.run.defaultFont), -1);  // the engine's own

    // The default font can be replaced; a face that cannot be made keeps
    // the old one.
    const int before = GetTextWidth("AAAA");
    EXPECT_EQ(SetDefaultFont("DejaVu Sans Mono", 32, -1, FONT_NORMAL), 0);
    EXPECT_GT(GetTextWidth("AAAA"), before);
    EXPECT_EQ(SetDefaultFont("DejaVu Sans Mono", 5000, -1, FONT_NORMAL), -1);
    EXPECT_EQ(GetTextWidth("AAAA"), 4 * GetTextWidth("A"));
}

// Shown, the on-screen log is drawn over each presented frame with the
// default font; the log's texts join it.
TEST_F(PublicFont, OnScreenLogOnTheWindow) {
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(LitInWindow(0, 0, 200, 40), 0);
    OnScreenLogSetVisible(1);
    OnScreenLogAdd("QV on-screen log\n");
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_GT(LitInWindow(0, 0, 200, 20), 100);
    EXPECT_EQ(OnScreenLogLineCount(), 2);
    OnScreenLogSetVisible(0);
}
