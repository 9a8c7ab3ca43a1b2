// Texture tiles of texture graphs: the table, cutting a graph into tiles,
// deriving, filling and restoring them, and drawing a texture graph as
// textured triangles through the 3D device's batch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "device3d/device3d.h"
#include "graphics/graphics_local.h"

namespace {

void FillQuad(TextureTile* t, int texW, int texH) {
    const float W = static_cast<float>(texW), H = static_cast<float>(texH);
    const float x0 = t->graphX, y0 = t->graphY;
    const float x1 = static_cast<float>(t->graphX + t->tileWidth);
    const float y1 = static_cast<float>(t->graphY + t->tileHeight);
    const float u0 = t->texX / W, v0 = t->texY / H;
    const float u1 = static_cast<float>(t->texX + t->tileWidth) / W;
    const float v1 = static_cast<float>(t->texY + t->tileHeight) / H;
    const float c[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
    for (int i = 0; i < 4; ++i)
        t->quad[i] = {c[i][0], c[i][1], 0.0f, 1.0f, 0xFFFFFFFF, c[i][2], c[i][3]};
}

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
        if (AddImageSurfaceRef(r->imageSurface) < 0) {
            EngineFree(r);
            return -1;
        }
        texXOffset += parent->texX;
        texYOffset += parent->texY;
        imageX += parent->imageX;
        imageY += parent->imageY;
    } else {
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
    r->graphX = static_cast<uint16_t>(graphX);
    r->graphY = static_cast<uint16_t>(graphY);
    r->texX = static_cast<uint16_t>(texXOffset);
    r->texY = static_cast<uint16_t>(texYOffset);
    r->imageX = static_cast<uint16_t>(imageX);
    r->imageY = static_cast<uint16_t>(imageY);
    r->tileWidth = static_cast<uint16_t>(tileWidth);
    r->tileHeight = static_cast<uint16_t>(tileHeight);
    const ImageSurface* img = FindImageSurface(r->imageSurface);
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

int PlanGraphTiles(int width, int height, int renderTarget, int out[][4]) {
    int sw = 0;
    ScreenSize(&sw, nullptr);
    int ws[16], hs[16];
    const int nw = TileSizes(width, ws, renderTarget, sw);
    const int nh = TileSizes(height, hs, renderTarget, sw);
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
        const int listed = n;
        for (int i = 0; i < listed; ++i) {
            const int tw = out[i][2], th = out[i][3];
            if (tw == th) continue;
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
    graph->surfaceCount = 0;
    for (int i = 0; i < n; ++i) {
        const int x = plan[i][0], y = plan[i][1], tw = plan[i][2], th = plan[i][3];
        // Pieces of a square split that lie wholly outside the graph are
        // not made (a tall graph's last row of squares, say).
        if (x >= graph->width || y >= graph->height) continue;
        const int w = tw < graph->width - x ? tw : graph->width - x;
        const int h = th < graph->height - y ? th : graph->height - y;
        const int handle = AddSurface3DData(tw, th, x, y, w, h, x, y, -1, 0, 0, &graph->flags);
        if (handle == -1) {
            DeleteGraphTiles(graph);
            return -1;
        }
        SetUpperHalf(FindTile(handle), graph->width, graph->height);
        graph->surfaces[graph->surfaceCount++] = handle;
    }
    return 0;
}

int DeriveGraphTiles(GraphRecord* graph, int x, int y, int w, int h, const GraphRecord* parent) {
    graph->surfaceCount = 0;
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
        const int64_t r = std::min<int64_t>(int64_t{x} + image->width, t->graphX + t->tileWidth);
        const int64_t b = std::min<int64_t>(int64_t{y} + image->height, t->graphY + t->tileHeight);
        if (r <= l || b <= top) continue;
        if (LoadMemImgFromGraphImage(image, nullptr, &img->memImg, static_cast<int>(l - x),
                                     static_cast<int>(top - y), static_cast<int>(r - l),
                                     static_cast<int>(b - top),
                                     static_cast<int>(t->texX + l - t->graphX),
                                     static_cast<int>(t->texY + top - t->graphY)) < 0)
            return -1;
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
        if (!t) return -1;
        r |= RestoreLostImageSurface(t->imageSurface);
    }
    return r;
}

int FillGraphTiles(GraphRecord* graph, int red, int green, int blue, int alpha) {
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

// The tiles a draw takes: a texture graph's, or the one picture of a 2D
// graph (its part of its image surface, whose texture copy the device
// draws).
struct DrawTiles {
    const TextureTile* tile[kGraphMaxParts];
    int count = 0;
    int width = 0, height = 0;
    TextureTile own{};
};

// false when a tile is missing, or a 2D graph cannot be drawn by the device.
bool TilesOf(const GraphRecord* graph, DrawTiles* out) {
    out->width = graph->width;
    out->height = graph->height;
    if (!graph->flags.texture) {
        const Surface2D* part = graph->surfaceCount > 0 ? FindSurface2D(graph->surfaces[0]) : nullptr;
        const ImageSurface* img = part ? FindImageSurface(part->imageSurface) : nullptr;
        if (!img || !ImageSurfaceTexture(part->imageSurface)) return false;
        TextureTile& t = out->own;
        t.imageSurface = part->imageSurface;
        t.texX = static_cast<uint16_t>(part->srcX);
        t.texY = static_cast<uint16_t>(part->srcY);
        t.imageX = t.texX;
        t.imageY = t.texY;
        t.tileWidth = static_cast<uint16_t>(part->partWidth);
        t.tileHeight = static_cast<uint16_t>(part->partHeight);
        FillQuad(&t, img->width, img->height);
        SetUpperHalf(&t, graph->width, graph->height);
        out->tile[0] = &t;
        out->count = 1;
        return true;
    }
    for (int i = 0; i < graph->surfaceCount; ++i) {
        out->tile[i] = FindTile(graph->surfaces[i]);
        if (!out->tile[i]) return false;
    }
    out->count = graph->surfaceCount;
    return true;
}

DeviceTexture TileTexture(const TextureTile* t) {
    const ImageSurface* s = FindImageSurface(t->imageSurface);
    DeviceTexture tex{};
    if (!s) return tex;
    tex.texture = ImageSurfaceTexture(t->imageSurface);
    tex.alpha = s->flags.alpha;
    tex.alphaTest = s->flags.alphaTest;
    return tex;
}

// The device made ready for a draw of graph: the context's state handed
// over, the scene begun, the draw state prepared from the first tile. 1 to
// draw; 0 with *result set otherwise.
int BeginDraw3D(const DrawTiles& tiles, int flags, DeviceDrawState* st, int* result) {
    *result = -1;
    if (!Device3DReady()) return 0;
    *result = 0;
    if (g_device3d.targetSuspended) return 0;
    *result = -1;
    if (tiles.count < 1) return 0;
    const DrawContext& d = g_graphics.run.draw;
    DeviceDrawStateOf(st);
    UpdateDiffuseColor(*st);
    SetTextureFilter3D(d.textureFilter);
    SetViewportFromArea(d.drawArea.left, d.drawArea.top, d.drawArea.right, d.drawArea.bottom,
                        d.frontOffset, g_device3d.targetSuspended);
    // The blend graph: its first tile's texture, sized as its image surface.
    const GraphRecord* b = d.blendGraph != -1 ? FindGraphRecord(d.blendGraph) : nullptr;
    // As in software: a blend graph must cover the graph drawn with it.
    if (d.blendGraph != -1 && (!b || b->width < tiles.width || b->height < tiles.height))
        return 0;
    const TextureTile* bt = b && b->surfaceCount > 0 ? FindTile(b->surfaces[0]) : nullptr;
    if (bt) {
        DeviceTexture tex = TileTexture(bt);
        tex.texture = ImageSurfaceGrayTexture(bt->imageSurface);
        const ImageSurface* img = FindImageSurface(bt->imageSurface);
        SetBlendGraph3D(&tex, img->width, img->height, d.blendGraphRatio, d.blendGraphRange);
    } else {
        SetBlendGraph3D(nullptr, 0, 0, -1, -1);
    }
    BeginScene3D();
    const DeviceTexture first = TileTexture(tiles.tile[0]);
    PrepareDrawState(&first, flags, *st);
    return 1;
}

// A tile's texture bound for the vertices that follow, the states worked
// out again when that changed them; the device record.
const DeviceRecord* BindTile3D(const TextureTile* tile) {
    BindDrawTexture3D(ImageSurfaceTexture(tile->imageSurface));
    const DeviceRecord* rec = CurrentDevice3D();
    if (rec->statesDirty || rec->textureChanged) ApplyRenderStates();
    return rec;
}

// One tile's part (gx0..gx1, gy0..gy1 in graph pixels) drawn at
// ox + sx * gx, oy + sy * gy, the corners clamped to clip when asked; the
// blend graph's coordinates count from the region's origin (bx0, by0).
void EmitTilePart(const TextureTile* t, float gx0, float gy0, float gx1, float gy1, float ox,
                  float oy, float sx, float sy, const float* clip, float bx0, float by0) {
    const ImageSurface* img = FindImageSurface(t->imageSurface);
    const float W = img->width, H = img->height;
    float xs[2] = {ox + sx * gx0, ox + sx * gx1};
    float ys[2] = {oy + sy * gy0, oy + sy * gy1};
    float us[2] = {(t->texX + (gx0 - t->graphX)) / W, (t->texX + (gx1 - t->graphX)) / W};
    float vs[2] = {(t->texY + (gy0 - t->graphY)) / H, (t->texY + (gy1 - t->graphY)) / H};
    const float* bs = g_device3d.blendSize;
    float bu[2] = {0, 0}, bv[2] = {0, 0};
    if (bs[0] > 0) {
        bu[0] = (gx0 - bx0) * bs[1];
        bu[1] = (gx1 - bx0) * bs[1];
        bv[0] = (gy0 - by0) * bs[3];
        bv[1] = (gy1 - by0) * bs[3];
    }
    if (clip) {
        for (int i = 0; i < 2; ++i) {
            float e = xs[i] < clip[0] ? clip[0] : xs[i] > clip[2] ? clip[2] : xs[i];
            if (e != xs[i]) {
                us[i] += (e - xs[i]) / (sx * W);
                if (bs[0] > 0) bu[i] += (e - xs[i]) / (sx * bs[0]);
                xs[i] = e;
            }
            e = ys[i] < clip[1] ? clip[1] : ys[i] > clip[3] ? clip[3] : ys[i];
            if (e != ys[i]) {
                vs[i] += (e - ys[i]) / (sy * H);
                if (bs[0] > 0) bv[i] += (e - ys[i]) / (sy * bs[2]);
                ys[i] = e;
            }
        }
    }
    const DeviceRecord* r = CurrentDevice3D();
    const uint32_t colour = g_device3d.diffuseColor;
    // Top-left, top-right, bottom-left; bottom-right, bottom-left, top-right.
    static const int order[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
    if (r->vertexKind == VERTEX_TEX2) {
        auto* v = static_cast<Vertex2*>(AppendVertices3D(6));
        if (!v) return;
        for (int i = 0; i < 6; ++i) {
            const int a = order[i][0], b = order[i][1];
            v[i].x = xs[a];
            v[i].y = ys[b];
            v[i].u0 = bu[a];
            v[i].v0 = bv[b];
            v[i].u1 = us[a];
            v[i].v1 = vs[b];
        }
        v[0].diffuse = colour;
        v[3].diffuse = colour;
        return;
    }
    auto* v = static_cast<Vertex1*>(AppendVertices3D(6));
    if (!v) return;
    for (int i = 0; i < 6; ++i) {
        const int a = order[i][0], b = order[i][1];
        v[i].x = xs[a];
        v[i].y = ys[b];
        v[i].u = us[a];
        v[i].v = vs[b];
    }
    v[0].diffuse = colour;
    v[3].diffuse = colour;
}

// The region (rx0, ry0)-(rx1, ry1) of graph drawn onto (x1, y1)-(x2, y2)
// (x2 < x1 or y2 < y1 mirror it).
int DrawRegion3D(const DrawTiles& tiles, float rx0, float ry0, float rx1, float ry1, float x1,
                 float y1, float x2, float y2, int flags) {
    DeviceDrawState st;
    int result;
    if (!BeginDraw3D(tiles, flags, &st, &result)) return result;
    const DrawContext& d = g_graphics.run.draw;
    const float sx = (x2 - x1) / (rx1 - rx0), sy = (y2 - y1) / (ry1 - ry0);
    const float ox = static_cast<float>(d.frontOffset[0]) + (x1 - 0.5f) - sx * rx0;
    const float oy = static_cast<float>(d.frontOffset[1]) + (y1 - 0.5f) - sy * ry0;
    // Unclipped when the corners, whichever way round, lie inside the area.
    const float l = x1 < x2 ? x1 : x2, r = x1 < x2 ? x2 : x1;
    const float t = y1 < y2 ? y1 : y2, b = y1 < y2 ? y2 : y1;
    const bool inside =
        l >= d.drawAreaF[0] && r <= d.drawAreaF[2] && t >= d.drawAreaF[1] && b <= d.drawAreaF[3];
    const float clip[4] = {
        d.drawAreaF[0] + d.frontOffset[0] - 0.5f, d.drawAreaF[1] + d.frontOffset[1] - 0.5f,
        d.drawAreaF[2] + d.frontOffset[0] - 0.5f, d.drawAreaF[3] + d.frontOffset[1] - 0.5f};
    for (int i = 0; i < tiles.count; ++i) {
        const TextureTile* tile = tiles.tile[i];
        if (!tile) return -1;
        const float gx0 = std::fmax(rx0, tile->graphX);
        const float gy0 = std::fmax(ry0, tile->graphY);
        const float gx1 = std::fmin(rx1, static_cast<float>(tile->graphX + tile->tileWidth));
        const float gy1 = std::fmin(ry1, static_cast<float>(tile->graphY + tile->tileHeight));
        if (gx1 <= gx0 || gy1 <= gy0) continue;
        const DeviceRecord* rec = BindTile3D(tile);
        EmitTilePart(tile, gx0, gy0, gx1, gy1, ox, oy, sx, sy, inside ? nullptr : clip, rx0, ry0);
    }
    if (g_device3d.endSceneEachDraw) EndScene3D();
    return 0;
}

}  // namespace

bool DeviceDrawsGraph(const GraphRecord* graph) {
    if (graph->flags.texture) return true;
    if (!Device3DReady() || g_device3d.targetSuspended) return false;
    // The device's blend graph is a texture graph's.
    const int blend = g_graphics.run.draw.blendGraph;
    if (blend != -1) {
        const GraphRecord* b = FindGraphRecord(blend);
        if (!b || !b->flags.texture) return false;
    }
    DrawTiles tiles;
    return TilesOf(graph, &tiles);
}

int DrawGraphPart3D(const GraphRecord* graph, const float src[4], const float dest[4], int flags) {
    DrawTiles tiles;
    if (!TilesOf(graph, &tiles)) return -1;
    return DrawRegion3D(tiles, src[0], src[1], src[2], src[3], dest[0], dest[1], dest[2], dest[3],
                        flags);
}

namespace {

// A quad with a blend graph: each tile corner placed by the triangle of the
// graph it lies in (the upper-left one, P1 P2 P3, or the lower-right one,
// P4 P3 P2), so that the blend graph's coordinates, which count in graph
// pixels as the graph's own do, stay affine across the quad. Corners on
// whole pixels, as the software renderer places them.
int DrawGraphQuadAffine3D(const int p[4][2], const DrawTiles& tiles, int transFlag) {
    // An upright rectangle is a stretch.
    if (p[0][0] == p[2][0] && p[1][0] == p[3][0] && p[0][1] == p[1][1] && p[2][1] == p[3][1])
        return DrawRegion3D(tiles, 0, 0, static_cast<float>(tiles.width),
                            static_cast<float>(tiles.height), static_cast<float>(p[0][0]),
                            static_cast<float>(p[0][1]), static_cast<float>(p[3][0]),
                            static_cast<float>(p[3][1]),
                            (transFlag ? DRAW_TRANSPARENT : 0) |
                                (g_graphics.run.draw.textureFilter == 0 ? DRAW_INTEGER_POS : 0));
    DeviceDrawState st;
    int result;
    const int flags = (transFlag ? DRAW_TRANSPARENT : 0) | DRAW_INTEGER_POS;
    if (!BeginDraw3D(tiles, flags, &st, &result)) return result;
    const DrawContext& d = g_graphics.run.draw;
    const double w = tiles.width, h = tiles.height;
    const double offX = d.frontOffset[0] - 0.5, offY = d.frontOffset[1] - 0.5;
    const float* bs = g_device3d.blendSize;
    const uint32_t colour = g_device3d.diffuseColor;
    auto place = [&](const TileCorner& q, int upper, float* x, float* y) {
        double px, py;
        if (upper) {
            px = p[0][0] + q.x / w * (p[1][0] - p[0][0]) + q.y / h * (p[2][0] - p[0][0]);
            py = p[0][1] + q.x / w * (p[1][1] - p[0][1]) + q.y / h * (p[2][1] - p[0][1]);
        } else {
            px = p[3][0] + (w - q.x) / w * (p[2][0] - p[3][0]) + (h - q.y) / h * (p[1][0] - p[3][0]);
            py = p[3][1] + (w - q.x) / w * (p[2][1] - p[3][1]) + (h - q.y) / h * (p[1][1] - p[3][1]);
        }
        *x = static_cast<float>(px + offX);
        *y = static_cast<float>(py + offY);
    };
    for (int i = 0; i < tiles.count; ++i) {
        const TextureTile* tile = tiles.tile[i];
        if (!tile) return -1;
        const DeviceRecord* rec = BindTile3D(tile);
        if (rec->vertexKind != VERTEX_TEX2) continue;  // the blend graph went away
        auto* v = static_cast<Vertex2*>(AppendVertices3D(6));
        if (!v) return -1;
        // Quad corners: top-left, top-right, bottom-left, bottom-right;
        // triangles top-left, top-right, bottom-left and bottom-right,
        // bottom-left, top-right.
        static const int order[6] = {0, 1, 2, 3, 2, 1};
        for (int n = 0; n < 6; ++n) {
            const TileCorner& q = tile->quad[order[n]];
            place(q, tile->upperHalf[order[n]], &v[n].x, &v[n].y);
            v[n].u0 = q.x * bs[1];
            v[n].v0 = q.y * bs[3];
            v[n].u1 = q.u;
            v[n].v1 = q.v;
            v[n].diffuse = colour;
        }
    }
    if (g_device3d.endSceneEachDraw) EndScene3D();
    return 0;
}

}  // namespace

int DrawGraphQuad3D(const float c[4][2], const GraphRecord* graph, int transFlag) {
    DrawTiles tiles;
    if (!TilesOf(graph, &tiles)) return -1;
    if (g_graphics.run.draw.blendGraph != -1) {
        // The blend graph's coordinates need an affine quad on whole pixels.
        int p[4][2];
        for (int i = 0; i < 4; ++i) {
            p[i][0] = static_cast<int>(c[i][0]);
            p[i][1] = static_cast<int>(c[i][1]);
        }
        return DrawGraphQuadAffine3D(p, tiles, transFlag);
    }
    DeviceDrawState st;
    int result;
    if (!BeginDraw3D(tiles, transFlag ? DRAW_TRANSPARENT : 0, &st, &result)) return result;
    const DrawContext& d = g_graphics.run.draw;
    const double w = tiles.width, h = tiles.height;
    const float offX = static_cast<float>(d.frontOffset[0]);
    const float offY = static_cast<float>(d.frontOffset[1]);
    auto map = [&](double gx, double gy, float* x, float* y) {
        const double s = gx / w, t = gy / h;
        const double lx = c[0][0] + t * (c[2][0] - c[0][0]), ly = c[0][1] + t * (c[2][1] - c[0][1]);
        const double rx = c[1][0] + t * (c[3][0] - c[1][0]), ry = c[1][1] + t * (c[3][1] - c[1][1]);
        *x = static_cast<float>(lx + s * (rx - lx)) + offX;
        *y = static_cast<float>(ly + s * (ry - ly)) + offY;
    };
    const uint32_t colour = g_device3d.diffuseColor;
    for (int i = 0; i < tiles.count; ++i) {
        const TextureTile* tile = tiles.tile[i];
        if (!tile) return -1;
        const DeviceRecord* rec = BindTile3D(tile);
        if (rec->vertexKind != VERTEX_TEX1) continue;
        // The quad as a grid of 7 x 7 cells (two triangles each): exact for
        // parallelograms, and the bilinear mapping for any other shape.
        const bool flat = tiles.count == 1 &&
                          std::fabs((c[1][0] - c[0][0]) - (c[3][0] - c[2][0])) < 1 &&
                          std::fabs((c[1][1] - c[0][1]) - (c[3][1] - c[2][1])) < 1 &&
                          std::fabs((c[2][0] - c[0][0]) - (c[3][0] - c[1][0])) < 1 &&
                          std::fabs((c[2][1] - c[0][1]) - (c[3][1] - c[1][1])) < 1;
        const int cells = flat ? 1 : 7;
        const TileCorner* q = tile->quad;
        for (int j = 0; j < cells; ++j)
            for (int k = 0; k < cells; ++k) {
                auto* v = static_cast<Vertex1*>(AppendVertices3D(6));
                if (!v) return -1;
                float px[2][2], py[2][2], pu[2], pv[2];
                for (int a = 0; a < 2; ++a) {
                    const double fx = static_cast<double>(k + a) / cells;
                    const double fy = static_cast<double>(j + a) / cells;
                    pu[a] = static_cast<float>(q[0].u + fx * (q[1].u - q[0].u));
                    pv[a] = static_cast<float>(q[0].v + fy * (q[2].v - q[0].v));
                    for (int b = 0; b < 2; ++b) {
                        const double gx =
                            q[0].x + static_cast<double>(k + b) / cells * (q[1].x - q[0].x);
                        const double gy =
                            q[0].y + static_cast<double>(j + a) / cells * (q[2].y - q[0].y);
                        map(gx, gy, &px[a][b], &py[a][b]);
                    }
                }
                static const int order[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 1}};
                for (int n = 0; n < 6; ++n) {
                    const int row = order[n][0], col = order[n][1];
                    v[n].x = px[row][col];
                    v[n].y = py[row][col];
                    v[n].u = pu[col];
                    v[n].v = pv[row];
                }
                v[0].diffuse = colour;
                v[3].diffuse = colour;
            }
    }
    if (g_device3d.endSceneEachDraw) EndScene3D();
    return 0;
}
