/*
 * Steps through text by character and converts it between encodings. TextCharLength follows the
 * current setting and hands UTF-8 to Utf8Decode, whose result of 1 for a malformed byte keeps a
 * walk moving. TextFromEngine copies or converts by the same setting.
 */
#include "core/text.h"

#include <cstring>

#include "platform/charset.h"

int Utf8Decode(const uint8_t* s, size_t remaining, uint32_t* cp) {
    *cp = kReplacementChar;
    if (remaining == 0) return 0;
    const uint8_t c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    // The lead byte gives the length, its payload bits and the smallest value that length may
    // carry. E3 81 82 starts with v = 3, then becomes 0xC1 and 0x3042.
    size_t len;
    uint32_t v, min;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, v = c & 0x1Fu, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, v = c & 0x0Fu, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, v = c & 0x07u, min = 0x10000;
    } else {
        return 1;  // a continuation byte, C0/C1 (always overlong) or F5..FF
    }
    if (remaining < len) return 1;
    // Each byte is checked before the next is read, so a NUL inside the
    // sequence ends it there.
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 1;
        v = v << 6 | (s[i] & 0x3Fu);
    }
    // min catches overlong forms that the lead byte alone does not show: E0 80 80 gives 0, below
    // 0x800.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 1;
    *cp = v;
    return static_cast<int>(len);
}

int Utf8Encode(uint32_t cp, char* out) {
    // Values that UTF-8 cannot carry are written as U+FFFD, which takes three bytes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
        o[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
    o[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

int TextCharLength(const unsigned char* p, size_t remaining) {
    if (remaining == 0) return 0;
    if (TextIsUtf8()) {
        uint32_t cp;
        return Utf8Decode(p, remaining, &cp);
    }
    const unsigned c = p[0];
    // A trail byte may equal an ASCII character: 83 5C is one character, not a lead and a
    // backslash. Bytes A1 to DF stand alone.
    if (remaining >= 2 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) {
        const unsigned t = p[1];
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) return 2;
    }
    return 1;
}

size_t TextFromEngine(const char* text, size_t length, char* out, size_t size) {
    // Without room for the NUL nothing is written; this also keeps size - 1 below from wrapping.
    if (size == 0) return 0;
    if (!TextIsUtf8() || !QV_SJIS_TEXTS) {
        size_t n = length < size - 1 ? length : size - 1;
        memcpy(out, text, n);
        out[n] = '\0';
        return n;
    }
    const int n = CharsetToUtf8(kCodePageShiftJis, text, length, out, size);
    // A failed conversion is reported as length 0.
    return n < 0 ? 0 : static_cast<size_t>(n);
}
