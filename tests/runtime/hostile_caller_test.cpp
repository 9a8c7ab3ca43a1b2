// What a hostile but legal caller met before: handles that came back to
// life after a reset, a full graph table or a too-small desktop ending the
// process, and signed overflow on far-off but legal arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qv.h"
#include "support/engine_env.h"

namespace {

class HostileCaller : public StartedEngineEnv {};

// A mono 16-bit WAV file image of 100 silent frames.
std::vector<unsigned char> SilentWav() {
    std::vector<unsigned char> w(44 + 200, 0);
    auto put32 = [&](int at, uint32_t x) { memcpy(&w[at], &x, 4); };
    memcpy(&w[0], "RIFF", 4);
    put32(4, 36 + 200);
    memcpy(&w[8], "WAVEfmt ", 8);
    put32(16, 16);
    w[20] = 1;
    w[22] = 1;
    put32(24, 22050);
    put32(28, 44100);
    w[32] = 2;
    w[34] = 16;
    memcpy(&w[36], "data", 4);
    put32(40, 200);
    return w;
}

TEST_F(HostileCaller, HandlesDeletedByAResetNeverComeBack) {
    const struct {
        const char* reset;
        std::function<void()> run;
    } resets[] = {
        {"ChangeWindowMode(0)", [] { ChangeWindowMode(0); }},
        {"ChangeWindowMode(1)", [] { ChangeWindowMode(1); }},
        {"SetHardwareRender(0)", [] { SetHardwareRender(0); }},
        {"EngineEnd, EngineInit", [] { EngineEnd(); ASSERT_EQ(EngineInit(), 0); }},
    };
    const std::vector<unsigned char> wav = SilentWav();
    for (const auto& r : resets) {
        const int graph = MakeGraph(8, 8, 0);
        const int font = CreateFontHandle(nullptr, 16, -1, 0);
        ASSERT_NE(graph, -1);
        ASSERT_NE(font, -1);
        r.run();
        // Graphs and fonts go with the screens; what is made next is new.
        const int graphAfter = MakeGraph(8, 8, 0);
        const int fontAfter = CreateFontHandle(nullptr, 16, -1, 0);
        EXPECT_NE(graphAfter, graph) << r.reset;
        EXPECT_NE(fontAfter, font) << r.reset;
        int w;
        EXPECT_EQ(GetGraphSize(graph, &w, nullptr), -1) << r.reset;
        EXPECT_EQ(DeleteGraph(graph), -1) << r.reset;
        EXPECT_EQ(DeleteFontHandle(font), -1) << r.reset;
        DeleteGraph(graphAfter);
        DeleteFontHandle(fontAfter);
    }
    // Sounds and connections end with the engine and stay ended.
    const int sound = LoadSoundFromMemory(wav.data(), static_cast<int>(wav.size()), 1);
    ASSERT_NE(sound, -1);
    ASSERT_EQ(ListenForConnections(0), 0);
    const int net = ConnectToHost("127.0.0.1", GetListeningPort());
    ASSERT_NE(net, -1);
    EngineEnd();
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_NE(LoadSoundFromMemory(wav.data(), static_cast<int>(wav.size()), 1), sound);
    EXPECT_EQ(CheckSoundHandle(sound), -1);
    ASSERT_EQ(ListenForConnections(0), 0);
    EXPECT_NE(ConnectToHost("127.0.0.1", GetListeningPort()), net);
    EXPECT_EQ(GetConnectionState(net), -1);
}

TEST_F(HostileCaller, AFullGraphTableRefusesTheNextGraph) {
    int last = -1, made = 0;
    for (int i = 0; i < 40000; ++i) {
        const int g = MakeGraph(1, 1, 0);
        if (g == -1) break;
        last = g;
        ++made;
    }
    ASSERT_LT(made, 40000);
    EXPECT_GT(made, 32000);
    EXPECT_EQ(MakeGraph(1, 1, 0), -1);
    EXPECT_EQ(std::string(GetLastErrorText()).rfind("MakeGraph: ", 0), 0u) << GetLastErrorText();
    // A freed slot takes the next graph.
    ASSERT_EQ(DeleteGraph(last), 0);
    EXPECT_NE(MakeGraph(1, 1, 0), -1);
    DeleteAllGraphs();
}

TEST_F(HostileCaller, FarOffArgumentsAreRefusedOrDrawNothingWithoutOverflow) {
    dir.Write("data.bin", std::string(100, 'x'));
    const int file = OpenDataFile("data.bin");
    ASSERT_NE(file, -1);
    const struct {
        const char* call;
        std::function<int()> make;
        int result;
    } cases[] = {
        {"DrawPixel(INT_MAX, 0)", [] { return DrawPixel(INT_MAX, 0, 0xFFFFFF); }, 0},
        {"DrawPixel(0, INT_MAX)", [] { return DrawPixel(0, INT_MAX, 0xFFFFFF); }, 0},
        {"DrawText(INT_MAX - 3, 0)", [] { return DrawText(INT_MAX - 3, 0, "abc", 0xFFFFFF); }, 0},
        {"DrawText(-20, INT_MAX - 3)", [] { return DrawText(-20, INT_MAX - 3, "abc", 0xFFFFFF); }, 0},
        {"DrawText(INT_MIN, 0)", [] { return DrawText(INT_MIN, 0, "abc", 0xFFFFFF); }, 0},
        {"DrawFormattedText(0, INT_MAX - 3)", [] { return DrawFormattedText(0, INT_MAX - 3, 0xFFFFFF, "a\nb\nc"); }, 0},
        {"SeekDataFile(LLONG_MAX from the end)", [&] { return SeekDataFile(file, LLONG_MAX, 2); }, 0},
        {"SeekDataFile(LLONG_MIN from here)", [&] { SeekDataFile(file, 10, 0); return SeekDataFile(file, LLONG_MIN, 1); }, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.make(), c.result) << c.call;
    // Text that starts left of the screen still draws what reaches into it.
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    ClearTargetScreen();
    EXPECT_EQ(DrawText(-GetTextWidth("MMMM"), 0, "MMMMW", 0xFFFFFF), 0);
    CloseDataFile(file);
}

}  // namespace
