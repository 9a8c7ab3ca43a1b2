// Graph restore through a started engine: a simulated device loss in full
// screen and a desktop change in windowed mode rebuild the display, and
// every graph loaded from a file draws the same pixels as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include "display/display.h"
#include "display/screen.h"
#include "font/font.h"
#include "graphics/graph_fixture.h"
#include "graphics/graphics.h"
#include "platform/display.h"
#include "qv.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "support/engine_env.h"

namespace {

int g_callbackRuns = 0;
int CountingRestore() {
    ++g_callbackRuns;
    return RestoreGraphsFromFiles();
}

// The back screen's pixels as the blitters left them.
std::vector<uint8_t> BackBytes() {
    const MEMIMG& m = g_screens.backMemImg;
    std::vector<uint8_t> out;
    for (int y = 0; y < m.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(m.pixels) + ptrdiff_t(y) * m.pitch;
        out.insert(out.end(), row, row + m.width * m.format->bytesPerPixel);
    }
    return out;
}

Picture Pattern(int w, int h, uint32_t seed) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            p.at(x, y) = (x + y) % 7 == 0 ? 0x00FF00 : (seed >> 8) & 0xFFFFFF;
        }
    return p;
}

class Restore : public EngineEnv, public ::testing::WithParamInterface<int> {
  protected:
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }

    void DrawAll(const std::vector<int>& graphs, int font) {
        ASSERT_EQ(ClearTargetScreen(), 0);
        int x = 0;
        for (int g : graphs) {
            ASSERT_EQ(DrawGraphAt(x, 10, g, 1), 0);
            x += 40;
        }
        ASSERT_EQ(DrawTextWithFont(0, 100, "Restored \x82\xa0", 0xFFFFFF, 0xFF0000, font), 0);
    }
};

}  // namespace

TEST_P(Restore, GraphsDrawAsBeforeAfterTheDisplayIsRebuilt) {
    const int windowed = GetParam();
    SetLogOutputFlag(1);
    ChangeWindowMode(windowed);
    ASSERT_EQ(EngineInit(), 0);
    SetRestoreCallback(CountingRestore);
    g_callbackRuns = 0;
    SetTransparentColor(0, 255, 0);
    dir.Write("sheet.bmp", BmpBytes(Pattern(128, 32, 7)));
    dir.Write("single.bmp", BmpBytes(Pattern(30, 20, 99)));
    dir.Write("gone.bmp", BmpBytes(Pattern(8, 8, 5)));
    std::vector<int> graphs(4);
    ASSERT_EQ(LoadDividedGraphFromFile("sheet.bmp", 4, 4, 1, 32, 32, graphs.data()), 0);
    graphs.push_back(LoadGraphFromFile("single.bmp"));
    const int gone = LoadGraphFromFile("gone.bmp");
    ASSERT_NE(graphs.back(), -1);
    ASSERT_NE(gone, -1);
    const int font = CreateFontHandle("DejaVu Sans Mono", 16, -1, FONT_EDGE);
    ASSERT_NE(font, -1);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    DrawAll(graphs, font);
    const std::vector<uint8_t> before = BackBytes();

    // The program has moved elsewhere and one file has been deleted.
    ASSERT_EQ(unlink(dir.File("gone.bmp").c_str()), 0);
    TempDir elsewhere;
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    DispTestLoseSurface();
    if (windowed) {
        WinTestSimulateDisplayChange(g_window.run.desktopW + 200, g_window.run.desktopH + 100,
                                     g_window.run.desktopDepth);
        EXPECT_EQ(ProcessMessage(), 0);
        WinTestSimulateDisplayChange(0, 0, 0);
    } else {
        WinMessage away{kWinMsgActivate, 0, 0, 0, nullptr};
        WindowProcedure(away);
        EXPECT_EQ(g_display.run.needsRebuild, 1);
        WinMessage back{kWinMsgActivate, 1, 0, 0, nullptr};
        WindowProcedure(back);
        EXPECT_EQ(g_display.run.needsRebuild, 0);
    }
    EXPECT_EQ(g_callbackRuns, 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), elsewhere.path());

    // Every graph from a file and the font draw as before; the graph whose
    // file is gone is still a graph.
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    DrawAll(graphs, font);
    EXPECT_TRUE(BackBytes() == before);
    EXPECT_EQ(DrawGraphAt(0, 0, gone, 0), 0);
    EXPECT_EQ(PresentScreen(), 0);
    int sheetLoads = 0, goneFailed = 0;
    for (const std::string& l : LogLines()) {
        sheetLoads +=
            GlobMatch(Sjis("*パス:* ファイル:sheet.bmp をロードします").c_str(), l.c_str());
        goneFailed += GlobMatch(Sjis("*パス:* ファイル:gone.bmp がロードできませんでした").c_str(),
                                l.c_str());
    }
    EXPECT_EQ(sheetLoads, 1);  // the four cells share one decode
    EXPECT_EQ(goneFailed, 1);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

// A draw made while the window is away waits for it; the pump that waits
// may rebuild the display and every graph (a desktop change in a window, the
// return of a full-screen program). The draw then uses the graphs and the
// blend graph as they are after the rebuild, and draws what it drew before.
// (Looked up before the wait, the blend graph's image was the one the
// rebuild had emptied: the draw failed and drew nothing.)
TEST_P(Restore, DrawWaitingForTheWindowUsesTheRebuiltGraphs) {
    const int windowed = GetParam();
    ChangeWindowMode(windowed);
    ASSERT_EQ(EngineInit(), 0);
    SetRestoreCallback(CountingRestore);
    g_callbackRuns = 0;
    dir.Write("single.bmp", BmpBytes(Pattern(30, 20, 99)));
    // Black and white only: a blend graph reloaded on a 16-bit screen keeps
    // these two levels exactly.
    Picture stripes(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) stripes.at(x, y) = (x / 3 + y / 5) % 2 ? 0xFFFFFF : 0;
    dir.Write("stripes.bmp", BmpBytes(stripes));
    const int graph = LoadGraphFromFile("single.bmp");
    const int blend = LoadBlendGraph("stripes.bmp");
    ASSERT_NE(graph, -1);
    ASSERT_NE(blend, -1);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    ASSERT_EQ(SetDrawBlendGraph(blend, 128, 64), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(DrawGraphAt(5, 7, graph, 0), 0);
    ASSERT_EQ(DrawGraphRegion(50, 7, 3, 2, 20, 15, graph, 0, 1), 0);
    const std::vector<uint8_t> before = BackBytes();
    ASSERT_EQ(ClearTargetScreen(), 0);

    // Away; the rebuild and the return wait in the queue for the draw's pump.
    WinMessage away{kWinMsgActivate, 0, 0, 0, nullptr};
    WindowProcedure(away);
    ASSERT_EQ(g_window.run.active, 0);
    DispTestLoseSurface();
    if (windowed)
        WinTestSimulateDisplayChange(g_window.run.desktopW + 200, g_window.run.desktopH + 100,
                                     g_window.run.desktopDepth);
    WinPostMessage(kWinMsgActivate, 1, 0, 0);
    ASSERT_EQ(g_callbackRuns, 0);
    EXPECT_EQ(DrawGraphAt(5, 7, graph, 0), 0);
    EXPECT_EQ(g_callbackRuns, 1);
    EXPECT_EQ(g_window.run.active, 1);
    EXPECT_EQ(DrawGraphRegion(50, 7, 3, 2, 20, 15, graph, 0, 1), 0);
    EXPECT_TRUE(BackBytes() == before);

    // The same for the other draw calls that look up a graph.
    const int target = MakeGraph(40, 40, 0);
    ASSERT_NE(target, -1);
    WindowProcedure(away);
    if (windowed)
        WinTestSimulateDisplayChange(g_window.run.desktopW + 300, g_window.run.desktopH + 200,
                                     g_window.run.desktopDepth);
    WinPostMessage(kWinMsgActivate, 1, 0, 0);
    EXPECT_EQ(DrawGraphStretched(0, 0, 60, 40, graph, 0), 0);
    EXPECT_EQ(g_callbackRuns, 2);
    WindowProcedure(away);
    WinPostMessage(kWinMsgActivate, 1, 0, 0);
    EXPECT_EQ(CaptureToGraph(0, 0, 40, 40, target), 0);
    if (windowed) WinTestSimulateDisplayChange(0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowModes, Restore, ::testing::Values(1, 0));

namespace {

class RestoreFiles : public GraphTest {};

}  // namespace

// The built-in callback alone: work graphs stay marked, a directory that
// cannot be entered fails the load even when a file of that name lies in
// the current directory, and names too long are skipped.
TEST_F(RestoreFiles, DirectoriesAndNames) {
    dir.Write("a.bmp", BmpBytes(Pattern(8, 8, 1)));
    const int g = LoadGraphFile("a.bmp", 0, 0);
    ASSERT_NE(g, -1);
    g_graphics.run.drawValidCreate = 1;
    const int work = CreateWorkGraph(8, 8);
    g_graphics.run.drawValidCreate = 0;
    ASSERT_NE(work, -1);
    strcpy(FindGraphRecord(g)->loadDirectory, "/no/such/directory");
    MarkAllGraphsForRestore();
    EXPECT_EQ(RestoreGraphsFromFiles(), 0);
    EXPECT_EQ(FindGraphRecord(g)->restorePending, 0);
    EXPECT_EQ(FindGraphRecord(work)->restorePending, 1);
    // The graph kept its pixels from the load: nothing was copied in from
    // the same-named file here (made different to tell).
    dir.Write("a.bmp", BmpBytes(Pattern(8, 8, 2)));
    MarkAllGraphsForRestore();
    RestoreGraphsFromFiles();
    ClearTargetScreenInternal();
    DrawGraphAtInternal(0, 0, g, 0);
    const Picture shown = Back();
    const Picture first = Pattern(8, 8, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(shown.at(x, y), first.at(x, y));
    // A directory above 128 characters is not reloaded.
    std::string longDir(200, 'd');
    strcpy(FindGraphRecord(g)->loadDirectory, ("/" + longDir).c_str());
    MarkAllGraphsForRestore();
    RestoreGraphsFromFiles();
    EXPECT_EQ(FindGraphRecord(g)->restorePending, 0);
}
