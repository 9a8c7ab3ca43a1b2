// The engine's two-byte character sets turned into Unicode, through iconv.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kCodePageShiftJis = 932;
inline constexpr int kCodePageKorean = 949;

// One character of a code page (one or two bytes) as a Unicode code point;
// U+FFFD when the bytes are not a character of that page.
uint32_t CharsetToUnicode(int codePage, const uint8_t* bytes, int length);
// UTF-8 text into a code page, NUL-terminated in out (size bytes).
// The number of bytes written without the NUL, or -1 when the text cannot
// be converted or does not fit.
int CharsetFromUtf8(int codePage, const char* utf8, char* out, int size);
// Text of a code page as UTF-8 into out (size bytes, NUL-terminated): bytes
// that are no character of the page become U+FFFD, and a text that does not
// fit is cut after the last whole character. The length written, or -1 when
// the converter cannot be had.
int CharsetToUtf8(int codePage, const char* text, size_t length, char* out, size_t size);
