// Fonts: handles and their checks, the glyph cache (cells, slots,
// eviction), string drawing in every mode against golden pictures, widths,
// two-byte strings, and the on-screen log.
#include "font/font.h"

#include <gtest/gtest.h>
#include <png.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "graphics/graph_fixture.h"
#include "platform/font_raster.h"
#include "support/sjis.h"

namespace {

// Everything logged while a test runs (the log has no file here).
std::string g_logged;
void Capture(const char* text) {
    g_logged += text;
}

// "あ漢字" in Shift-JIS.
constexpr const char* kJapanese = "\x82\xa0\x8a\xbf\x8e\x9a";

class FontTest : public GraphTest {
  protected:
    void SetUp() override {
        GraphTest::SetUp();
        g_logged.clear();
        g_logScreenMirror = Capture;
    }
    void TearDown() override {
        for (int i = 0; i < kFontTableSize; ++i)
            if (FontRecord* f = g_font.run.fonts.records[i]) DeleteFont(f->handle);
        g_logScreenMirror = nullptr;
        GraphTest::TearDown();
    }

    static int Mono(int size, int flags = 0) {
        return CreateFontToHandle("DejaVu Sans Mono", size, -1, flags, -1, -1, 0, -1, -1);
    }

    // The string drawn as qvtool font render draws it: onto a graph of its
    // width and the line height, cleared to the background.
    Picture Render(int font, const char* text, uint32_t colour, uint32_t edge) {
        const int w = MeasureStringWithFont(text, -1, font);
        const int h = FindFont(font)->cellHeight;
        g_graphics.run.drawValidCreate = 1;
        const int g = CreateSizedGraph(w, h, 0, 0, 0);
        g_graphics.run.drawValidCreate = 0;
        EXPECT_NE(g, -1);
        EXPECT_EQ(SetTargetScreenInternal(g), 0);
        EXPECT_EQ(FillGraphSurfaces(FindGraphRecord(g), 0x40, 0x40, 0x40, 255), 0);
        EXPECT_EQ(DrawStringWithFont(0, 0, text, -1, colour, font, edge), 0);
        const Surface2D* s = FindSurface2D(FindGraphRecord(g)->surfaces[0]);
        MEMIMG view;
        const MEMIMG* m = Surface2DMemImg(s, &view);
        Picture p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                memcpy(&v, static_cast<const uint8_t*>(m->pixels) + ptrdiff_t(y) * m->pitch + 4 * x,
                       4);
                p.at(x, y) = v & 0xFFFFFF;
            }
        SetTargetScreenInternal(SCREEN_BACK);
        DestroyGraph(g);
        return p;
    }

    static Picture ReadPng(const std::string& path) {
        png_image img;
        memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        Picture p;
        if (!png_image_begin_read_from_file(&img, path.c_str())) return p;
        img.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return p;
        p = Picture(int(img.width), int(img.height));
        for (size_t i = 0; i < p.px.size(); ++i)
            p.px[i] = uint32_t(buf[3 * i]) << 16 | uint32_t(buf[3 * i + 1]) << 8 | buf[3 * i + 2];
        return p;
    }
};

}  // namespace

// Each draw mode against a picture made once by qvtool font render and
// checked by eye: Latin with descenders, punctuation and Japanese (drawn by
// the language's face where the family has no such characters).
TEST_F(FontTest, DrawModesMatchGoldenPictures) {
    const struct {
        const char* name;
        int flags;
    } modes[] = {{"normal", 0},
                 {"edge", kFontFlagEdge},
                 {"antialias", kFontFlagAntialias},
                 {"antialias-edge", kFontFlagEdge | kFontFlagAntialias}};
    const std::string text = std::string("Ag,jQ! ") + kJapanese;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        const int f = Mono(16, m.flags);
        ASSERT_NE(f, -1);
        const Picture got = Render(f, text.c_str(), 0xFFFF00, 0xFF0000);
        const Picture want = ReadPng(std::string(QV_TESTDATA_DIR "/font/") + m.name + ".png");
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        int differ = 0;
        for (size_t i = 0; i < got.px.size(); ++i) differ += got.px[i] != want.px[i];
        EXPECT_EQ(differ, 0);
        DeleteFont(f);
    }
}

// Cells are squares that hold the face's height as well as its widest
// advance: DejaVu Sans Mono at 16 pixels is 16 wide and about 20 high. No
// glyph's box leaves its cell, even for marks that reach above the face's
// ascent.
TEST_F(FontTest, CellsHoldTheTallestGlyph) {
    const int f = Mono(16, kFontFlagEdge);
    ASSERT_NE(f, -1);
    FontRecord* r = FindFont(f);
    EXPECT_EQ(r->cellWidth % 8, 0);
    EXPECT_GT(r->cellHeight, 16);
    EXPECT_GE(r->cellSide, r->cellWidth);
    EXPECT_GE(r->cellSide, r->cellHeight);
    std::string all;
    for (int c = 0x21; c < 0x7F; ++c) all += char(c);
    all += "\x81\x99\x81\x9a\x83\xbf\x88\x9f";  // ☆★α亜
    ASSERT_EQ(DrawStringWithFont(0, 0, all.c_str(), -1, 0xFFFFFF, f, 0), 0);
    for (int i = 0; i < r->slotCount; ++i) {
        const GlyphSlot& s = r->slots[i];
        if (!s.inUse) continue;
        EXPECT_LE(s.width, r->cellSide);
        EXPECT_LE(s.height, r->cellSide);
    }
}

// Widths: the sum of the advances; a two-byte character is one character;
// a lead byte at the end of the string or of the given length is one
// character of its own and never takes the byte behind it.
TEST_F(FontTest, WidthsAndTwoByteCharacters) {
    const int f = CreateFontToHandle(nullptr, 16, -1, 0, -1, -1, 0, -1, -1);  // the Japanese face
    ASSERT_NE(f, -1);
    const int a = MeasureStringWithFont("A", -1, f);
    const int kana = MeasureStringWithFont("\x82\xa0", -1, f);
    EXPECT_GT(a, 0);
    EXPECT_EQ(kana, 2 * a);  // full width
    EXPECT_EQ(MeasureStringWithFont("AAAA", -1, f), 4 * a);
    EXPECT_EQ(MeasureStringWithFont(kJapanese, -1, f), 3 * kana);
    EXPECT_EQ(MeasureStringWithFont("AAAA", 2, f), 2 * a);
    EXPECT_EQ(MeasureStringWithFont("", -1, f), 0);
    FontRecord* r = FindFont(f);
    EXPECT_GE(r->charMap[0x82 | 0xa0 << 8], 0);

    // A lone lead byte at the end, in a block of exactly that size.
    auto lone = std::make_unique<char[]>(3);
    memcpy(lone.get(), "A\x82", 3);
    const int w = MeasureStringWithFont(lone.get(), -1, f);
    EXPECT_GE(r->charMap[0x82], 0);
    EXPECT_EQ(w, a + r->slots[r->charMap[0x82]].advance);
    EXPECT_EQ(DrawStringWithFont(0, 0, lone.get(), -1, 0xFFFFFF, f, 0), 0);
    // The given length ends between the two bytes of a character.
    EXPECT_EQ(MeasureStringWithFont("A\x82\xa0", 2, f), w);
    // A lead byte before a byte that cannot follow it (a separator).
    EXPECT_EQ(MeasureStringWithFont("A\x82/", -1, f), w + MeasureStringWithFont("/", -1, f));
    // Korean strings read lead bytes by the top bit.
    EXPECT_EQ(FontCharLength(reinterpret_cast<const uint8_t*>("\xb0\xa1"), 2, 2), 2);
    EXPECT_EQ(FontCharLength(reinterpret_cast<const uint8_t*>("\xb0"), 1, 2), 1);

    EXPECT_EQ(MeasureStringWithFont("A", -1, f + 1), -1);
    EXPECT_NE(g_logged.find(Sjis("フォントハンドル値が異常です")), std::string::npos);
}

// Text stops at the draw area: the glyphs of a long string past its right
// edge, and of a line below it, are never made.
TEST_F(FontTest, GlyphsPastTheDrawAreaAreNeverMade) {
    const int f = Mono(16);
    ASSERT_NE(f, -1);
    const FontRecord* r = FindFont(f);
    auto made = [r] {
        int n = 0;
        for (int i = 0; i < r->slotCount; ++i) n += r->slots[i].inUse ? 1 : 0;
        return n;
    };
    ASSERT_GE(r->slotCount, 94);
    std::string text;
    for (int c = 0x21; c < 0x7F; ++c) text += char(c);  // 94 different characters
    ASSERT_EQ(DrawStringWithFont(600, 10, text.c_str(), -1, 0xFFFFFF, f, 0), 0);
    const int near = made();
    EXPECT_GE(near, 1);
    EXPECT_LE(near, 24);  // 40 pixels and a cell of a 16-pixel face, not all 94
    ASSERT_EQ(DrawStringWithFont(0, 5000, text.c_str(), -1, 0xFFFFFF, f, 0), 0);
    EXPECT_EQ(made(), near);
    // Measuring still takes every character.
    EXPECT_GT(MeasureStringWithFont(text.c_str(), -1, f), 600);
}

// A string with more different characters than the cache has slots is
// drawn in pieces: the picture equals the characters drawn one by one.
TEST_F(FontTest, LongStringOutgrowsTheCache) {
    for (const int slots : {20, 2}) {  // small caches, as large faces get
        SCOPED_TRACE(slots);
        const int f = Mono(16);
        ASSERT_NE(f, -1);
        FontRecord* r = FindFont(f);
        r->slotCount = slots;
        std::string text;
        for (int i = 0; i < 34; ++i) text += char('A' + (i % 26) + (i >= 26 ? 6 : 0));
        ClearTargetScreenInternal();
        ASSERT_EQ(DrawStringWithFont(0, 10, text.c_str(), -1, 0x00FF00, f, 0), 0);
        const Picture whole = Back();
        ClearTargetScreenInternal();
        int x = 0;
        for (char c : text) {
            const char one[2] = {c, 0};
            ASSERT_EQ(DrawStringWithFont(x, 10, one, -1, 0x00FF00, f, 0), 0);
            x += MeasureStringWithFont(one, -1, f);
        }
        const Picture parts = Back();
        int lit = 0;
        for (uint32_t v : whole.px) lit += v != 0;
        EXPECT_GT(lit, 200);
        EXPECT_TRUE(whole.px == parts.px);
        EXPECT_EQ(MeasureStringWithFont(text.c_str(), -1, f), x);
        // Replacement is round robin: the character after the last cell
        // took the first.
        EXPECT_LT(r->nextSlot, slots);
        DeleteFont(f);
    }
}

// The cache layout: one column of slot-count cells, 0x50000 / side^2 of
// them, at least 20 and at most 2024; large faces get fewer cells (at
// least 2), so that the column stays within 4M pixels.
TEST_F(FontTest, CacheLayout) {
    for (int size : {8, 16, 24, 48, 200, 600, 1024}) {
        SCOPED_TRACE(size);
        const int f = Mono(size);
        ASSERT_NE(f, -1);
        const FontRecord* r = FindFont(f);
        const int side = r->cellSide;
        const int least = std::clamp((1 << 22) / (side * side), 2, 20);
        EXPECT_EQ(r->slotCount, std::clamp(0x50000 / (side * side), least, 2024));
        int w = 0, h = 0;
        ASSERT_EQ(QueryGraphSize(r->cacheGraph, &w, &h), 0);
        EXPECT_EQ(w, side);
        EXPECT_EQ(h, side * r->slotCount);
        if (size >= 600) {
            EXPECT_LE(int64_t(w) * h, std::max(1 << 22, 2 * side * side));
        }
        DeleteFont(f);
    }
    const int edged = Mono(16, kFontFlagEdge);
    int w = 0, h = 0;
    ASSERT_EQ(QueryGraphSize(FindFont(edged)->cacheGraph, &w, &h), 0);
    EXPECT_EQ(w, 2 * FindFont(edged)->cellSide);  // outlines in the right half
}

// Creation refuses bad slots, check numbers and character sets, keeps a
// requested slot and check, and stops at 40 fonts.
TEST_F(FontTest, CreationChecksItsArguments) {
    const struct {
        int charset, slot, check;
    } bad[] = {{3, -1, -1}, {256, -1, -1}, {-2, -1, -1}, {0, 40, -1},
               {0, -2, -1}, {0, -1, 2048}, {0, -1, -2}};
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b.charset << " " << b.slot << " " << b.check);
        EXPECT_EQ(CreateFontToHandle(nullptr, 16, -1, 0, b.charset, -1, 0, b.slot, b.check), -1);
    }
    EXPECT_EQ(g_font.run.fonts.count, 0);
    const int h = CreateFontToHandle(nullptr, 16, -1, 0, 0, -1, 0, 5, 77);
    EXPECT_EQ(h, 0x20000000 + 77 * 65536 + 5);
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, -1, 0, 0, -1, 0, 5, -1), -1);  // taken
    EXPECT_EQ(CreateFontToHandle("No Such Family Anywhere", 16, -1, 0, 0, -1, 0, -1, -1) != -1,
              true);  // fontconfig always offers its nearest face
    while (g_font.run.fonts.count < kFontTableSize)
        ASSERT_NE(CreateFontToHandle(nullptr, 8, -1, 0, 0, -1, 0, -1, -1), -1);
    g_logged.clear();
    EXPECT_EQ(CreateFontToHandle(nullptr, 8, -1, 0, 0, -1, 0, -1, -1), -1);
    EXPECT_NE(g_logged.find(Sjis("作成できるフォントハンドル数 40 の限界を超えました")),
              std::string::npos);
    EXPECT_EQ(DeleteFont(h), 0);
    EXPECT_EQ(DeleteFont(h), -1);
    EXPECT_EQ(FindFont(h), nullptr);
}

// A glyph the rasteriser cannot make is an empty glyph and one log line;
// the engine goes on.
TEST_F(FontTest, FailedRasterisationDrawsNothingAndLogsOnce) {
    const int f = Mono(16);
    ASSERT_NE(f, -1);
    FontTestFailRender(1);
    ASSERT_EQ(DrawStringWithFont(0, 0, "XY", -1, 0xFFFFFF, f, 0), 0);
    size_t lines = 0;
    for (size_t at = 0; (at = g_logged.find("GetGlyphOutline", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u);
    const FontRecord* r = FindFont(f);
    EXPECT_EQ(r->slots[r->charMap['X']].width, 0);
    EXPECT_GT(r->slots[r->charMap['Y']].width, 0);
}

// After a restore every font is made again under its old handle, with an
// empty cache, and draws as before; an owner's delete notify stays quiet.
TEST_F(FontTest, RecreateAllFontsKeepsHandles) {
    const int f = Mono(16, kFontFlagEdge);
    ASSERT_NE(f, -1);
    int deleted = -1;
    SetFontDeleteNotify(f, &deleted);
    ASSERT_EQ(DrawStringWithFont(5, 5, "Hi!", -1, 0xFFFFFF, f, 0xFF0000), 0);
    const Picture before = Back();
    ASSERT_EQ(RecreateAllFonts(), 0);
    EXPECT_EQ(deleted, 0);
    ASSERT_NE(FindFont(f), nullptr);
    EXPECT_LT(FindFont(f)->charMap['H'], 0);
    ClearTargetScreenInternal();
    ASSERT_EQ(DrawStringWithFont(5, 5, "Hi!", -1, 0xFFFFFF, f, 0xFF0000), 0);
    EXPECT_TRUE(Back().px == before.px);
    // A cache graph destroyed under the font is made again when it draws.
    DestroyAllGraphs();
    EXPECT_EQ(FindFont(f)->lost, 1);
    ClearTargetScreenInternal();
    ASSERT_EQ(DrawStringWithFont(5, 5, "Hi!", -1, 0xFFFFFF, f, 0xFF0000), 0);
    EXPECT_TRUE(Back().px == before.px);
    DeleteFont(f);
    EXPECT_EQ(deleted, 1);
}

// The on-screen log keeps 80 lines of at most 255 bytes, shows tabs as four
// blanks, and draws its last lines with the default font.
TEST_F(FontTest, OnScreenLog) {
    ASSERT_EQ(FontInit(), 0);
    ASSERT_NE(FindFont(g_font.run.defaultFont), nullptr);
    OnScreenLogPrepare();
    OnScreenLogAdd("first\tline\nsecond ");
    OnScreenLogAdd("half\n");
    ASSERT_EQ(OnScreenLogLineCount(), 3);
    EXPECT_STREQ(OnScreenLogLine(0), "first    line");
    EXPECT_STREQ(OnScreenLogLine(1), "second half");
    EXPECT_STREQ(OnScreenLogLine(2), "");
    for (int i = 0; i < 100; ++i) OnScreenLogAdd("x\n");
    EXPECT_EQ(OnScreenLogLineCount(), kOnScreenLogLines);
    OnScreenLogAdd(std::string(300, 'y').c_str());
    EXPECT_EQ(strlen(OnScreenLogLine(kOnScreenLogLines - 1)), size_t(kOnScreenLogLineBytes));

    // Hidden, nothing is drawn; shown, its lines are on the back screen and
    // every logged text joins them.
    OnScreenLogPrepare();
    OnScreenLogAdd("QV log line");
    ASSERT_EQ(OnScreenLogDraw(), 0);
    for (uint32_t v : Back().px) ASSERT_EQ(v, 0u);
    OnScreenLogSetVisible(1);
    LogAdd("logged\n");
    EXPECT_STREQ(OnScreenLogLine(0), "QV log linelogged");
    ASSERT_EQ(OnScreenLogDraw(), 0);
    const Picture shown = Back();
    ClearTargetScreenInternal();
    ASSERT_EQ(
        DrawStringWithFont(0, 0, "QV log linelogged", -1, 0xFFFFFF, g_font.run.defaultFont, 0), 0);
    EXPECT_TRUE(Back().px == shown.px);
    int lit = 0;
    for (uint32_t v : shown.px) lit += v != 0;
    EXPECT_GT(lit, 100);
    OnScreenLogRelease();
    EXPECT_EQ(g_logScreenMirror, nullptr);
    g_logScreenMirror = Capture;
    FontEnd();
    EXPECT_EQ(g_font.run.fonts.count, 0);
}
