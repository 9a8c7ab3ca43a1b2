// Graphs from image files: the alpha companion, building a graph sized to
// an image, divided graphs, the source name, and the transparent colour.
#include <cstring>

#include "core/log.h"
#include "file/file.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"

namespace {

// Copies src into a field of `size` bytes. A text that does not fit is
// stored empty: a cut name would name another file. memmove keeps a copy
// of a field onto itself sound.
void StoreName(char* field, size_t size, const char* src) {
    // A null source stores an empty string, so callers may pass null to clear a field.
    if (!src) {
        field[0] = '\0';
        return;
    }
    // The scan stops at size bytes, so n equal to size means no terminator was found in reach. The
    // longest text kept is size - 1 characters.
    const size_t n = strnlen(src, size);
    if (n >= size) {
        field[0] = '\0';
        return;
    }
    memmove(field, src, n + 1);
}

}  // namespace

// Inserts "_a" before the last dot of the path, or at the end when there is no dot: "tex.png"
// becomes "tex_a.png". Returns -1 without touching out when the result does not fit.
int AlphaCompanionName(const char* path, char* out, int size) {
    const size_t len = strlen(path);
    // The 3 covers the two added characters and the terminator, so "tex.png" needs 10 bytes.
    // Testing size <= 0 first keeps a negative size from becoming huge in the cast.
    if (size <= 0 || len + 3 > static_cast<size_t>(size)) return -1;
    const char* dot = strrchr(path, '.');
    const size_t at = dot ? static_cast<size_t>(dot - path) : len;
    memcpy(out, path, at);
    out[at] = '_';
    out[at + 1] = 'a';
    // Moves the extension and the terminator together; with no dot, at equals len and just the
    // terminator is copied.
    memcpy(out + at + 2, path + at, len - at + 1);
    return 0;
}

// Returns -1 when the main image fails, 0 when both images loaded, and 1 when there is just the
// main image. A missing companion is therefore not an error, and callers must pass on alphaImage
// only for 0.
int LoadGraphImageWithAlpha(const char* path, GraphImage* image, GraphImage* alphaImage) {
    if (LoadGraphImage(path, nullptr, 0, 0, 0, image, nullptr, nullptr) != 0) return -1;
    char name[260];
    // A path too long for the companion's name has no companion.
    if (AlphaCompanionName(path, name, sizeof name) != 0) {
        memset(alphaImage, 0, sizeof *alphaImage);
        return 1;
    }
    if (LoadGraphImage(name, nullptr, 0, 0, 0, alphaImage, nullptr, nullptr) != 0) {
        // Callers free both images for 0 and 1 alike, so a failed load must leave the companion
        // zeroed.
        memset(alphaImage, 0, sizeof *alphaImage);
        return 1;
    }
    return 0;
}

int SetGraphSourceName(int handle, const char* name) {
    GraphRecord* r = FindGraphRecord(handle);
    if (!r) return -1;
    // One byte larger than the field, so a directory one character too long still arrives whole
    // and StoreName can see that it does not fit.
    char dir[sizeof r->loadDirectory + 1];
    if (FileGetDir(dir, sizeof dir) != 0) dir[0] = '\0';
    StoreName(r->loadDirectory, sizeof r->loadDirectory, dir);
    StoreName(r->fileName, sizeof r->fileName, name);
    return 0;
}

int BuildGraphFromImage(const GraphImage* image, const GraphImage* alphaImage, int textureRequest) {
    // Works on local copies because FinishColorFormat changes the format, while the caller's
    // images are const and stay the caller's to free.
    GraphImage img = *image, alpha{};
    FinishColorFormat(&img.format);
    if (alphaImage) {
        alpha = *alphaImage;
        FinishColorFormat(&alpha.format);
    }
    g_graphicsImports.waitWhileInactive();
    // A companion must match the image's size exactly; the check comes before creation, so there
    // is no graph to undo.
    if (alphaImage && (alpha.width != img.width || alpha.height != img.height)) return -1;
    // Alpha is requested when the pixels carry their own alpha bits or when a companion supplies
    // them.
    const int alphaRequest = img.format.alphaWidth != 0 || alphaImage ? 1 : 0;
    // Only a true palette image (8 bits, one byte a pixel) takes the palette
    // path; an 8-bit format with channel masks is converted like any other.
    const int paletteRequest = img.format.bytesPerPixel == 1 && img.format.bitDepth == 8 &&
                                       img.format.alphaWidth == 0 && !alphaImage &&
                                       img.format.redMask == 0xFF0000 &&
                                       img.format.greenMask == 0xFF00 && img.format.blueMask == 0xFF
                                   ? 1
                                   : 0;
    const int handle =
        CreateSizedGraph(img.width, img.height, textureRequest, alphaRequest, paletteRequest);
    // The null name leaves the graph's file name empty, so loaders that know the path call
    // SetGraphSourceName afterwards.
    if (handle != -1 &&
        BlitImageToGraph(&img, alphaImage ? &alpha : nullptr, nullptr, 0, 0, handle) != 0) {
        DestroyGraph(handle);
        return -1;
    }
    return handle;
}

int BlitImageToGraph(const GraphImage* image, const GraphImage* alphaImage, const char* name,
                     int sourceX, int sourceY, int handle) {
    GraphRecord* r = FindGraphRecord(handle);
    if (!r) return -1;
    SetGraphSourceName(handle, name);
    r->sourceX = sourceX;
    r->sourceY = sourceY;
    return CopyImageToGraphSurfaces(image, alphaImage, sourceX, sourceY, r);
}

// Builds one graph from the whole image, derives the cells from it row by row, then drops it. On
// success the caller owns the derived handles; on failure the cells already made are destroyed and
// the entries in handles must not be used.
int CreateDivGraphFromGraphImage(const GraphImage* image, const GraphImage* alphaImage, int total,
                                 int across, int down, int w, int h, int* handles,
                                 int textureRequest) {
    if (total <= 0 || across <= 0 || down <= 0 || w <= 0 || h <= 0 || !handles)
        return LogAdd("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
    const int base = BuildGraphFromImage(image, alphaImage, textureRequest);
    if (base == -1) return -1;
    int n = 0;
    // Offsets are summed in 64 bits: a start past the image fails the cell
    // instead of wrapping round to a small value.
    int64_t y = 0;
    // Stops at total or at the end of the grid, whichever comes first. With across 3 and 32 by 32
    // cells, index 4 is row 1, column 1, at (32, 32).
    for (int row = 0; n < total && row < down; ++row, y += h) {
        int64_t x = 0;
        for (int k = 0; n < total && k < across; ++k, x += w) {
            // Tests only the cell's start, which also proves that the casts to int lose nothing. A
            // cell running over the edge is left to DeriveGraph.
            const int cell = x < image->width && y < image->height
                                 ? DeriveGraph(static_cast<int>(x), static_cast<int>(y), w, h, base)
                                 : -1;
            handles[n] = cell;
            if (cell == -1) {
                LogAdd("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                // Entry n holds -1 here, so only the entries before it are destroyed.
                for (int i = 0; i < n; ++i) DestroyGraph(handles[i]);
                DestroyGraph(base);
                return -1;
            }
            ++n;
        }
    }
    // The base handle was only a source for the cells; this relies on derived graphs outliving it.
    DestroyGraph(base);
    return 0;
}

void GetImageLimits(int64_t* maxSide, int64_t* maxBytes) {
    *maxSide = g_imageLimits.maxSide;
    *maxBytes = g_imageLimits.maxBytes;
}

int LoadGraphFile(const char* path, int textureRequest, int movieOption) {
    g_graphicsImports.waitWhileInactive();
    GraphImage image{}, alpha{};
    const int r = LoadGraphImageWithAlpha(path, &image, &alpha);
    // The movie path is tried only when the file does not load as an image. An image that loads
    // but cannot become a graph returns -1 directly.
    if (r >= 0) {
        const int handle = BuildGraphFromImage(&image, r == 0 ? &alpha : nullptr, textureRequest);
        if (handle != -1) SetGraphSourceName(handle, path);
        FreeGraphImage(&image);
        FreeGraphImage(&alpha);
        return handle;
    }
    return LoadMovieGraphFile(path, textureRequest, movieOption);
}

int LoadMovieGraphFile(const char* path, int textureRequest, int movieOption) {
    g_graphicsImports.waitWhileInactive();
    // Opened and closed at once just to prove the file exists, so a missing file gets its own
    // message.
    const FileHandle f = FileOpen(path, 0, 0);
    if (f == 0) return LogAddFormat("グラフィックファイル %s がありません", path);
    FileClose(f);
    int width = 0, height = 0;
    const int movie = g_graphicsImports.openMovie(path, &width, &height, movieOption);
    if (movie == -1)
        return LogAddFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", path);
    // The graph is made in the software screen's format, in system memory,
    // without alpha, so that a frame is copied in as it is.
    GraphicsRun& g = g_graphics.run;
    // These settings are shared by later graph creation, so they are saved here and put back
    // straight after the call, before any return.
    const int oldDepth = g.newGraphDepth, oldAlpha = g.defaultAlphaFlag;
    const int oldSystem = g.systemMemoryCreate;
    g.newGraphDepth = MemImgDepthOrDefault();
    g.defaultAlphaFlag = 0;
    g.systemMemoryCreate = 1;
    const int handle = CreateSizedGraph(width, height, textureRequest, 0, 0);
    g.newGraphDepth = oldDepth;
    g.defaultAlphaFlag = oldAlpha;
    g.systemMemoryCreate = oldSystem;
    GraphRecord* record = handle == -1 ? nullptr : FindGraphRecord(handle);
    if (!record) {
        // No graph has taken over the movie yet, so it must be closed here.
        g_graphicsImports.closeMovieHandle(movie);
        return LogAddFormat(
            "右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s", path);
    }
    record->movieHandle = movie;
    g_graphicsImports.bindMovie(movie, handle);
    return handle;
}

int LoadDividedGraphFile(const char* path, int total, int across, int down, int w, int h,
                         int* handles, int textureRequest) {
    g_graphicsImports.waitWhileInactive();
    GraphImage image{}, alpha{};
    const int r = LoadGraphImageWithAlpha(path, &image, &alpha);
    if (r < 0) return LogAddFormat("右記のグラフィックファイルのロードに失敗しました：%s", path);
    const int result = CreateDivGraphFromGraphImage(&image, r == 0 ? &alpha : nullptr, total,
                                                    across, down, w, h, handles, textureRequest);
    if (result == 0) {
        // Only min(total, across * down) handles were written: total 10 on a 4 by 2 grid names 8.
        // The product is taken in 64 bits so a large grid cannot overflow.
        const int64_t cells = static_cast<int64_t>(across) * down;
        const int made = total < cells ? total : static_cast<int>(cells);
        for (int i = 0; i < made; ++i) SetGraphSourceName(handles[i], path);
    }
    FreeGraphImage(&image);
    FreeGraphImage(&alpha);
    return result;
}

int SetTransparentColorInternal(int red, int green, int blue) {
    // At 8-bit depth the current colour is kept and the call still reports success.
    if (MemImgDepthOrDefault() == 8) return 0;
    // Packs as 0xRRGGBB with each channel cut to its low 8 bits: (255, 0, 255) gives 0xFF00FF, and
    // 256 becomes 0.
    g_graphics.run.transparentColor =
        static_cast<uint32_t>((red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
    return 0;
}

// Loads the image without looking for an alpha companion, builds an ordinary graph, then writes
// the same image as gray data into its first surface. If that step fails the graph is destroyed
// and -1 returned.
int LoadBlendGraphFile(const char* path) {
    g_graphicsImports.waitWhileInactive();
    GraphImage image{};
    if (LoadGraphImage(path, nullptr, 0, 0, 0, &image, nullptr, nullptr) != 0)
        return LogAddFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", path);
    int handle = BuildGraphFromImage(&image, nullptr, 0);
    if (handle != -1) {
        SetGraphSourceName(handle, path);
        const GraphRecord* r = FindGraphRecord(handle);
        const Surface2D* s = r->surfaceCount > 0 ? FindSurface2D(r->surfaces[0]) : nullptr;
        if (!s || LoadImageSurfaceGrayImage(s->imageSurface, &image, 0, 0, image.width,
                                            image.height, 0, 0) != 0) {
            DestroyGraph(handle);
            handle = -1;
        }
    }
    FreeGraphImage(&image);
    return handle;
}
