// What a developer reads when something goes wrong: the refusal lines of the
// public calls, the last error text, and the log's language, encoding, file,
// stderr copy and callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv.h"
#include "support/engine_env.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace {

// A 32 by 32 picture, so the 4 by 2 split into 8 by 8 cells in the last test needs 32 by 16 pixels
// and fits inside it. The path is built from a compile-time folder and does not depend on the
// current one.
const std::string kPng = std::string(QV_TESTDATA_DIR) + "/pngsuite/basn2c08.png";

// The header gives the data size as 200 bytes, which is 100 frames of two bytes each, and the RIFF
// size as 236, which is 36 remaining header bytes plus 200. The samples stay zero from the
// vector's own fill.
std::vector<unsigned char> SilentWav() {
    std::vector<unsigned char> w(44 + 200, 0);
    const unsigned char head[44] = {'R', 'I', 'F', 'F', 236, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm',
                                    't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44,
                                    0xAC, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 200, 0, 0, 0};
    std::copy(head, head + 44, w.begin());
    return w;
}

// The user pointer must be a live vector of strings. push_back builds a string from the line, so
// the text outlives the call.
void CollectLine(const char* line, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

class Diagnostics : public EngineEnv {
  protected:
    // The callback goes first, because the vector it writes to was a local of the test body and is
    // already destroyed; a line logged by EngineEnd must not reach it.
    void TearDown() override {
        SetLogCallback(nullptr, nullptr);
        EngineEnd();
        EngineEnv::TearDown();
    }
    // Kept out of SetUp so that a test can choose language, encoding, path or callback first and
    // have the start-up lines follow that choice.
    void Start() {
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
    }
};

}  // namespace

TEST_F(Diagnostics, RefusalsNameTheCallAndTheReasonInEnglish) {
    ASSERT_EQ(SetLogLanguage(QV_LOG_EN), 0);
    Start();
    const int graph = MakeGraph(8, 8, 0);
    // Made and deleted at once, which gives a number that was once a real graph. Its refusal must
    // read differently from that of 12345.
    const int deleted = MakeGraph(8, 8, 0);
    ASSERT_EQ(DeleteGraph(deleted), 0);
    const auto wav = SilentWav();
    const int sound = LoadSoundFromMemory(wav.data(), static_cast<int>(wav.size()), 1);
    ASSERT_NE(sound, -1);
    const struct {
        std::function<int()> call;
        std::string line;
    } cases[] = {
        {[] { return DrawGraphAt(0, 0, 12345, 0); }, "DrawGraphAt: 12345 is not a graph handle"},
        {[] { return DrawGraphAt(0, 0, -1, 0); }, "DrawGraphAt: -1 is not a graph handle"},
        {[&] { return DrawGraphAt(0, 0, sound, 0); },
         "DrawGraphAt: " + std::to_string(sound) + " is a handle of another kind, not a graph handle"},
        {[&] { return DrawGraphAt(0, 0, deleted, 0); },
         "DrawGraphAt: graph handle " + std::to_string(deleted) +
             " is no longer valid (deleted, or made before a reset)"},
        {[&] { return PlaySoundHandle(graph, PLAY_BACKGROUND, 1); },
         "PlaySoundHandle: " + std::to_string(graph) +
             " is a handle of another kind, not a sound handle"},
        {[&] { return PlaySoundHandle(sound, 7, 1); },
         "PlaySoundHandle: play type 7 is not valid (PLAY_NORMAL, PLAY_BACKGROUND, PLAY_LOOP)"},
        {[] { return SetTargetScreen(777); }, "SetTargetScreen: 777 is not a graph handle"},
        {[] { return EngineInit(); }, "EngineInit: the engine is already running"},
    };
    std::vector<std::string> lines;
    // Set only after the handles are made, so the list holds nothing but what the cases log.
    SetLogCallback(CollectLine, &lines);
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_EQ(c.call(), -1) << c.line;
        EXPECT_EQ(GetLastErrorText(), c.line);
        // Comparing the whole list demands exactly one line, with no time stamp and no line end.
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
}

TEST_F(Diagnostics, BeforeEngineInitRefusalsGoToStderrAndTheLoopEnds) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(DrawGraphAt(0, 0, 1, 0), -1);
    // The -1 is what lets a game loop that runs while ProcessMessage returns 0 come to an end.
    EXPECT_EQ(ProcessMessage(), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DrawGraphAt: "), std::string::npos) << err;
    EXPECT_NE(err.find("ProcessMessage: "), std::string::npos) << err;
    // The default log speaks Japanese; stderr is read on a UTF-8 terminal.
    EXPECT_NE(err.find("EngineInit の前か EngineEnd の後です"), std::string::npos) << err;
    // rfind with position 0 tests for a prefix. The later of the two refusals must have replaced
    // the earlier text.
    EXPECT_EQ(std::string(GetLastErrorText()).rfind("ProcessMessage: ", 0), 0u);
}

TEST_F(Diagnostics, DefaultLogKeepsShiftJisAndCrLf) {
    Start();
    const std::string log = Log();
    EXPECT_NE(log.find(Sjis("文字コードバッファの初期化を行います... 完了しました") + "\r\n"),
              std::string::npos);
}

TEST_F(Diagnostics, Utf8LogHasLfLineEnds) {
    // Chosen before Start, so the log is UTF-8 from its first line; the same setting also turns
    // the line ends from CR LF to LF.
    ASSERT_EQ(SetTextEncoding(QV_TEXT_UTF8), 0);
    Start();
    const std::string log = Log();
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_NE(log.find("文字コードバッファの初期化を行います... 完了しました\n"), std::string::npos);
}

TEST_F(Diagnostics, EnglishLogIsAsciiWithLf) {
    ASSERT_EQ(SetLogLanguage(QV_LOG_EN), 0);
    Start();
    DrawGraphAt(0, 0, 12345, 0);
    const std::string log = Log();
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_NE(log.find("DrawGraphAt: 12345 is not a graph handle\n"), std::string::npos);
    // Every line of the start-up is rendered: nothing Japanese is left.
    for (size_t i = 0; i < log.size(); ++i)
        ASSERT_LT(static_cast<unsigned char>(log[i]), 0x80) << log.substr(i > 80 ? i - 80 : 0, 160);
    ASSERT_EQ(SetLogLanguage(QV_LOG_JA), 0);
    EXPECT_EQ(SetLogLanguage(2), -1);
}

TEST_F(Diagnostics, LogFilePathStderrAndCallback) {
    TempDir other;
    const std::string path = other.File("game.log");
    ASSERT_EQ(SetLogFilePath(path.c_str()), 0);
    // The refused path must leave the accepted one in force, since the start-up log is read from
    // it below.
    EXPECT_EQ(SetLogFilePath((other.path() + "/no-such-dir/x.log").c_str()), -1);
    EXPECT_EQ(SetLogToStderr(2), -1);
    std::vector<std::string> lines;
    ASSERT_EQ(SetLogCallback(CollectLine, &lines), 0);
    Start();
    EXPECT_EQ(Log(), "");  // nothing lands in AppLog.txt of the current folder
    const std::string log = ReadFileBytes(path);
    EXPECT_NE(log.find(Sjis("文字コードバッファの初期化を行います")), std::string::npos);
    // The callback gets whole lines, pieces joined, without stamp or line end.
    bool joined = false;
    for (const std::string& l : lines)
        joined |= l == Sjis("文字コードバッファの初期化を行います... 完了しました");
    EXPECT_TRUE(joined);

    // Switched on after the start-up, so the captured text begins with the refusal itself.
    ASSERT_EQ(SetLogToStderr(1), 0);
    testing::internal::CaptureStderr();
    SetTargetScreen(777);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("qv: SetTargetScreen: 777 ", 0), 0u) << err;
    EXPECT_NE(err.find("グラフィックハンドルではありません"), std::string::npos) << err;
}

TEST_F(Diagnostics, DividedGraphChecksItsCountsAndLeavesNoStaleHandles) {
    Start();
    int handles[8];
    // 123 is a marker no call should leave behind: after the failures the first four entries must
    // read -1.
    std::fill(handles, handles + 8, 123);
    // Six cells are asked of a 5 by 1 grid, which has only five.
    EXPECT_EQ(LoadDividedGraphFromFile(kPng.c_str(), 6, 5, 1, 8, 8, handles), -1);
    EXPECT_EQ(LoadDividedGraphFromFile(kPng.c_str(), 0, 1, 1, 8, 8, handles), -1);
    EXPECT_EQ(LoadDividedGraphFromFile("no-such.png", 4, 2, 2, 8, 8, handles), -1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(handles[i], -1) << i;
    ASSERT_EQ(LoadDividedGraphFromFile(kPng.c_str(), 8, 4, 2, 8, 8, handles), 0);
    for (int h : handles) EXPECT_NE(h, -1);
}
