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
        Log().find(Sjis("PlayMovieToGraph: 12345 はムービーを再生しているグラフィックではありません")),
        std::string::npos);
}

// The window's return resumes only the movies its leaving paused: one the
// program paused, or never started, stays still, also when the window comes
// back more than once or the program paused a movie while it was away.
TEST_F(MovieEngine, ActivationResumesOnlyWhatDeactivationPaused) {
    const int playing = LoadGraphFromFile(Clip("silent.avi").c_str());
    const int neverStarted = LoadGraphFromFile(Clip("silent.avi").c_str());
    const int pausedByProgram = LoadGraphFromFile(Clip("mpeg4.avi").c_str());
    ASSERT_NE(playing, -1);
    ASSERT_NE(neverStarted, -1);
    ASSERT_NE(pausedByProgram, -1);
    ASSERT_EQ(PlayMovieToGraph(playing), 0);
    ASSERT_EQ(PlayMovieToGraph(pausedByProgram), 0);
    Play(playing, 100);
    ASSERT_EQ(PauseMovieToGraph(pausedByProgram), 0);

    WinMessage m{kWinMsgActivate, 0, 0, 0, nullptr};
    auto activate = [&](int on) {
        m.a = on;
        WindowProcedure(m);
    };
    activate(0);
    EXPECT_EQ(GetMovieStateToGraph(playing), 0);
    activate(1);
    EXPECT_EQ(GetMovieStateToGraph(playing), 1);
    EXPECT_EQ(GetMovieStateToGraph(neverStarted), 0);
    EXPECT_EQ(GetMovieStateToGraph(pausedByProgram), 0);
    // A second activation notice changes nothing.
    activate(1);
    EXPECT_EQ(GetMovieStateToGraph(neverStarted), 0);
    EXPECT_EQ(GetMovieStateToGraph(pausedByProgram), 0);

    // Paused by the program while the window was away: it stays paused.
    activate(0);
    ASSERT_EQ(PauseMovieToGraph(playing), 0);
    activate(1);
    EXPECT_EQ(GetMovieStateToGraph(playing), 0);

    // Deactivated twice before coming back: the movie the first one paused
    // still resumes.
    ASSERT_EQ(PlayMovieToGraph(playing), 0);
    activate(0);
    activate(0);
    activate(1);
    EXPECT_EQ(GetMovieStateToGraph(playing), 1);
    EXPECT_EQ(GetMovieStateToGraph(neverStarted), 0);

    // Through the message queue, as the platform reports it.
    WinPostMessage(kWinMsgActivate, 0, 0, 0);
    WinPostMessage(kWinMsgActivate, 1, 0, 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_window.run.active, 1);
    EXPECT_EQ(GetMovieStateToGraph(playing), 1);
    EXPECT_EQ(GetMovieStateToGraph(neverStarted), 0);
    EXPECT_EQ(GetMovieStateToGraph(pausedByProgram), 0);
}

}  // namespace
