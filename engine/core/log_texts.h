// English renderings of the engine's log texts, kept in one table beside the
// Japanese texts they render.
#pragma once

// The English rendering of an engine log text (exactly as passed to LogAdd,
// LogAddFormat or LogFatal*, trailing "\n" included, in the engine's
// encoding), or null when the text has none (paths, names, ASCII texts).
const char* LogTextEnglish(const char* text);
