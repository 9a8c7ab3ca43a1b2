// The engine's two-byte character sets in the browser build. The wasm C
// library's iconv decodes Shift-JIS (JIS X 0208 and half-width katakana; not
// the vendor rows of the native converter's CP932) and CP949, but writes
// neither: each page's decoding is read into a table once, and encoding
// looks characters up in its reverse (the lowest code of a character wins).
#include <iconv.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/charset.h"

namespace {

struct Page {
    bool built = false;
    std::vector<uint16_t> single;                 // 256 bytes -> code point, 0 none
    std::vector<uint16_t> pair;                   // lead << 8 | trail -> code point, 0 none
    std::unordered_map<uint32_t, uint16_t> code;  // code point -> bytes (two when > 0xFF)
};
Page g_pages[2];

int PageIndex(int codePage) {
    return codePage == kCodePageKorean ? 1 : 0;
}

uint32_t DecodeOne(iconv_t cd, const uint8_t* bytes, size_t n) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    memcpy(in, bytes, n);
    char* inp = in;
    size_t inLeft = n;
    uint8_t out[8];
    char* outp = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft != 4)
        return 0;
    const uint32_t cp = static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 |
                        static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[3]) << 24;
    return cp <= 0xFFFF ? cp : 0;
}

Page& Built(int codePage) {
    Page& p = g_pages[PageIndex(codePage)];
    if (p.built) return p;
    p.built = true;
    p.single.assign(256, 0);
    p.pair.assign(65536, 0);
    iconv_t cd = iconv_open("UTF-32LE", codePage == kCodePageKorean ? "CP949" : "SJIS");
    for (int b = 0; b < 128; ++b) p.single[b] = static_cast<uint16_t>(b);
    if (cd == reinterpret_cast<iconv_t>(-1)) return p;
    for (int b = 0x80; b < 256; ++b) {
        const uint8_t one = static_cast<uint8_t>(b);
        p.single[b] = static_cast<uint16_t>(DecodeOne(cd, &one, 1));
    }
    for (int lead = 0x81; lead < 0xFF; ++lead) {
        if (p.single[lead]) continue;
        for (int trail = 0x40; trail < 0xFF; ++trail) {
            const uint8_t two[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
            p.pair[lead << 8 | trail] = static_cast<uint16_t>(DecodeOne(cd, two, 2));
        }
    }
    iconv_close(cd);
    // The lowest code of a character: lower pairs overwrite higher ones, and
    // a single byte any pair.
    for (int c = 65535; c >= 0x8100; --c)
        if (p.pair[c]) p.code[p.pair[c]] = static_cast<uint16_t>(c);
    for (int b = 255; b >= 0; --b)
        if (p.single[b]) p.code[p.single[b]] = static_cast<uint16_t>(b);
    return p;
}

// One UTF-8 character at s (n bytes left): the code point and its length,
// or 0 for a malformed one.
int NextUtf8(const unsigned char* s, size_t n, uint32_t* cp) {
    const unsigned c = s[0];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || static_cast<size_t>(len) > n) return 0;
    uint32_t v = len == 1 ? c : c & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (s[i] & 0x3F);
    }
    *cp = v;
    return len;
}

int PutUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

}  // namespace

uint32_t CharsetToUnicode(int codePage, const uint8_t* bytes, int length) {
    if (length <= 0) return 0xFFFD;
    if (length == 1 && bytes[0] < 0x80) return bytes[0];
    const Page& p = Built(codePage);
    const uint16_t cp = length == 1 ? p.single[bytes[0]] : p.pair[bytes[0] << 8 | bytes[1]];
    return cp ? cp : 0xFFFD;
}

int CharsetFromUtf8(int codePage, const char* utf8, char* out, int size) {
    if (!utf8 || !out || size <= 0) return -1;
    const Page& p = Built(codePage);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    size_t left = strlen(utf8);
    int at = 0;
    while (left > 0) {
        uint32_t cp = 0;
        const int n = NextUtf8(s, left, &cp);
        if (!n) return -1;
        const auto hit = p.code.find(cp);
        if (hit == p.code.end()) return -1;
        const int bytes = hit->second > 0xFF ? 2 : 1;
        if (at + bytes > size - 1) return -1;
        if (bytes == 2) out[at++] = static_cast<char>(hit->second >> 8);
        out[at++] = static_cast<char>(hit->second & 0xFF);
        s += n;
        left -= static_cast<size_t>(n);
    }
    out[at] = '\0';
    return at;
}

int CharsetToUtf8(int codePage, const char* text, size_t length, char* out, size_t size) {
    if (!text || !out || size == 0) return -1;
    const Page& p = Built(codePage);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    for (size_t i = 0; i < length;) {
        uint32_t cp = p.single[s[i]];
        size_t used = 1;
        if (!cp && i + 1 < length && p.pair[s[i] << 8 | s[i + 1]]) {
            cp = p.pair[s[i] << 8 | s[i + 1]];
            used = 2;
        }
        if (!cp && s[i] != 0) cp = 0xFFFD;  // one byte that is no character
        char buf[4];
        const int n = PutUtf8(cp, buf);
        if (at + static_cast<size_t>(n) > size - 1) break;  // cut after a whole character
        memcpy(out + at, buf, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        i += used;
    }
    out[at] = '\0';
    return static_cast<int>(at);
}
