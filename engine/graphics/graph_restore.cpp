// Graph restore: the restore callback, and its built-in form that loads
// every marked graph again from the file it came from.
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "device3d/device3d.h"
#include "file/file.h"
#include "graphics/graphics_local.h"

namespace {

constexpr size_t kMaxRestoreDirectory = 128;
constexpr size_t kMaxRestoreName = 64;
// Room for any current directory; a longer one cannot be put back, and the
// restore is then skipped.
constexpr size_t kSavedDirectorySize = 4096;

struct DecodedFile {
    GraphImage image;
    GraphImage alpha;
    int hasAlpha;
    int valid;  // image holds the file of the previous handled record
    char name[kMaxRestoreName + 1];
    char directory[kMaxRestoreDirectory + 1];
};

void FreeDecoded(DecodedFile* d) {
    if (d->valid) {
        FreeGraphImage(&d->image);
        if (d->hasAlpha) FreeGraphImage(&d->alpha);
    }
    d->valid = 0;
    d->hasAlpha = 0;
}

}  // namespace

int SetRestoreCallback(int (*callback)()) {
    g_graphics.restoreCallback = callback ? callback : RestoreGraphsFromFiles;
    return 0;
}

int HasRestoreCallback() {
    return g_graphics.restoreCallback ? 1 : 0;
}

int MarkAllGraphsForRestore() {
    auto& t = g_graphics.run.graphs;
    for (int i = 0; i < t.usedEnd; ++i)
        if (GraphRecord* r = t.records[i]) r->restorePending = 1;
    return 0;
}

int RunRestoreCallback() {
    return g_graphics.restoreCallback ? g_graphics.restoreCallback() : 0;
}

int RestoreLostGraphImages() {
    if (!g_graphics.run.graphicsReady) return 0;
    auto& t = g_graphics.run.graphs;
    for (int i = 0; i < t.usedEnd; ++i)
        if (GraphRecord* r = t.records[i]) RestoreGraphSurfaces(r);
    return 0;
}

int ReleaseGraphDevice() {
    if (!g_device3d.d3dStarted) return -1;
    // Whatever the device still had to draw is drawn; then every texture
    // made on it goes before the device does. The tiles and their image
    // surfaces stay, without pixels, until the device is back.
    if (Device3DReady()) EndScene3D();
    auto& t = g_tiles.table;
    for (int i = 0; i < t.usedEnd; ++i)
        if (const TextureTile* r = t.records[i]) DropImageSurfaceObjects(r->imageSurface);
    // 2D graphs keep their pixels; their texture copies go with the device.
    auto& surfaces = g_surfaces2d.table;
    for (int i = 0; i < surfaces.usedEnd; ++i)
        if (const Surface2D* s = surfaces.records[i]) DropImageSurfaceTexture(s->imageSurface);
    return ReleaseDirect3D();
}

int AcquireGraphDevice() {
    if (!g_device3d.d3dStarted) return 0;
    if (AcquireDirect3D() != 0) return -1;
    // Every tile's texture made again, empty: the graph restore fills the
    // ones that came from files.
    int result = 0;
    auto& t = g_tiles.table;
    for (int i = 0; i < t.usedEnd; ++i) {
        const TextureTile* r = t.records[i];
        if (!r) continue;
        if (RealizeImageSurface(r->imageSurface) != 0) {
            result = -1;
            continue;
        }
        FillImageSurface(r->imageSurface, 0, 0, 0, 0);
        ApplyImageSurfaceColorKey(r->imageSurface);
    }
    return result;
}

int RestoreGraphsFromFiles() {
    LogAdd("グラフィックを復帰します\n");
    char* saved = static_cast<char*>(EngineAlloc(kSavedDirectorySize, "QvGraphics", __LINE__));
    if (!saved) return LogAdd("グラフィックの復帰用メモリの確保に失敗しました\n");
    if (FileGetDir(saved, kSavedDirectorySize) != 0) {
        // Without the current directory the program could not be put back
        // where it was; the graphs keep their surfaces as they are.
        EngineFree(saved);
        return LogAdd("カレントディレクトリが長すぎるためグラフィックの復帰を行いません\n");
    }
    DecodedFile* d =
        static_cast<DecodedFile*>(EngineAllocZero(sizeof(DecodedFile), "QvGraphics", __LINE__));
    if (!d) {
        EngineFree(saved);
        return LogAdd("グラフィックの復帰用メモリの確保に失敗しました\n");
    }
    auto& t = g_graphics.run.graphs;
    int previousSlot = -1;
    for (int i = 0; i < t.usedEnd; ++i) {
        GraphRecord* r = t.records[i];
        if (!r || r->restorePending != 1 || r->fileName[0] == '\0') continue;
        const size_t dirLen = strnlen(r->loadDirectory, sizeof r->loadDirectory);
        const size_t nameLen = strnlen(r->fileName, sizeof r->fileName);
        if (dirLen > kMaxRestoreDirectory || nameLen > kMaxRestoreName) {
            r->restorePending = 0;
            continue;
        }
        // The record's own name and directory are copied out first: the
        // load writes them into the record again.
        char name[kMaxRestoreName + 1], directory[kMaxRestoreDirectory + 1];
        memcpy(name, r->fileName, nameLen + 1);
        memcpy(directory, r->loadDirectory, dirLen + 1);
        const bool reuse = d->valid && i != 0 && previousSlot != -1 && strcmp(d->name, name) == 0 &&
                           strcmp(d->directory, directory) == 0;
        previousSlot = i;
        if (!reuse) {
            FreeDecoded(d);
            memcpy(d->name, name, nameLen + 1);
            memcpy(d->directory, directory, dirLen + 1);
            LogAddFormat("パス:%s ファイル:%s をロードします", directory, name);
            // A directory that cannot be entered fails the load: a file of
            // the same name elsewhere is not this graph's.
            const int entered = FileSetDir(directory) == 0;
            const int loaded = entered ? LoadGraphImageWithAlpha(name, &d->image, &d->alpha) : -1;
            if (loaded < 0) {
                LogAddFormat("パス:%s ファイル:%s がロードできませんでした", directory, name);
                r->restorePending = 0;
                continue;
            }
            d->hasAlpha = loaded == 0;
            d->valid = 1;
        }
        BlitImageToGraph(&d->image, d->hasAlpha ? &d->alpha : nullptr, name, r->sourceX, r->sourceY,
                         r->handle);
        r = t.records[i];
        if (r) r->restorePending = 0;
    }
    FreeDecoded(d);
    EngineFree(d);
    const int result = FileSetDir(saved);
    EngineFree(saved);
    return result;
}
