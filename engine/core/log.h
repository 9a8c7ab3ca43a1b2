// The application log "AppLog.txt": progress and failure texts of every
// module, one time stamp per line, nested steps indented by tabs, the file
// opened and closed on every call so that it survives a crash. Each whole
// line also goes to the caller's log callback and, when asked (or while no
// log file exists yet), to stderr; a refused public call leaves its line as
// the thread's last error text.
#pragma once

#include <cstdarg>
#include <cstdint>

inline constexpr int kLogJapanese = 0;
inline constexpr int kLogEnglish = 1;

using LogCallback = void (*)(const char* line, void* user);

struct LogSettings {
    int logOff;        // 1 suppresses the log file (SetLogOutputFlag(0))
    int datedName;     // 1 puts the start date and time into the file name
    int noTimeStamp;   // 1 leaves out the "ms:" stamp at line starts
    int debuggerOnly;  // 1 sends text only to the debugger output (host window)
    int language;      // kLogJapanese (the engine's own texts) or kLogEnglish
    int toStderr;      // 1 copies every line to stderr
    LogCallback callback;  // gets every whole line; null for none
    void* callbackUser;
    char path[4096];   // the log file chosen by the caller; empty: AppLog.txt in the start folder
};

// The line being assembled from pieces of text, and the last whole one.
struct LogLines {
    char current[1024];
    int currentLength;
    char last[1024];
    uint32_t count;  // whole lines written so far
};

// The public call served on the lock owner's thread, so a refusal can name
// it. Set by the outermost named CallLockGuard.
struct LogCallState {
    const char* call;
    int refused;            // a refusal line was written during the call
    uint32_t linesAtEntry;  // LogLines::count when the call began
};
inline LogCallState g_logCall{};

struct LogState {
    LogSettings settings;  // survive start-up; set before or after EngineInit
    char fileName[256];    // "AppLog.txt" or the dated name
    char folder[4096];     // directory of the log file; empty until EngineInit
    uint32_t start;        // tick count when the log file was created
    int midLine;           // 1 when the last text did not end with a line feed
    int indentDepth;       // tabs put at the start of each line
    LogLines lines;
};

inline LogState g_log{};

// Size of the formatting buffer of LogAddFormat and LogFatalFormat.
inline constexpr int kLogFormatBuffer = 1024;

// Writes text (line ends converted to CR LF); always -1, so a failure path
// can log and return in one step. The text is the engine's own (compiled
// as Shift-JIS): in UTF-8 mode it is written as UTF-8.
int LogAdd(const char* text);
// printf-style; the result (cut at 1023 bytes on a character boundary) gets
// a line feed and is written as LogAdd writes. The format is an engine text,
// converted as LogAdd converts; the arguments (paths, names) are already in
// the public calls' encoding and go in as they are. Always -1.
int LogAddFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogIndent();
int LogUnindent();

// Logs the text and a line feed, shuts the engine down, destroys the call
// lock and ends the process with exit code -1. Does not return.
[[noreturn]] void LogFatal(const char* text);
[[noreturn]] void LogFatalFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The engine's shut-down, run by LogFatal before the process ends; set by
// start-up. Null while nothing needs shutting down.
inline void (*g_logFatalShutdown)() = nullptr;
// Receives every logged text as well (the on-screen log, while it is shown);
// null while nobody listens. Set and run under the call lock.
inline void (*g_logScreenMirror)(const char* text) = nullptr;

// "<call>: <reason>" for the public call being served: the reason is an
// engine text (printf-style, translated as LogAddFormat translates). It is
// logged and kept as the thread's last error text. Always -1.
int LogRefuse(const char* format, va_list args);
// A public call is ending with -1: unless it already wrote its refusal, it
// writes one now, giving as reason the last line it logged, or else that
// the engine is not started, or else that it failed. Always -1.
int LogCallFailed();
// The thread's last refusal text ("" when none).
const char* LogLastError();

// The text the engine logs for an engine text: the text itself, or its
// English rendering when that language is chosen.
const char* LogTranslate(const char* text);

// Chooses the log file (absolute, or relative to the current folder now);
// null or "" goes back to AppLog.txt in the start folder. The file is made
// empty at once. 0, or -1 when it cannot be made (the choice is kept).
int LogSetPath(const char* path);

// Records the folder the log file lives in (EngineInit: the current directory).
void LogSetFolder(const char* folder);
// Names the log file and creates it empty; always 1.
int LogStart();
// Full path of the log file into buf; 0, or -1 when there is no log folder.
int LogFilePath(char* buf, int size);

// Line-end conversion of LogAdd, exposed for tests: each LF without a CR in
// front gets one, up to the first LF that already has one; the rest is
// copied unchanged. Two-byte characters are skipped. out must hold
// 2 * strlen(text) + 1 bytes. Returns the length written.
int LogConvertLineEnds(const char* text, char* out);

// Length of the Shift-JIS character at p: 2 for a lead byte followed by a
// valid trail byte, else 1.
inline int SjisCharLength(const unsigned char* p) {
    const unsigned c = p[0];
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
        const unsigned t = p[1];
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) return 2;
    }
    return 1;
}
