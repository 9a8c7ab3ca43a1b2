// The public calls as a game uses them: what each answers to arguments it
// cannot take, and the input, sound and time calls at work.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "display/display.h"
#include "file/archive.h"
#include "graphics/graphics.h"
#include "graphics/surface2d.h"
#include "input/input.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/system.h"
#include "qv.h"
#include "runtime/window.h"
#include "sound/sound.h"
#include "support/engine_env.h"
#include "support/temp_dir.h"

namespace {

// Each test starts with the engine already running, so a second EngineInit or a late SetScreenMode
// is refused here; the settings test that must run before the start uses a plain TEST instead. The
// tests drive the public calls and check their answers, and where the answer is not enough they
// look behind them: at injected keys and window messages, at the pixels of a graph, or at files
// written to disk. Within a test the order matters, as settings and handles carry over from step
// to step.
class PublicCalls : public StartedEngineEnv {};

// A mono 16-bit WAV file image of n frames of value v at rate.
std::vector<unsigned char> Wav(int rate, int n, int16_t v) {
    // 44 header bytes and two bytes a frame: 100 frames give 244 bytes. The vector starts as
    // zeros, and the header fields and samples are then written over it.
    std::vector<unsigned char> w(44 + n * 2);
    // memcpy lets a field be written at any offset without an alignment concern. It stores the
    // host's byte order, so the image is a proper WAV on a little-endian machine.
    auto put32 = [&](int at, uint32_t x) { memcpy(&w[at], &x, 4); };
    auto put16 = [&](int at, uint16_t x) { memcpy(&w[at], &x, 2); };
    memcpy(&w[0], "RIFF", 4);
    // The RIFF size leaves out the first eight bytes of the file: for 100 frames it is 244 - 8 =
    // 236, the same as 36 + 200.
    put32(4, 36 + n * 2);
    memcpy(&w[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    // Bytes per second: one channel of two bytes, so 22050 frames a second make 44100. It has to
    // agree with the rate above and the frame size of 2 below.
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(&w[36], "data", 4);
    put32(40, n * 2);
    // Every frame gets the same value, which makes a constant level and no tone. With n = 0 the
    // loop does not run and only the header is left.
    for (int i = 0; i < n; ++i) memcpy(&w[44 + i * 2], &v, 2);
    return w;
}

}  // namespace

TEST_F(PublicCalls, EveryCallRefusesWhatItCannotTake) {
    const int bad = 0x7FFF0000;  // no handle of any kind
    QvJoypadState pad;
    // Eight bytes that are no sound, picture or font. The same array serves as valid memory where
    // only the size or handle is wrong, and as a pointer that LoadFileToMemory did not return for
    // the FreeLoadedFile row.
    const unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The calls are wrapped in functions so that they run one by one in the loop, where the log
    // can be emptied before each. A new row must make a call that returns -1 and logs one line
    // under its own name. Calls that answer with something other than an int are converted in the
    // row: LoadFileToMemory's pointer becomes 0 or -1. The rows marked "none" count on no earlier
    // row having started a recording, a playback or music.
    const struct {
        // More than a label: the part before the first bracket or space must be the exact name of
        // the public call, because the expected log prefix is cut from it.
        const char* call;
        std::function<int()> make;
    } cases[] = {
        {"GetKeyboardState(null)", [] { return GetKeyboardState(nullptr); }},
        {"GetJoypadState(0)", [&] { return GetJoypadState(0, &pad); }},
        {"GetJoypadState(9)", [&] { return GetJoypadState(9, &pad); }},
        {"GetJoypadState(null)", [] { return GetJoypadState(1, nullptr); }},
        {"StartJoypadVibration(pad 0)", [] { return StartJoypadVibration(0, 500, 100); }},
        {"StartJoypadVibration(power)", [] { return StartJoypadVibration(1, 1001, 100); }},
        {"StopJoypadVibration(0)", [] { return StopJoypadVibration(0); }},
        {"GetMousePoint(null, null)", [] { return GetMousePoint(nullptr, nullptr); }},
        {"CheckKeyPressed(-1)", [] { return CheckKeyPressed(-1); }},
        {"CheckKeyPressed(256)", [] { return CheckKeyPressed(256); }},
        {"CheckKeyReleased(256)", [] { return CheckKeyReleased(256); }},
        {"CheckMouseButtonPressed(0)", [] { return CheckMouseButtonPressed(0); }},
        {"CheckMouseButtonPressed(two)", [] { return CheckMouseButtonPressed(MOUSE_LEFT | MOUSE_RIGHT); }},
        {"CheckMouseButtonReleased(8)", [] { return CheckMouseButtonReleased(8); }},
        {"CheckJoypadButtonPressed(pad 0)", [] { return CheckJoypadButtonPressed(0, 0); }},
        {"CheckJoypadButtonPressed(pad 9)", [] { return CheckJoypadButtonPressed(9, 0); }},
        {"GetInputEvent(null)", [] { return GetInputEvent(nullptr); }},
        {"GetTextInput(null)", [] { return GetTextInput(nullptr, 10); }},
        {"GetTextInput(size 0)", [] { char b[4]; return GetTextInput(b, 0); }},
        {"GetTextComposition(null)", [] { int c; return GetTextComposition(nullptr, 10, &c); }},
        {"GetTextComposition(size -1)", [] { char b[4]; return GetTextComposition(b, -1, nullptr); }},
        {"SetTextInputRect(w -1)", [] { return SetTextInputRect(0, 0, -1, 10); }},
        {"StartInputRecording(null)", [] { return StartInputRecording(nullptr); }},
        {"StartInputRecording(\"\")", [] { return StartInputRecording(""); }},
        {"StartInputRecording(no folder)", [] { return StartInputRecording("no-such-dir/r.qvi"); }},
        {"StopInputRecording(none)", [] { return StopInputRecording(); }},
        {"StartInputPlayback(null)", [] { return StartInputPlayback(nullptr); }},
        {"StartInputPlayback(missing)", [] { return StartInputPlayback("no-such.qvi"); }},
        {"StopInputPlayback(none)", [] { return StopInputPlayback(); }},
        {"LoadSoundFromMemory(null)", [] { return LoadSoundFromMemory(nullptr, 10, 1); }},
        {"LoadSoundFromMemory(size 0)", [&] { return LoadSoundFromMemory(junk, 0, 1); }},
        {"LoadSoundFromMemory(junk)", [&] { return LoadSoundFromMemory(junk, 8, 1); }},
        {"LoadStreamSound(null)", [] { return LoadStreamSound(nullptr); }},
        {"LoadStreamSound(missing)", [] { return LoadStreamSound("no-such.ogg"); }},
        {"StopSoundHandle", [&] { return StopSoundHandle(bad); }},
        {"CheckSoundHandle", [&] { return CheckSoundHandle(bad); }},
        {"DeleteSoundHandle", [&] { return DeleteSoundHandle(-1); }},
        {"SetSoundVolume(handle)", [&] { return SetSoundVolume(bad, 100); }},
        {"SetSoundPan(handle)", [&] { return SetSoundPan(bad, 0); }},
        {"SetSoundFrequency(handle)", [&] { return SetSoundFrequency(bad, 22050); }},
        {"SetMusicVolume(-1)", [] { return SetMusicVolume(-1); }},
        {"SetMusicVolume(256)", [] { return SetMusicVolume(256); }},
        {"GetRandomNumber(-1)", [] { return GetRandomNumber(-1); }},
        {"SetDoubleStartCheck(2)", [] { return SetDoubleStartCheck(2); }},
        {"SetDoubleStartCheck(-1)", [] { return SetDoubleStartCheck(-1); }},
        // Window and screen.
        {"SetWindowIcon(null)", [] { return SetWindowIcon(nullptr); }},
        {"SetWindowIcon(missing)", [] { return SetWindowIcon("no-such.png"); }},
        {"SetScreenMode(after start)", [] { return SetScreenMode(640, 480, 16); }},
        {"SetHardwareRender(2)", [] { return SetHardwareRender(2); }},
        {"SaveScreenshot(null)", [] { return SaveScreenshot(nullptr); }},
        {"SaveScreenshot(.jpg)", [] { return SaveScreenshot("shot.jpg"); }},
        {"SaveScreenshot(no folder)", [] { return SaveScreenshot("no-such-dir/shot.png"); }},
        // Graphs and drawing.
        {"LoadGraphFromFile(null)", [] { return LoadGraphFromFile(nullptr); }},
        {"LoadGraphFromFile(missing)", [] { return LoadGraphFromFile("no-such.png"); }},
        {"LoadDividedGraphFromFile(null handles)",
         [] { return LoadDividedGraphFromFile("no-such.png", 4, 2, 2, 8, 8, nullptr); }},
        {"MakeGraph(0 wide)", [] { return MakeGraph(0, 10, 0); }},
        {"MakeGraph(negative)", [] { return MakeGraph(10, -1, 0); }},
        {"DeleteGraph", [&] { return DeleteGraph(bad); }},
        {"GetGraphSize(handle)", [&] { int w; return GetGraphSize(bad, &w, nullptr); }},
        {"GetGraphSize(null, null)", [] { return GetGraphSize(0, nullptr, nullptr); }},
        {"LoadGraphFromMemory(null)", [] { return LoadGraphFromMemory(nullptr, 10); }},
        {"LoadGraphFromMemory(junk)", [&] { return LoadGraphFromMemory(junk, 8); }},
        {"LoadGraphWithAlphaFile(null)", [] { return LoadGraphWithAlphaFile("a.png", nullptr); }},
        {"LoadBlendGraph(null)", [] { return LoadBlendGraph(nullptr); }},
        {"SetTargetScreen(handle)", [&] { return SetTargetScreen(bad); }},
        {"DrawGraphAt", [&] { return DrawGraphAt(0, 0, bad, 1); }},
        {"DrawGraphRegion", [&] { return DrawGraphRegion(0, 0, 0, 0, 8, 8, bad, 1, 0); }},
        {"SetDrawBlendMode(mode)", [] { return SetDrawBlendMode(99, 255); }},
        {"SetDrawBlendGraph", [&] { return SetDrawBlendGraph(bad, 128, 0); }},
        {"SetDrawFilterMode(2)", [] { return SetDrawFilterMode(2); }},
        {"DrawGraphStretched", [&] { return DrawGraphStretched(0, 0, 8, 8, bad, 1); }},
        {"DrawGraphMirrored", [&] { return DrawGraphMirrored(0, 0, bad, 1); }},
        {"DrawGraphCorners", [&] { return DrawGraphCorners(0, 0, 8, 0, 8, 8, 0, 8, bad, 1); }},
        {"DrawGraphRegionStretched",
         [&] { return DrawGraphRegionStretched(0, 0, 8, 8, 0, 0, 4, 4, bad, 1); }},
        {"DrawGraphRotated", [&] { return DrawGraphRotated(0, 0, 1.0, 0.5, bad, 1); }},
        {"DrawGraphRotated(scale NaN)", [] { return DrawGraphRotated(0, 0, NAN, 0.0, 0, 1); }},
        {"CaptureToGraph", [&] { return CaptureToGraph(0, 0, 8, 8, bad); }},
        // Shapes.
        {"DrawCircle(r -1)", [] { return DrawCircle(10, 10, -1, 0xFFFFFF, 1); }},
        {"DrawCircle(fill 2)", [] { return DrawCircle(10, 10, 5, 0xFFFFFF, 2); }},
        {"DrawOval(ry -1)", [] { return DrawOval(10, 10, 5, -1, 0xFFFFFF, 0); }},
        {"DrawOval(fill -1)", [] { return DrawOval(10, 10, 5, 4, 0xFFFFFF, -1); }},
        {"DrawTriangle(fill 2)", [] { return DrawTriangle(0, 0, 9, 0, 0, 9, 0xFFFFFF, 2); }},
        {"DrawBox(fill 2)", [] { return DrawBox(0, 0, 9, 9, 0xFFFFFF, 2); }},
        {"SetBackgroundColour(red 256)", [] { return SetBackgroundColour(256, 0, 0); }},
        {"SetBackgroundColour(blue -1)", [] { return SetBackgroundColour(0, 0, -1); }},
        // Files.
        {"OpenDataFile(null)", [] { return OpenDataFile(nullptr); }},
        {"OpenDataFile(missing)", [] { return OpenDataFile("no-such.dat"); }},
        {"ReadDataFile(handle)", [&] { char b[4]; return ReadDataFile(bad, b, 4); }},
        {"SeekDataFile(handle)", [&] { return SeekDataFile(bad, 0, 0); }},
        {"TellDataFile(handle)", [&] { return static_cast<int>(TellDataFile(bad)); }},
        {"CheckDataFileEnd(handle)", [&] { return CheckDataFileEnd(bad); }},
        {"CloseDataFile(handle)", [&] { return CloseDataFile(bad); }},
        {"SetArchiveExtensionName(null)", [] { return SetArchiveExtensionName(nullptr); }},
        {"SetArchiveKey(too long)", [] { return SetArchiveKey(std::string(5000, 'k').c_str()); }},
        // Text.
        {"CreateFontHandle(size)", [] { return CreateFontHandle("DejaVu Sans", -2, 3, FONT_NORMAL); }},
        {"CreateFontHandle(type)", [] { return CreateFontHandle("DejaVu Sans", 16, 3, 99); }},
        {"DeleteFontHandle", [&] { return DeleteFontHandle(bad); }},
        {"DrawTextWithFont(handle)", [&] { return DrawTextWithFont(0, 0, "a", 0xFFFFFF, 0, bad); }},
        {"DrawTextWithFont(null)", [] { return DrawTextWithFont(0, 0, nullptr, 0xFFFFFF, 0, -1); }},
        {"DrawText(null)", [] { return DrawText(0, 0, nullptr, 0xFFFFFF); }},
        {"GetTextWidthWithFont(handle)", [&] { return GetTextWidthWithFont("a", bad); }},
        {"GetTextWidth(null)", [] { return GetTextWidth(nullptr); }},
        {"SetDefaultFont(type)", [] { return SetDefaultFont("DejaVu Sans", 16, 3, 99); }},
        {"SetDefaultFont(path)", [] { return SetDefaultFont("fonts/a.ttf", 16, 3, 0); }},
        {"CreateFontHandle(path)", [] { return CreateFontHandle("a.otf", 16, 3, FONT_NORMAL); }},
        {"SetTextEncoding(2)", [] { return SetTextEncoding(2); }},
        {"SetTextEncoding(-1)", [] { return SetTextEncoding(-1); }},
        {"LoadFontFile(null)", [] { return LoadFontFile(nullptr); }},
        {"LoadFontFile(\"\")", [] { return LoadFontFile(""); }},
        {"LoadFontFile(missing)", [] { return LoadFontFile("no-such.ttf"); }},
        {"LoadFontFromMemory(null)", [] { return LoadFontFromMemory(nullptr, 10); }},
        {"LoadFontFromMemory(size 0)", [&] { return LoadFontFromMemory(junk, 0); }},
        {"LoadFontFromMemory(size -1)", [&] { return LoadFontFromMemory(junk, -1); }},
        {"LoadFontFromMemory(junk)", [&] { return LoadFontFromMemory(junk, 8); }},
        {"GetFontLineHeight", [&] { return GetFontLineHeight(bad); }},
        {"GetFontAscent", [&] { return GetFontAscent(bad); }},
        {"GetTextSize(handle)", [&] { int w; return GetTextSize(bad, "a", &w, nullptr); }},
        {"GetTextSize(null text)", [] { int w; return GetTextSize(0, nullptr, &w, nullptr); }},
        {"GetTextSize(null, null)", [] { return GetTextSize(0, "a", nullptr, nullptr); }},
        {"DrawFormattedText(null)", [] { const char* f = nullptr; return DrawFormattedText(0, 0, 0xFFFFFF, f); }},
        {"DrawFormattedTextWithFont(handle)",
         [&] { return DrawFormattedTextWithFont(0, 0, 0xFFFFFF, 0, bad, "%d", 1); }},
        {"DrawFormattedTextWithFont(null)",
         [] { const char* f = nullptr; return DrawFormattedTextWithFont(0, 0, 0xFFFFFF, 0, -1, f); }},
        // Sound.
        {"LoadSoundFromFile(null)", [] { return LoadSoundFromFile(nullptr, 1); }},
        {"LoadSoundFromFile(missing)", [] { return LoadSoundFromFile("no-such.wav", 1); }},
        {"PlaySoundHandle", [&] { return PlaySoundHandle(bad, 1, 1); }},
        {"PlayMusicFile(null)", [] { return PlayMusicFile(nullptr, 1); }},
        // Movies.
        {"PlayMovieToGraph", [&] { return PlayMovieToGraph(bad); }},
        {"PauseMovieToGraph", [&] { return PauseMovieToGraph(bad); }},
        {"SeekMovieToGraph", [&] { return SeekMovieToGraph(bad, 0); }},
        {"TellMovieToGraph", [&] { return TellMovieToGraph(bad); }},
        {"GetMovieStateToGraph", [&] { return GetMovieStateToGraph(bad); }},
        {"SetMovieVolumeToGraph", [&] { return SetMovieVolumeToGraph(bad, 100); }},
        // Network.
        {"ConnectToHost(null)", [] { return ConnectToHost(nullptr, 80); }},
        {"ConnectToHost(port)", [] { return ConnectToHost("127.0.0.1", 70000); }},
        {"OpenNewConnection(null)", [] { return OpenNewConnection(nullptr, 80); }},
        {"OpenNewConnection(\"\")", [] { return OpenNewConnection("", 80); }},
        {"OpenNewConnection(port)", [] { return OpenNewConnection("127.0.0.1", 70000); }},
        {"ListenForConnections(port)", [] { return ListenForConnections(-5); }},
        {"CloseConnection", [&] { return CloseConnection(bad); }},
        {"SendConnectionData(handle)", [&] { return SendConnectionData(bad, junk, 8); }},
        {"ReceiveConnectionData(handle)", [&] { char b[4]; return ReceiveConnectionData(bad, b, 4); }},
        {"PeekConnectionData(handle)", [&] { char b[4]; return PeekConnectionData(bad, b, 4); }},
        {"GetConnectionDataLength", [&] { return GetConnectionDataLength(bad); }},
        {"GetConnectionState", [&] { return GetConnectionState(bad); }},
        {"EndConnectionSending", [&] { return EndConnectionSending(bad); }},
        {"SetConnectionBlockLimit(-1)", [] { return SetConnectionBlockLimit(-1); }},
        {"StartHttpGet(null)", [] { return StartHttpGet(nullptr, nullptr); }},
        {"StartHttpGet(scheme)", [] { return StartHttpGet("ftp://example.org/", nullptr); }},
        {"StartHttpPost(size)", [] { return StartHttpPost("http://127.0.0.1/", nullptr, 10, nullptr); }},
        {"StartHttpHead(null)", [] { return StartHttpHead(nullptr); }},
        {"GetHttpTransferState", [&] { return GetHttpTransferState(bad, nullptr, nullptr, nullptr); }},
        {"GetHttpBody", [&] { const void* d; int n; return GetHttpBody(bad, &d, &n); }},
        {"CancelHttpTransfer", [&] { return CancelHttpTransfer(bad); }},
        {"EndHttpTransfer", [&] { return EndHttpTransfer(bad); }},
        {"SetHttpProxy(port)", [] { return SetHttpProxy("127.0.0.1", 0); }},
        {"SetHttpFollowRedirects(2)", [] { return SetHttpFollowRedirects(2); }},
        {"SetHttpFollowRedirects(-1)", [] { return SetHttpFollowRedirects(-1); }},
        {"GetHttpLocation", [&] { char u[64]; return GetHttpLocation(bad, u, sizeof u); }},
        {"SetHttpMemoryLimit(0)", [] { return SetHttpMemoryLimit(0); }},
        {"SetHttpMemoryLimit(-1)", [] { return SetHttpMemoryLimit(-1); }},
        // Checks that were loose.
        {"EngineInit(again)", [] { return EngineInit(); }},
        {"LoadDividedGraphFromFile(6 in 5 x 1)", [] { int h[6]; return LoadDividedGraphFromFile("no-such.png", 6, 5, 1, 8, 8, h); }},
        {"LoadSoundFromFile(0 buffers)", [] { return LoadSoundFromFile("no-such.wav", 0); }},
        {"LoadSoundFromFile(11 buffers)", [] { return LoadSoundFromFile("no-such.wav", 11); }},
        {"LoadSoundFromMemory(11 buffers)", [&] { return LoadSoundFromMemory(junk, 8, 11); }},
        {"PlayMusicFile(type)", [] { return PlayMusicFile("no-such.ogg", 2); }},
        {"SetTargetScreen(777)", [] { return SetTargetScreen(777); }},
        {"DrawGraphAt(-1)", [] { return DrawGraphAt(0, 0, -1, 0); }},
        {"DrawGraphAt(0)", [] { return DrawGraphAt(0, 0, 0, 0); }},
        // The log.
        {"SetLogLanguage(2)", [] { return SetLogLanguage(2); }},
        {"SetLogFilePath(no folder)", [] { return SetLogFilePath("no-such-dir/a.log"); }},
        {"SetLogToStderr(2)", [] { return SetLogToStderr(2); }},
        {"SetConnectTimeout(0)", [] { return SetConnectTimeout(0); }},
        {"SetConnectTimeout(max + 1)", [] { return SetConnectTimeout(QV_CONNECT_TIMEOUT_MAX + 1); }},
        {"ResolveHost(null)", [] { char b[16]; return ResolveHost(nullptr, b, sizeof b); }},
        {"ResolveHost(\"\")", [] { char b[16]; return ResolveHost("", b, sizeof b); }},
        {"ResolveHost(null buf)", [] { return ResolveHost("127.0.0.1", nullptr, 16); }},
        {"ResolveHost(size 0)", [] { char b[16]; return ResolveHost("127.0.0.1", b, 0); }},
        {"ResolveHost(too small)", [] { char b[9]; return ResolveHost("127.0.0.1", b, sizeof b); }},
        // Fonts with a character set, an outline size and a slant.
        {"CreateFontHandleEx(charset 3)", [] { return CreateFontHandleEx(nullptr, 16, -1, 0, 3, -1, 0); }},
        {"CreateFontHandleEx(charset -2)", [] { return CreateFontHandleEx(nullptr, 16, -1, 0, -2, -1, 0); }},
        {"CreateFontHandleEx(edge 17)", [] { return CreateFontHandleEx(nullptr, 16, -1, 1, -1, QV_FONT_EDGE_MAX + 1, 0); }},
        {"CreateFontHandleEx(edge -2)", [] { return CreateFontHandleEx(nullptr, 16, -1, 1, -1, -2, 0); }},
        {"CreateFontHandleEx(italic 2)", [] { return CreateFontHandleEx(nullptr, 16, -1, 0, -1, -1, 2); }},
        {"CreateFontHandleEx(type)", [] { return CreateFontHandleEx(nullptr, 16, -1, 4, -1, -1, 0); }},
        {"CreateFontHandleEx(size)", [] { return CreateFontHandleEx(nullptr, 0, -1, 0, -1, -1, 0); }},
        {"CreateFontHandleEx(thickness)", [] { return CreateFontHandleEx(nullptr, 16, 11, 0, -1, -1, 0); }},
        {"CreateFontHandleEx(path)", [] { return CreateFontHandleEx("a.ttf", 16, -1, 0, -1, -1, 0); }},
        // The on-screen log, float corners and movie kinds.
        {"SetOnScreenLog(2)", [] { return SetOnScreenLog(2); }},
        {"SetOnScreenLog(-1)", [] { return SetOnScreenLog(-1); }},
        {"PrintOnScreen(null)", [] { const char* f = nullptr; return PrintOnScreen(f); }},
        {"DrawGraphCornersF(handle)", [&] { return DrawGraphCornersF(0, 0, 8, 0, 8, 8, 0, 8, bad, 1); }},
        {"DrawGraphCornersF(NaN)", [] { return DrawGraphCornersF(0, 0, NAN, 0, 8, 8, 0, 8, 0, 1); }},
        {"DrawGraphCornersF(inf)", [] { return DrawGraphCornersF(0, 0, 8, 0, 8, INFINITY, 0, 8, 0, 1); }},
        {"DrawGraphCornersF(far)", [] { return DrawGraphCornersF(0, 0, 8, 0, 8, 8, -2e9f, 8, 0, 1); }},
        {"LoadMovieGraph(null)", [] { return LoadMovieGraph(nullptr, QV_MOVIE_SCREEN_FORMAT); }},
        {"LoadMovieGraph(missing)", [] { return LoadMovieGraph("no-such.avi", QV_MOVIE_SCREEN_FORMAT); }},
        {"LoadMovieGraph(kind 1)", [] { return LoadMovieGraph("no-such.avi", 1); }},
        {"LoadMovieGraph(kind -1)", [] { return LoadMovieGraph("no-such.avi", -1); }},
        // Frame timing, pausing music, save files.
        {"SetTargetFrameRate(-1)", [] { return SetTargetFrameRate(-1); }},
        {"SetTargetFrameRate(1001)", [] { return SetTargetFrameRate(1001); }},
        {"WaitMs(-1)", [] { return WaitMs(-1); }},
        {"PauseMusicFile(none)", [] { return PauseMusicFile(); }},
        {"ResumeMusicFile(none)", [] { return ResumeMusicFile(); }},
        {"GetSaveFolder(null app)", [] { char b[64]; return GetSaveFolder(nullptr, b, sizeof b); }},
        {"GetSaveFolder(\"..\")", [] { char b[64]; return GetSaveFolder("..", b, sizeof b); }},
        {"GetSaveFolder(\"a/b\")", [] { char b[64]; return GetSaveFolder("a/b", b, sizeof b); }},
        {"GetSaveFolder(null buf)", [] { return GetSaveFolder("app", nullptr, 64); }},
        {"GetSaveFolder(size 0)", [] { char b[4]; return GetSaveFolder("app", b, 0); }},
        {"SaveFileAtomic(null)", [&] { return SaveFileAtomic(nullptr, junk, 8); }},
        {"SaveFileAtomic(\"\")", [&] { return SaveFileAtomic("", junk, 8); }},
        {"SaveFileAtomic(size -1)", [&] { return SaveFileAtomic("s.sav", junk, -1); }},
        {"SaveFileAtomic(null data)", [] { return SaveFileAtomic("s.sav", nullptr, 8); }},
        {"LoadFileToMemory(null)", [] { int n; return LoadFileToMemory(nullptr, &n) ? 0 : -1; }},
        {"LoadFileToMemory(missing)", [] { return LoadFileToMemory("no-such.dat", nullptr) ? 0 : -1; }},
        {"FreeLoadedFile(foreign)", [&] { return FreeLoadedFile(const_cast<unsigned char*>(junk)); }},
    };
    // Each refusal writes one line that names the call, and leaves it as the
    // last error text.
    std::vector<std::string> lines;
    // The lambda captures nothing, which is what lets it turn into a plain function pointer; the
    // vector travels through the user argument instead.
    SetLogCallback([](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); }, &lines);
    for (const auto& c : cases) {
        // Without this, lines from earlier rows would stay in the list, and a second row for the
        // same call would count two.
        lines.clear();
        EXPECT_EQ(c.make(), -1) << c.call;
        // "GetJoypadState(0)" becomes "GetJoypadState: ", and a label without a bracket is taken
        // whole. The colon matters: it keeps a line of CreateFontHandleEx from counting as one of
        // CreateFontHandle.
        const std::string named = std::string(c.call, strcspn(c.call, "( ")) + ": ";
        int naming = 0;
        std::string all;
        // Counts the lines that begin with the name and gathers all of them for the failure
        // message. Lines that begin otherwise are allowed, so a lower layer may add its own
        // detail.
        for (const std::string& l : lines) { naming += l.rfind(named, 0) == 0; all += l + " | "; }
        EXPECT_EQ(naming, 1) << c.call << " logged: " << all;
        EXPECT_EQ(std::string(GetLastErrorText()).rfind(named, 0), 0u) << c.call << ": " << GetLastErrorText();
    }
    // The vector is a local, so the callback must be gone before the test ends. It also keeps the
    // sound checks below out of the list.
    SetLogCallback(nullptr, nullptr);

    // Ranges of a sound that exists.
    const auto wav = Wav(22050, 100, 1000);
    // The table above could only try bad handles on the volume, pan and frequency calls. With a
    // live sound, a -1 from them must come from the value.
    const int h = LoadSoundFromMemory(wav.data(), static_cast<int>(wav.size()), 2);
    ASSERT_NE(h, -1);
    for (int v : {-1, 256}) EXPECT_EQ(SetSoundVolume(h, v), -1) << v;
    for (int p : {-256, 256}) EXPECT_EQ(SetSoundPan(h, p), -1) << p;
    for (int f : {-1, 99, 200001}) EXPECT_EQ(SetSoundFrequency(h, f), -1) << f;
    EXPECT_EQ(DeleteSoundHandle(h), 0);
    // The handle was good one line earlier, so this shows that a deleted handle is refused and not
    // deleted twice.
    EXPECT_EQ(DeleteSoundHandle(h), -1);
}

TEST_F(PublicCalls, KeyboardStateJoypadAndMouse) {
    // GetKeyboardState takes no size: the buffer must have room for all 256 key codes.
    char keys[256];
    WinTestInjectKey(KEY_SPACE, 1);
    WinTestInjectKey(KEY_LEFT, 1);
    // Injected keys are looked at after the messages have been processed, as a game would see them
    // after its ProcessMessage call.
    ProcessMessage();
    EXPECT_EQ(GetKeyboardState(keys), 0);
    int held = 0;
    // Adding up the whole table catches keys wrongly shown as held: two held keys at 1 each must
    // give exactly 2, so the other 254 entries add nothing.
    for (char k : keys) held += k;
    EXPECT_EQ(keys[KEY_SPACE], 1);
    EXPECT_EQ(keys[KEY_LEFT], 1);
    EXPECT_EQ(held, 2);
    // The releases are picked up by the next ProcessMessage, the one that also brings in the
    // mouse.
    WinTestInjectKey(KEY_SPACE, 0);
    WinTestInjectKey(KEY_LEFT, 0);

    // The pointer is given in screen pixels; the wheel as notches since the
    // last ask.
    WinTestInjectMouse(120, 45, kWinMouseLeft | kWinMouseMiddle);
    // One notch is 120 units, so +120, +120 and -120 leave 120, which is the single notch expected
    // below.
    WinTestInjectWheel(120);
    WinTestInjectWheel(120);
    WinTestInjectWheel(-120);
    ProcessMessage();
    int x = -1, y = -1;
    EXPECT_EQ(GetMousePoint(&x, &y), 0);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 45);
    EXPECT_EQ(GetMouseButtons(), MOUSE_LEFT | MOUSE_MIDDLE);
    EXPECT_EQ(GetMouseWheelDelta(), 1);
    // Asking empties the count, so a second ask with no new movement gives 0.
    EXPECT_EQ(GetMouseWheelDelta(), 0);

    // A pad attached after start-up is found when input starts again.
    ASSERT_GE(PadTestAttachVirtual(2, 4, 1), 0);
    // Only input is ended, not the engine. The next input call, GetJoypadCount, has to start it
    // again, and that start finds the new pad.
    InputEnd();
    ASSERT_EQ(GetJoypadCount(), 1);
    // The public calls number pads from 1 and the record array from 0, so joypads[0] is the pad
    // asked for as 1 below.
    ASSERT_EQ(PadTestSetVirtual(g_input.joypads[0].device, 0, 32767, 2, 1), 0);
    QvJoypadState pad;
    ASSERT_EQ(GetJoypadState(1, &pad), 0);
    // The raw reading 32767, the largest a 16-bit axis can give, is reported as 1000.
    EXPECT_EQ(pad.axes[0], 1000);
    // A pressed button reads 0x80 and not 1, so callers should test for non-zero. Button 0 was
    // left alone and must stay 0.
    EXPECT_EQ(pad.buttons[2], 0x80);
    EXPECT_EQ(pad.buttons[0], 0);
    // A hat nobody touches has all bits set; 0 would be a direction, not rest.
    EXPECT_EQ(pad.hats[0], 0xFFFFFFFFu);
    // A virtual pad cannot vibrate; asking is still answered.
    EXPECT_EQ(StartJoypadVibration(1, 500, 100), 0);
    EXPECT_EQ(StopJoypadVibration(1), 0);
    // The virtual pad does not belong to the engine, so it is taken away here lest a later test in
    // the same process find it.
    PadTestDetachAll();
}

TEST_F(PublicCalls, RandomNumbersFollowTheSeedAndStayInRange) {
    SetRandomSeed(2026);
    std::vector<int> first;
    // The argument is the highest value that may come back, not the count of values: 9 allows the
    // ten numbers 0 to 9.
    for (int i = 0; i < 50; ++i) first.push_back(GetRandomNumber(9));
    SetRandomSeed(2026);
    // The same seed must give the same 50 numbers in the same order, which is what a recorded or
    // replayed game leans on.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(GetRandomNumber(9), first[i]);
    int seen[10] = {};
    for (int v : first) {
        // These two checks stop the test at a value out of range; otherwise the line that marks it
        // would write outside the ten entries of seen.
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        seen[v] = 1;
    }
    int kinds = 0;
    for (int s : seen) kinds += s;
    // In 50 even draws a given value is missed with a chance of 0.9 to the power 50, about one in
    // 200, so eight kinds of ten leaves ample room. The fixed seed makes the outcome the same on
    // each run.
    EXPECT_GE(kinds, 8);
    EXPECT_EQ(GetRandomNumber(0), 0);
    // The clock moves forward (it runs on the real counter).
    const long long a = GetMicrosecondCount();
    long long b = a;
    // Waits for 1000 microseconds to pass but gives up after a million reads, so a clock that
    // stands still fails the check below and does not hang the test.
    for (int i = 0; i < 1000000 && b - a < 1000; ++i) b = GetMicrosecondCount();
    EXPECT_GE(b - a, 1000);
}

TEST_F(PublicCalls, GraphsAreMadeLoadedMeasuredAndDeleted) {
    const std::string bmp = std::string(QV_SOURCE_DIR) + "/data/img_imo.bmp";
    // The lambda is called on the spot so that the vector can be const. It reads at most 65536
    // bytes, and the resize then cuts the vector to what fread returned.
    const std::vector<unsigned char> file = [&] {
        FILE* f = fopen(bmp.c_str(), "rb");
        std::vector<unsigned char> b(1 << 16);
        b.resize(fread(b.data(), 1, b.size(), f));
        fclose(f);
        return b;
    }();
    const int fromMemory = LoadGraphFromMemory(file.data(), static_cast<int>(file.size()));
    ASSERT_NE(fromMemory, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSize(fromMemory, &w, &h), 0);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);

    // A made graph can be drawn into and then drawn.
    const int made = MakeGraph(64, 48, 0);
    ASSERT_NE(made, -1);
    // One of the two result pointers may be null. Only when both are null is the call refused, as
    // the table below shows.
    EXPECT_EQ(GetGraphSize(made, &w, nullptr), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(SetTargetScreen(made), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, fromMemory, 0), 0);
    // The target goes back to the back screen before made is drawn, so that the graph is only the
    // source of that draw and not its target as well.
    EXPECT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    EXPECT_EQ(DrawGraphAt(10, 10, made, 0), 0);

    // The picture with itself as its alpha: same size, so it loads.
    const int withAlpha = LoadGraphWithAlphaFile(bmp.c_str(), bmp.c_str());
    EXPECT_NE(withAlpha, -1);
    const std::string other = std::string(QV_SOURCE_DIR) + "/data/img_enemy00.bmp";
    EXPECT_EQ(LoadGraphWithAlphaFile(bmp.c_str(), other.c_str()), -1) << "sizes differ";
    EXPECT_NE(LoadBlendGraph(bmp.c_str()), -1);

    // Unlike the big table of refusals, these calls run while the array is being filled, from top
    // to bottom, and only their results are kept. They therefore need made still alive here, so
    // that the row with two null pointers is refused for the pointers. The cut picture has 20
    // bytes, fewer than the 54 that a common BMP header takes.
    const struct {
        const char* call;
        int result;
    } refused[] = {
        {"MakeGraph(0, 10)", MakeGraph(0, 10, 0)},
        {"MakeGraph(10, -1)", MakeGraph(10, -1, 1)},
        {"GetGraphSize(null, null)", GetGraphSize(made, nullptr, nullptr)},
        {"GetGraphSize(bad)", GetGraphSize(0x7FFF0000, &w, &h)},
        {"LoadGraphFromMemory(null)", LoadGraphFromMemory(nullptr, 10)},
        {"LoadGraphFromMemory(size 0)", LoadGraphFromMemory(file.data(), 0)},
        {"LoadGraphFromMemory(cut)", LoadGraphFromMemory(file.data(), 20)},
        {"LoadGraphWithAlphaFile(null)", LoadGraphWithAlphaFile(nullptr, bmp.c_str())},
        {"LoadBlendGraph(null)", LoadBlendGraph(nullptr)},
        {"DeleteGraph(bad)", DeleteGraph(0x7FFF0000)},
    };
    for (const auto& c : refused) EXPECT_EQ(c.result, -1) << c.call;

    EXPECT_EQ(DeleteGraph(made), 0);
    EXPECT_EQ(DeleteGraph(made), -1);
    EXPECT_EQ(DeleteAllGraphs(), 0);
    // fromMemory was never deleted by its own handle, so the refusal shows that DeleteAllGraphs
    // reached it.
    EXPECT_EQ(GetGraphSize(fromMemory, &w, &h), -1);
}

TEST_F(PublicCalls, WindowOptionsCloseButtonResizingAndIcon) {
    // Kept on close: the press is noted once and the program goes on.
    EXPECT_EQ(SetCloseButtonQuits(0), 0);
    // Posting only queues the message; the ProcessMessage call that follows acts on it.
    WinPostMessage(kWinMsgClose, 0, 0, 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(CheckCloseRequested(), 1);
    // Asking takes the request away, so one press of the button is reported once.
    EXPECT_EQ(CheckCloseRequested(), 0);

    // A dragged frame sets the scale; the window keeps the screen's shape.
    EXPECT_EQ(SetWindowResizable(1), 0);
    // With a 640 by 480 screen, 960 across means a scale of 1.5, while 500 down would mean only
    // about 1.04. The width decides here, and the height is corrected to 480 x 1.5 = 720.
    WinPostMessage(kWinMsgSize, 960, 500, 0);
    ProcessMessage();
    EXPECT_DOUBLE_EQ(g_window.settings.scale, 1.5);
    int cw = 0, ch = 0;
    WinGetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 960);
    EXPECT_EQ(ch, 720);

    const std::string icon = std::string(QV_SOURCE_DIR) + "/data/img_imo.bmp";
    EXPECT_EQ(SetWindowIcon(icon.c_str()), 0);
    EXPECT_EQ(SetWindowIcon("no-such.bmp"), -1);
    EXPECT_EQ(SetWindowIcon(nullptr), -1);
    // The values are good ones; the refusal comes from the engine already running in this fixture.
    EXPECT_EQ(SetScreenMode(800, 600, 32), -1) << "only before EngineInit";
    EXPECT_GE(GetFrameTime(), -1);

    // Back to the default: the close button ends the program.
    EXPECT_EQ(SetCloseButtonQuits(1), 0);
    WinPostMessage(kWinMsgClose, 0, 0, 0);
    // Kept as the last step, since from here on the program counts as ended.
    EXPECT_EQ(ProcessMessage(), -1);
}

// Uses no fixture, because the screen mode is accepted only while the engine is not running.
TEST(PublicCallsBeforeStart, ScreenModeIsASettingMadeBeforeEngineInit) {
    const struct {
        int w, h, depth, result;
    } cases[] = {{800, 600, 32, 0}, {0, 600, 32, -1}, {800, -1, 16, -1}, {800, 600, 24, -1},
                 {20000, 600, 32, -1}, {320, 240, 16, 0}};
    // The calls run in table order, and the mode accepted last stays. The first row sets 800 by
    // 600, the four refused rows follow, and the final row replaces it with 320 by 240, which is
    // what GetScreenSize must report. A depth of 24 is refused, while 16 and 32 pass.
    for (const auto& c : cases)
        EXPECT_EQ(SetScreenMode(c.w, c.h, c.depth), c.result) << c.w << "x" << c.h << "x" << c.depth;
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST_F(PublicCalls, DataFilesReadArchiveMembersAndPlainFilesByTheSettings) {
    // "pak/a.txt" both as a plain file and inside pak.QVA (packed with a key).
    dir.Write("src/a.txt", "archived!");
    // The same path with different text, so that the text read tells which of the two sources
    // answered.
    dir.Write("pak/a.txt", "plain");
    ArchivePackOptions options;
    options.keyString = "k3y";
    std::vector<unsigned char> image;
    std::string error;
    // The folder src is packed, so its file is stored as "a.txt". Writing the image as pak.QVA
    // makes the archive stand in for a folder named pak, which turns the path "pak/a.txt" into
    // that member.
    ASSERT_EQ(ArchivePackFolder(dir.File("src").c_str(), options, &image, &error), 0) << error;
    dir.Write("pak.QVA", std::string(image.begin(), image.end()));

    auto readAll = [](const char* path) {
        const int f = OpenDataFile(path);
        if (f < 0) return std::string("<none>");
        std::string text;
        // Smaller than the texts on purpose: "archived!" has nine bytes and comes in pieces of 4,
        // 4 and 1, after which a read of 0 ends the loop.
        char buf[4];
        int n;
        while ((n = ReadDataFile(f, buf, sizeof buf)) > 0) text.append(buf, n);
        EXPECT_EQ(CheckDataFileEnd(f), 1);
        EXPECT_EQ(CloseDataFile(f), 0);
        EXPECT_EQ(CloseDataFile(f), -1) << "closed already";
        return text;
    };
    // Has to match the key the archive was packed with, and is set before the first open of the
    // member.
    EXPECT_EQ(SetArchiveKey("k3y"), 0);
    EXPECT_EQ(readAll("pak/a.txt"), "archived!");
    EXPECT_EQ(SetFilesBeforeArchives(1), 0);
    EXPECT_EQ(readAll("pak/a.txt"), "plain");
    // Put back before archives are switched off, so that the next "plain" can only be the work of
    // SetUseArchives.
    EXPECT_EQ(SetFilesBeforeArchives(0), 0);
    EXPECT_EQ(SetUseArchives(0), 0);
    EXPECT_EQ(readAll("pak/a.txt"), "plain");
    EXPECT_EQ(SetUseArchives(1), 0);

    // Seek and tell inside a member.
    const int f = OpenDataFile("pak/a.txt");
    ASSERT_GE(f, 0);
    // Origin 2 counts from the end: the member is nine bytes long, so -3 lands at offset 6, in
    // front of "ed!".
    EXPECT_EQ(SeekDataFile(f, -3, 2), 0);
    EXPECT_EQ(TellDataFile(f), 6);
    // Zero-filled, so the three bytes read are followed by a terminator and can be compared as a
    // string.
    char tail[8] = {};
    // Eight bytes are asked for and three are left. A short read returns the count it got and is
    // not an error.
    EXPECT_EQ(ReadDataFile(f, tail, 8), 3);
    EXPECT_STREQ(tail, "ed!");
    EXPECT_EQ(SetUseArchives(0), -1) << "a file is open";
    EXPECT_EQ(CloseDataFile(f), 0);

    // These calls also run as the array is filled. f was closed just above, so the rows that use
    // it pass a handle that is no longer open.
    const struct {
        const char* call;
        int result;
    } refused[] = {
        {"OpenDataFile(null)", OpenDataFile(nullptr)},
        {"OpenDataFile(missing)", OpenDataFile("pak/none.txt")},
        {"ReadDataFile(bad)", ReadDataFile(f, tail, 1)},
        {"ReadDataFile(null)", ReadDataFile(f, nullptr, 1)},
        {"SeekDataFile(origin)", SeekDataFile(f, 0, 3)},
        {"TellDataFile(bad)", static_cast<int>(TellDataFile(12345))},
        {"CheckDataFileEnd(bad)", CheckDataFileEnd(-5)},
        {"SetArchiveExtensionName(null)", SetArchiveExtensionName(nullptr)},
        {"SetArchiveExtensionName(../x)", SetArchiveExtensionName("../x")},
        {"SetArchiveExtensionName(empty)", SetArchiveExtensionName("")},
    };
    for (const auto& c : refused) EXPECT_EQ(c.result, -1) << c.call;
    EXPECT_EQ(SetArchiveExtensionName("DAT"), 0);
    // Archives are still switched on, but the name looked for is now pak.DAT. That does not exist,
    // so the call falls back to the plain file and pak.QVA is passed over.
    EXPECT_EQ(readAll("pak/a.txt"), "plain") << "no pak.DAT";
}

TEST_F(PublicCalls, DrawingCallsInSoftware) {
    // The pixels are read from the graph's memory image (software mode).
    if (!g_screenMode.softwareRender) GTEST_SKIP() << "hardware mode";
    // Drawn into a 32-bit graph made for it, read back from its pixels.
    const int canvas = MakeGraph(40, 30, 0);
    ASSERT_NE(canvas, -1);
    ASSERT_EQ(SetTargetScreen(canvas), 0);
    // Gives one pixel of the canvas as 0xRRGGBB. It looks the graph up afresh on each call, finds
    // the row by the pitch and the column by the bytes per pixel, and lets the format split the
    // value, so 16-bit and 32-bit graphs read alike. Nothing checks x and y: they must lie inside
    // 40 by 30.
    auto pixel = [&](int x, int y) {
        const GraphRecord* g = FindGraphRecord(canvas);
        MEMIMG view;
        const MEMIMG* img = Surface2DMemImg(FindSurface2D(g->surfaces[0]), &view);
        int r, gr, b;
        // Starts at zero because a 16-bit graph fills only two of the four bytes; the rest would
        // otherwise be undefined.
        uint32_t v = 0;
        memcpy(&v,
               static_cast<const uint8_t*>(img->pixels) + static_cast<ptrdiff_t>(y) * img->pitch +
                   x * img->format->bytesPerPixel,
               img->format->bytesPerPixel);
        ColorComponentsInFormat(*img->format, v, &r, &gr, &b);
        return uint32_t(r) << 16 | uint32_t(gr) << 8 | uint32_t(b);
    };
    // The memory of a new graph is not relied on. Black all over is the ground for the checks for
    // 0 below.
    EXPECT_EQ(DrawFilledBox(0, 0, 40, 30, 0x000000), 0);
    // Right and bottom are one past the last pixel: the box covers columns 2 to 5 and rows 2 to 4,
    // so (5, 4) is its last red pixel.
    EXPECT_EQ(DrawFilledBox(2, 2, 6, 5, 0xFF0000), 0);
    EXPECT_EQ(pixel(2, 2) >> 16, 0xFFu);
    EXPECT_EQ(pixel(5, 4) >> 16, 0xFFu);
    EXPECT_EQ(pixel(6, 4), 0u) << "right edge excluded";
    // A diagonal line covers both ends and one pixel a column.
    EXPECT_EQ(DrawLine(10, 10, 19, 19, 0x00FF00), 0);
    // Unlike a box, a line includes its end point, so (19, 19) must be green too.
    for (int i = 10; i <= 19; ++i) EXPECT_NE(pixel(i, i) & 0xFF00, 0u) << i;
    EXPECT_EQ(pixel(11, 10), 0u);
    EXPECT_EQ(DrawPixel(30, 3, 0x0000FF), 0);
    EXPECT_NE(pixel(30, 3) & 0xFF, 0u);
    // The draw area clips: a box over it leaves the outside alone.
    EXPECT_EQ(SetDrawArea(20, 20, 30, 25), 0);
    int a[4];
    EXPECT_EQ(GetDrawArea(&a[0], &a[1], &a[2], &a[3]), 0);
    // 20 + 20 + 30 + 25 = 95, which checks the four values with one comparison.
    EXPECT_EQ(a[0] + a[1] + a[2] + a[3], 95);
    // The box spans the whole canvas, yet only columns 20 to 29 and rows 20 to 24 may change. The
    // pixels below sit on either side of the left and right edges of that area.
    EXPECT_EQ(DrawFilledBox(0, 0, 40, 30, 0xFFFFFF), 0);
    EXPECT_EQ(pixel(20, 20), 0xFFFFFFu);
    EXPECT_EQ(pixel(19, 20), 0u);
    EXPECT_EQ(pixel(29, 24), 0xFFFFFFu);
    EXPECT_EQ(pixel(30, 24), 0u);
    // Half-strength white over black through the blend mode, and bright.
    EXPECT_EQ(SetDrawArea(0, 0, 40, 30), 0);
    EXPECT_EQ(SetDrawBlendMode(BLEND_ALPHA, 128), 0);
    EXPECT_EQ(DrawFilledBox(0, 28, 1, 29, 0xFFFFFF), 0);
    // 128 of 255 of white over black gives about 128. Five bits of red move in steps of about 8,
    // hence the tolerance.
    EXPECT_NEAR(int(pixel(0, 28) >> 16), 128, 8);  // a 16-bit graph keeps 5 bits of red
    // Blending must be off before the brightness check, or the red below would come out mixed with
    // the black under it.
    EXPECT_EQ(SetDrawBlendMode(BLEND_NONE, 0), 0);
    // Brightness scales each colour part: white keeps its full red and loses green and blue, which
    // gives exactly 0xFF0000.
    EXPECT_EQ(SetDrawBright(255, 0, 0), 0);
    EXPECT_EQ(DrawFilledBox(1, 28, 2, 29, 0xFFFFFF), 0);
    EXPECT_EQ(pixel(1, 28), 0xFF0000u);
    // Back to full brightness, since otherwise the sprite draws that follow would lose their green
    // and blue.
    EXPECT_EQ(SetDrawBright(255, 255, 255), 0);

    // Graph draws: rotated by nothing at scale 1 is the plain draw; a
    // capture copies the target into a graph.
    const std::string bmp = std::string(QV_SOURCE_DIR) + "/data/img_imo.bmp";
    const int sprite = LoadGraphFromFile(bmp.c_str());
    ASSERT_NE(sprite, -1);
    // The position given here is the centre of the sprite. Its size is 32 by 32, so a centre of
    // (16, 15) puts the top left corner at (0, -1), the position used for the plain draw that is
    // compared with it.
    EXPECT_EQ(DrawGraphRotated(16, 15, 1.0, 0.0, sprite, 0), 0);
    const uint32_t rotated = pixel(10, 10);
    EXPECT_EQ(DrawGraphAt(0, -1, sprite, 0), 0);
    EXPECT_EQ(pixel(10, 10), rotated);
    // From here to the capture only the answers are checked, not the pixels.
    EXPECT_EQ(DrawGraphMirrored(0, -1, sprite, 0), 0);
    EXPECT_EQ(DrawGraphStretched(0, 0, 40, 30, sprite, 0), 0);
    EXPECT_EQ(DrawGraphRegionStretched(0, 0, 40, 30, 8, 8, 16, 16, sprite, 0), 0);
    EXPECT_EQ(DrawGraphCorners(0, 0, 39, 0, 39, 29, 0, 29, sprite, 0), 0);
    const int copy = MakeGraph(40, 30, 0);
    // The canvas is still the target, so the capture takes all of its 40 by 30 pixels into a graph
    // of the same size.
    EXPECT_EQ(CaptureToGraph(0, 0, 40, 30, copy), 0);

    // Filled call by call while sprite and canvas still exist, so the rows that pass sprite are
    // refused for the scale, the angle or the empty source width, not for the handle.
    const struct {
        const char* call;
        int result;
    } refused[] = {
        {"SetDrawBlendMode(9)", SetDrawBlendMode(9, 0)},
        {"SetDrawBlendGraph(bad)", SetDrawBlendGraph(0x7FFF0000, 0, 0)},
        {"SetDrawFilterMode(2)", SetDrawFilterMode(2)},
        {"DrawGraphRotated(scale 0)", DrawGraphRotated(0, 0, 0.0, 0.0, sprite, 0)},
        {"DrawGraphRotated(NaN)", DrawGraphRotated(0, 0, 1.0, std::nan(""), sprite, 0)},
        {"DrawGraphRotated(bad)", DrawGraphRotated(0, 0, 1.0, 0.0, 0x7FFF0000, 0)},
        {"DrawGraphStretched(bad)", DrawGraphStretched(0, 0, 9, 9, 0x7FFF0000, 0)},
        {"DrawGraphMirrored(bad)", DrawGraphMirrored(0, 0, 0x7FFF0000, 0)},
        {"DrawGraphCorners(bad)", DrawGraphCorners(0, 0, 1, 0, 1, 1, 0, 1, 0x7FFF0000, 0)},
        {"DrawGraphRegionStretched(w 0)", DrawGraphRegionStretched(0, 0, 9, 9, 0, 0, 0, 5, sprite, 0)},
        {"CaptureToGraph(bad)", CaptureToGraph(0, 0, 9, 9, 0x7FFF0000)},
    };
    for (const auto& c : refused) EXPECT_EQ(c.result, -1) << c.call;
    EXPECT_EQ(SetDrawFilterMode(1), 0);
    // The filter mode stays set between draws, so it is left at 0 again.
    EXPECT_EQ(SetDrawFilterMode(0), 0);
}

TEST_F(PublicCalls, ScreenshotsWriteTheBackScreenAsPngOrBmp) {
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(DrawFilledBox(10, 20, 30, 40, 0xFF0000), 0);
    // Reaches the bottom right corner of the 640 by 480 screen, so that a picture cut short by a
    // row or a column shows at (639, 479).
    ASSERT_EQ(DrawFilledBox(600, 400, 640, 480, 0x00FF00), 0);
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    // The ending of the name picks the format, and capitals must work as well as small letters.
    for (const std::string name : {"shot.png", "SHOT.BMP"}) {
        ASSERT_EQ(SaveScreenshot(name.c_str()), 0) << name;
        // The picture is written under the name with .part added and then takes its real name, so
        // nothing of that name may remain after a success.
        EXPECT_FALSE(SysFileExists((name + ".part").c_str())) << name;
        uint8_t* rgba = nullptr;
        int iw = 0, ih = 0;
        ASSERT_EQ(LoadImageRgba(name.c_str(), &rgba, &iw, &ih), 0) << name;
        // The size is asserted before any pixel is read, because the lookup below trusts iw and
        // the fixed positions and would otherwise read past the image.
        ASSERT_EQ(iw, w);
        ASSERT_EQ(ih, h);
        auto at = [&](int x, int y) {
            // Four bytes a pixel with no padding between rows: in a picture 640 wide, (10, 20)
            // starts at byte (20 x 640 + 10) x 4 = 51240. The fourth byte, alpha, is left out of
            // the result.
            const uint8_t* p = rgba + (static_cast<size_t>(y) * iw + x) * 4;
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        // The red box is not in the middle, so a picture saved upside down is caught: rows 20 to
        // 39 would turn up as 440 to 459. This matters for BMP, whose rows are usually stored from
        // the bottom up.
        EXPECT_EQ(at(10, 20), 0xFF0000u) << name;
        EXPECT_EQ(at(29, 39), 0xFF0000u) << name;
        EXPECT_EQ(at(30, 39), 0u) << name;
        EXPECT_EQ(at(639, 479), 0x00FF00u) << name;
        EXPECT_EQ(at(0, 0), 0u) << name;
        // Each successful load hands over a new buffer, so it is freed once in each turn of the
        // loop.
        EngineFree(rgba);
    }
    // A write that cannot be made leaves the file of that name as it was.
    TempDir scratch;
    const std::string keep = scratch.Write("keep.png", "old picture");
    // A folder now holds the temporary name, so the file cannot be created there. The save
    // therefore fails before it touches the real name.
    ASSERT_EQ(mkdir((keep + ".part").c_str(), 0700), 0);
    EXPECT_EQ(SaveScreenshot(keep.c_str()), -1);
    EXPECT_EQ(ReadFileBytes(keep), "old picture");
}

TEST_F(PublicCalls, HardwareRenderingIsChosenOrRefusedCleanly) {
    const int graph = MakeGraph(8, 8, 0);
    ASSERT_NE(graph, -1);
    // Hardware where a 3D device can be made (not with the dummy video
    // driver); either way the graphs go and drawing goes on.
    const int result = SetHardwareRender(1);
    // The answer depends on the machine, so the test asks only for agreement: success and hardware
    // mode go together, as do failure and software mode.
    EXPECT_EQ(result == 0, g_screenMode.softwareRender == 0);
    // The graph is gone even where the switch was refused, so a game must load its graphs again
    // after either answer.
    EXPECT_EQ(DeleteGraph(graph), -1);
    EXPECT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    EXPECT_EQ(DrawFilledBox(0, 0, 8, 8, 0xFFFFFF), 0);
    EXPECT_EQ(SetHardwareRender(0), 0);
    EXPECT_EQ(g_screenMode.softwareRender, 1);
    // The change of renderer leaves the back screen as the target, and presenting must work
    // without choosing it again.
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);
    EXPECT_EQ(PresentScreen(), 0);
}
