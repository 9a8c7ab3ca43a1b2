// The on-screen log: the last lines of the application log drawn over the
// frame with the default font while it is shown.
#include <cstring>

#include "core/log.h"
#include "font/font_local.h"
#include "graphics/graphics.h"

namespace {

struct OnScreenLogState {
    char lines[kOnScreenLogLines][kOnScreenLogLineBytes + 1];  // oldest first
    int count;    // lines in use; the last one is being written
    int visible;  // drawn by the present, and fed by the log
};
OnScreenLogState g_screenLog{};

void NewLine() {
    if (g_screenLog.count < kOnScreenLogLines) {
        ++g_screenLog.count;
    } else {
        memmove(g_screenLog.lines[0], g_screenLog.lines[1],
                sizeof g_screenLog.lines - sizeof g_screenLog.lines[0]);
    }
    g_screenLog.lines[g_screenLog.count - 1][0] = '\0';
}

void Append(char c) {
    if (g_screenLog.count == 0) NewLine();
    char* line = g_screenLog.lines[g_screenLog.count - 1];
    const size_t len = strlen(line);
    if (len >= kOnScreenLogLineBytes) return;  // the rest of a long line is left out
    line[len] = c;
    line[len + 1] = '\0';
}

}  // namespace

void OnScreenLogPrepare() {
    memset(&g_screenLog.lines, 0, sizeof g_screenLog.lines);
    g_screenLog.count = 0;
}

void OnScreenLogRelease() {
    OnScreenLogSetVisible(0);
    OnScreenLogPrepare();
}

void OnScreenLogSetVisible(int visible) {
    g_screenLog.visible = visible ? 1 : 0;
    g_logScreenMirror = visible ? OnScreenLogAdd : nullptr;
}

void OnScreenLogAdd(const char* text) {
    if (!text) return;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    const int len = static_cast<int>(strlen(text));
    for (int i = 0; i < len;) {
        const int n = FontCharLength(s + i, len - i, 1);
        if (n == 1 && s[i] == '\n') {
            NewLine();
        } else if (n == 1 && s[i] == '\t') {
            for (int k = 0; k < 4; ++k) Append(' ');
        } else if (n == 1 && s[i] == '\r') {
            // Line ends are the line feed's business.
        } else {
            // A two-byte character goes in whole or not at all.
            if (g_screenLog.count == 0) NewLine();
            const char* line = g_screenLog.lines[g_screenLog.count - 1];
            if (strlen(line) + n <= kOnScreenLogLineBytes)
                for (int k = 0; k < n; ++k) Append(static_cast<char>(s[i + k]));
        }
        i += n;
    }
}

int OnScreenLogLineCount() {
    return g_screenLog.count;
}

const char* OnScreenLogLine(int index) {
    if (index < 0 || index >= g_screenLog.count) return nullptr;
    return g_screenLog.lines[index];
}

int OnScreenLogDraw() {
    if (!g_screenLog.visible || g_screenLog.count == 0) return 0;
    const FontRecord* f = FindFont(g_font.run.defaultFont);
    if (!f) return -1;
    DrawContext& d = g_graphics.run.draw;
    // Drawn on the back screen with plain settings; the caller's are put back.
    const int oldTarget = d.targetScreen;
    int oldArea[4];
    memcpy(oldArea, d.requestedArea, sizeof oldArea);
    const int oldMode = d.blendMode, oldParam = d.blendParam, oldBlendGraph = d.blendGraph;
    if (oldTarget != SCREEN_BACK)
        SetTargetScreenInternal(SCREEN_BACK);
    else
        SetDrawClip(0, 0, d.targetWidth, d.targetHeight);
    SetBlendState(BLEND_NONE, 0);
    d.blendGraph = -1;
    const int lineHeight = f->cellHeight;
    const int shown = lineHeight > 0 ? d.targetHeight / lineHeight : 0;
    const int first = g_screenLog.count > shown ? g_screenLog.count - shown : 0;
    int r = 0;
    for (int i = first; i < g_screenLog.count; ++i)
        r |= DrawStringWithFont(0, (i - first) * lineHeight, g_screenLog.lines[i], -1, 0xFFFFFF,
                                g_font.run.defaultFont, 0);
    SetBlendState(oldMode, oldParam);
    d.blendGraph = oldBlendGraph;
    if (oldTarget != SCREEN_BACK) SetTargetScreenInternal(oldTarget);
    SetDrawClip(oldArea[0], oldArea[1], oldArea[2], oldArea[3]);
    return r ? -1 : 0;
}
