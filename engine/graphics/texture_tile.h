// Texture tiles: the parts of a texture graph. A graph's pixels are cut
// into at most 64 rectangles, each the top-left part of a texture of
// power-of-two sides held by an image surface; derived graphs share their
// parent's image surfaces. Part of graphics' local header.
#pragma once

#include <cstdint>

#include "core/handle_table.h"
#include "graphics/graphics.h"

inline constexpr int kTextureTileTableSize = 65536;

struct TileCorner {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

struct TextureTile {
    int check;                       // check number of the handle
    int handle;                      // own handle
    int* deleteNotify;               // set to 1 when the tile is deleted
    uint16_t graphX, graphY;         // top-left corner inside the graph
    uint16_t texX, texY;             // top-left corner of the pixels inside the texture
    uint16_t imageX, imageY;         // top-left corner inside the image the graph was filled from
    uint16_t tileWidth, tileHeight;  // size of the tile's part of the graph
    TileCorner quad[4];              // top-left, top-right, bottom-left, bottom-right
    uint8_t upperHalf[4];            // per corner: on or above the graph's rising diagonal
    int imageSurface;                // handle of the image surface holding the texture
};

struct TextureTileState {
    HandleTable<TextureTile, kTextureTileTableSize> table;
};
inline TextureTileState g_tiles{};

int AddSurface3DData(int texWidth, int texHeight, int graphX, int graphY, int tileWidth,
                     int tileHeight, int imageX, int imageY, int parentTile, int texXOffset,
                     int texYOffset, const GraphFlags* flags);
int DeleteTile(int handle);
TextureTile* FindTile(int handle);
int DeleteAllTiles();
// The tiles a graph's side and texture limits give: (x, y, texture width,
// texture height) per tile in *out (64 at most), their count, or -1 with the
// division message when the graph needs more than 64 (checked again after
// square-only textures split tiles).
int PlanGraphTiles(int width, int height, int renderTarget, int out[][4]);
int CreateGraphTiles(GraphRecord* graph);
int DeriveGraphTiles(GraphRecord* graph, int x, int y, int w, int h, const GraphRecord* parent);
int DeleteGraphTiles(GraphRecord* graph);
int CopyImageToGraphTiles(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                          GraphRecord* graph);
// Writes image into the graph's tiles with its top-left corner at (x, y) of
// the graph; what falls outside the graph is left out. 0 or -1.
int WriteImageToGraphTiles(const GraphImage* image, int x, int y, GraphRecord* graph);
int RestoreGraphTiles(GraphRecord* graph);
int FillGraphTiles(GraphRecord* graph, int red, int green, int blue, int alpha);

// Drawing graphs through the device (the draw context's state): texture
// graphs, and 2D graphs through a texture copy of their pixels.
// true when the device can draw graph now; a 2D graph it cannot (no device,
// a target it cannot draw into, a paletted picture, a 2D blend graph) is
// drawn in software.
bool DeviceDrawsGraph(const GraphRecord* graph);
// The part src (left, top, right, bottom in graph pixels) of a texture
// graph drawn onto dest (x1, y1, x2, y2; x2 < x1 or y2 < y1 mirror), with
// DRAW_* flags. 0, or -1 without a device.
int DrawGraphPart3D(const GraphRecord* graph, const float src[4], const float dest[4], int flags);
int DrawGraphQuad3D(const float corners[4][2], const GraphRecord* graph, int transFlag);
// The device's view of the draw context.
struct DeviceDrawState;
void DeviceDrawStateOf(DeviceDrawState* out);
