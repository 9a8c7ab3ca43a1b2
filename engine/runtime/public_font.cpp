// Public calls of fonts and text.
#include <cstdarg>
#include <cstdio>

#include "core/call_lock.h"
#include "core/handle_table.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "font/font.h"
#include "qv.h"

namespace {

// Checks font settings, handles and text, then calls the font module to create, measure or draw.
// The two formatted drawing calls share one path: DrawFormatted tests the font, FormatText builds
// the string on the stack or in an allocated block, and DrawTextLines draws it. Calls that take no
// font handle use g_font.run.defaultFont, which SetDefaultFont replaces and DeleteFontHandle
// refuses to delete. The text encoding is kept in g_text, shared by the whole engine.
bool ValidType(int type) {
    return type >= FONT_NORMAL && type <= FONT_ANTIALIAS_EDGE;
}

// -1 stands for "not given" in either value. Otherwise size runs from 1 to kFontMaxSize and
// thickness from 0 to 10, so a size of 0 is refused.
bool ValidSize(int size, int thickness) {
    return (size == -1 || (size > 0 && size <= kFontMaxSize)) &&
           (thickness == -1 || (thickness >= 0 && thickness <= 10));
}

// A family name that is a font file's path is refused: files are loaded
// with LoadFontFile and then asked for by their family.
int RefusePathFamily(CallLockGuard& lock, const char* family) {
    return lock.Refuse("フォント名 %s はファイルのパスです (LoadFontFile で読み込みます)", family);
}

// Formats into buf (size bytes) or, for a longer text, into a block of
// *owned (freed by the caller). The text, or null with a log line.
const char* FormatText(char* buf, size_t size, char** owned, const char* fmt, va_list args) {
    *owned = nullptr;
    va_list again;
    // Formatting consumes args, so the copy is made first for the second pass. Each way out of the
    // function must end it.
    va_copy(again, args);
    const int n = vsnprintf(buf, size, fmt, args);
    if (n < 0) {
        va_end(again);
        LogAdd("書式付き文字列の作成に失敗しました\n");
        return nullptr;
    }
    // n does not count the terminator. With the 1024 bytes DrawFormatted passes, 1023 characters
    // stay in buf and 1024 go to a block of 1025 bytes.
    if (static_cast<size_t>(n) < size) {
        va_end(again);
        return buf;
    }
    *owned = static_cast<char*>(EngineAlloc(static_cast<size_t>(n) + 1, "QvGraphics", __LINE__));
    if (!*owned) {
        va_end(again);
        LogAdd("書式付き文字列のメモリの確保に失敗しました\n");
        return nullptr;
    }
    // The block is sized from the first pass, so this one writes the whole text.
    vsnprintf(*owned, static_cast<size_t>(n) + 1, fmt, again);
    va_end(again);
    return *owned;
}

int DrawFormatted(CallLockGuard& lock, int x, int y, unsigned int colour, unsigned int edgeColour,
                  int font, const char* fmt, va_list args) {
    if (!fmt) return lock.Refuse("描画する文字列の書式がありません");
    // Tested before formatting, so a bad handle costs no formatting or allocation.
    if (!FindFont(font)) return RefuseHandle(lock, HANDLE_FONT, font);
    char small[1024];
    char* owned;
    const char* text = FormatText(small, sizeof small, &owned, fmt, args);
    // FormatText has already logged the reason, so nothing more is reported here.
    if (!text) return -1;
    const int r = DrawTextLines(x, y, text, colour, font, edgeColour);
    // text may point into this block, so it is freed only after the drawing. A short text leaves
    // owned null.
    if (owned) EngineFree(owned);
    return lock.Result(r);
}

}  // namespace

extern "C" {

int SetTextEncoding(int encoding) {
    CallLockGuard lock(__func__);
    if (encoding != QV_TEXT_SJIS && encoding != QV_TEXT_UTF8)
        return lock.Refuse("文字コードの指定 %d が異常です", encoding);
    // The public constants are translated into the engine's own here, and GetTextEncoding
    // translates them back.
    g_text.encoding = encoding == QV_TEXT_UTF8 ? kTextUtf8 : kTextSjis;
    return 0;
}

int GetTextEncoding(void) {
    CallLockGuard lock(__func__);
    return TextIsUtf8() ? QV_TEXT_UTF8 : QV_TEXT_SJIS;
}

int LoadFontFile(const char* path) {
    CallLockGuard lock(__func__);
    return lock.Result(FontLoadFile(path));
}

int LoadFontFromMemory(const void* data, int size) {
    CallLockGuard lock(__func__);
    return lock.Result(FontLoadMemory(data, size));
}

int GetFontLineHeight(int font) {
    CallLockGuard lock(__func__);
    const FontRecord* f = FindFont(font);
    if (!f) return RefuseHandle(lock, HANDLE_FONT, font);
    return f->lineHeight;
}

int GetFontAscent(int font) {
    CallLockGuard lock(__func__);
    const FontRecord* f = FindFont(font);
    if (!f) return RefuseHandle(lock, HANDLE_FONT, font);
    // With an outline the glyphs sit one edge lower in their line.
    return f->ascent + ((f->flags & kFontFlagEdge) ? f->edgeSize : 0);
}

int GetTextSize(int font, const char* text, int* width, int* height) {
    CallLockGuard lock(__func__);
    if (!text) return lock.Refuse("描画する文字列がありません");
    // Either pointer may be null if the caller wants just one measure, but not both.
    if (!width && !height) return LogAdd("GetTextSize: 結果の書き込み先がありません\n");
    if (!FindFont(font)) return RefuseHandle(lock, HANDLE_FONT, font);
    return lock.Result(MeasureTextLines(text, font, width, height));
}

int DrawFormattedText(int x, int y, unsigned int colour, const char* fmt, ...) {
    CallLockGuard lock(__func__);
    va_list args;
    va_start(args, fmt);
    // Uses the default font and an edge colour of 0. A null fmt is caught inside DrawFormatted,
    // which also leaves va_end to this function, as args is borrowed.
    const int r = DrawFormatted(lock, x, y, colour, 0, g_font.run.defaultFont, fmt, args);
    va_end(args);
    return r;
}

int DrawFormattedTextWithFont(int x, int y, unsigned int colour, unsigned int edgeColour, int font,
                              const char* fmt, ...) {
    CallLockGuard lock(__func__);
    va_list args;
    va_start(args, fmt);
    const int r = DrawFormatted(lock, x, y, colour, edgeColour, font, fmt, args);
    va_end(args);
    return r;
}

int CreateFontHandle(const char* family, int size, int thickness, int type) {
    CallLockGuard lock(__func__);
    if (!ValidType(type) || !ValidSize(size, thickness))
        return lock.Refuse("フォントの作成に失敗しました");
    if (FontNameIsPath(family)) return RefusePathFamily(lock, family);
    // The settings CreateFontHandleEx offers get fixed values here: charset and edge size are -1,
    // so the outline follows the type, and italic is 0.
    return lock.Result(CreateFontToHandle(family && family[0] ? family : nullptr, size, thickness,
                                          type, -1, -1, 0, -1, -1));
}

int DeleteFontHandle(int font) {
    CallLockGuard lock(__func__);
    if (!FindFont(font)) return RefuseHandle(lock, HANDLE_FONT, font);
    // Calls without a font handle rely on this font, so it can be replaced through SetDefaultFont
    // but not removed.
    if (font == g_font.run.defaultFont) return lock.Refuse("既定のフォントは削除できません");
    return lock.Result(DeleteFont(font));
}

int DrawTextWithFont(int x, int y, const char* text, unsigned int colour, unsigned int edgeColour,
                     int font) {
    CallLockGuard lock(__func__);
    if (!text) return lock.Refuse("描画する文字列がありません");
    if (!FindFont(font)) return RefuseHandle(lock, HANDLE_FONT, font);
    // Plain text goes to DrawStringWithFont, while formatted text goes to DrawTextLines.
    return lock.Result(DrawStringWithFont(x, y, text, -1, colour, font, edgeColour));
}

int DrawText(int x, int y, const char* text, unsigned int colour) {
    CallLockGuard lock(__func__);
    if (!text) return lock.Refuse("描画する文字列がありません");
    return lock.Result(DrawStringWithFont(x, y, text, -1, colour, g_font.run.defaultFont, 0));
}

int GetTextWidthWithFont(const char* text, int font) {
    CallLockGuard lock(__func__);
    if (!text) return lock.Refuse("描画する文字列がありません");
    if (!FindFont(font)) return RefuseHandle(lock, HANDLE_FONT, font);
    return lock.Result(MeasureStringWithFont(text, -1, font));
}

int GetTextWidth(const char* text) {
    CallLockGuard lock(__func__);
    if (!text) return lock.Refuse("描画する文字列がありません");
    return lock.Result(MeasureStringWithFont(text, -1, g_font.run.defaultFont));
}

int SetDefaultFont(const char* family, int size, int thickness, int type) {
    CallLockGuard lock(__func__);
    if (!ValidType(type) || !ValidSize(size, thickness))
        return lock.Refuse("フォントの作成に失敗しました");
    // All the checks run before ReplaceDefaultFont, so a refused call leaves the current default
    // font in place.
    if (FontNameIsPath(family)) return RefusePathFamily(lock, family);
    return lock.Result(
        ReplaceDefaultFont(family && family[0] ? family : nullptr, size, thickness, type));
}

}  // extern "C"
