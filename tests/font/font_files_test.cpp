// Text through the public calls of a started engine: the text encoding
// (log, caption, paths), fonts a game ships (from a file, from memory, from
// an archive), families that are not there or are paths, metrics, sizes of
// several lines, and formatted text.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "display/screen.h"
#include "file/archive.h"
#include "font/font.h"
#include "memimg/memimg.h"
#include "platform/font_raster.h"
#include "platform/window.h"
#include "qv.h"
#include "runtime/window.h"
#include "support/engine_env.h"

namespace {

std::string Command(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class TextCalls : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ChangeWindowMode(1);
    }
    void Start() {
        ASSERT_EQ(EngineInit(), 0);
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    }
    void TearDown() override {
        EngineEnd();
        SetTextEncoding(QV_TEXT_SJIS);
        EngineEnv::TearDown();
    }
    // The back screen's bytes, whatever its depth.
    static std::vector<uint8_t> Screen() {
        const MEMIMG& m = g_screens.backMemImg;
        const auto* p = static_cast<const uint8_t*>(m.pixels);
        return std::vector<uint8_t>(p, p + ptrdiff_t(m.pitch) * m.height);
    }
    // The back screen after drawing text with a font.
    static std::vector<uint8_t> Drawn(int font, const char* text) {
        ClearTargetScreen();
        EXPECT_EQ(DrawTextWithFont(4, 4, text, 0xFFFFFF, 0, font), 0);
        return Screen();
    }
    static int Lit(const std::vector<uint8_t>& px) {
        int n = 0;
        for (uint8_t v : px) n += v != 0;
        return n;
    }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
};

const std::string kSerif = Command("fc-match -f '%{file}' 'DejaVu Serif'");
const std::string kSerifBold = Command("fc-match -f '%{file}' 'DejaVu Serif:bold'");

}  // namespace

// A font file loaded from a file, from memory or from inside an archive
// draws exactly as the installed family of the same name, and is the one
// used from then on.
TEST_F(TextCalls, LoadedFontDrawsAsTheInstalledFamily) {
    ASSERT_FALSE(kSerif.empty());
    ASSERT_FALSE(kSerifBold.empty());
    Start();
    const std::string regular = ReadFileBytes(kSerif), bold = ReadFileBytes(kSerifBold);
    ASSERT_GT(regular.size(), 1000u);
    // The archive: fonts.QVA standing in for the folder "fonts".
    std::filesystem::create_directories(dir.File("src"));
    dir.Write("src/DejaVuSerif.ttf", regular);
    std::vector<unsigned char> packed;
    std::string error;
    ASSERT_EQ(ArchivePackFolder(dir.File("src").c_str(), ArchivePackOptions{}, &packed, &error), 0)
        << error;
    dir.Write("fonts.QVA", std::string(packed.begin(), packed.end()));

    const char* text = "Serif \xC3\xA9 Ag";  // é
    ASSERT_EQ(SetTextEncoding(QV_TEXT_UTF8), 0);
    struct Case {
        const char* how;
        std::function<int()> load;
        std::string label;
    };
    const Case cases[] = {
        {"file", [&] { return LoadFontFile(kSerif.c_str()); }, kSerif},
        {"memory",
         [&] { return LoadFontFromMemory(regular.data(), static_cast<int>(regular.size())); },
         "(memory)"},
        {"archive", [] { return LoadFontFile("fonts/DejaVuSerif.ttf"); }, "fonts/DejaVuSerif.ttf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        for (int thickness : {4, 7}) {
            // The archive holds the regular face only.
            if (thickness == 7 && c.label == "fonts/DejaVuSerif.ttf") continue;
            const int installed = CreateFontHandle("DejaVu Serif", 18, thickness, FONT_ANTIALIAS);
            ASSERT_NE(installed, -1);
            const auto want = Drawn(installed, text);
            EXPECT_GT(Lit(want), 100);
            DeleteFontHandle(installed);
            ASSERT_EQ(c.load(), 0);
            if (thickness == 7) {  // the bold face too
                ASSERT_EQ(LoadFontFromMemory(bold.data(), static_cast<int>(bold.size())), 0);
            }
            const int loaded = CreateFontHandle("dejavu serif", 18, thickness, FONT_ANTIALIAS);
            ASSERT_NE(loaded, -1);
            if (thickness == 4) {
                EXPECT_EQ(FontFaceFile(FindFont(loaded)->face), c.label);
            }
            EXPECT_TRUE(Drawn(loaded, text) == want) << thickness;
            DeleteFontHandle(loaded);
            // The loaded files stay until the engine ends; here they go now,
            // so that the next case starts from the installed font again.
            FontUnloadFiles();
        }
    }
}

// What cannot be loaded is refused with a log line, and leaves no block.
TEST_F(TextCalls, LoadFontRefusesWhatIsNoFont) {
    Start();
    dir.Write("empty.ttf", "");
    dir.Write("text.ttf", std::string(4000, 'x'));
    const char junk[16] = "not a font file";
    const int blocks = g_mem.count;
    const struct {
        const char* what;
        std::function<int()> load;
        const char* log;
    } cases[] = {
        {"null path", [] { return LoadFontFile(nullptr); }, "フォントファイルのパスがありません"},
        {"missing", [] { return LoadFontFile("no-such.ttf"); },
         "フォントファイル no-such.ttf を開けませんでした"},
        {"empty", [] { return LoadFontFile("empty.ttf"); },
         "フォントファイル empty.ttf の大きさが異常です"},
        {"not a font", [] { return LoadFontFile("text.ttf"); },
         "text.ttf はフォントファイルではありません"},
        {"null data", [] { return LoadFontFromMemory(nullptr, 100); },
         "フォントのデータがありません"},
        {"size 0", [&] { return LoadFontFromMemory(junk, 0); }, "フォントのデータがありません"},
        {"negative size", [&] { return LoadFontFromMemory(junk, -5); },
         "フォントのデータがありません"},
        {"junk", [&] { return LoadFontFromMemory(junk, sizeof junk); },
         "(memory) はフォントファイルではありません"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.load(), -1) << c.what;
        EXPECT_TRUE(Logged(Sjis(c.log))) << c.what;
        EXPECT_EQ(g_mem.count, blocks) << c.what;
    }
}

// A family neither loaded nor installed gets fontconfig's nearest font, and
// the log names it (family and file); a family that is there, or a generic
// name, logs nothing. A path given as the family is refused.
TEST_F(TextCalls, MissingFamilyIsNamedAndPathsAreRefused) {
    Start();
    const int f = CreateFontHandle("No Such Family QV", 16, 4, FONT_NORMAL);
    ASSERT_NE(f, -1);
    const std::string used = Command(
        "fc-match -f '%{family[0]} (%{file})' 'No Such Family "
        "QV:lang=ja:weight=80:slant=0:scalable=true'");
    ASSERT_FALSE(used.empty());
    EXPECT_TRUE(
        Logged(Sjis("フォント No Such Family QV が見つからないため ") + used + Sjis(" を使います")))
        << used;
    EXPECT_TRUE(std::filesystem::exists(FontFaceFile(FindFont(f)->face)));
    const size_t before = Log().size();
    for (const char* present : {"DejaVu Serif", "dejavu sans mono", "serif", "monospace"})
        EXPECT_NE(CreateFontHandle(present, 16, 4, FONT_NORMAL), -1) << present;
    EXPECT_EQ(Log().find(Sjis("が見つからないため"), before), std::string::npos);

    for (const char* path : {"fonts/DejaVuSerif.ttf", "DejaVuSerif.TTF", "game.otf", "all.ttc",
                             "C:\\fonts\\x", "/usr/share/fonts"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CreateFontHandle(path, 16, -1, FONT_NORMAL), -1);
        EXPECT_EQ(SetDefaultFont(path, 16, -1, FONT_NORMAL), -1);
        EXPECT_TRUE(Logged(Sjis("フォント名 ") + path + Sjis(" はファイルのパスです")));
    }
    // A Shift-JIS name whose trail byte is a backslash is no path ("ソ").
    EXPECT_NE(CreateFontHandle("\x83\x5C", 16, -1, FONT_NORMAL), -1);
}

// Line height and ascent are the face's, an outline adds to both; a text's
// size is its widest line by as many line heights as it has lines.
TEST_F(TextCalls, MetricsAndSizesOfSeveralLines) {
    Start();
    const int f = CreateFontHandle("DejaVu Sans", 20, 4, FONT_NORMAL);
    const int e = CreateFontHandle("DejaVu Sans", 20, 4, FONT_EDGE);
    ASSERT_NE(f, -1);
    ASSERT_NE(e, -1);
    // DejaVu Sans at 20 pixels: ascender 1901/2048, descender 483/2048 of
    // the em, each rounded up (FreeType's scaled metrics: 19 and 5).
    EXPECT_EQ(GetFontAscent(f), 19);
    EXPECT_EQ(GetFontLineHeight(f), 24);
    EXPECT_EQ(GetFontAscent(e), 20);
    EXPECT_EQ(GetFontLineHeight(e), 26);

    const int abcd = GetTextWidthWithFont("abcd", f);
    const struct {
        const char* text;
        int width, lines;
    } cases[] = {
        {"", 0, 1},     {"abcd", abcd, 1}, {"ab\nabcd", abcd, 2}, {"abcd\nab\n", abcd, 3},
        {"\n\n", 0, 3},
    };
    for (const auto& c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(GetTextSize(f, c.text, &w, &h), 0) << c.text;
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.lines * 24) << c.text;
    }
    int h = -1;
    EXPECT_EQ(GetTextSize(f, "a\nb", nullptr, &h), 0);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(GetTextSize(f, "a", nullptr, nullptr), -1);
    EXPECT_EQ(GetTextSize(f + 1, "a", &h, &h), -1);
    EXPECT_EQ(GetFontLineHeight(-1), -1);
    EXPECT_EQ(GetFontAscent(f + 1), -1);
}

// Formatted text is drawn line by line, one line height apart, exactly as
// the lines drawn one by one; a text longer than any fixed buffer is not
// cut.
TEST_F(TextCalls, FormattedTextDrawsEachLine) {
    Start();
    const int f = CreateFontHandle("DejaVu Sans", 16, 4, FONT_EDGE);
    ASSERT_NE(f, -1);
    const int lh = GetFontLineHeight(f);
    ClearTargetScreen();
    ASSERT_EQ(
        DrawFormattedTextWithFont(10, 20, 0xFFFF00, 0xFF0000, f, "Score %d\nLevel %s", 120, "3/4"),
        0);
    const auto formatted = Screen();
    ClearTargetScreen();
    ASSERT_EQ(DrawTextWithFont(10, 20, "Score 120", 0xFFFF00, 0xFF0000, f), 0);
    ASSERT_EQ(DrawTextWithFont(10, 20 + lh, "Level 3/4", 0xFFFF00, 0xFF0000, f), 0);
    const auto lines = Screen();
    EXPECT_TRUE(formatted == lines);

    // 3000 blanks and then a mark on the next line: the mark is drawn.
    const std::string blanks(3000, ' ');
    ClearTargetScreen();
    ASSERT_EQ(DrawFormattedText(10, 100, 0xFFFFFF, "%s\n%s", blanks.c_str(), "X"), 0);
    const auto longText = Screen();
    ClearTargetScreen();
    ASSERT_EQ(DrawFormattedText(10, 100, 0xFFFFFF, "%s", ""), 0);
    ASSERT_EQ(DrawFormattedText(10, 100, 0xFFFFFF, "\n%c", 'X'), 0);
    const auto mark = Screen();
    EXPECT_TRUE(longText == mark);
    EXPECT_GT(Lit(mark), 10);
    const int blocks = g_mem.count;
    const char* none = nullptr;
    EXPECT_EQ(DrawFormattedText(0, 0, 0xFFFFFF, none), -1);
    EXPECT_EQ(DrawFormattedTextWithFont(0, 0, 0xFFFFFF, 0, f + 1, "%d", 1), -1);
    EXPECT_EQ(g_mem.count, blocks);
}

// The encoding is a setting of its own: the log is written in UTF-8 in UTF-8
// mode (the engine's texts converted, the caller's names as they are), the
// window title is UTF-8 in both modes, and a path is the caller's bytes.
TEST_F(TextCalls, Utf8ModeReachesLogCaptionAndPaths) {
    EXPECT_EQ(GetTextEncoding(), QV_TEXT_SJIS);
    EXPECT_EQ(SetTextEncoding(2), -1);
    EXPECT_EQ(SetTextEncoding(-1), -1);
    EXPECT_EQ(SetTextEncoding(QV_TEXT_UTF8), 0);
    EXPECT_EQ(GetTextEncoding(), QV_TEXT_UTF8);
    SetMainWindowCaption("Caf\xC3\xA9 \xE2\x98\x85");
    Start();
    EXPECT_STREQ(WinGetCaption(), "Caf\xC3\xA9 \xE2\x98\x85");
    EXPECT_TRUE(Logged("フォントの初期化を行います"));
    EXPECT_FALSE(Logged(Sjis("フォントの初期化を行います")));
    EXPECT_EQ(LoadGraphFromFile("нет.png"), -1);
    EXPECT_TRUE(Logged("グラフィックファイル нет.png がありません"));

    // A file with a UTF-8 name, plain and as an archive member found whatever
    // the case of the ASCII letter behind "あ".
    dir.Write("データ.txt", "plain");
    const int h = OpenDataFile("データ.txt");
    ASSERT_NE(h, -1);
    char buf[8] = {};
    EXPECT_EQ(ReadDataFile(h, buf, 5), 5);
    EXPECT_STREQ(buf, "plain");
    CloseDataFile(h);
    std::filesystem::create_directories(dir.File("src"));
    dir.Write("src/あa.txt", "member");
    std::vector<unsigned char> packed;
    std::string error;
    ASSERT_EQ(ArchivePackFolder(dir.File("src").c_str(), ArchivePackOptions{}, &packed, &error), 0);
    dir.Write("pack.QVA", std::string(packed.begin(), packed.end()));
    for (const char* name : {"pack/あa.txt", "PACK/あA.TXT"}) {
        const int m = OpenDataFile(name);
        ASSERT_NE(m, -1) << name;
        char got[8] = {};
        EXPECT_EQ(ReadDataFile(m, got, 6), 6);
        EXPECT_STREQ(got, "member");
        CloseDataFile(m);
    }

    // Back in Shift-JIS mode a Shift-JIS caption reaches the window as UTF-8.
    ASSERT_EQ(SetTextEncoding(QV_TEXT_SJIS), 0);
    SetMainWindowCaption(Sjis("ポミカン").c_str());
    EXPECT_STREQ(WinGetCaption(), "ポミカン");
    EXPECT_EQ(g_window.settings.caption, Sjis("ポミカン"));
}
