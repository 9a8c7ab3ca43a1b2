// The UTF-8 decoder on arbitrary bytes: it never reads past the block,
// always moves on, and what it decodes encodes back to the very bytes it
// took (so a well-formed sequence is never read as another character);
// U+FFFD is given for exactly one byte unless the bytes were U+FFFD itself.
// The text walk of the engine (character lengths in either encoding) goes
// over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the end is a heap overflow.
    auto block = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size) memcpy(block.get(), data, size);
    const uint8_t* s = block.get();
    for (size_t i = 0; i < size;) {
        uint32_t cp;
        const int n = Utf8Decode(s + i, size - i, &cp);
        if (n < 1 || static_cast<size_t>(n) > size - i) abort();
        char again[4];
        const int m = Utf8Encode(cp, again);
        if (cp == kReplacementChar) {
            if (n != 1 && !(n == 3 && memcmp(s + i, "\xEF\xBF\xBD", 3) == 0)) abort();
        } else if (m != n || memcmp(again, s + i, static_cast<size_t>(n)) != 0) {
            abort();
        }
        i += static_cast<size_t>(n);
    }
    for (int encoding : {kTextSjis, kTextUtf8}) {
        g_text.encoding = encoding;
        for (size_t i = 0; i < size;) {
            const int n = TextCharLength(s + i, size - i);
            if (n < 1 || static_cast<size_t>(n) > size - i) abort();
            i += static_cast<size_t>(n);
        }
    }
    g_text.encoding = kTextSjis;
    return 0;
}
