// The game's restore function, fonts with a character set, an outline size
// and a slant, the on-screen log, quads with sub-pixel corners and movie
// graphs opened by kind, through a started engine. The drawing tests run in
// software and (with a GL context: Mesa through the offscreen video driver)
// in hardware mode, and read the frame the window shows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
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
#include "platform/display.h"
#include "platform/gl_device.h"
#include "qv.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "support/engine_env.h"
#include "support/hardware_env.h"

namespace {

// A window-sized engine at 32 bits, in hardware mode (param 1) or software
// mode (param 0).
class Features : public HardwareEnv, public ::testing::WithParamInterface<int> {
  protected:
    bool Hardware() const {
        return GetParam() == 1;
    }

    // false: the mode cannot be had here (no GL context for hardware mode).
    bool Start() {
        SetLogOutputFlag(1);
        g_screenMode.colorDepth = 32;
        ChangeWindowMode(1);
        SetHardwareRender(Hardware() ? 1 : 0);
        if (EngineInit() != 0) return false;
        return Hardware() == (Device3DReady() && !g_screenMode.softwareRender);
    }

    Picture Frame(const std::function<void()>& draw) {
        return PresentedFrame(draw);
    }

    // A picture whose every pixel differs from its neighbours, on disk.
    int LoadGradient(const char* name, int w, int h) {
        Picture p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.at(x, y) = uint32_t(40 + x * 200 / w) << 16 | uint32_t(40 + y * 200 / h) << 8 |
                             uint32_t((x * 7 + y * 13) & 0xFF);
        dir.Write(name, BmpBytes(p));
        return LoadGraphFromFile(name);
    }

    // The display taken from under the program and given back: the device
    // lost and found lost on coming back in hardware mode; the rebuild the
    // window procedure runs after a desktop change in software mode.
    void LoseDisplay() {
        if (Hardware()) {
            GlTestLoseDevice();
            WinMessage away{kWinMsgActivate, 0, 0, 0, nullptr};
            WindowProcedure(away);
            WinMessage back{kWinMsgActivate, 1, 0, 0, nullptr};
            WindowProcedure(back);
        } else {
            DispTestLoseSurface();
            EXPECT_EQ(RebuildDisplayAndGraphs(), 0);
        }
    }
};

std::string ModeName(const ::testing::TestParamInfo<int>& info) {
    return info.param ? "Hardware" : "Software";
}

// Pixels that are not black inside (x1, y1) - (x2, y2).
long Lit(const Picture& p, int x1, int y1, int x2, int y2) {
    long n = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) n += p.at(x, y) != 0;
    return n;
}

long Differing(const Picture& a, const Picture& b) {
    long n = 0;
    for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
    return n;
}

struct RestoreSeen {
    int runs = 0;
    void* user = nullptr;
    int fileGraph = -1, work = -1;
    int filePending = -1;  // restorePending of the file's graph when the function ran
};
RestoreSeen g_seen;

// The game's side: redraws its work graph from the file's graph.
void RedrawWork(void* user) {
    ++g_seen.runs;
    g_seen.user = user;
    g_seen.filePending = FindGraphRecord(g_seen.fileGraph)->restorePending;
    EXPECT_EQ(SetTargetScreen(g_seen.work), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, g_seen.fileGraph, 0), 0);
    EXPECT_EQ(DrawFilledBox(0, 0, 8, 8, 0xC08040), 0);
    EXPECT_EQ(SetTargetScreen(SCREEN_BACK), 0);
}

}  // namespace

// The function runs once per rebuild with its user pointer, after the
// engine reloaded the graphs from files (the file's graph it draws is back),
// and what it draws is what the frame shows. Removed, it runs no more and
// the built-in reload still brings the file's graph back.
TEST_P(Features, RestoreFunctionRedrawsWorkGraphsAfterTheBuiltInReload) {
    if (!Start()) GTEST_SKIP() << "no GL context";
    g_seen = {};
    g_seen.fileGraph = LoadGradient("pic.bmp", 48, 32);
    g_seen.work = MakeGraph(48, 32, 0);
    ASSERT_NE(g_seen.fileGraph, -1);
    ASSERT_NE(g_seen.work, -1);
    int token = 0;
    ASSERT_EQ(SetRestoreCallback(RedrawWork, &token), 0);
    RedrawWork(&token);  // the game's first drawing of it
    g_seen.runs = 0;
    auto draw = [&] {
        EXPECT_EQ(DrawGraphAt(10, 10, g_seen.fileGraph, 0), 0);
        EXPECT_EQ(DrawGraphAt(100, 10, g_seen.work, 0), 0);
    };
    const Picture before = Frame(draw);
    ASSERT_EQ(before.at(102, 12), 0xC08040u);

    LoseDisplay();
    EXPECT_EQ(g_seen.runs, 1);
    EXPECT_EQ(g_seen.user, &token);
    EXPECT_EQ(g_seen.filePending, 0) << "the function ran before the reload from the file";
    EXPECT_EQ(Differing(before, Frame(draw)), 0);

    ASSERT_EQ(SetRestoreCallback(nullptr, &token), 0);
    LoseDisplay();
    EXPECT_EQ(g_seen.runs, 1);
    const Picture after = Frame(draw);
    for (int y = 10; y < 42; ++y)
        for (int x = 10; x < 58; ++x) ASSERT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y;
}

// Shown, the log's lines are drawn over the presented frame; hidden, they
// are not, though they are kept. The line goes to the screen only, never to
// the log file.
TEST_P(Features, OnScreenLogShowsPrintedLinesOnlyWhileOn) {
    if (!Start()) GTEST_SKIP() << "no GL context";
    const int line = FindFont(g_font.run.defaultFont)->cellHeight;
    auto logArea = [&](const Picture& p) { return Lit(p, 0, 0, 320, line * 3); };
    ASSERT_EQ(PrintOnScreen("MMMM %d %s", 42, "WWWW"), 0);
    EXPECT_EQ(logArea(Frame([] {})), 0) << "shown while off";

    ASSERT_EQ(SetOnScreenLog(1), 0);
    const Picture on = Frame([] {});
    EXPECT_GT(logArea(on), 60);
    bool found = false;
    for (int i = 0; i < OnScreenLogLineCount(); ++i)
        found |= std::string(OnScreenLogLine(i)) == "MMMM 42 WWWW";
    EXPECT_TRUE(found);

    ASSERT_EQ(SetOnScreenLog(0), 0);
    EXPECT_EQ(logArea(Frame([] {})), 0);
    EXPECT_EQ(Log().find("MMMM"), std::string::npos);
    EXPECT_NE(Log().size(), 0u);
}

// Whole-pixel corners draw what the int call draws. Sub-pixel corners: the
// 3D device places them where they are (a frame unlike the truncated
// corners'), the software renderer on the nearest whole pixel.
TEST_P(Features, FloatCornersMatchTheIntCallOnWholePixels) {
    if (!Start()) GTEST_SKIP() << "no GL context";
    const int g = LoadGradient("quad.bmp", 40, 30);
    ASSERT_NE(g, -1);
    const int c[8] = {20, 16, 140, 22, 130, 110, 26, 100};
    auto ints = [&](const int* v) {
        return Frame([&] {
            EXPECT_EQ(DrawGraphCorners(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], g, 0), 0);
        });
    };
    auto floats = [&](float shift) {
        return Frame([&] {
            EXPECT_EQ(
                DrawGraphCornersF(c[0] + shift, c[1] + shift, c[2] + shift, c[3] + shift,
                                  c[4] + shift, c[5] + shift, c[6] + shift, c[7] + shift, g, 0),
                0);
        });
    };
    const Picture whole = ints(c);
    ASSERT_GT(Lit(whole, 0, 0, 640, 480), 8000);
    EXPECT_EQ(Differing(floats(0), whole), 0);

    const Picture shifted = floats(0.6f);
    if (Hardware()) {
        EXPECT_GT(Differing(shifted, whole), 500) << "the sub-pixel place was truncated";
    } else {
        int up[8];
        for (int i = 0; i < 8; ++i) up[i] = c[i] + 1;
        EXPECT_EQ(Differing(shifted, ints(up)), 0);
        EXPECT_EQ(Differing(floats(0.4f), whole), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Features, ::testing::Values(0, 1), ModeName);

namespace {

class StyledFonts : public Features {};

// Bounding box of the pixels of colour (any colour when 0) in p.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long count = 0;
    int Width() const { return right < left ? 0 : right - left + 1; }
};
Box BoxOf(const Picture& p, uint32_t colour = 0) {
    Box b;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t v = p.at(x, y);
            if (v == 0 || (colour && v != colour)) continue;
            ++b.count;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

// Mean column of the lit pixels of rows y1..y2-1.
double MeanColumn(const Picture& p, int y1, int y2) {
    double sum = 0;
    long n = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y)) {
                sum += x;
                ++n;
            }
    return n ? sum / n : 0;
}

}  // namespace

// Hangul draws with a Korean face, from UTF-8 and from code page 949 text
// alike, and two syllables draw differently (a face without Hangul would
// give both the same missing-glyph box).
TEST_P(StyledFonts, HangulDrawsFromUtf8AndCodePage949) {
    if (!Start()) GTEST_SKIP() << "no GL context";
    ASSERT_EQ(SetTextEncoding(QV_TEXT_UTF8), 0);
    const int u = CreateFontHandleEx(nullptr, 32, -1, FONT_NORMAL, QV_CHARSET_HANGEUL, -1, -1);
    ASSERT_NE(u, -1);
    auto text = [&](const char* s, int font) {
        return Frame([&] { EXPECT_EQ(DrawTextWithFont(10, 10, s, 0xFFFFFF, 0, font), 0); });
    };
    const Picture han = text("\xED\x95\x9C", u);   // U+D55C
    const Picture geul = text("\xEA\xB8\x80", u);  // U+AE00
    EXPECT_GT(BoxOf(han).count, 40);
    EXPECT_GT(BoxOf(geul).count, 40);
    EXPECT_GT(Differing(han, geul), 40);

    ASSERT_EQ(SetTextEncoding(QV_TEXT_SJIS), 0);
    const int k = CreateFontHandleEx(nullptr, 32, -1, FONT_NORMAL, QV_CHARSET_HANGEUL, -1, -1);
    ASSERT_NE(k, -1);
    EXPECT_EQ(Differing(text("\xC7\xD1", k), han), 0);
    EXPECT_EQ(Differing(text("\xB1\xDB", k), geul), 0);
}

// An italic font leans: the top of a vertical stroke sits right of its foot.
TEST_P(StyledFonts, ItalicSlantsTheGlyphs) {
    if (!Start()) GTEST_SKIP() << "no GL context";
    const int upright = CreateFontHandleEx("DejaVu Sans", 48, -1, FONT_NORMAL, -1, -1, 0);
    const int italic = CreateFontHandleEx("DejaVu Sans", 48, -1, FONT_NORMAL, -1, -1, 1);
    ASSERT_NE(upright, -1);
    ASSERT_NE(italic, -1);
    auto lean = [&](int font) {
        const Picture p =
            Frame([&] { EXPECT_EQ(DrawTextWithFont(20, 10, "l", 0xFFFFFF, 0, font), 0); });
        const Box b = BoxOf(p);
        const int quarter = (b.bottom - b.top + 1) / 4;
        EXPECT_GT(quarter, 5);
        return MeanColumn(p, b.top, b.top + quarter) -
               MeanColumn(p, b.bottom + 1 - quarter, b.bottom + 1);
    };
    EXPECT_NEAR(lean(upright), 0.0, 1.0);
    EXPECT_GT(lean(italic), 4.0);
}

// The outline is as thick as asked, with any type; size 0 takes it away.
TEST_P(StyledFonts, EdgeSizeSetsTheOutline) {
    if (!Start()) GTEST_SKIP() << "no GL context";
    auto drawn = [&](int type, int edge) {
        const int f = CreateFontHandleEx("DejaVu Sans", 32, -1, type, -1, edge, 0);
        EXPECT_NE(f, -1) << type << " " << edge;
        const Picture p =
            Frame([&] { EXPECT_EQ(DrawTextWithFont(40, 40, "I", 0xFFFFFF, 0xFF0000, f), 0); });
        DeleteFontHandle(f);
        return p;
    };
    const Box glyph = BoxOf(drawn(FONT_NORMAL, 0), 0xFFFFFF);
    ASSERT_GT(glyph.count, 20);
    const struct {
        int type, edge, grows;  // grows: outline pixels each side
    } cases[] = {
        {FONT_EDGE, -1, 1}, {FONT_EDGE, 1, 1},   {FONT_EDGE, 2, 2},
        {FONT_EDGE, 4, 4},  {FONT_NORMAL, 3, 3}, {FONT_EDGE, 0, 0},
    };
    for (const auto& c : cases) {
        const Box outline = BoxOf(drawn(c.type, c.edge), 0xFF0000);
        if (c.grows == 0) {
            EXPECT_EQ(outline.count, 0) << c.type << " " << c.edge;
            continue;
        }
        EXPECT_EQ(outline.Width(), glyph.Width() + 2 * c.grows) << c.type << " " << c.edge;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, StyledFonts, ::testing::Values(0, 1), ModeName);

namespace {

class MovieGraphs : public EngineEnv {
  protected:
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }
};

}  // namespace

// A movie graph opened by kind: the graph shows the movie (its size, paused
// until played); a kind the engine does not build and a file that is no
// movie are refused.
TEST_F(MovieGraphs, LoadMovieGraphOpensTheScreenFormatKindOnly) {
    const std::string clips = QV_MOVIE_CLIPS_DIR;
    if (access((clips + "/.done").c_str(), F_OK) != 0) GTEST_SKIP() << "no movie clips";
    SetLogOutputFlag(1);
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    const std::string clip = clips + "/mpeg4.avi";
    EXPECT_EQ(LoadMovieGraph(clip.c_str(), 1), -1);
    EXPECT_NE(Log().find("LoadMovieGraph: "), std::string::npos);
    EXPECT_EQ(LoadMovieGraph((clips + "/sound_only.ogg").c_str(), QV_MOVIE_SCREEN_FORMAT), -1);
    const int g = LoadMovieGraph(clip.c_str(), QV_MOVIE_SCREEN_FORMAT);
    ASSERT_NE(g, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSize(g, &w, &h), 0);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(GetMovieStateToGraph(g), 0);
    EXPECT_EQ(PlayMovieToGraph(g), 0);
    EXPECT_EQ(GetMovieStateToGraph(g), 1);
    EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
    EXPECT_EQ(DeleteGraph(g), 0);
}
