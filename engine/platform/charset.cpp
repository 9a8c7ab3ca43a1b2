/*
 * Converts between two double-byte code pages, UTF-8 and single Unicode code points. Each
 * conversion takes the lock of g_conv, fetches its descriptor through Get, resets it and then runs
 * iconv. The lock is held to the end because a descriptor carries conversion state that two
 * threads must not share.
 */
#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// One converter per direction and page, opened on first use and kept: iconv
// descriptors are costly to open and a glyph miss converts one character.
struct Converters {
    std::mutex lock;
    // -1 is also what iconv_open returns on failure, so a slot that was never opened and one that
    // could not be opened look alike, and Get tries both again.
    iconv_t toUnicode[2] = {reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1)};
    iconv_t fromUtf8[2] = {reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1)};
    iconv_t toUtf8[2] = {reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1)};
};
Converters g_conv;

const char* PageName(int codePage) {
    return codePage == kCodePageKorean ? "CP949" : "CP932";
}

// Any page other than Korean counts as Shift-JIS, here as in PageName; the two must agree, or a
// slot would hold the wrong page's converter.
int PageIndex(int codePage) {
    return codePage == kCodePageKorean ? 1 : 0;
}

iconv_t Get(iconv_t* slot, const char* to, const char* from) {
    if (*slot == reinterpret_cast<iconv_t>(-1)) *slot = iconv_open(to, from);
    return *slot;
}

}  // namespace

uint32_t CharsetToUnicode(int codePage, const uint8_t* bytes, int length) {
    if (length <= 0) return 0xFFFD;
    if (length == 1 && bytes[0] < 0x80) return bytes[0];
    std::lock_guard<std::mutex> guard(g_conv.lock);
    iconv_t cd = Get(&g_conv.toUnicode[PageIndex(codePage)], "UTF-32LE", PageName(codePage));
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
    // Returns the descriptor to its initial state, so that nothing left by an earlier failed
    // conversion affects this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    memcpy(in, bytes, length > 2 ? 2 : static_cast<size_t>(length));
    char* inp = in;
    size_t inLeft = length > 2 ? 2 : static_cast<size_t>(length);
    uint8_t out[8];
    char* outp = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Success also needs all input consumed and at least one whole 4-byte code point produced.
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft < 4)
        return 0xFFFD;
    return static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 |
           static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[3]) << 24;
}

int CharsetFromUtf8(int codePage, const char* utf8, char* out, int size) {
    if (!utf8 || !out || size <= 0) return -1;
    std::lock_guard<std::mutex> guard(g_conv.lock);
    iconv_t cd = Get(&g_conv.fromUtf8[PageIndex(codePage)], PageName(codePage), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inp = const_cast<char*>(utf8);
    size_t inLeft = strlen(utf8);
    char* outp = out;
    // One byte is held back for the NUL. A text that does not fit makes iconv fail, and out may
    // then hold an unterminated part of it.
    size_t outLeft = static_cast<size_t>(size) - 1;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return -1;
    *outp = '\0';
    return static_cast<int>(outp - out);
}

int CharsetToUtf8(int codePage, const char* text, size_t length, char* out, size_t size) {
    if (!text || !out || size == 0) return -1;
    std::lock_guard<std::mutex> guard(g_conv.lock);
    iconv_t cd = Get(&g_conv.toUtf8[PageIndex(codePage)], "UTF-8", PageName(codePage));
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inp = const_cast<char*>(text);
    size_t inLeft = length;
    char* outp = out;
    size_t outLeft = size - 1;
    while (inLeft > 0) {
        // iconv leaves inp at the first byte it could not convert, with everything before it
        // already in out. A lone Shift-JIS lead byte 0x81 fails here, becomes the three bytes of
        // U+FFFD and ends the loop with a length of 3.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG || outLeft < 3) break;  // iconv stops on a whole character
        // Not a character of the page (or cut short at the end): one byte
        // becomes U+FFFD and the conversion goes on behind it.
        memcpy(outp, "\xEF\xBF\xBD", 3);
        outp += 3;
        outLeft -= 3;
        ++inp;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    *outp = '\0';
    return static_cast<int>(outp - out);
}
