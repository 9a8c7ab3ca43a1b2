/*
 * Picks the text that refuses a handle and returns what the lock guard's Refuse gives back. Tests
 * run from general to particular: engine state, number, kind.
 */
#include "core/call_lock.h"
#include "core/engine.h"
#include "core/handle_table.h"

namespace {

struct HandleTexts {
    int typeCode;
    const char* notHandle;  // each takes the handle as %d
    const char* otherKind;
    const char* gone;
};

const HandleTexts kHandleTexts[] = {
    {HANDLE_GRAPH, "%d はグラフィックハンドルではありません",
     "%d は別の種類のハンドルで、グラフィックハンドルではありません",
     "グラフィックハンドル %d はもう有効ではありません (削除されたか、作り直されました)"},
    {HANDLE_SOUND, "%d はサウンドハンドルではありません",
     "%d は別の種類のハンドルで、サウンドハンドルではありません",
     "サウンドハンドル %d はもう有効ではありません (削除されました)"},
    {HANDLE_FONT, "%d はフォントハンドルではありません",
     "%d は別の種類のハンドルで、フォントハンドルではありません",
     "フォントハンドル %d はもう有効ではありません (削除されました)"},
    {HANDLE_NETWORK, "%d は接続のハンドルではありません",
     "%d は別の種類のハンドルで、接続のハンドルではありません",
     "接続のハンドル %d はもう有効ではありません (閉じられました)"},
};

// Covers movie and music, which have no table row, so such a handle given to a graph call reads as
// another kind.
bool KnownType(int type) {
    switch (type) {
    case HANDLE_GRAPH:
    case HANDLE_SOUND:
    case HANDLE_MOVIE:
    case HANDLE_FONT:
    case HANDLE_NETWORK:
    case HANDLE_MUSIC:
        return true;
    default:
        return false;
    }
}

}  // namespace

int RefuseHandle(CallLockGuard& lock, int typeCode, int handle) {
    if (!g_engine.started) return lock.Refuse("EngineInit の前か EngineEnd の後です");
    for (const HandleTexts& t : kHandleTexts) {
        if (t.typeCode != typeCode) continue;
        if (handle < 0 || !KnownType(HandleType(handle))) return lock.Refuse(t.notHandle, handle);
        if (HandleType(handle) != typeCode) return lock.Refuse(t.otherKind, handle);
        // Reached by elimination: no lookup is made here, so the caller must already have found
        // the handle invalid.
        return lock.Refuse(t.gone, handle);
    }
    // Type codes without a row, such as HANDLE_MOVIE, end here.
    return lock.Refuse("%d は不正なハンドルです", handle);
}
