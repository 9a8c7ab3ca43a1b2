// Public calls of the graph table: making, loading, measuring and deleting
// graphs.
#include "core/call_lock.h"
#include "core/handle_table.h"
#include "core/log.h"
#include "graphics/graphics.h"
#include "qv.h"

extern "C" {

// Makes graphs, blank or from files and memory, and measures and deletes them by handle. The
// loaders test only that their input is present and leave the decoding to the graphics module.
// Creating a blank graph briefly changes g_graphics.run.drawValidCreate, a setting shared with the
// rest of the engine.
int MakeGraph(int width, int height, int alpha) {
    CallLockGuard lock(__func__);
    if (width <= 0 || height <= 0) return LogAdd("MakeGraph: 大きさが不正です\n");
    if (!g_graphics.run.graphicsReady) return LogAdd("MakeGraph: 描画の準備ができていません\n");
    // A made graph is meant to be drawn into: in hardware mode that makes it
    // a render target.
    const int saved = g_graphics.run.drawValidCreate;
    g_graphics.run.drawValidCreate = 1;
    const int handle = CreateBlankGraph(width, height, 1, alpha ? 1 : 0, 0);
    // Put back before the handle is looked at, so a failed creation restores the setting as well.
    // A return added between the two assignments would leave it switched on for later graphs.
    g_graphics.run.drawValidCreate = saved;
    return lock.Result(handle);
}

int DeleteGraph(int graph) {
    CallLockGuard lock(__func__);
    // A second delete of the same handle is meant to stop here, before DestroyGraph.
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(DestroyGraph(graph));
}

int DeleteAllGraphs(void) {
    CallLockGuard lock(__func__);
    return lock.Result(DestroyAllGraphs());
}

int GetGraphSize(int graph, int* width, int* height) {
    CallLockGuard lock(__func__);
    if (!width && !height) return LogAdd("GetGraphSize: 書き込み先がありません\n");
    // The query does the handle lookup itself, so a nonzero result is reported as a bad handle.
    if (QueryGraphSize(graph, width, height) != 0) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return 0;
}

int LoadGraphFromMemory(const void* data, int size) {
    CallLockGuard lock(__func__);
    if (!data || size <= 0) return LogAdd("LoadGraphFromMemory: データがありません\n");
    return lock.Result(LoadGraphFromMemoryInternal(data, size));
}

int LoadGraphWithAlphaFile(const char* path, const char* alphaPath) {
    CallLockGuard lock(__func__);
    if (!path || !alphaPath) return LogAdd("LoadGraphWithAlphaFile: ファイル名がありません\n");
    return lock.Result(LoadGraphWithAlphaFileInternal(path, alphaPath));
}

int LoadBlendGraph(const char* path) {
    CallLockGuard lock(__func__);
    if (!path) return LogAdd("LoadBlendGraph: ファイル名がありません\n");
    return lock.Result(LoadBlendGraphFile(path));
}

}  // extern "C"
