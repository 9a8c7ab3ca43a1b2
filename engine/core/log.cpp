#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/call_lock.h"
#include "core/engine.h"
#include "core/log_texts.h"
#include "core/memory.h"
#include "core/text.h"
#include "core/timer.h"
#include "platform/charset.h"
#include "platform/system.h"

namespace {

// Cuts a formatted text that filled the buffer back to a whole character, so
// a two-byte character is never split by the cut.
size_t CutToCharBoundary(const char* text, size_t len) {
    size_t i = 0;
    while (i < len) {
        // The text goes on behind the cut, so a character is measured whole
        // and then checked against the cut.
        const int n = TextCharLength(reinterpret_cast<const unsigned char*>(text + i), 4);
        if (i + n > len) break;
        i += n;
    }
    return i;
}

// Formats into buf (kLogFormatBuffer bytes) leaving room for `reserve` more
// bytes; returns the length. A text that does not fit is cut on a character
// boundary, which needs the byte behind the cut, so formatting goes through
// a buffer one byte longer.
size_t FormatBounded(char* buf, size_t reserve, const char* format, va_list args) {
    const size_t room = kLogFormatBuffer - reserve;  // text + NUL
    char wide[kLogFormatBuffer + 1];
    const int n = vsnprintf(wide, room + 1, format, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    size_t len = static_cast<size_t>(n);
    if (len >= room) len = CutToCharBoundary(wide, room - 1);
    memcpy(buf, wide, len);
    buf[len] = '\0';
    return len;
}

}  // namespace

int LogConvertLineEnds(const char* text, char* out) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int o = 0;
    size_t i = 0;
    while (s[i]) {
        if (s[i] == '\n') {
            if (i > 0 && s[i - 1] == '\r') {
                // From the first LF that already has its CR, copy as it is.
                const size_t rest = strlen(text + i);
                memcpy(out + o, text + i, rest);
                o += static_cast<int>(rest);
                break;
            }
            out[o++] = '\r';
            out[o++] = '\n';
            ++i;
            continue;
        }
        const int n = TextCharLength(s + i, strnlen(text + i, 4));
        for (int k = 0; k < n; ++k) out[o++] = text[i + k];
        i += n;
    }
    out[o] = '\0';
    return o;
}

int LogFilePath(char* buf, int size) {
    if (g_log.folder[0] == '\0' || size <= 0) return -1;
    if (g_log.settings.path[0]) {
        const int n = snprintf(buf, size, "%s", g_log.settings.path);
        return (n < 0 || n >= size) ? -1 : 0;
    }
    const size_t flen = strlen(g_log.folder);
    const char* sep = (flen > 0 && g_log.folder[flen - 1] == '/') ? "" : "/";
    const int n = snprintf(buf, size, "%s%s%s", g_log.folder, sep, g_log.fileName);
    return (n < 0 || n >= size) ? -1 : 0;
}

namespace {

// The last refusal of this thread's public calls.
thread_local char t_lastError[sizeof LogLines::last];

// The Japanese texts keep the line ends they were written with (CR LF); a
// log in UTF-8 or in English is an ordinary text file with LF.
bool LogUsesCrLf() {
    return !TextIsUtf8() && g_log.settings.language == kLogJapanese;
}

// A line for a terminal: UTF-8 whatever the log's encoding.
void WriteStderrLine(const char* line) {
    char utf8[sizeof LogLines::last * 3];
    const char* out = line;
    if (!TextIsUtf8()) {
        bool ascii = true;
        for (const char* p = line; *p && ascii; ++p) ascii = static_cast<unsigned char>(*p) < 0x80;
        if (!ascii && CharsetToUtf8(kCodePageShiftJis, line, strlen(line), utf8, sizeof utf8) >= 0)
            out = utf8;
    }
    fprintf(stderr, "qv: %s\n", out);
}

// A whole line has been written: it becomes the last line, goes to the
// callback and stderr, and when it names the public call being served it
// is that call's refusal.
void FinishLine() {
    LogLines& l = g_log.lines;
    int n = l.currentLength;
    if (n > 0 && l.current[n - 1] == '\r') --n;
    l.current[n] = '\0';
    l.currentLength = 0;
    memcpy(l.last, l.current, n + 1);
    l.count += 1;

    bool refusal = false;
    if (g_logCall.call) {
        const size_t cl = strlen(g_logCall.call);
        refusal = strncmp(l.last, g_logCall.call, cl) == 0 && l.last[cl] == ':';
    }
    if (refusal) {
        g_logCall.refused = 1;
        memcpy(t_lastError, l.last, n + 1);
    }
    // Before the log file exists a refusal has nowhere else to go.
    const bool noFile = g_log.folder[0] == '\0' && !g_log.settings.logOff;
    if (g_log.settings.toStderr || (refusal && noFile)) WriteStderrLine(l.last);

    static bool inCallback = false;  // a callback that logs must not recurse
    if (g_log.settings.callback && !inCallback) {
        inCallback = true;
        g_log.settings.callback(l.last, g_log.settings.callbackUser);
        inCallback = false;
    }
}

// Splits written text into lines, keeping whole characters in a line that
// is cut to the buffer.
void CollectLines(const char* text) {
    LogLines& l = g_log.lines;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (s[i]) {
        if (s[i] == '\n') {
            FinishLine();
            ++i;
            continue;
        }
        const int n = TextCharLength(s + i, strnlen(text + i, 4));
        if (l.currentLength + n < static_cast<int>(sizeof l.current)) {
            memcpy(l.current + l.currentLength, text + i, n);
            l.currentLength += n;
        }
        i += n;
    }
}

// Writes a text already in the public calls' encoding.
int LogWrite(const char* text) {
    const size_t len = strlen(text);
    if (g_logScreenMirror) g_logScreenMirror(text);

    // The converted text needs at most twice the input plus the terminator.
    char small[512];
    char* conv = small;
    if (len > 255) {
        conv = static_cast<char*>(EngineAlloc(len * 2 + 1, nullptr, -1));
        if (!conv) return -1;
    }
    int convLen;
    if (LogUsesCrLf()) {
        convLen = LogConvertLineEnds(text, conv);
    } else {
        memcpy(conv, text, len + 1);
        convLen = static_cast<int>(len);
    }

    if (g_log.settings.debuggerOnly) {
        SysDebugOutput(conv);
    } else if (!g_log.settings.logOff && g_log.folder[0] != '\0') {
        char path[4096 + 256 + 2];
        if (LogFilePath(path, sizeof path) == 0) {
            // Stamp and tabs go in front of the text; all of it is appended in
            // one open-write-close.
            char head[64];
            int headLen = 0;
            if (!g_log.midLine) {
                if (!g_log.settings.noTimeStamp) {
                    const int ms = static_cast<int>(GetTickCountInternal() - g_log.start);
                    headLen = snprintf(head, sizeof head, "%d:", ms);
                }
                const int tabs = g_log.indentDepth < 32 ? g_log.indentDepth : 32;
                for (int t = 0; t < tabs; ++t) head[headLen++] = '\t';
                head[headLen] = '\0';
            }
            const size_t total = static_cast<size_t>(headLen) + convLen;
            char stackOut[1024];
            char* out = total <= sizeof stackOut ? stackOut : static_cast<char*>(malloc(total));
            if (out) {
                memcpy(out, head, headLen);
                memcpy(out + headLen, conv, convLen);
                SysFileAppend(path, out, total);
                if (out != stackOut) free(out);
            }
            // The stamp is for the file only; the tabs go to the debugger too.
            if (!g_log.midLine) {
                const char* tabs = head;
                while (*tabs && *tabs != '\t') ++tabs;
                if (*tabs) SysDebugOutput(tabs);
            }
            SysDebugOutput(conv);
            g_log.midLine = (convLen == 0 || conv[convLen - 1] != '\n') ? 1 : 0;
        }
    }

    if (conv != small) EngineFree(conv);
    CollectLines(text);
    return -1;
}

// An engine text in the public calls' encoding: text itself, or a copy in
// buf (room bytes) or in a block of *owned (freed by the caller).
const char* FromEngine(const char* text, char* buf, size_t room, char** owned) {
    *owned = nullptr;
    if (!TextIsUtf8() || !QV_SJIS_TEXTS) return text;
    const size_t len = strlen(text);
    const size_t need = TextFromEngineRoom(len);
    char* out = buf;
    if (need > room) {
        *owned = static_cast<char*>(EngineAlloc(need, nullptr, -1));
        if (!*owned) return text;
        out = *owned;
        room = need;
    }
    TextFromEngine(text, len, out, room);
    return out;
}

// The formatted text of an engine format: the format is the engine's, the
// arguments are already in the public calls' encoding.
size_t FormatEngineText(char* buf, size_t reserve, const char* format, va_list args) {
    char small[kLogFormatBuffer];
    char* owned;
    const char* f = FromEngine(format, small, sizeof small, &owned);
    const size_t len = FormatBounded(buf, reserve, f, args);
    if (owned) EngineFree(owned);
    return len;
}

}  // namespace

const char* LogTranslate(const char* text) {
    if (g_log.settings.language != kLogEnglish || !text) return text;
    const char* english = LogTextEnglish(text);
    return english ? english : text;
}

int LogAdd(const char* text) {
    if (!text) return -1;
    // In UTF-8 mode the engine's Shift-JIS texts are written as UTF-8, so the
    // file (and the on-screen log) reads in one encoding.
    char small[1024];
    char* owned;
    const char* t = FromEngine(LogTranslate(text), small, sizeof small, &owned);
    LogWrite(t);
    if (owned) EngineFree(owned);
    return -1;
}

int LogAddFormat(const char* format, ...) {
    char buf[kLogFormatBuffer];
    va_list args;
    va_start(args, format);
    size_t len = FormatEngineText(buf, 1, LogTranslate(format), args);
    va_end(args);
    buf[len++] = '\n';
    buf[len] = '\0';
    return LogWrite(buf);
}

namespace {

// Writes "<call>: <reason>" for the public call being served; the reason is
// already in the public calls' encoding.
int WriteRefusal(const char* reason) {
    // A text left without its line end does not run into the refusal.
    if (g_log.lines.currentLength > 0) LogWrite("\n");
    char line[kLogFormatBuffer + 2];
    const char* call = g_logCall.call ? g_logCall.call : "QV";
    // The call name is a C identifier, so the cut falls inside the reason;
    // the line collector keeps whole characters.
    snprintf(line, sizeof line - 1, "%s: %s", call, reason);
    const size_t n = strlen(line);
    line[n] = '\n';
    line[n + 1] = '\0';
    // Outside a public call the line would not be recognised as a refusal.
    const char* saved = g_logCall.call;
    g_logCall.call = call;
    LogWrite(line);
    g_logCall.call = saved;
    return -1;
}

}  // namespace

int LogRefuse(const char* format, va_list args) {
    char reason[kLogFormatBuffer];
    FormatEngineText(reason, 0, LogTranslate(format), args);
    return WriteRefusal(reason);
}

namespace {

int RefuseWith(const char* format, ...) __attribute__((format(printf, 1, 2)));
int RefuseWith(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogRefuse(format, args);
    va_end(args);
    return -1;
}

}  // namespace

int LogCallFailed() {
    if (g_logCall.refused) return -1;
    if (g_log.lines.currentLength > 0) LogWrite("\n");
    if (g_log.lines.count != g_logCall.linesAtEntry) {
        // The call said why on its own lines; the last of them is the reason.
        char reason[sizeof LogLines::last];
        memcpy(reason, g_log.lines.last, sizeof reason);
        return WriteRefusal(reason);
    }
    if (!g_engine.started) return RefuseWith("EngineInit の前か EngineEnd の後です");
    return RefuseWith("失敗しました");
}

const char* LogLastError() {
    return t_lastError;
}

int LogSetPath(const char* path) {
    if (!path || !path[0]) {
        g_log.settings.path[0] = '\0';
        return 0;
    }
    char full[sizeof g_log.settings.path];
    int n;
    if (path[0] == '/') {
        n = snprintf(full, sizeof full, "%s", path);
    } else {
        // Relative to the folder current now, whatever it is when lines come.
        char cwd[sizeof full];
        if (SysGetCurrentDir(cwd, sizeof cwd) != 0) return -1;
        n = snprintf(full, sizeof full, "%s/%s", cwd, path);
    }
    if (n < 0 || n >= static_cast<int>(sizeof full)) return -1;
    // The file is made (empty) now, so a folder that does not exist or
    // cannot be written is refused at once.
    if (SysFileCreateEmpty(full) != 0) return -1;
    memcpy(g_log.settings.path, full, n + 1);
    g_log.midLine = 0;
    return 0;
}

int LogIndent() {
    g_log.indentDepth += 1;
    return 0;
}

int LogUnindent() {
    if (g_log.indentDepth > 0) g_log.indentDepth -= 1;
    return 0;
}

void LogSetFolder(const char* folder) {
    if (!folder) {
        g_log.folder[0] = '\0';
        return;
    }
    snprintf(g_log.folder, sizeof g_log.folder, "%s", folder);
}

int LogStart() {
    if (g_log.settings.logOff || g_log.settings.debuggerOnly) return 1;
    if (g_log.settings.datedName) {
        DateTime dt;
        GetLocalDateTime(&dt);
        snprintf(g_log.fileName, sizeof g_log.fileName, "AppLog%d_%d_%d_%d_%d_%d.txt", dt.year,
                 dt.month, dt.day, dt.hour, dt.minute, dt.second);
    } else {
        snprintf(g_log.fileName, sizeof g_log.fileName, "AppLog.txt");
    }
    char path[4096 + 256 + 2];
    if (LogFilePath(path, sizeof path) == 0) SysFileCreateEmpty(path);
    g_log.indentDepth = 0;
    g_log.midLine = 0;
    g_log.start = GetTickCountInternal();
    return 1;
}

namespace {

[[noreturn]] void FatalEnd() {
    LogAdd("\n");
    if (g_logFatalShutdown) g_logFatalShutdown();
    CallLockDestroy();
    std::exit(-1);
}

}  // namespace

void LogFatal(const char* text) {
    LogAdd(text);  // translated there
    FatalEnd();
}

void LogFatalFormat(const char* format, ...) {
    char buf[kLogFormatBuffer];
    va_list args;
    va_start(args, format);
    FormatEngineText(buf, 0, LogTranslate(format), args);
    va_end(args);
    LogWrite(buf);
    FatalEnd();
}
