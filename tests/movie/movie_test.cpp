// Movie graphs: clips made by the ffmpeg command (testsrc with a 1 kHz tone),
// loaded through the graph loader, drawn onto the back screen and compared
// with ffmpeg's own decode of the same clip.
#include "movie/movie.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "file/file.h"
#include "graphics/graph_fixture.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "runtime/runtime.h"
#include "support/sjis.h"

namespace {

constexpr int kClipW = 160, kClipH = 120, kClipFrames = 50;

std::string Clip(const std::string& name) {
    return std::string(QV_MOVIE_CLIPS_DIR) + "/" + name;
}

bool ClipsMade() {
    return access(Clip(".done").c_str(), F_OK) == 0;
}

// ffmpeg's decode of a clip: frames of rgb24.
std::vector<Picture> Reference(const std::string& clip) {
    const std::string raw = ReadFileBytes(Clip(clip + ".rgb"));
    std::vector<Picture> frames;
    const size_t size = size_t(kClipW) * kClipH * 3;
    for (size_t at = 0; at + size <= raw.size(); at += size) {
        Picture p(kClipW, kClipH);
        for (int i = 0; i < kClipW * kClipH; ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(raw.data() + at + size_t(i) * 3);
            p.px[size_t(i)] = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
        }
        frames.push_back(p);
    }
    return frames;
}

double Psnr(const Picture& a, const Picture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        for (int s = 0; s < 24; s += 8) {
            const double d = double((a.px[i] >> s) & 0xFF) - double((b.px[i] >> s) & 0xFF);
            sum += d * d;
        }
    const double mse = sum / (a.px.size() * 3.0);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Frames presented so far, as the movies see it: the fixture presents
// before every draw, as a game does once a frame.
uint64_t g_presents = 0;

class MovieTest : public GraphTest {
  protected:
    void SetUp() override {
        if (!ClipsMade()) GTEST_SKIP() << "no movie clips (the ffmpeg command is missing)";
        GraphTest::SetUp();
        ConnectSubsystems();
        g_movieImports.presentCount = [] { return g_presents; };
        SysClockSetManual(1, 1000);
        memBase = g_mem.count;
    }
    void TearDown() override {
        if (!ClipsMade()) return;
        GraphicsEnd();
        EXPECT_EQ(MovieCount(), 0);
        EXPECT_EQ(g_mem.count, memBase);
        SysClockSetManual(0, 0);
        GraphTest::TearDown();
    }

    // The part of the back screen a movie graph drawn at (0, 0) covers.
    Picture Shown(int graph, bool present = true) {
        if (present) g_presents += 1;
        EXPECT_EQ(DrawGraphAtInternal(0, 0, graph, 0), 0);
        const Picture back = Back();
        Picture p(kClipW, kClipH);
        for (int y = 0; y < kClipH; ++y)
            for (int x = 0; x < kClipW; ++x) p.at(x, y) = back.at(x, y);
        return p;
    }

    // The reference frame the shown picture is closest to.
    int ShownFrame(int graph, const std::vector<Picture>& ref, bool present = true,
                   double* psnr = nullptr) {
        const Picture p = Shown(graph, present);
        int best = -1;
        double bestPsnr = -1;
        for (size_t i = 0; i < ref.size(); ++i) {
            const double q = Psnr(p, ref[i]);
            if (q > bestPsnr) bestPsnr = q, best = int(i);
        }
        if (psnr) *psnr = bestPsnr;
        return best;
    }

    // Moves the manual clock to ms after the movie started at start.
    static void ClockTo(uint32_t start, uint32_t ms) { SysClockAdvance(start + ms - SysTickMs()); }

    int memBase = 0;
};

// Every frame of each codec matches ffmpeg's decode of the same clip, frame
// N shown at N/25 s.
TEST_F(MovieTest, FramesMatchTheReferenceDecode) {
    for (const char* clip : {"mpeg4.avi", "h264.mp4", "vp8.webm", "theora.ogv"}) {
        SCOPED_TRACE(clip);
        const std::vector<Picture> ref = Reference(clip);
        ASSERT_EQ(ref.size(), size_t(kClipFrames));
        const int graph = LoadGraphFile(Clip(clip).c_str(), 1, 0);
        ASSERT_NE(graph, -1);
        int w = 0, h = 0;
        ASSERT_EQ(QueryGraphSize(graph, &w, &h), 0);
        EXPECT_EQ(w, kClipW);
        EXPECT_EQ(h, kClipH);
        const uint32_t start = SysTickMs();
        ASSERT_EQ(ResumeMovieGraph(graph), 0);
        double worst = 99;
        for (int n = 0; n < kClipFrames; ++n) {
            ClockTo(start, uint32_t(n) * 40);
            const Picture shown = Shown(graph);
            const double q = Psnr(shown, ref[size_t(n)]);
            worst = std::min(worst, q);
            // Neighbouring frames of the test picture differ only a little
            // (about 40 dB apart): the frame must match its own reference
            // better than theirs.
            const double before = n > 0 ? Psnr(shown, ref[size_t(n - 1)]) : 0;
            const double after = n + 1 < kClipFrames ? Psnr(shown, ref[size_t(n + 1)]) : 0;
            EXPECT_GT(q, before) << n;
            EXPECT_GT(q, after) << n;
        }
        EXPECT_GE(worst, 40.0);
        EXPECT_EQ(DestroyGraph(graph), 0);
        EXPECT_EQ(MovieCount(), 0);
    }
}

// Sizes that are no multiple of 8, odd ones too: every frame matches
// ffmpeg's own decode out to the last column and the last row (the colour
// conversion once left the columns past the last whole run of 8 black).
TEST_F(MovieTest, OddSizesReachTheLastColumnAndRow) {
    const struct {
        const char* clip;
        int w, h;
    } clips[] = {{"edge_322x178.mp4", 322, 178},
                 {"edge_97x61.avi", 97, 61},
                 {"edge_17x9.avi", 17, 9},
                 {"edge_99x35.webm", 99, 35}};
    constexpr int kFrames = 10;
    // PSNR over the picture's columns [x0, x1) and rows [y0, y1).
    auto psnr = [](const Picture& a, const Picture& b, int x0, int x1, int y0, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int sh = 0; sh < 24; sh += 8) {
                    const double d =
                        double((a.at(x, y) >> sh) & 0xFF) - double((b.at(x, y) >> sh) & 0xFF);
                    sum += d * d;
                }
        const double mse = sum / (double(x1 - x0) * (y1 - y0) * 3.0);
        return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.clip);
        const std::string raw = ReadFileBytes(Clip(std::string(c.clip) + ".rgb"));
        const size_t frameBytes = size_t(c.w) * c.h * 3;
        ASSERT_EQ(raw.size(), frameBytes * kFrames);
        const int graph = LoadGraphFile(Clip(c.clip).c_str(), 1, 0);
        ASSERT_NE(graph, -1);
        int w = 0, h = 0;
        ASSERT_EQ(QueryGraphSize(graph, &w, &h), 0);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        const uint32_t start = SysTickMs();
        ASSERT_EQ(ResumeMovieGraph(graph), 0);
        double worstWhole = 99, worstRight = 99, worstBottom = 99;
        for (int n = 0; n < kFrames; ++n) {
            ClockTo(start, uint32_t(n) * 40);
            g_presents += 1;
            ASSERT_EQ(DrawGraphAtInternal(0, 0, graph, 0), 0);
            const Picture back = Back();
            Picture shown(c.w, c.h), ref(c.w, c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    shown.at(x, y) = back.at(x, y);
                    const auto* b = reinterpret_cast<const uint8_t*>(raw.data() + frameBytes * n +
                                                                     (size_t(y) * c.w + x) * 3);
                    ref.at(x, y) = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
                }
            worstWhole = std::min(worstWhole, psnr(shown, ref, 0, c.w, 0, c.h));
            worstRight = std::min(worstRight, psnr(shown, ref, c.w - 2, c.w, 0, c.h));
            worstBottom = std::min(worstBottom, psnr(shown, ref, 0, c.w, c.h - 2, c.h));
        }
        EXPECT_GE(worstWhole, 38.0);
        EXPECT_GE(worstRight, 30.0);
        EXPECT_GE(worstBottom, 30.0);
        EXPECT_EQ(DestroyGraph(graph), 0);
    }
}

// The clock: frame N at N/25 s and not before; pause holds the frame and
// the position, resume goes on from there; the end of the stream stops the
// movie on its last frame. Movies start paused.
TEST_F(MovieTest, ClockPauseResumeAndEnd) {
    const std::vector<Picture> ref = Reference("silent.avi");
    const int graph = LoadGraphFile(Clip("silent.avi").c_str(), 1, 0);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(MovieGraphPlaying(graph), 0);
    SysClockAdvance(200);
    EXPECT_EQ(ShownFrame(graph, ref), 0);  // paused at the start: the first frame

    uint32_t start = SysTickMs();
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    EXPECT_EQ(MovieGraphPlaying(graph), 1);
    for (int n : {1, 2, 7, 10}) {
        ClockTo(start, uint32_t(n) * 40 - 1);
        EXPECT_EQ(ShownFrame(graph, ref), n - 1) << n;
        ClockTo(start, uint32_t(n) * 40);
        EXPECT_EQ(ShownFrame(graph, ref), n) << n;
    }
    ASSERT_EQ(PauseMovieGraph(graph), 0);
    EXPECT_EQ(TellMovieGraph(graph), 400);
    SysClockAdvance(1000);
    EXPECT_EQ(ShownFrame(graph, ref), 10);
    EXPECT_EQ(TellMovieGraph(graph), 400);
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    start = SysTickMs() - 400;
    ClockTo(start, 440);
    EXPECT_EQ(ShownFrame(graph, ref), 11);

    // Seeking while paused shows the frame there at the next draw.
    ASSERT_EQ(PauseMovieGraph(graph), 0);
    ASSERT_EQ(SeekMovieGraph(graph, 1200), 0);
    EXPECT_EQ(ShownFrame(graph, ref), 30);
    EXPECT_EQ(SeekMovieGraph(graph, -1), -1);

    // Played past the end: the last frame stays and the movie stops.
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    for (int i = 0; i < 40 && MovieGraphPlaying(graph) == 1; ++i) {
        SysClockAdvance(40);
        Shown(graph);
    }
    EXPECT_EQ(MovieGraphPlaying(graph), 0);
    EXPECT_EQ(ShownFrame(graph, ref), kClipFrames - 1);
}

// A graph derived from a movie graph shows its own part of the frame, even
// when the movie graph itself is not drawn; destroying the part leaves the
// movie playing, destroying the movie graph closes it.
TEST_F(MovieTest, DerivedGraphShowsItsPart) {
    const std::vector<Picture> ref = Reference("silent.avi");
    const int graph = LoadGraphFile(Clip("silent.avi").c_str(), 1, 0);
    ASSERT_NE(graph, -1);
    const int cell = DeriveGraph(80, 60, 80, 60, graph);
    ASSERT_NE(cell, -1);
    const uint32_t start = SysTickMs();
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    ClockTo(start, 5 * 40);
    const Picture shown = Shown(cell);
    Picture part(80, 60), want(80, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            part.at(x, y) = shown.at(x, y);
            want.at(x, y) = ref[5].at(80 + x, 60 + y);
        }
    EXPECT_GE(Psnr(part, want), 40.0);
    EXPECT_EQ(DestroyGraph(cell), 0);
    EXPECT_EQ(MovieGraphPlaying(graph), 1);
    EXPECT_EQ(MovieCount(), 1);
    EXPECT_EQ(DestroyGraph(graph), 0);
    EXPECT_EQ(MovieCount(), 0);
}

// Refreshing: at most once a presented frame, unless 18 ms have passed
// since the last refresh (the algorithm's rule: either one suffices).
TEST_F(MovieTest, RefreshWaitsForAPresentOr18Ms) {
    const std::vector<Picture> ref = Reference("silent.avi");
    const int graph = LoadGraphFile(Clip("silent.avi").c_str(), 1, 0);
    ASSERT_NE(graph, -1);
    const uint32_t start = SysTickMs();
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    ClockTo(start, 75);
    EXPECT_EQ(ShownFrame(graph, ref, false), 1);
    // Frame 2 is due at 80 ms; 15 ms after the last refresh and without a
    // present the picture stays.
    ClockTo(start, 90);
    EXPECT_EQ(ShownFrame(graph, ref, false), 1);
    EXPECT_EQ(ShownFrame(graph, ref, true), 2);
    // 35 ms after the last refresh: refreshed without a present.
    ClockTo(start, 125);
    EXPECT_EQ(ShownFrame(graph, ref, false), 3);
}

// The sound reaches the mixer: the captured output carries the 1 kHz tone,
// the picture follows the sound's clock, and the volume silences it.
TEST_F(MovieTest, SoundPlaysThroughTheMixerAndDrivesTheClock) {
    ASSERT_EQ(AudioOpen(1), 0);
    const std::vector<Picture> ref = Reference("mpeg4.avi");
    const int graph = LoadGraphFile(Clip("mpeg4.avi").c_str(), 1, 0);
    ASSERT_NE(graph, -1);
    MovieFacts facts{};
    ASSERT_EQ(GetMovieGraphFacts(graph, &facts), 0);
    EXPECT_EQ(facts.hasSound, 1);
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    AudioFormat device{};
    AudioGetDeviceFormat(&device);
    std::vector<int16_t> out;
    std::vector<int16_t> block(size_t(1024) * device.channels);
    // One second of the mixer; the engine's tick stands still, so only
    // the sound's clock moves the picture.
    for (int taken = 0; taken < device.rate; taken += 1024) {
        ServiceMovies();
        Shown(graph);
        ASSERT_EQ(AudioAdvance(1024, block.data()), 0);
        out.insert(out.end(), block.begin(), block.end());
    }
    const int frameAtOneSecond = ShownFrame(graph, ref);
    EXPECT_GE(frameAtOneSecond, 24);
    EXPECT_LE(frameAtOneSecond, 26);

    // The tone's frequency from the rising zero crossings of the left
    // channel over the second half (past any start-up silence).
    int crossings = 0, peak = 0;
    const size_t half = out.size() / 2 / device.channels;
    for (size_t i = half + 1; i < out.size() / device.channels; ++i) {
        const int a = out[(i - 1) * device.channels], b = out[i * device.channels];
        if (a < 0 && b >= 0) ++crossings;
        peak = std::max(peak, std::abs(b));
    }
    const double seconds = double(out.size() / device.channels - half) / device.rate;
    EXPECT_NEAR(crossings / seconds, 1000.0, 20.0);
    EXPECT_GT(peak, 1000);

    ASSERT_EQ(SetMovieGraphVolume(graph, -10000), 0);
    EXPECT_EQ(SetMovieGraphVolume(graph, 1), -1);
    ServiceMovies();
    ASSERT_EQ(AudioAdvance(1024, block.data()), 0);
    for (int16_t s : block) EXPECT_EQ(s, 0);

    // Paused, the voice is silent and the clock stands.
    ASSERT_EQ(SetMovieGraphVolume(graph, 0), 0);
    ASSERT_EQ(PauseMovieGraph(graph), 0);
    const int64_t at = TellMovieGraph(graph);
    ASSERT_EQ(AudioAdvance(1024, block.data()), 0);
    for (int16_t s : block) EXPECT_EQ(s, 0);
    EXPECT_EQ(TellMovieGraph(graph), at);

    EXPECT_EQ(DestroyGraph(graph), 0);
    AudioClose();
}

// Around a display rebuild the decoding objects go and come back; the
// graph shows the same frame and the movie plays on from there.
TEST_F(MovieTest, SurvivesReleaseAndReopen) {
    const std::vector<Picture> ref = Reference("h264.mp4");
    const int graph = LoadGraphFile(Clip("h264.mp4").c_str(), 1, 0);
    ASSERT_NE(graph, -1);
    const uint32_t start = SysTickMs();
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    ClockTo(start, 12 * 40);
    EXPECT_EQ(ShownFrame(graph, ref), 12);
    ASSERT_EQ(ReleaseAllMovieObjects(), 0);
    EXPECT_EQ(TellMovieGraph(graph), 480);
    ASSERT_EQ(ReopenAllMovies(), 0);
    EXPECT_EQ(MovieGraphPlaying(graph), 1);
    EXPECT_EQ(ShownFrame(graph, ref), 12);
    ClockTo(start, 20 * 40);
    EXPECT_EQ(ShownFrame(graph, ref), 20);
}

// A file-access table that cannot seek: the movie plays from a temporary
// copy, which a rebuild reopens by its own name and which goes with the
// graph.
FileHandle NoSeekOpen(const char* path, int, int) {
    const int fd = open(path, O_RDONLY);
    return fd < 0 ? 0 : FileHandle(fd + 1);
}
const FileAccessTable kNoSeekTable = {
    NoSeekOpen,
    [](FileHandle f) { return close(int(f) - 1); },
    [](FileHandle f) -> int64_t { return lseek(int(f) - 1, 0, SEEK_CUR); },
    [](FileHandle, int64_t, int) { return -1; },
    [](void* b, size_t e, size_t c, FileHandle f) -> size_t {
        const ssize_t n = read(int(f) - 1, b, e * c);
        return n <= 0 ? 0 : size_t(n) / e;
    },
    [](FileHandle) { return 0; },
    [](FileHandle) { return 1; },
    [](const char*) { return 0; },
    [](char* b, size_t n) { return getcwd(b, n) ? 0 : -1; },
};

TEST_F(MovieTest, UnseekableStreamPlaysFromATemporaryCopy) {
    const std::vector<Picture> ref = Reference("vp8.webm");
    SelectFileAccess(&kNoSeekTable);
    const int graph = LoadGraphFile(Clip("vp8.webm").c_str(), 1, 0);
    ASSERT_NE(graph, -1);
    MovieFacts facts{};
    ASSERT_EQ(GetMovieGraphFacts(graph, &facts), 0);
    EXPECT_EQ(facts.tempFile, 1);
    const uint32_t start = SysTickMs();
    ASSERT_EQ(ResumeMovieGraph(graph), 0);
    ClockTo(start, 5 * 40);
    EXPECT_EQ(ShownFrame(graph, ref), 5);
    ASSERT_EQ(ReleaseAllMovieObjects(), 0);
    ASSERT_EQ(ReopenAllMovies(), 0);
    EXPECT_EQ(ShownFrame(graph, ref), 5);
    SelectFileAccess(nullptr);
    ASSERT_EQ(GetMovieGraphFacts(graph, &facts), 0);
    const std::string copy = facts.tempName;
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(Clip("vp8.webm")));
    EXPECT_EQ(DestroyGraph(graph), 0);
    EXPECT_NE(access(copy.c_str(), F_OK), 0);
}

// What is no movie fails with -1 and the texts of the log; damaged and
// truncated clips either fail so or play what decodes, to the end.
TEST_F(MovieTest, BadInputFailsOrPlaysWhatDecodes) {
    g_log = LogState{};
    LogSetFolder(dir.path().c_str());
    LogStart();
    const std::string good = ReadFileBytes(Clip("h264.mp4"));
    std::string damaged = good;
    for (size_t i = damaged.size() / 3; i < damaged.size(); i += 97) damaged[i] ^= 0x5A;
    std::string junk(4096, '\0');
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919) >> 3);
    const std::string webm = ReadFileBytes(Clip("vp8.webm"));
    struct Case {
        const char* name;
        std::string bytes;
        bool mayOpen;
        const char* text;  // the collected message, when it must fail
    };
    const Case cases[] = {
        {"junk.bin", junk, false, nullptr},
        {"empty.mp4", "", false, nullptr},
        {"sound_only.ogg", ReadFileBytes(Clip("sound_only.ogg")), false,
         "動画ファイルではない可能性があります！"},
        {"still.gif", ReadFileBytes(Clip("still.gif")), false, nullptr},
        {"head.mp4", good.substr(0, 200), false, nullptr},
        {"half.mp4", good.substr(0, good.size() / 2), true, nullptr},
        {"half.webm", webm.substr(0, webm.size() / 2), true, nullptr},
        {"damaged.mp4", damaged, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.bytes);
        const size_t logBefore = ReadFileBytes(dir.File("AppLog.txt")).size();
        const int graph = LoadGraphFile(path.c_str(), 1, 0);
        if (graph == -1) {
            const std::string log = ReadFileBytes(dir.File("AppLog.txt")).substr(logBefore);
            EXPECT_NE(log.find(Sjis("ムービーファイルオープン処理時にエラーが発生しました")),
                      std::string::npos);
            EXPECT_NE(log.find(Sjis("右記のグラフィックファイルのロードに失敗しました：") + path),
                      std::string::npos);
            if (c.text) {
                EXPECT_NE(log.find(Sjis(c.text)), std::string::npos);
            }
            EXPECT_EQ(MovieCount(), 0);
            continue;
        }
        EXPECT_TRUE(c.mayOpen);
        ASSERT_EQ(ResumeMovieGraph(graph), 0);
        // Whatever decodes is shown; damaged times may keep it waiting, so
        // the run is bounded rather than played to the end.
        for (int i = 0; i < 100 && MovieGraphPlaying(graph) == 1; ++i) {
            SysClockAdvance(40);
            Shown(graph);
        }
        EXPECT_EQ(DestroyGraph(graph), 0);
    }
    // A name too long to keep is refused, not cut.
    const std::string longName = dir.path() + "/" + std::string(300, 'm') + ".mp4";
    EXPECT_EQ(LoadGraphFile(longName.c_str(), 1, 0), -1);
    EXPECT_EQ(OpenMovieToGraph(longName.c_str(), nullptr, nullptr, 0), -1);
    const std::string log = ReadFileBytes(dir.File("AppLog.txt"));
    EXPECT_NE(log.find(Sjis("ファイル:") + longName + Sjis(" が開けませんでした")),
              std::string::npos);
    g_log = LogState{};
}

TEST_F(MovieTest, AFailedOpenLogsTheCallersPathAsGiven) {
    // The message is pieced together around the caller's path: in UTF-8
    // mode the engine's texts are converted and the path is kept as it is.
    const std::string name = dir.path() + "/\xE5\x8B\x95\xE7\x94\xBB.mp4";  // 動画.mp4 in UTF-8
    const struct {
        int encoding;
        std::string path, expected;
    } cases[] = {
        {QV_TEXT_SJIS, dir.path() + "/missing.mp4",
         Sjis("ファイル:" + dir.path() + "/missing.mp4 が開けませんでした" +
              "ムービーファイルオープン処理時にエラーが発生しました")},
        {QV_TEXT_UTF8, name,
         "ファイル:" + name + " が開けませんでした" +
             "ムービーファイルオープン処理時にエラーが発生しました"},
    };
    for (const auto& c : cases) {
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        ASSERT_EQ(SetTextEncoding(c.encoding), 0);
        EXPECT_EQ(OpenMovieToGraph(c.path.c_str(), nullptr, nullptr, 0), -1);
        SetTextEncoding(QV_TEXT_SJIS);
        const std::string log = ReadFileBytes(dir.File("AppLog.txt"));
        EXPECT_NE(log.find(c.expected), std::string::npos) << c.path << "\n" << log;
    }
    g_log = LogState{};
}

}  // namespace
