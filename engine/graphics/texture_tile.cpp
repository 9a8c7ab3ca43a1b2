// Texture tiles of texture graphs: the table, cutting a graph into tiles,
// deriving, filling and restoring them, and the device's draw command for a
// graph (its tiles, the draw context's state, blend graph and clip).
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "device3d/device3d.h"
#include "graphics/graphics_local.h"

namespace {

// Cuts a texture graph into tiles and gathers them for the device's draw command. PlanGraphTiles
// lays out rectangles, CreateGraphTiles makes a record with its own image surface for those inside
// the graph, and DeriveGraphTiles makes records that share the parent's image surfaces by
// reference count. A record keeps its place in the graph, in the texture and in the source image,
// and the copy, write and draw code work out their rectangles from these. SetUpperHalf reads the
// quad that AddSurface3DData fills in, so it comes after it. DeviceDrawOf joins a graph and the
// draw context into one command.
void FillQuad(TextureTile* t, int texW, int texH) {
    const float W = static_cast<float>(texW), H = static_cast<float>(texH);
    const float x0 = t->graphX, y0 = t->graphY;
    const float x1 = static_cast<float>(t->graphX + t->tileWidth);
    const float y1 = static_cast<float>(t->graphY + t->tileHeight);
    // Texture coordinates are fractions of the whole image surface, not of the tile: 100 used
    // pixels of a 128-wide texture from texX 0 give u1 0.78125.
    const float u0 = t->texX / W, v0 = t->texY / H;
    const float u1 = static_cast<float>(t->texX + t->tileWidth) / W;
    const float v1 = static_cast<float>(t->texY + t->tileHeight) / H;
    const float c[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
    for (int i = 0; i < 4; ++i)
        t->quad[i] = {c[i][0], c[i][1], 0.0f, 1.0f, 0xFFFFFFFF, c[i][2], c[i][3]};
}

// Marks the corners on or above the diagonal from the bottom-left to the top-right of a w by h
// graph. For 200 by 100, corner (100, 50) gives 50 >= 50 and is marked, while (200, 100) gives 0
// >= 100 and is not. w must not be 0.
void SetUpperHalf(TextureTile* t, int w, int h) {
    for (int i = 0; i < 4; ++i) {
        const double x = t->quad[i].x, y = t->quad[i].y;
        t->upperHalf[i] = h - (static_cast<double>(h) / w) * x >= y ? 1 : 0;
    }
}

}  // namespace

TextureTile* FindTile(int handle) {
    return HandleTableFind(g_tiles.table, HANDLE_TEXTURE_TILE, handle);
}

int AddSurface3DData(int texWidth, int texHeight, int graphX, int graphY, int tileWidth,
                     int tileHeight, int imageX, int imageY, int parentTile, int texXOffset,
                     int texYOffset, const GraphFlags* flags) {
    auto& t = g_tiles.table;
    if (!Device3DReady()) return LogAdd("３Ｄグラフィックエンジンが初期化されていません\n");
    if (t.count >= kTextureTileTableSize)
        return LogAdd("３Ｄグラフィックの数が許容量を越えました。\n");
    const int slot = HandleTableFreeSlot(t);
    auto* r = static_cast<TextureTile*>(EngineAllocZero(sizeof(TextureTile), "Qv3D", __LINE__));
    if (!r) return LogAdd("メモリの確保に失敗しました in AddSurface3DData \n");
    const TextureTile* parent = parentTile != -1 ? FindTile(parentTile) : nullptr;
    if (parent) {
        r->imageSurface = parent->imageSurface;
        // The shared surface must outlive the parent tile, so this record takes its own reference;
        // DeleteTile gives it back.
        if (AddImageSurfaceRef(r->imageSurface) < 0) {
            EngineFree(r);
            return -1;
        }
        // Offsets passed in are relative to the parent tile; the sums are relative to the texture
        // and the source image. A parent at texX 32 with offset 10 gives 42.
        texXOffset += parent->texX;
        texYOffset += parent->texY;
        imageX += parent->imageX;
        imageY += parent->imageY;
    } else {
        // DeriveGraphTiles passes null flags and a 0 by 0 size, so a parent handle that finds no
        // tile ends here instead of making an empty surface.
        if (!flags) {
            EngineFree(r);
            return -1;
        }
        r->imageSurface =
            CreateImageSurface(1, texWidth, texHeight, g_graphics.run.transparentColor, *flags);
        if (r->imageSurface == -1) {
            EngineFree(r);
            return -1;
        }
    }
    // Places and sizes are kept in 16 unsigned bits, so they must lie in 0 to 65535.
    r->graphX = static_cast<uint16_t>(graphX);
    r->graphY = static_cast<uint16_t>(graphY);
    r->texX = static_cast<uint16_t>(texXOffset);
    r->texY = static_cast<uint16_t>(texYOffset);
    r->imageX = static_cast<uint16_t>(imageX);
    r->imageY = static_cast<uint16_t>(imageY);
    r->tileWidth = static_cast<uint16_t>(tileWidth);
    r->tileHeight = static_cast<uint16_t>(tileHeight);
    const ImageSurface* img = FindImageSurface(r->imageSurface);
    // The size comes from the surface, as a derived tile was given 0 for texWidth and texHeight.
    FillQuad(r, img->width, img->height);
    return HandleTableInsert(t, HANDLE_TEXTURE_TILE, slot, r);
}

int DeleteTile(int handle) {
    TextureTile* r = FindTile(handle);
    if (!r) return -1;
    if (ReleaseImageSurfaceRef(r->imageSurface) == 0) DestroyImageSurface(r->imageSurface);
    HandleTableRemove(g_tiles.table, HandleIndex(handle));
    if (r->deleteNotify) *r->deleteNotify = 1;
    EngineFree(r);
    return 0;
}

int DeleteAllTiles() {
    auto& t = g_tiles.table;
    for (int i = t.usedEnd - 1; i >= 0; --i)
        if (TextureTile* r = t.records[i]) DeleteTile(HandleMake(HANDLE_TEXTURE_TILE, r->check, i));
    return 0;
}

// Writes rows of x, y, width and height to out, which needs room for kGraphMaxParts rows, and
// returns how many there are or -1. Tiles may reach past the graph's edge; CreateGraphTiles clips
// them.
int PlanGraphTiles(int width, int height, int renderTarget, int out[][4]) {
    int sw = 0;
    ScreenSize(&sw, nullptr);
    int ws[16], hs[16];
    const int nw = TileSizes(width, ws, renderTarget, sw);
    const int nh = TileSizes(height, hs, renderTarget, sw);
    // The sign tests are needed besides the product: two negative results would multiply to a
    // positive count and look valid.
    if (nw < 0 || nh < 0 || nw * nh >= 65) {
        LogAddFormat("エラー：画像の分割数が最大数の %d を超えました", kGraphMaxParts);
        return -1;
    }
    int n = 0;
    for (int j = 0, y = 0; j < nh; y += hs[j], ++j)
        for (int i = 0, x = 0; i < nw; x += ws[i], ++i) {
            out[n][0] = x;
            out[n][1] = y;
            out[n][2] = ws[i];
            out[n][3] = hs[j];
            ++n;
        }
    if (g_device3d.textureSquareOnly) {
        // Squares added below need no split, so the walk stops at the rows the plan began with.
        const int listed = n;
        for (int i = 0; i < listed; ++i) {
            const int tw = out[i][2], th = out[i][3];
            if (tw == th) continue;
            // The long side must be a multiple of the short one for the squares to cover the tile:
            // 256 by 64 gives s 64 and k 4, so three squares are added at x + 64, + 128 and + 192
            // while the row itself shrinks to the first.
            const int s = tw < th ? tw : th;
            const int k = (tw > th ? tw : th) / s;
            // The split adds pieces: the table of 64 is checked again here.
            if (n + k - 1 > kGraphMaxParts) {
                LogAddFormat("エラー：画像の分割数が最大数の %d を超えました", kGraphMaxParts);
                return -1;
            }
            for (int j = 1; j < k; ++j) {
                const int x = tw > th ? out[i][0] + s * j : out[i][0];
                const int y = tw > th ? out[i][1] : out[i][1] + s * j;
                out[n][0] = x;
                out[n][1] = y;
                out[n][2] = s;
                out[n][3] = s;
                ++n;
            }
            out[i][2] = out[i][3] = s;
        }
    }
    return n;
}

int CreateGraphTiles(GraphRecord* graph) {
    if (!Device3DReady()) return -1;
    int plan[kGraphMaxParts][4];
    const int n = PlanGraphTiles(graph->width, graph->height, graph->flags.drawValid, plan);
    if (n < 0) return -1;
    // Starting from 0 and counting only tiles that were made lets DeleteGraphTiles undo a failure
    // halfway.
    graph->surfaceCount = 0;
    for (int i = 0; i < n; ++i) {
        const int x = plan[i][0], y = plan[i][1], tw = plan[i][2], th = plan[i][3];
        // Pieces of a square split that lie wholly outside the graph are
        // not made (a tall graph's last row of squares, say).
        if (x >= graph->width || y >= graph->height) continue;
        // The texture keeps the planned size while the tile shows just what lies in the graph: 100
        // pixels left for a 128-wide tile give w 100.
        const int w = tw < graph->width - x ? tw : graph->width - x;
        const int h = th < graph->height - y ? th : graph->height - y;
        const int handle = AddSurface3DData(tw, th, x, y, w, h, x, y, -1, 0, 0, &graph->flags);
        if (handle == -1) {
            DeleteGraphTiles(graph);
            return -1;
        }
        // The diagonal is that of the whole graph, not of the tile.
        SetUpperHalf(FindTile(handle), graph->width, graph->height);
        graph->surfaces[graph->surfaceCount++] = handle;
    }
    return 0;
}

int DeriveGraphTiles(GraphRecord* graph, int x, int y, int w, int h, const GraphRecord* parent) {
    graph->surfaceCount = 0;
    // A lone tile starts at the graph's corner, so the cut's x and y serve directly as offsets
    // into it. Nothing is clipped here: the rectangle must lie inside the parent.
    if (parent->surfaceCount == 1) {
        const int handle =
            AddSurface3DData(0, 0, 0, 0, w, h, x, y, parent->surfaces[0], x, y, nullptr);
        if (handle == -1) return -1;
        SetUpperHalf(FindTile(handle), w, h);
        graph->surfaces[graph->surfaceCount++] = handle;
        return 0;
    }
    for (int i = 0; i < parent->surfaceCount; ++i) {
        const TextureTile* p = FindTile(parent->surfaces[i]);
        if (!p) {
            DeleteGraphTiles(graph);
            return -1;
        }
        // Intersects on one axis the cut (at, len) with a tile (start, size), giving the place in
        // the new graph, the length and the offset into the tile. For a cut from 100 to 300, tile
        // 0 to 256 gives 0, 156 and 100; tile 256 to 512 gives 156, 44 and 0. The two lengths add
        // up to 200.
        auto cut = [](int at, int len, int start, int size, int* from, int* width, int* offset) {
            // The tile starts inside the cut.
            if (at <= start && start < at + len) {
                *from = start - at;
                *width = size < at + len - start ? size : at + len - start;
                *offset = 0;
                return true;
            }
            // The cut starts inside the tile.
            if (start < at && at < start + size) {
                *from = 0;
                *width = (start + size < at + len ? start + size : at + len) - at;
                *offset = at - start;
                return true;
            }
            // The outputs are unset here, so the caller must skip the tile.
            return false;
        };
        int sx, sy, cw, ch, ox, oy;
        if (!cut(x, w, p->graphX, p->tileWidth, &sx, &cw, &ox) ||
            !cut(y, h, p->graphY, p->tileHeight, &sy, &ch, &oy))
            continue;
        const int handle =
            AddSurface3DData(0, 0, sx, sy, cw, ch, ox, oy, parent->surfaces[i], ox, oy, nullptr);
        if (handle == -1) {
            DeleteGraphTiles(graph);
            return -1;
        }
        SetUpperHalf(FindTile(handle), w, h);
        graph->surfaces[graph->surfaceCount++] = handle;
    }
    return 0;
}

// Handles that no longer find a tile are ignored, and the zero count makes a second call harmless.
int DeleteGraphTiles(GraphRecord* graph) {
    for (int i = 0; i < graph->surfaceCount; ++i) DeleteTile(graph->surfaces[i]);
    graph->surfaceCount = 0;
    return 0;
}

int CopyImageToGraphTiles(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                          GraphRecord* graph) {
    FlushBatch();
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const TextureTile* t = FindTile(graph->surfaces[i]);
        if (!t) return -1;
        ImageSurface* img = FindImageSurface(t->imageSurface);
        if (!img || !MemImgHasPixels(&img->memImg)) return -1;
        // A part of a render target is written over what the device drew.
        if (SyncImageSurfaceFromTarget(t->imageSurface) != 0) return -1;
        if (LoadMemImgFromGraphImage(image, alphaImage, &img->memImg, x + t->graphX, y + t->graphY,
                                     t->tileWidth, t->tileHeight, t->texX, t->texY) < 0)
            return -1;
        ImageSurfacePixelsChanged(t->imageSurface);
        ApplyImageSurfaceColorKey(t->imageSurface);
    }
    return 0;
}

int WriteImageToGraphTiles(const GraphImage* image, int x, int y, GraphRecord* graph) {
    // Draws still in the batch were made with the pixels as they are now.
    FlushBatch();
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const TextureTile* t = FindTile(graph->surfaces[i]);
        if (!t) return -1;
        ImageSurface* img = FindImageSurface(t->imageSurface);
        if (!img || !MemImgHasPixels(&img->memImg)) return -1;
        // The tile's rectangle of the graph, and the image's place on it.
        const int64_t l = std::max<int64_t>(x, t->graphX), top = std::max<int64_t>(y, t->graphY);
        // For a 100-wide image at x 200 and a tile from 256 to 512, l is 256 and r is 300: 44
        // columns are read from image column 56. The sum is in 64 bits as x can be near the int
        // limit.
        const int64_t r = std::min<int64_t>(int64_t{x} + image->width, t->graphX + t->tileWidth);
        const int64_t b = std::min<int64_t>(int64_t{y} + image->height, t->graphY + t->tileHeight);
        if (r <= l || b <= top) continue;
        if (LoadMemImgFromGraphImage(image, nullptr, &img->memImg, static_cast<int>(l - x),
                                     static_cast<int>(top - y), static_cast<int>(r - l),
                                     static_cast<int>(b - top),
                                     static_cast<int>(t->texX + l - t->graphX),
                                     static_cast<int>(t->texY + top - t->graphY)) < 0)
            return -1;
        // The rectangle is given in texture coordinates, and only it is reported as changed, where
        // CopyImageToGraphTiles reports the whole surface.
        ImageSurfaceRectChanged(t->imageSurface, static_cast<int>(t->texX + l - t->graphX),
                                static_cast<int>(t->texY + top - t->graphY),
                                static_cast<int>(r - l), static_cast<int>(b - top));
    }
    return 0;
}

void RestoreAllTiles() {
    auto& t = g_tiles.table;
    for (int i = 0; i < t.usedEnd; ++i)
        if (const TextureTile* r = t.records[i]) RestoreLostImageSurface(r->imageSurface);
}

int RestoreGraphTiles(GraphRecord* graph) {
    int r = 0;
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const TextureTile* t = FindTile(graph->surfaces[i]);
        // A missing tile ends the work with -1, where RestoreGraphSurfaces would go on.
        if (!t) return -1;
        r |= RestoreLostImageSurface(t->imageSurface);
    }
    return r;
}

int FillGraphTiles(GraphRecord* graph, int red, int green, int blue, int alpha) {
    // While the target is suspended nothing is filled, yet the call counts as done.
    if (g_device3d.targetSuspended) return 0;
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const TextureTile* t = FindTile(graph->surfaces[i]);
        if (!t || FillImageSurface(t->imageSurface, red, green, blue, alpha) != 0) return -1;
    }
    return 0;
}

// ------------------------------------------------------------------ drawing

void DeviceDrawStateOf(DeviceDrawState* out) {
    const DrawContext& d = g_graphics.run.draw;
    out->blendMode = d.blendMode;
    out->blendParam = d.blendParam;
    memcpy(out->bright, d.drawBright, sizeof out->bright);
    out->textureFilter = d.textureFilter;
}

namespace {

DeviceTexture TileTexture(int imageSurface) {
    const ImageSurface* s = FindImageSurface(imageSurface);
    DeviceTexture tex{};
    if (!s) return tex;
    tex.texture = ImageSurfaceTexture(imageSurface);
    tex.alpha = s->flags.alpha;
    tex.alphaTest = s->flags.alphaTest;
    return tex;
}

// A tile of the device's command: the part (x, y, w, h) of the picture that
// lies at (texX, texY) of the image surface's texture. false without one.
bool DeviceTileOf(int imageSurface, int x, int y, int w, int h, int texX, int texY, DeviceTile* t) {
    const ImageSurface* img = FindImageSurface(imageSurface);
    if (!img) return false;
    *t = {TileTexture(imageSurface), x, y, w, h, texX, texY, img->width, img->height};
    // A missing texture is accepted for a surface flagged as a texture, but not for a 2D graph's
    // surface, which then has no copy the device could draw.
    return t->texture.texture != 0 || img->flags.texture;
}

// The tiles a draw takes: a texture graph's, or the one picture of a 2D
// graph (its part of its image surface, whose texture copy the device
// draws). false when a tile is missing, or a 2D graph has no texture copy.
bool TilesOf(const GraphRecord* graph, DeviceDraw* out) {
    out->width = graph->width;
    out->height = graph->height;
    if (!graph->flags.texture) {
        const Surface2D* p = graph->surfaceCount > 0 ? FindSurface2D(graph->surfaces[0]) : nullptr;
        out->count = 1;
        // The part lies at (0, 0) of the picture and at srcX, srcY of the texture, so a derived
        // graph draws just its own rectangle.
        return p && DeviceTileOf(p->imageSurface, 0, 0, p->partWidth, p->partHeight, p->srcX,
                                 p->srcY, &out->tiles[0]);
    }
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const TextureTile* t = FindTile(graph->surfaces[i]);
        if (!t || !DeviceTileOf(t->imageSurface, t->graphX, t->graphY, t->tileWidth, t->tileHeight,
                                t->texX, t->texY, &out->tiles[i]))
            return false;
    }
    out->count = graph->surfaceCount;
    return true;
}

}  // namespace

// Builds the device command for graph from the draw context: 1 when out is ready, 0 when a 2D
// graph cannot go through the device now, -1 when a texture graph lacks a tile. On 1 the count may
// still be 0, which draws nothing.
int DeviceDrawOf(const GraphRecord* graph, DeviceDraw* out) {
    const DrawContext& d = g_graphics.run.draw;
    // b is null both without a blend graph and when its handle finds none; d.blendGraph tells the
    // two apart below.
    const GraphRecord* b = d.blendGraph != -1 ? FindGraphRecord(d.blendGraph) : nullptr;
    if (!graph->flags.texture) {
        // A 2D graph goes through the device only when it can draw it now,
        // with a texture graph as the blend graph.
        if (!Device3DReady() || g_device3d.targetSuspended) return 0;
        if (d.blendGraph != -1 && (!b || !b->flags.texture)) return 0;
        if (!TilesOf(graph, out)) return 0;
    } else if (!TilesOf(graph, out)) {
        return -1;
    }
    DeviceDrawStateOf(&out->state);
    out->area = d.drawArea;
    memcpy(out->areaF, d.drawAreaF, sizeof out->areaF);
    out->offsetX = d.frontOffset[0];
    out->offsetY = d.frontOffset[1];
    out->blend = {};
    out->blendWidth = out->blendHeight = 0;
    // These stay -1 when no blend texture is set, also when the blend graph has no usable first
    // tile.
    out->blendRatio = out->blendRange = -1;
    if (d.blendGraph == -1) return 1;
    // As in software, a blend graph must cover the graph drawn with it: one
    // that does not leaves nothing to draw.
    if (!b || b->width < graph->width || b->height < graph->height) {
        out->count = 0;
        return 1;
    }
    // Its first tile's texture, as grey, sized as its image surface.
    const TextureTile* bt = b->surfaceCount > 0 ? FindTile(b->surfaces[0]) : nullptr;
    const ImageSurface* img = bt ? FindImageSurface(bt->imageSurface) : nullptr;
    if (!img) return 1;
    out->blend = TileTexture(bt->imageSurface);
    // TileTexture supplies the alpha flags; its colour texture is then replaced by the grey one.
    out->blend.texture = ImageSurfaceGrayTexture(bt->imageSurface);
    out->blendWidth = img->width;
    out->blendHeight = img->height;
    out->blendRatio = d.blendGraphRatio;
    out->blendRange = d.blendGraphRange;
    return 1;
}
