// English renderings of the engine's log texts, for a log read by people who
// do not read Japanese. One table of pairs: the engine text exactly as it is
// passed to LogAdd / LogAddFormat / LogFatal* (or as a piece of a line), and
// its English with the same printf conversions in the same order.
#pragma once

#include <cstddef>

struct LogTextPair {
    const char* japanese;  // the engine text, in the engine's encoding
    const char* english;   // ASCII
};

// The English rendering of an engine log text (exactly as passed to LogAdd /
// LogAddFormat / LogFatal*, trailing "\n" included, in the engine's
// encoding), or null when the text has none (paths, names, ASCII texts).
const char* LogTextEnglish(const char* text);

// The whole table, in no particular order; *count gets the number of rows.
const LogTextPair* LogTextTable(size_t* count);
