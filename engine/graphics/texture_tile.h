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

// Drawing graphs through the device: the command for a graph, its tiles
// and the draw context's state, blend graph and clip (the geometry is the
// caller's). 1: the device draws it; 0: it is drawn in software (a 2D graph
// the device cannot draw now: no device, a target it cannot draw into, a
// paletted picture, a 2D blend graph); -1: a tile is missing.
struct DeviceDraw;
int DeviceDrawOf(const GraphRecord* graph, DeviceDraw* out);
// The device's view of the draw context.
struct DeviceDrawState;
void DeviceDrawStateOf(DeviceDrawState* out);
