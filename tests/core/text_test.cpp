// The UTF-8 decoder every text walk uses: well-formed characters of every
// length, and each kind of ill-formed input giving U+FFFD for one byte so
// that decoding goes on; never a byte read past the given length.
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every code point the decoder yields for the bytes, walking as the engine
// does, from a heap block of exactly that size (no terminator), so that
// AddressSanitizer sees any read past the end.
std::vector<uint32_t> Decode(const std::string& bytes) {
    auto block = std::make_unique<uint8_t[]>(bytes.size() ? bytes.size() : 1);
    memcpy(block.get(), bytes.data(), bytes.size());
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        const int n = Utf8Decode(block.get() + i, bytes.size() - i, &cp);
        EXPECT_GE(n, 1);
        if (n < 1) break;
        cps.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return cps;
}

constexpr uint32_t R = 0xFFFD;

}  // namespace

TEST(Utf8Decoder, WellAndIllFormedSequences) {
    const struct {
        const char* what;
        std::string bytes;
        std::vector<uint32_t> want;
    } cases[] = {
        {"ascii", "Az~", {'A', 'z', '~'}},
        {"two bytes", "Caf\xC3\xA9", {'C', 'a', 'f', 0xE9}},
        {"three bytes", "\xE2\x86\x92\xE2\x98\x85", {0x2192, 0x2605}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"smallest of each length",
         std::string("\x00\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 10),
         {0, 0x80, 0x800, 0x10000}},
        {"largest", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", {0x7F, 0x7FF, 0xFFFF, 0x10FFFF}},
        {"lone continuation bytes",
         "A\x80\xBF"
         "B",
         {'A', R, R, 'B'}},
        {"truncated at the end", "A\xE2\x82", {'A', R, R}},
        {"truncated four-byte at the end", "\xF0\x9F\x98", {R, R, R}},
        {"lead byte before ascii",
         "\xC3"
         "A",
         {R, 'A'}},
        {"overlong slash", "\xC0\xAF", {R, R}},
        {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
        {"overlong four bytes", "\xF0\x80\x80\xAF", {R, R, R, R}},
        {"surrogate",
         "\xED\xA0\x80"
         "x",
         {R, R, R, 'x'}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"bytes never used", "\xF5\xFE\xFF", {R, R, R}},
        {"Shift-JIS bytes", "\x82\xa0\x8a\xbf", {R, R, R, R}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.want) << c.what;

    uint32_t cp = 0;
    EXPECT_EQ(Utf8Decode(reinterpret_cast<const uint8_t*>("A"), 0, &cp), 0);
    EXPECT_EQ(cp, R);
    // A NUL inside a sequence ends it there, whatever length is given.
    EXPECT_EQ(Utf8Decode(reinterpret_cast<const uint8_t*>("\xE2\0\x92"), 3, &cp), 1);
    EXPECT_EQ(cp, R);
}

// Encoding gives back what decoding read, for the edges of every length.
TEST(Utf8Decoder, EncodeRoundTrips) {
    for (uint32_t cp :
         {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
        char buf[4];
        const int n = Utf8Encode(cp, buf);
        uint32_t back = 0;
        EXPECT_EQ(Utf8Decode(reinterpret_cast<const uint8_t*>(buf), size_t(n), &back), n) << cp;
        EXPECT_EQ(back, cp);
    }
    char buf[4];
    EXPECT_EQ(Utf8Encode(0xD800, buf), 3);  // a surrogate cannot be written: U+FFFD
    EXPECT_EQ(std::string(buf, 3), "\xEF\xBF\xBD");
}

// Character lengths follow the encoding in force: a Shift-JIS pair is one
// character in Shift-JIS mode and two bad bytes in UTF-8 mode.
TEST(Utf8Decoder, CharLengthFollowsTheEncoding) {
    const auto* sjis = reinterpret_cast<const unsigned char*>("\x82\xa0");
    const auto* utf8 = reinterpret_cast<const unsigned char*>("\xE3\x81\x82");
    g_text.encoding = kTextSjis;
    EXPECT_EQ(TextCharLength(sjis, 2), 2);
    EXPECT_EQ(TextCharLength(sjis, 1), 1);
    EXPECT_EQ(TextCharLength(utf8, 3), 2);  // E3 81 is a Shift-JIS pair
    g_text.encoding = kTextUtf8;
    EXPECT_EQ(TextCharLength(sjis, 2), 1);
    EXPECT_EQ(TextCharLength(utf8, 3), 3);
    EXPECT_EQ(TextCharLength(utf8, 2), 1);
    g_text.encoding = kTextSjis;
}
