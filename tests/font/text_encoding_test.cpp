// Text in UTF-8 mode: mixed scripts drawn as FreeType itself draws them from
// the face files fontconfig names (characters the family lacks from the
// fallback face), ill-formed bytes drawn as U+FFFD without a read past the
// string, and Shift-JIS mode drawing as it always did around a switch.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <stdio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "font/font.h"
#include "graphics/graph_fixture.h"
#include "platform/font_raster.h"

namespace {

// The file fontconfig's own command picks for a pattern.
std::string FcMatchFile(const std::string& pattern) {
    const std::string cmd = "fc-match -f '%{file}' '" + pattern + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[1024] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return std::string(buf, n);
}

std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp;
        i += size_t(
            Utf8Decode(reinterpret_cast<const uint8_t*>(utf8.data()) + i, utf8.size() - i, &cp));
        cps.push_back(cp);
    }
    return cps;
}

// Renders a line with FreeType alone onto a black picture, white glyphs at
// (x, y) as the top of the line: each character from the first face that
// has it, on the first face's baseline, pen moved by the rounded advance.
// Mono gives 0 or white; grey gives the 17 coverage levels as grey.
class Oracle {
  public:
    explicit Oracle(const std::vector<std::string>& files, int pixelSize) {
        if (FT_Init_FreeType(&lib_) != 0) return;
        for (const auto& f : files) {
            FT_Face face;
            if (FT_New_Face(lib_, f.c_str(), 0, &face) != 0) continue;
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
            faces_.push_back(face);
        }
    }
    ~Oracle() {
        for (FT_Face f : faces_) FT_Done_Face(f);
        if (lib_) FT_Done_FreeType(lib_);
    }
    bool ready() const { return !faces_.empty(); }
    int ascent() const { return int((faces_[0]->size->metrics.ascender + 63) >> 6); }
    int lineHeight() const {
        const auto& m = faces_[0]->size->metrics;
        return int((m.ascender + 63) >> 6) + int((-m.descender + 63) >> 6);
    }

    void Draw(Picture* p, int x, int y, const std::string& utf8, bool mono) const {
        int pen = x;
        for (uint32_t cp : CodePoints(utf8)) {
            FT_Face face = faces_[0];
            FT_UInt index = FT_Get_Char_Index(face, cp);
            for (size_t k = 1; index == 0 && k < faces_.size(); ++k)
                if (FT_UInt i = FT_Get_Char_Index(faces_[k], cp)) face = faces_[k], index = i;
            const FT_Int32 load = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP |
                                  (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
            FT_Set_Transform(face, nullptr, nullptr);
            if (FT_Load_Glyph(face, index, load) != 0 ||
                FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL))
                continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            if (cp != 0x20 && cp != 0x3000)
                for (int r = 0; r < int(b.rows); ++r)
                    for (int c = 0; c < int(b.width); ++c) {
                        const uint8_t* row = b.buffer + ptrdiff_t(r) * b.pitch;
                        int v;
                        if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                            v = ((row[c >> 3] >> (7 - (c & 7))) & 1) * 255;
                        else
                            v = ((row[c] * 16 + 127) / 255) * 255 / 16;
                        const int px = pen + face->glyph->bitmap_left + c;
                        const int py = y + ascent() - face->glyph->bitmap_top + r;
                        if (v && px >= 0 && py >= 0 && px < p->width && py < p->height)
                            p->at(px, py) = uint32_t(v) * 0x010101u;
                    }
            pen += int((face->glyph->advance.x + 32) >> 6);
        }
    }

  private:
    FT_Library lib_ = nullptr;
    std::vector<FT_Face> faces_;
};

// Pixels whose channels differ by more than tolerance.
int Differing(const Picture& a, const Picture& b, int tolerance) {
    int n = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        for (int s = 0; s < 24; s += 8) {
            const int d = int(a.px[i] >> s & 0xFF) - int(b.px[i] >> s & 0xFF);
            if (d > tolerance || -d > tolerance) {
                ++n;
                break;
            }
        }
    return n;
}

int Lit(const Picture& p) {
    int n = 0;
    for (uint32_t v : p.px) n += v != 0;
    return n;
}

class TextEncoding : public GraphTest {
  protected:
    void TearDown() override {
        for (int i = 0; i < kFontTableSize; ++i)
            if (FontRecord* f = g_font.run.fonts.records[i]) DeleteFont(f->handle);
        g_text.encoding = kTextSjis;
        GraphTest::TearDown();
    }
    // DejaVu Sans, regular weight (no synthetic bolding), as a game asks for it.
    static int Sans(int size, int flags) {
        return CreateFontToHandle("DejaVu Sans", size, 4, flags, -1, -1, 0, -1, -1);
    }
    Picture DrawLine(int font, const std::string& text) {
        ClearTargetScreenInternal();
        EXPECT_EQ(DrawStringWithFont(8, 8, text.c_str(), -1, 0xFFFFFF, font, 0), 0);
        return Back();
    }
};

}  // namespace

// Latin with accents, arrows and stars, Greek, Cyrillic and Japanese (the
// last from the Japanese face fontconfig names, as DejaVu has none): mono
// glyphs are exactly FreeType's, smoothed ones within a level of rounding.
TEST_F(TextEncoding, MixedScriptsMatchFreeTypeDrawnDirectly) {
    const std::string primary = FcMatchFile("DejaVu Sans");
    const std::string japanese = FcMatchFile("sans-serif:lang=ja");
    ASSERT_FALSE(primary.empty());
    ASSERT_FALSE(japanese.empty());
    const int size = 20;
    Oracle oracle({primary, japanese}, size);
    ASSERT_TRUE(oracle.ready());
    g_text.encoding = kTextUtf8;
    const struct {
        const char* mode;
        int flags;
        int tolerance;
    } modes[] = {{"mono", 0, 0}, {"antialias", kFontFlagAntialias, 2}};
    const char* lines[] = {
        "Caf\xC3\xA9 \xE2\x86\x92 na\xC3\xAFve \xE2\x98\x85",
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
        "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0",
        "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA \xE3\x82\xAB\xE3\x83\x8A",
        "\xEF\xBF\xBD \xE2\x82\xAC"};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        const int f = Sans(size, m.flags);
        ASSERT_NE(f, -1);
        EXPECT_EQ(std::string(FontFaceFile(FindFont(f)->face)), primary);
        for (const char* line : lines) {
            SCOPED_TRACE(line);
            const Picture got = DrawLine(f, line);
            Picture want(got.width, got.height);
            oracle.Draw(&want, 8, 8, line, m.flags == 0);
            EXPECT_GT(Lit(want), 100);
            EXPECT_EQ(Differing(got, want, m.tolerance), 0);
        }
        DeleteFont(f);
    }
}

// Ill-formed bytes draw one U+FFFD each and measure as such; the strings sit
// in blocks of exactly their size, and a given length ends the string
// without a terminator, so a read past either end is caught.
TEST_F(TextEncoding, IllFormedBytesDrawTheReplacementCharacter) {
    g_text.encoding = kTextUtf8;
    const int f = Sans(16, 0);
    ASSERT_NE(f, -1);
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string bad, same;
    } cases[] = {
        {"truncated at the end", "A\xE2\x82", "A" + R + R},
        {"lone continuation",
         "A\x80"
         "B",
         "A" + R + "B"},
        {"overlong",
         "A\xC0\xAF"
         "B",
         "A" + R + R + "B"},
        {"surrogate",
         "\xED\xA0\x80"
         "B",
         R + R + R + "B"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"Shift-JIS bytes", "\x82\xa0", R + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture want = DrawLine(f, c.same);
        EXPECT_GT(Lit(want), 20);
        // Terminated, in a block of exactly its size.
        auto z = std::make_unique<char[]>(c.bad.size() + 1);
        memcpy(z.get(), c.bad.c_str(), c.bad.size() + 1);
        EXPECT_TRUE(DrawLine(f, z.get()).px == want.px);
        EXPECT_EQ(MeasureStringWithFont(z.get(), -1, f),
                  MeasureStringWithFont(c.same.c_str(), -1, f));
        // No terminator at all: the length ends it.
        auto raw = std::make_unique<char[]>(c.bad.size());
        memcpy(raw.get(), c.bad.data(), c.bad.size());
        ClearTargetScreenInternal();
        ASSERT_EQ(DrawStringWithFont(8, 8, raw.get(), int(c.bad.size()), 0xFFFFFF, f, 0), 0);
        EXPECT_TRUE(Back().px == want.px);
        EXPECT_EQ(MeasureStringWithFont(raw.get(), int(c.bad.size()), f),
                  MeasureStringWithFont(c.same.c_str(), -1, f));
    }
}

// Shift-JIS mode draws as it always did; a font used in UTF-8 mode and back
// forgets the keys of the other encoding, so a cached Shift-JIS code never
// stands for a code point or the other way round.
TEST_F(TextEncoding, ShiftJisDrawsAsBeforeAroundASwitch) {
    const int f = CreateFontToHandle(nullptr, 16, -1, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(f, -1);
    const char* sjis = "A\x82\xa0\x8a\xbf\x8e\x9a";  // "Aあ漢字"
    const char* utf8 = "A\xE3\x81\x82\xE6\xBC\xA2\xE5\xAD\x97";
    const Picture before = DrawLine(f, sjis);
    EXPECT_GT(Lit(before), 100);
    g_text.encoding = kTextUtf8;
    EXPECT_TRUE(DrawLine(f, utf8).px == before.px);
    // 0x82 0xA0 read as UTF-8 is two bad bytes, not "あ".
    EXPECT_FALSE(DrawLine(f, sjis).px == before.px);
    g_text.encoding = kTextSjis;
    EXPECT_TRUE(DrawLine(f, sjis).px == before.px);
    EXPECT_EQ(MeasureStringWithFont(sjis, -1, f), MeasureStringWithFont("AAAAAAA", -1, f));
}

// A character neither the family nor the language's face has comes from a
// font fontconfig lists as having it: U+1D400 (outside the basic plane),
// which only DejaVu's serif bold and math faces carry here.
TEST_F(TextEncoding, OtherCharactersFallBackToAFontThatHasThem) {
    FILE* p = popen("fc-list ':charset=1d400' file 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> files;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        std::string f = line;
        f = f.substr(0, f.find(':'));
        if (!f.empty()) files.push_back(f);
    }
    pclose(p);
    if (files.empty()) GTEST_SKIP() << "no installed font has U+1D400";
    g_text.encoding = kTextUtf8;
    const int f = Sans(20, 0);
    ASSERT_NE(f, -1);
    const std::string text =
        "A\xF0\x9D\x90\x80"
        "A";
    const Picture got = DrawLine(f, text);
    bool matched = false;
    for (const auto& file : files) {
        Oracle oracle({FcMatchFile("DejaVu Sans"), file}, 20);
        Picture want(got.width, got.height);
        oracle.Draw(&want, 8, 8, text, true);
        matched |= Differing(got, want, 0) == 0;
    }
    EXPECT_TRUE(matched);
    // Cached like any character: drawn again from the cache, the same.
    EXPECT_TRUE(DrawLine(f, text).px == got.px);
}

// A character no installed font has draws the face's missing-glyph box and
// takes its place like any other.
TEST_F(TextEncoding, CharacterNoFontHasDrawsTheMissingGlyph) {
    g_text.encoding = kTextUtf8;
    const int f = Sans(16, 0);
    ASSERT_NE(f, -1);
    const char* unassigned = "\xF3\xB0\x80\x80";  // U+F0000, private use plane 15
    EXPECT_GT(MeasureStringWithFont(unassigned, -1, f), 0);
    EXPECT_GT(Lit(DrawLine(f, unassigned)), 10);
}
