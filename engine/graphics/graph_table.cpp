// The graph table, graph records, and the start and end of the graphics
// subsystem.
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "device3d/device3d.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"

// Width and height fall back to their defaults separately, and either pointer may be null when the
// caller needs one side only.
void ScreenSize(int* width, int* height) {
    if (width) *width = g_screenMode.width ? g_screenMode.width : kDefaultScreenWidth;
    if (height) *height = g_screenMode.height ? g_screenMode.height : kDefaultScreenHeight;
}

int MemImgDepthOrDefault() {
    return g_screenMode.memImgDepth ? g_screenMode.memImgDepth : 16;
}

// An 8-bit screen gives 0 even with softwareRender set; a colour depth of 0, not set yet, does not
// rule software screens out.
int SoftwareScreens() {
    return g_screenMode.softwareRender && g_screenMode.colorDepth != 8;
}

// Makes only the record and its handle. The caller must still give it tiles or a surface, as
// flags.texture says, or take it out again with DiscardGraph.
int CreateGraphRecord(int width, int height, int textureRequest, int alphaRequest,
                      int paletteRequest) {
    GraphicsState& g = g_graphics;
    // The slot is looked for before anything is allocated, so a full table leaves nothing to undo.
    const int slot = HandleTableFreeSlot(g.run.graphs);
    if (slot < 0) return LogAdd("グラフィックの数が許容量を越えました\n");
    auto* r = static_cast<GraphRecord*>(EngineAllocZero(sizeof(GraphRecord), "QvGraph", __LINE__));
    if (!r) return LogAdd("メモリの確保に失敗しました\n");
    r->width = width;
    r->height = height;
    // The zeroed block would read as movie 0; -1 keeps DestroyGraph from closing a movie for this
    // graph.
    r->movieHandle = -1;
    GraphFlags& f = r->flags;
    // A texture request is only a wish: it is dropped without an error when textures are off, no
    // 3D device is usable or rendering is in software. Later code must test flags.texture, not the
    // request.
    f.texture = textureRequest && g.run.useTextureGraphs && g.run.d3dAvailable &&
                !g_screenMode.softwareRender;
    // For a draw target alpha and alphaTest stay 0 from the zeroed block, whatever alphaRequest
    // says; the request can still choose the depth below.
    if (g.run.drawValidCreate) {
        f.drawValid = 1;
    } else {
        f.alpha = alphaRequest ? 1 : 0;
        f.alphaTest = static_cast<uint8_t>(g.run.alphaTestDefault);
    }
    if (f.texture) {
        // newGraphDepth wins when set. Otherwise, on a 16-bit screen, alphaRequest 1 gives a
        // 32-bit texture and 0 a 16-bit one.
        f.depth = static_cast<uint8_t>(g.run.newGraphDepth ? g.run.newGraphDepth
                                       : alphaRequest == 1 ? 32
                                                           : MemImgDepthOrDefault());
    } else {
        f.depth = static_cast<uint8_t>(g.run.newGraphDepth ? g.run.newGraphDepth
                                                           : MemImgDepthOrDefault());
        f.systemMemory = static_cast<uint8_t>(g.run.systemMemoryCreate);
        f.palette = paletteRequest ? 1 : 0;
    }
    return HandleTableInsert(g.run.graphs, HANDLE_GRAPH, slot, r);
}

GraphRecord* FindGraphRecord(int handle) {
    // Graph indexes stay below 32768, so bit 15 of a graph handle is clear.
    if (handle & 0x8000) return nullptr;
    return HandleTableFind(g_graphics.run.graphs, HANDLE_GRAPH, handle);
}

namespace {

// Takes out a record whose parts could not be made, so that a failed
// creation leaves no half-made graph behind.
void DiscardGraph(GraphRecord* r) {
    // The surfaces go while the record is still in the table, and the record is freed last because
    // its handle gives the slot. Unlike DestroyGraph this closes no movie: a failed derived graph
    // already carries its parent's movieHandle, and that movie must play on.
    DeleteGraphSurfaces(r);
    HandleTableRemove(g_graphics.run.graphs, HandleIndex(r->handle));
    EngineFree(r);
}

}  // namespace

int CreateSizedGraph(int width, int height, int textureRequest, int alphaRequest,
                     int paletteRequest) {
    // Sides from 1 to 32767 are accepted; the check comes before a slot or memory is taken.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return LogAdd("グラフィックの作成に失敗しました\n");
    const int handle =
        CreateGraphRecord(width, height, textureRequest, alphaRequest, paletteRequest);
    if (handle == -1) return -1;
    GraphRecord* r = FindGraphRecord(handle);
    if ((r->flags.texture ? CreateGraphTiles(r) : CreateGraphSurface(r)) != 0) {
        DiscardGraph(r);
        return LogAdd("グラフィックの作成に失敗しました\n");
    }
    return handle;
}

// A failed creation needs no test of its own: -1 has bit 15 set, so FindGraphRecord gives null,
// the fill is skipped and -1 is returned.
int CreateBlankGraph(int width, int height, int textureRequest, int alphaRequest,
                     int paletteRequest) {
    const int handle =
        CreateSizedGraph(width, height, textureRequest, alphaRequest, paletteRequest);
    // Its memory comes as the allocator left it.
    if (GraphRecord* r = FindGraphRecord(handle)) FillGraphSurfaces(r, 0, 0, 0, 0);
    return handle;
}

int CreateWorkGraph(int width, int height) {
    return CreateBlankGraph(width, height, 1, g_graphics.run.defaultAlphaFlag, 0);
}

// The new graph shows a rectangle of the parent's pixels rather than a copy, so drawing into one
// shows in the other.
int DeriveGraph(int x, int y, int w, int h, int parent) {
    GraphRecord* p = FindGraphRecord(parent);
    if (!p) return -1;
    // A negative start or size would show pixels outside the parent.
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return -1;
    if (x >= p->width || y >= p->height) return -1;
    // The start is inside the parent by now, so at least one pixel remains: x = 80, w = 50 in a
    // parent 100 wide leaves w = 20. Subtracting also avoids the overflow that x + w could have.
    if (w > p->width - x) w = p->width - x;
    if (h > p->height - y) h = p->height - y;
    const int handle = CreateGraphRecord(w, h, p->flags.texture, p->flags.alpha, p->flags.palette);
    if (handle == -1) return -1;
    GraphRecord* r = FindGraphRecord(handle);
    p = FindGraphRecord(parent);
    r->movieHandle = p->movieHandle;
    // Name, directory and source position go together: the restore loads the parent's file again
    // and copies from (sourceX, sourceY) into this graph.
    memcpy(r->fileName, p->fileName, sizeof r->fileName);
    memcpy(r->loadDirectory, p->loadDirectory, sizeof r->loadDirectory);
    // CreateGraphRecord worked the flags out from the settings in force now, which may differ from
    // those the parent was made under. The parent's flags replace them before the choice below,
    // since the shared parts are of the parent's kind.
    r->flags = p->flags;
    // Offsets add up over generations: a part at x = 10 of a graph whose sourceX is 32 gets 42,
    // counted in the loaded image.
    r->sourceX = p->sourceX + x;
    r->sourceY = p->sourceY + y;
    if ((r->flags.texture ? DeriveGraphTiles(r, x, y, w, h, p)
                          : DeriveGraphSurface(r, x, y, w, h, p)) != 0) {
        DiscardGraph(r);
        return LogAdd("グラフィックの派生に失敗しました終了します");
    }
    return handle;
}

int DestroyGraph(int handle) {
    GraphRecord* r = FindGraphRecord(handle);
    if (!r) return -1;
    // Called while the handle still finds its record, which is removed only further down.
    if (r->movieHandle != -1) g_graphicsImports.closeMovie(handle);
    DeleteGraphSurfaces(r);
    // The flag belongs to whoever registered it and must stay valid until the graph is destroyed
    // or another pointer, or null, is set.
    if (r->deleteNotify) *r->deleteNotify = 1;
    HandleTableRemove(g_graphics.run.graphs, HandleIndex(handle));
    EngineFree(r);
    return 0;
}

int DestroyAllGraphs() {
    GraphicsState& g = g_graphics;
    if (!g.run.graphicsReady) return 0;
    for (int i = 0; i < g.run.graphs.usedEnd; ++i) {
        GraphRecord* r = g.run.graphs.records[i];
        // The table keeps records, not handles, so the handle is put together again from the check
        // number and the slot.
        if (r) DestroyGraph(HandleMake(HANDLE_GRAPH, r->check, i));
    }
    return 0;
}

int SetGraphDeleteNotify(int handle, int* flag) {
    GraphRecord* r = FindGraphRecord(handle);
    if (!r) return -1;
    // A graph holds one flag: a new pointer replaces the old one, and null ends the notice.
    r->deleteNotify = flag;
    if (flag) *flag = 0;
    return 0;
}

// Both screen names give the screen size without a table lookup. On -1 the outputs are not
// touched.
int QueryGraphSize(int handle, int* width, int* height) {
    int w, h;
    if (handle == SCREEN_BACK || handle == SCREEN_FRONT) {
        ScreenSize(&w, &h);
    } else {
        const GraphRecord* r = FindGraphRecord(handle);
        if (!r) return -1;
        w = r->width;
        h = r->height;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int GraphicsInit() {
    GraphicsState& g = g_graphics;
    if (g.run.graphicsReady) return 0;
    LogAdd("グラフィック管理系の初期化を行います\n");
    LogIndent();
    // Records left from an earlier run are freed directly, without delete notices or movie
    // closing. This must come before the reset below, which drops the only pointers to them.
    for (int i = 0; i < g.run.graphs.usedEnd; ++i) EngineFree(g.run.graphs.records[i]);
    for (int i = 0; i < g.run.imageSurfaces.usedEnd; ++i) {
        if (ImageSurface* s = g.run.imageSurfaces.records[i]) {
            FreeMemImg(&s->memImg);
            EngineFree(s);
        }
    }
    // Check numbers run on across the reset: a handle of a graph deleted
    // with the old screens must not name a graph made for the new ones.
    const int graphCheck = g.run.graphs.nextCheck, surfaceCheck = g.run.imageSurfaces.nextCheck;
    // Everything in run becomes zero or null; the lines after it set the values whose start is not
    // zero, such as -1 for no blend graph.
    g.run = {};
    g.run.graphs.nextCheck = graphCheck;
    g.run.imageSurfaces.nextCheck = surfaceCheck;
    g.run.draw.blendGraph = -1;
    g.run.useTextureGraphs = 1;
    g.run.alphaTestDefault = 1;
    g.run.draw.blendMode = BLEND_NONE;
    g.run.draw.blendParam = 0;
    g.run.draw.drawBright[0] = g.run.draw.drawBright[1] = g.run.draw.drawBright[2] = 255;
    g.run.graphicsReady = 1;
    // The 2D surfaces and tiles have tables of their own outside run, so the reset did not empty
    // them.
    DeleteAllSurfaces2D();
    g.run.d3dAvailable = Device3DReady();
    if (g.run.d3dAvailable) DeleteAllTiles();
    LogAdd(g.run.d3dAvailable ? "３Ｄグラフィック描画機能を使用します\n"
                              : "３Ｄグラフィック描画機能は使用しません\n");
    g.run.newGraphDepth = 0;
    g.run.draw.targetScreen = SCREEN_FRONT;
    g.run.draw.targetMemImg = g_screenMode.front;
    // The target size must be known before the clip is set, since the draw area starts as the
    // whole front screen.
    QueryGraphSize(SCREEN_FRONT, &g.run.draw.targetWidth, &g.run.draw.targetHeight);
    SetDrawClip(0, 0, g.run.draw.targetWidth, g.run.draw.targetHeight);
    g_graphicsImports.fontInit();
    LogUnindent();
    LogAdd("グラフィック管理系の初期化は正常に終了しました\n");
    return 0;
}

int GraphicsEnd() {
    GraphicsState& g = g_graphics;
    if (!g.run.graphicsReady) return 0;
    // Must run before graphicsReady is cleared: DestroyAllGraphs returns at once when it is 0 and
    // would leave the graphs in the table.
    DestroyAllGraphs();
    g_graphicsImports.fontEnd();
    g.run.graphicsReady = 0;
    LogAdd("グラフィック管理系の終了処理は正常に終了しました\n");
    return 0;
}
