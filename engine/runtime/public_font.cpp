// Public calls of fonts and text.
#include "core/call_lock.h"
#include "core/log.h"
#include "font/font.h"
#include "qv.h"

namespace {

bool ValidType(int type) {
    return type >= FONT_NORMAL && type <= FONT_ANTIALIAS_EDGE;
}

bool ValidSize(int size, int thickness) {
    return (size == -1 || (size > 0 && size <= kFontMaxSize)) &&
           (thickness == -1 || (thickness >= 0 && thickness <= 10));
}

}  // namespace

extern "C" {

int CreateFontHandle(const char* family, int size, int thickness, int type) {
    CallLockGuard lock;
    if (!ValidType(type) || !ValidSize(size, thickness))
        return LogAdd("フォントの作成に失敗しました\n");
    return CreateFontToHandle(family && family[0] ? family : nullptr, size, thickness, type, -1, -1,
                              0, -1, -1);
}

int DeleteFontHandle(int font) {
    CallLockGuard lock;
    if (!FindFont(font) || font == g_font.run.defaultFont)
        return LogAdd("フォントハンドル値が異常です\n");
    return DeleteFont(font);
}

int DrawTextWithFont(int x, int y, const char* text, unsigned int colour, unsigned int edgeColour,
                     int font) {
    CallLockGuard lock;
    if (!text) return LogAdd("描画する文字列がありません\n");
    return DrawStringWithFont(x, y, text, -1, colour, font, edgeColour);
}

int DrawText(int x, int y, const char* text, unsigned int colour) {
    CallLockGuard lock;
    if (!text) return LogAdd("描画する文字列がありません\n");
    return DrawStringWithFont(x, y, text, -1, colour, g_font.run.defaultFont, 0);
}

int GetTextWidthWithFont(const char* text, int font) {
    CallLockGuard lock;
    if (!text) return LogAdd("描画する文字列がありません\n");
    return MeasureStringWithFont(text, -1, font);
}

int GetTextWidth(const char* text) {
    CallLockGuard lock;
    if (!text) return LogAdd("描画する文字列がありません\n");
    return MeasureStringWithFont(text, -1, g_font.run.defaultFont);
}

int SetDefaultFont(const char* family, int size, int thickness, int type) {
    CallLockGuard lock;
    if (!ValidType(type) || !ValidSize(size, thickness))
        return LogAdd("フォントの作成に失敗しました\n");
    return ReplaceDefaultFont(family && family[0] ? family : nullptr, size, thickness, type);
}

}  // extern "C"
