// Graphs made from other sources than one image file: a file image in
// memory, and an image with its alpha channel from a file of its own.
#include "core/log.h"
#include "core/memory.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"
#include "graphics/image_read.h"

namespace {

// Builds the graph and frees both images, whatever happens.
int BuildAndFree(GraphImage* image, GraphImage* alpha) {
    const int handle = BuildGraphFromImage(image, alpha, 1);
    FreeGraphImage(image);
    // alpha is null when the graph comes from memory, which has no second picture.
    if (alpha) FreeGraphImage(alpha);
    return handle;
}

}  // namespace

int LoadGraphFromMemoryInternal(const void* data, int64_t size) {
    g_graphicsImports.waitWhileInactive();
    GraphImage image{};
    if (LoadGraphImage(nullptr, data, size, 1, 0, &image, nullptr, nullptr) != 0)
        return LogAdd("メモリ上のグラフィックデータのロードに失敗しました\n");
    return BuildAndFree(&image, nullptr);
}

// Both pictures are loaded before any graph is made, so each early return has only images to free
// and no graph to take back.
int LoadGraphWithAlphaFileInternal(const char* path, const char* alphaPath) {
    g_graphicsImports.waitWhileInactive();
    GraphImage image{}, alpha{};
    if (LoadGraphImage(path, nullptr, 0, 0, 0, &image, nullptr, nullptr) != 0)
        return LogAddFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", path);
    // image already holds its pixels here, so a failed alpha load must free it before returning.
    if (LoadGraphImage(alphaPath, nullptr, 0, 0, 0, &alpha, nullptr, nullptr) != 0) {
        FreeGraphImage(&image);
        return LogAddFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", alphaPath);
    }
    if (alpha.width != image.width || alpha.height != image.height) {
        FreeGraphImage(&image);
        FreeGraphImage(&alpha);
        return LogAdd("アルファチャンネル画像の大きさが元の画像と違います\n");
    }
    const int handle = BuildAndFree(&image, &alpha);
    // The graph restore passes over a graph without a file name, so the name is set once the graph
    // exists; it is that of the colour picture.
    if (handle != -1) SetGraphSourceName(handle, path);
    return handle;
}

// The three outputs are written only on success; after -1 the caller's variables are as they were
// and there is no block to free.
int LoadImageRgba(const char* path, uint8_t** rgba, int* width, int* height) {
    GraphImage image{};
    if (LoadGraphImage(path, nullptr, 0, 0, 0, &image, nullptr, nullptr) != 0) return -1;
    // The cast comes first so that the whole product is worked out in size_t: 640 x 480 gives
    // 1228800 bytes.
    const size_t bytes = static_cast<size_t>(image.width) * image.height * 4;
    // At least one byte is asked for, so that null can only mean a failed allocation.
    uint8_t* out = static_cast<uint8_t*>(EngineAlloc(bytes ? bytes : 1, "QvGraph", __LINE__));
    if (out) {
        // Rows follow each other without padding: in an image 4 pixels wide, pixel (1, 2) starts
        // at byte (2 * 4 + 1) * 4 = 36.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                GraphImagePixelRgba(&image, x, y, out + (static_cast<size_t>(y) * image.width + x) * 4);
        *rgba = out;
        *width = image.width;
        *height = image.height;
    }
    FreeGraphImage(&image);
    return out ? 0 : -1;
}
