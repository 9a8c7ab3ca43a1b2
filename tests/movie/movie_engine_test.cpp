// Movies in a running engine: loaded and played through the public calls,
// paused and resumed by the window's activation, and carried through a
// display rebuild at the same position. The mixer runs by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/audio.h"
#include "qv.h"
#include "runtime/window.h"
#include "sound/sound.h"
#include "support/engine_env.h"

namespace {

std::string Clip(const std::string& name) {
    return std::string(QV_MOVIE_CLIPS_DIR) + "/" + name;
}

class MovieEngine : public EngineEnv {
  protected:
    void SetUp() override {
        if (access(Clip(".done").c_str(), F_OK) != 0)
            GTEST_SKIP() << "no movie clips (the ffmpeg command is missing)";
        EngineEnv::SetUp();
        g_sound.settings.manualDevice = 1;
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
        for (int i = 0; i < 10; ++i) ProcessMessage();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        EngineEnd();
        g_sound.settings.manualDevice = 0;
        EngineEnv::TearDown();
    }
    // The mixer plays ms milliseconds, with a pump pass and a frame before
    // each 10 ms.
    void Play(int graph, int ms) {
        std::vector<int16_t> block(441 * 2);
        for (int t = 0; t < ms; t += 10) {
            ProcessMessage();
            DrawGraphAt(0, 0, graph, 0);
            ASSERT_EQ(AudioAdvance(441, block.data()), 0);
        }
    }
};

TEST_F(MovieEngine, ActivationAndDisplayRebuild) {
    const int graph = LoadGraphFromFile(Clip("mpeg4.avi").c_str());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GetMovieStateToGraph(graph), 0);
    ASSERT_EQ(PlayMovieToGraph(graph), 0);
    EXPECT_EQ(GetMovieStateToGraph(graph), 1);
    Play(graph, 500);
    const int at = TellMovieToGraph(graph);
    EXPECT_NEAR(at, 500, 30);

    // Deactivation pauses the movie, activation resumes it.
    WinMessage m{kWinMsgActivate, 0, 0, 0, nullptr};
    WindowProcedure(m);
    EXPECT_EQ(GetMovieStateToGraph(graph), 0);
    m.a = 1;
    WindowProcedure(m);
    EXPECT_EQ(GetMovieStateToGraph(graph), 1);

    // A larger desktop: the display is rebuilt, the movie goes and comes
    // back where it was, still playing.
    WinTestSimulateDisplayChange(g_window.run.desktopW + 200, g_window.run.desktopH + 100,
                                 g_window.run.desktopDepth);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_window.run.displayChanged, 1);
    EXPECT_NEAR(TellMovieToGraph(graph), at, 30);
    EXPECT_EQ(GetMovieStateToGraph(graph), 1);
    Play(graph, 300);
    EXPECT_NEAR(TellMovieToGraph(graph), at + 300, 40);
    WinTestSimulateDisplayChange(0, 0, 0);

    // The public calls refuse what is no movie graph, with a log line.
    EXPECT_EQ(PlayMovieToGraph(12345), -1);
    EXPECT_EQ(SeekMovieToGraph(graph, -5), -1);
    EXPECT_EQ(SetMovieVolumeToGraph(graph, -10001), -1);
    EXPECT_EQ(SeekMovieToGraph(graph, 100), 0);
    EXPECT_EQ(PauseMovieToGraph(graph), 0);
    EXPECT_EQ(TellMovieToGraph(graph), 100);
    EXPECT_NE(
        Log().find(Sjis("ムービーを再生しているグラフィックではありません in PlayMovieToGraph")),
        std::string::npos);
}

}  // namespace
