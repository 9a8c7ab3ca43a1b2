// Public calls that reach engine features the older calls leave out: the
// game's restore function, fonts with a character set, outline size and
// slant, the on-screen log, quads with sub-pixel corners, host names, the
// connect time-out and movie graphs opened by kind.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/call_lock.h"
#include "core/handle_table.h"
#include "core/log.h"
#include "core/memory.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "movie/movie.h"
#include "network/network.h"
#include "qv.h"
#include "runtime/runtime.h"

namespace {

// Checks what a game passes in, then hands the work to the engine's font, log, graphics, network
// and movie functions. Most values are tested here; the range of the connect time-out is left to
// the network function. These asserts tie the public constants to the engine's own limits, so
// changing one side alone stops the build. The restore callback is the one piece of shared state
// written directly here, in g_gameRestore.
static_assert(QV_CHARSET_HANGEUL + 1 == kFontCharsetCount, "a character set without a constant");
static_assert(QV_FONT_EDGE_MAX == kFontMaxEdge);
static_assert(QV_CONNECT_TIMEOUT_MAX == kNetworkMaxConnectTimeoutMs);
static_assert(QV_MOVIE_SCREEN_FORMAT == kMovieKindScreenFormat);

// Corners further out than this cannot be placed on the pixel grid.
constexpr float kCornerLimit = 1.0e9f;

// The limit itself passes, while infinities and NaN are refused along with larger values.
bool CornerInRange(float v) {
    return std::isfinite(v) && v >= -kCornerLimit && v <= kCornerLimit;
}

}  // namespace

extern "C" {

int SetRestoreCallback(void (*fn)(void* user), void* user) {
    CallLockGuard lock(__func__);
    g_gameRestore.fn = fn;
    // There is one callback slot, so a later call replaces the earlier pair. A null fn clears user
    // as well, which leaves no stale pointer behind. The pointer is stored as given, not a copy of
    // what it points at.
    g_gameRestore.user = fn ? user : nullptr;
    return 0;
}

int CreateFontHandleEx(const char* family, int size, int thickness, int type, int charset,
                       int edgeSize, int italic) {
    CallLockGuard lock(__func__);
    if (type < FONT_NORMAL || type > FONT_ANTIALIAS_EDGE)
        return lock.Refuse("文字の種類 %d が不正です", type);
    // -1 means "not given" for both values. A size of 0 is refused but a thickness of 0 is
    // accepted, up to 10.
    if ((size != -1 && (size <= 0 || size > kFontMaxSize)) ||
        (thickness != -1 && (thickness < 0 || thickness > 10)))
        return lock.Refuse("大きさ %d か太さ %d が不正です", size, thickness);
    if (charset < -1 || charset >= kFontCharsetCount)
        return lock.Refuse("文字セット %d が不正です", charset);
    if (edgeSize < -1 || edgeSize > kFontMaxEdge)
        return lock.Refuse("縁の太さ %d が不正です", edgeSize);
    if (italic < -1 || italic > 1)
        return lock.Refuse("斜体の指定 %d が不正です", italic);
    if (FontNameIsPath(family))
        return lock.Refuse("フォント名 %s はファイルのパスです", family);
    // The outline: -1 leaves it to the type (one pixel for the edge types),
    // 0 takes it away, a size gives every type one of that size.
    int flags = type;
    // The type's number doubles as the flag bits, so an edge type with edgeSize 0 loses only its
    // edge bit, and a plain type with edgeSize 2 gains it. With -1 neither line applies.
    if (edgeSize == 0) flags &= ~kFontFlagEdge;
    if (edgeSize > 0) flags |= kFontFlagEdge;
    // An empty family is passed on as null, and an italic of -1 becomes 0, the same as upright.
    return lock.Result(CreateFontToHandle(family && family[0] ? family : nullptr, size, thickness,
                                          flags, charset, edgeSize, italic == 1 ? 1 : 0, -1, -1));
}

int SetOnScreenLog(int flag) {
    CallLockGuard lock(__func__);
    if (flag != 0 && flag != 1) return lock.Refuse("指定 %d が不正です", flag);
    OnScreenLogSetVisible(flag);
    return 0;
}

int PrintOnScreen(const char* format, ...) {
    CallLockGuard lock(__func__);
    if (!format) return lock.Refuse("書式がありません");
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs this copy,
    // taken beforehand.
    va_copy(again, args);
    char small[512];
    const int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return lock.Refuse("書式付き文字列の作成に失敗しました");
    }
    char* text = small;
    // n leaves out the terminator: 511 characters fit in small, while 512 need a block of 513
    // bytes and a second formatting pass.
    if (static_cast<size_t>(n) >= sizeof small) {
        text = static_cast<char*>(EngineAlloc(static_cast<size_t>(n) + 1, "QvRuntime", __LINE__));
        if (!text) {
            va_end(again);
            return lock.Refuse("書式付き文字列のメモリの確保に失敗しました");
        }
        vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
    }
    va_end(again);
    // One call is one line: the line feed is added unless the text has it.
    OnScreenLogAdd(text);
    // The test for n == 0 comes first because an empty text has no last character to look at.
    if (n == 0 || text[n - 1] != '\n') OnScreenLogAdd("\n");
    // Only a long text owns a block; small lives on the stack and must not reach EngineFree.
    if (text != small) EngineFree(text);
    return 0;
}

int DrawGraphCornersF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, int graph, int transparent) {
    CallLockGuard lock(__func__);
    for (float v : {x1, y1, x2, y2, x3, y3, x4, y4})
        if (!CornerInRange(v)) return lock.Refuse("頂点の座標が不正です");
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(
        DrawGraphCornersFInternal(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent));
}

int ResolveHost(const char* name, char* buf, int size) {
    CallLockGuard lock(__func__);
    if (!name || !name[0]) return lock.Refuse("ホスト名がありません");
    if (!buf || size < 1) return lock.Refuse("結果の書き込み先がありません");
    // Cleared before the lookup, so a failure further down leaves an empty string and not old
    // contents.
    buf[0] = '\0';
    uint8_t address[4];
    // The two-argument overload fills four address bytes; it is not a recursive call.
    const int r = ResolveHost(name, address);
    if (r == -2) {
        lock.Refuse("%s は IPv4 のホストではありません", name);
        // Returned as -2 so that the caller can tell this case from a host that was not found.
        return -2;
    }
    if (r != 0) return lock.Refuse("ホスト %s が見つかりませんでした", name);
    char text[16];
    const int n =
        snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    if (n >= size)
        return lock.Refuse("書き込み先 %d バイトに %s が入りません", size, text);
    memcpy(buf, text, static_cast<size_t>(n) + 1);
    return 0;
}

int SetConnectTimeout(int ms) {
    CallLockGuard lock(__func__);
    if (SetNetWorkConnectTimeout(ms) != 0)
        return lock.Refuse("時間 %d ミリ秒が不正です", ms);
    return 0;
}

int LoadMovieGraph(const char* path, int kind) {
    CallLockGuard lock(__func__);
    if (!path || !path[0]) return lock.Refuse("ファイル名がありません");
    if (kind != QV_MOVIE_SCREEN_FORMAT)
        return lock.Refuse("ムービーの開き方 %d には対応していません", kind);
    return lock.Result(LoadMovieGraphFile(path, 1, kind));
}

}  // extern "C"
