// The encoding of the strings the public calls take and give (Shift-JIS,
// the default, or UTF-8), and the engine's one UTF-8 decoder. Everything
// that walks a caller's text character by character asks here how long a
// character is, so a trail byte is never taken for a separator.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kTextSjis = 0;
inline constexpr int kTextUtf8 = 1;

// A setting: survives start-up and shut-down, set before or after EngineInit.
struct TextSettings {
    int encoding;  // kTextSjis or kTextUtf8
};
inline TextSettings g_text{};

inline int TextEncoding() {
    return g_text.encoding;
}
inline bool TextIsUtf8() {
    return g_text.encoding == kTextUtf8;
}

inline constexpr uint32_t kReplacementChar = 0xFFFD;

// Decodes the character at s, reading at most `remaining` bytes (and never
// past a NUL): its code point into *cp and the bytes it takes (1..4). A
// byte that does not start a well-formed sequence (a lone continuation,
// a truncated or overlong sequence, a surrogate, anything above U+10FFFF)
// gives U+FFFD and 1, so decoding goes on with the next byte. 0 (and
// U+FFFD) when remaining is 0.
int Utf8Decode(const uint8_t* s, size_t remaining, uint32_t* cp);
// Writes cp as UTF-8 into out (4 bytes of room); the bytes written.
int Utf8Encode(uint32_t cp, char* out);

// Bytes of the character at p in the current encoding, at most remaining:
// 1 or 2 in Shift-JIS (a lead byte needs a valid trail byte), 1..4 in UTF-8.
int TextCharLength(const unsigned char* p, size_t remaining);

// An engine text (the compiled texts are Shift-JIS when QV_SJIS_TEXTS is 1)
// in the encoding of the public calls, into out (size bytes, NUL-terminated;
// cut on a character boundary when it does not fit). In Shift-JIS mode, or
// when the texts are compiled as UTF-8, it is copied. The length written.
size_t TextFromEngine(const char* text, size_t length, char* out, size_t size);
// Bytes TextFromEngine may need for length bytes of engine text, NUL included.
inline size_t TextFromEngineRoom(size_t length) {
    return length * 3 + 1;
}
