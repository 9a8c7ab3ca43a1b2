// 2D surfaces: the rectangle of an image surface that belongs to a graph.
// A graph that is not a texture keeps its pixels in one 2D surface; a derived
// graph gets its own 2D surface on its parent's image surface.
#pragma once

#include <cstdint>

#include "core/handle_table.h"
#include "graphics/graphics.h"

inline constexpr int kSurface2DTableSize = 32768;

struct Surface2D {
    int check;                      // check number of the handle
    int* deleteNotify;              // set to 0 on registration
    int handle;                     // own handle
    int16_t partX, partY;           // place of the rectangle inside its graph
    int16_t srcX, srcY;             // place of the rectangle inside the image surface
    int16_t partWidth, partHeight;  // size
    int ownerGraph;                 // graph handle
    int imageSurface;               // image surface holding the pixels
};

struct Surface2DState {
    HandleTable<Surface2D, kSurface2DTableSize> table;
};
inline Surface2DState g_surfaces2d{};

int AddSurface2D(int width, int height, int partX, int partY, int ownerGraph, int parent, int srcX,
                 int srcY, const GraphFlags& flags);
int DeleteSurface2D(int handle);
Surface2D* FindSurface2D(int handle);
int SetSurface2DNotify(int handle, int* flag);
int CreateGraphSurface(GraphRecord* graph);
int DeriveGraphSurface(GraphRecord* graph, int x, int y, int width, int height,
                       const GraphRecord* parent);
int DeleteGraphSurfaces(GraphRecord* graph);
int CopyImageToGraphSurfaces(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                             GraphRecord* graph);
// A bitmap (and an alpha bitmap of the same size, or null) into the graph's
// surfaces: rect (null: the whole bitmap) is the part of the bitmap taken
// as the image, and (x, y) the place in it that the graph's top-left pixel
// shows, as for CopyImageToGraphSurfaces. 0 or -1.
int CopyBitmapToGraphSurfaces(const PlatBitmap* bitmap, const PlatBitmap* alphaBitmap,
                              const QvRect* rect, int x, int y, GraphRecord* graph);
int RestoreGraphSurfaces(GraphRecord* graph);
int RestoreAllSurfaces2D();
void DropAllSurface2DObjects();
void RealizeAllSurface2DObjects();
int FillGraphSurfaces(GraphRecord* graph, int red, int green, int blue, int alpha);
// The MEMIMG of a 2D surface: the image surface's own, or a view of the
// part's rectangle in *view when the part is smaller. Null without pixels.
MEMIMG* Surface2DMemImg(const Surface2D* s, MEMIMG* view);
// Copies the rectangle of the draw target into the graph (same size). 0 or -1.
int CaptureDrawTarget(GraphRecord* graph, int x1, int y1, int x2, int y2);
