// The public header of graphics: what other folders may call. Graphs:
// every image the engine draws or draws into, named by a handle of
// the graph table. A graph's pixels live in its parts (one 2D surface here;
// texture tiles once a 3D device exists), which name reference-counted image
// surfaces; that is how a derived graph shares its parent's pixels.
//
// Graphics also owns the draw context (g_graphics.run.draw): the target, the
// draw area, the blend settings, the bright and the blend graph. Every draw
// call hands them down to the blitter as arguments; nothing else keeps a
// copy.
#pragma once

#include <cstdint>

#include "core/handle_table.h"
#include "memimg/memimg.h"
#include "platform/bitmap.h"
#include "qv.h"

inline constexpr int kGraphTableSize = 32768;
inline constexpr int kImageSurfaceTableSize = 65536;
inline constexpr int kGraphMaxParts = 64;

// The creation options of a graph, handed unchanged to its image surfaces.
struct GraphFlags {
    uint8_t texture;       // pixels in texture tiles
    uint8_t alpha;         // per-pixel alpha kept
    uint8_t drawValid;     // may be the draw target
    uint8_t systemMemory;  // placed in system memory
    uint8_t alphaTest;     // texture drawing uses the alpha test
    uint8_t depth;         // colour depth of the surfaces: 16 or 32
    uint8_t reserved;      // always 0
    uint8_t palette;       // made from an 8-bit palette image without alpha
};

struct GraphRecord {
    int check;                     // check number of the handle
    int* deleteNotify;             // set to 1 as the graph is destroyed
    int handle;                    // own handle
    GraphFlags flags;              // creation options
    int surfaces[kGraphMaxParts];  // part handles (2D surfaces)
    int surfaceCount;              // parts in use
    char fileName[64];             // name loaded under; empty when none or too long
    char loadDirectory[256];       // current directory at loading; empty when too long
    int sourceX, sourceY;          // top-left pixel inside the loaded image
    int width, height;             // pixels
    int movieHandle;               // movie playing into the graph, -1 when none
    int restorePending;            // device loss seen, not yet reloaded
};

struct ImageSurface {
    int check;               // check number of the handle
    int handle;              // own handle
    GraphFlags flags;        // normalised creation options
    int memImgFlag;          // pixels live in memImg
    int formatIndex;         // 10..13 for memory images
    MEMIMG memImg;           // the software image
    MEMIMG grayMemImg;       // KIND_GRAY8 weights while the surface serves as a blend graph
    int grayValid;           // grayMemImg shows the current pixels of memImg
    uint32_t colorKeyRgb;    // transparent colour (0x00RRGGBB) at creation
    uint16_t width, height;  // pixels
    int refCount;            // 2D surfaces using this image surface
    int lockPitch;           // pitch of the current lock
    void* lockPointer;       // first pixel of the current lock
    int lockCount;           // lock nesting, 0 when unlocked
    // Texture image surfaces (flags.texture): memImg is the texture's
    // picture in the engine's pixels, the device's texture a copy of it.
    uint32_t texture;      // the device's texture, 0 when none
    uint32_t target;       // render target holding the texture (draw-valid surfaces), 0 when none
    int textureDirty;      // memImg changed since the texture was written
    QvRect dirtyRect;      // the part that changed, while textureDirty
    int targetDrawn;       // the device may have drawn into the target since memImg was read
    uint32_t grayTexture;  // the grey image as a texture's alpha (blend graphs), 0 when none
    int grayTextureValid;  // grayTexture shows the current grey image
};

// The screen as graphics sees it: its mode, which the display sets, and the
// software images the display made for it. Survives GraphicsInit.
struct ScreenMode {
    int width, height;   // 0 = not set: read as 640 x 480 (ScreenSize)
    int colorDepth;      // 8, 16 or 32; 0 read as 16
    int memImgDepth;     // depth of the software screen images: 16 or 32; 0 read as 16
    int softwareRender;  // draw in software images, present by copying
    MEMIMG* front;       // software image of the front screen; null without screens
    MEMIMG* back;        // software image of the back screen
    MEMIMG* depth;       // depth image of the back screen
};
inline ScreenMode g_screenMode{};

// The mode the screen has until one is set, and the one a failed mode
// change falls back to.
inline constexpr int kDefaultScreenWidth = 640;
inline constexpr int kDefaultScreenHeight = 480;
inline constexpr int kDefaultColorDepth = 16;

// The screen size, the default where none is set.
void ScreenSize(int* width, int* height);

// What graphics needs from the layers above it. Each slot has a harmless
// default; the runtime fills them once at start-up.
struct GraphicsImports {
    // Runs the pump while the window is inactive.
    void (*waitWhileInactive)() = [] {};
    // The front image is brought up to date before a draw on it (a present
    // left the newest picture in the display's own block).
    void (*frontBeforeDraw)() = [] {};
    // A rectangle of the front image was drawn: show it.
    void (*frontAfterDraw)(const QvRect* rect) = [](const QvRect*) {};
    // Narrows the drawable part of the front screen to what lies on the
    // desktop: x1, y1 are raised, limitW, limitH lowered.
    void (*frontOnDesktop)(int* x1, int* y1, int* limitW, int* limitH) = [](int*, int*, int*,
                                                                            int*) {};
    // The font subsystem (above graphics) starts as the last step of
    // GraphicsInit and ends in GraphicsEnd, after the graphs are gone.
    void (*fontInit)() = [] {};
    void (*fontEnd)() = [] {};
    // Movies (the movie subsystem). A file no image reader takes is tried
    // as a movie: its handle and picture size, or -1 (logged).
    int (*openMovie)(const char* path, int* width, int* height,
                     int kind) = [](const char*, int*, int*, int) { return -1; };
    // The graph made for a movie: the one whose destruction closes it.
    void (*bindMovie)(int movie, int graph) = [](int, int) {};
    // Closes a movie by its own handle (no graph could be made for it).
    int (*closeMovieHandle)(int movie) = [](int) { return -1; };
    // The graph shows a movie and is being destroyed: the movie goes with
    // the graph made for it (parts derived from that graph leave it alone).
    int (*closeMovie)(int graph) = [](int) { return -1; };
    // The graph shows a movie and is about to be drawn: its pixels become
    // the movie's current frame.
    int (*updateMovieFrame)(int graph) = [](int) { return -1; };
};
inline GraphicsImports g_graphicsImports;

// The draw context.
struct DrawContext {
    // Target.
    int targetScreen;               // SCREEN_BACK, SCREEN_FRONT or a graph handle
    int targetWidth, targetHeight;  // size of the target
    MEMIMG* targetMemImg;           // image software drawing writes into; null when none
    MEMIMG* targetDepthMemImg;      // depth image that goes with it
    MEMIMG targetView;              // view of a graph target smaller than its image
    // Draw area.
    QvRect drawArea;       // clip area on the target
    float drawAreaF[4];    // the same as floats (3D path)
    int drawAreaEmpty;     // the area has no pixels: draws return at once
    int requestedArea[4];  // the rectangle SetDrawClip was last asked for
    int frontOffset[4];    // client rectangle while drawing on the front screen
    // Blending.
    int blendMode;          // BLEND_*
    int blendParam;         // 0..255
    uint8_t drawBright[3];  // blue, green, red; white = unchanged
    int blendGraph;         // blend graph handle, -1 for none
    int blendGraphRatio;    // 0..255
    int blendGraphRange;    // 0..255
    int textureFilter;      // 0 point, 1 linear
    // Camera of the target (3D path).
    float world[16], view[16];
    float projection[16], viewport[16];
    float combined[16];       // world x view x projection x viewport
    float viewRotationT[16];  // transposed rotation of the view
};

// What GraphicsInit makes; it resets it with = {}.
struct GraphicsRun {
    int graphicsReady;  // between GraphicsInit and GraphicsEnd
    HandleTable<GraphRecord, kGraphTableSize> graphs;
    HandleTable<ImageSurface, kImageSurfaceTableSize> imageSurfaces;
    // Settings for new graphs.
    int useTextureGraphs;       // new graphs may use textures
    int d3dAvailable;           // the 3D path is usable (never, until a 3D device exists)
    int drawValidCreate;        // new graphs are draw targets
    int alphaTestDefault;       // alphaTestFlag of new graphs
    int systemMemoryCreate;     // systemMemoryFlag of new non-texture graphs
    int newGraphDepth;          // 0 automatic
    int defaultAlphaFlag;       // alpha of CreateWorkGraph
    uint32_t transparentColor;  // 0x00RRGGBB, the key of image surfaces made from now on
    DrawContext draw;
};

struct GraphicsState {
    int (*restoreCallback)();  // graph restore; survives GraphicsInit
    uint32_t backgroundColour;  // 0x00RRGGBB ClearTargetScreen clears to; survives GraphicsInit
    GraphicsRun run;
};

inline GraphicsState g_graphics{};

// Graph table.
int CreateGraphRecord(int width, int height, int textureRequest, int alphaRequest,
                      int paletteRequest);
GraphRecord* FindGraphRecord(int handle);
int CreateSizedGraph(int width, int height, int textureRequest, int alphaRequest,
                     int paletteRequest);
// A graph of the size, empty: black, and clear where it has alpha.
int CreateBlankGraph(int width, int height, int textureRequest, int alphaRequest,
                     int paletteRequest);
int CreateWorkGraph(int width, int height);
int DeriveGraph(int x, int y, int w, int h, int parent);
int DestroyGraph(int handle);
int DestroyAllGraphs();
int SetGraphDeleteNotify(int handle, int* flag);
int QueryGraphSize(int handle, int* width, int* height);
int GraphicsInit();
int GraphicsEnd();
// Deletes every 2D surface (the display's end and mode changes).
int DeleteAllSurfaces2D();
// Releases the pixel objects of every 2D surface's image surface, and makes
// them again (their pixels undefined): the display's rebuild.
void DropAllSurface2DObjects();
void RealizeAllSurface2DObjects();
// Colour depth of memory images: memImgDepth, 16 when not set.
int MemImgDepthOrDefault();
// The software screen images (front, back, depth) the draw targets name;
// the display registers them when it makes them, null pointers when it
// frees them.
void SetScreenImages(MEMIMG* front, MEMIMG* back, MEMIMG* depth);
// 1 when drawing goes into the MEMIMG screens.
int SoftwareScreens();

// The pixels of a graph that keeps them in one memory image (no texture
// tiles), for writing in place: the graph's top-left pixel, the pitch and
// the format. 0, or -1 (textures, no pixels, already locked);
// UnlockGraphPixels ends it.
int LockGraphPixels(int graph, void** pixels, int* pitch, const ColorFormat** format);
int UnlockGraphPixels(int graph);

// Image surfaces.
int CreateImageSurface(int refCount, int width, int height, uint32_t colorKeyRgb,
                       const GraphFlags& flags);
int DestroyImageSurface(int handle);
int AddImageSurfaceRef(int handle);
int ReleaseImageSurfaceRef(int handle);
ImageSurface* FindImageSurface(int handle);
int RealizeImageSurface(int handle);
int DropImageSurfaceObjects(int handle);
int ApplyImageSurfaceColorKey(int handle);
int RestoreLostImageSurface(int handle);
int LockImageSurface(int handle, int* pitch, void** pointer, int writeOnly, const QvRect* rect,
                     const ColorFormat** format);
int UnlockImageSurface(int handle, const QvRect* rect);
int FillImageSurface(int handle, int red, int green, int blue, int alpha);
// The blend-graph image of an image surface: its KIND_GRAY8 image, made
// from the red channel of its pixels when missing or out of date. Null when
// it cannot be made.
const MEMIMG* ImageSurfaceGrayImage(int handle);
// Loads the grey image straight from a picture (full 8-bit precision), the
// w x h rectangle at (x, y) of image to (dstX, dstY). 0 or -1.
int LoadImageSurfaceGrayImage(int handle, const GraphImage* image, int x, int y, int w, int h,
                              int dstX, int dstY);
// The pixels of the image surface changed: its grey image is out of date.
void ImageSurfacePixelsChanged(int handle);
// Only the rectangle (x, y, width, height) of them changed: the texture is
// written again there alone.
void ImageSurfaceRectChanged(int handle, int x, int y, int width, int height);
// A render-target image surface's memory picture read back from its
// texture when the device may have drawn there since (0, or -1 when it
// could not be read). Every reader and partial writer of the picture asks
// for it first; a surface written in memory gives the texture its pixels at
// once, so the texture stays the newest picture of a render target.
int SyncImageSurfaceFromTarget(int handle);
// The device texture of an image surface, written from its pixels first
// where they changed; a 2D surface gets one made when the device draws it.
// 0 when it has none and can have none.
uint32_t ImageSurfaceTexture(int handle);
// The blend-graph texture of a texture image surface: white, with the grey
// image (ImageSurfaceGrayImage) as alpha. 0 when it cannot be made.
uint32_t ImageSurfaceGrayTexture(int handle);
// The key of a colour in a memory-image format: the colour's bits in the
// channels, with every alpha bit set.
uint32_t MemImgKeyOf(const ColorFormat* f, uint32_t rgb);

// Texture tiles: every live tile's texture made again where the device lost
// it (activation of the window). Results are not reported.
void RestoreAllTiles();

// Loading.
// The largest picture any reader or decoder may make: pixels a side and
// bytes of one buffer.
void GetImageLimits(int64_t* maxSide, int64_t* maxBytes);
int LoadGraphFile(const char* path, int textureRequest, int movieOption);
// The movie half of LoadGraphFile: opens path as a movie of the open kind
// movieOption (no image reader is tried) and makes the graph that shows it.
// A handle, or -1 with a log line.
int LoadMovieGraphFile(const char* path, int textureRequest, int movieOption);
// Loads an image file as a graph meant to serve as a blend graph: its grey
// image is made from the picture itself rather than from the graph's
// colours, so it keeps all 256 levels on a 16-bit screen. A handle or -1.
int LoadBlendGraphFile(const char* path);
// A graph from an image file's bytes in memory: a handle or -1.
int LoadGraphFromMemoryInternal(const void* data, int64_t size);
// A graph whose alpha channel is the red channel of a second image of the
// same size: a handle or -1.
int LoadGraphWithAlphaFileInternal(const char* path, const char* alphaPath);
// An image file's pixels as 8-bit red, green, blue, alpha rows in a block
// from EngineAlloc (the caller frees it). 0, or -1.
int LoadImageRgba(const char* path, uint8_t** rgba, int* width, int* height);
int LoadDividedGraphFile(const char* path, int total, int across, int down, int w, int h,
                         int* handles, int textureRequest);
int LoadGraphImageWithAlpha(const char* path, GraphImage* image, GraphImage* alphaImage);
// The "_a" companion of path into out (size bytes); -1 when it does not fit.
int AlphaCompanionName(const char* path, char* out, int size);
int BuildGraphFromImage(const GraphImage* image, const GraphImage* alphaImage, int textureRequest);
int BlitImageToGraph(const GraphImage* image, const GraphImage* alphaImage, const char* name,
                     int sourceX, int sourceY, int handle);
int CreateDivGraphFromGraphImage(const GraphImage* image, const GraphImage* alphaImage, int total,
                                 int across, int down, int w, int h, int* handles,
                                 int textureRequest);
int SetGraphSourceName(int handle, const char* name);
// Copies image (its own alpha channel included) into the graph with the
// image's top-left pixel at (x, y) of the graph; what falls outside the
// graph is cut off. Work graphs that are filled piece by piece (glyph
// caches) use it. 0, or -1 for a bad handle or a graph without pixels.
int WriteImageToGraph(int handle, const GraphImage* image, int x, int y);
int SetTransparentColorInternal(int red, int green, int blue);

// Graph restore after the display was lost. The callback runs after every
// graph was marked (restorePending); null installs RestoreGraphsFromFiles.
int SetRestoreCallback(int (*callback)());
int HasRestoreCallback();
int MarkAllGraphsForRestore();
int RunRestoreCallback();
// Loads every marked graph that has a file name again from its file, in its
// load directory; the current directory is put back. The directory
// change's result.
int RestoreGraphsFromFiles();
// Device loss: every texture tile's objects dropped and the 3D device
// released (-1 when it is not running); then the device acquired again and
// every tile's texture made again, empty (-1 when the device or a texture
// could not be made; the graphs concerned then fail to draw).
int ReleaseGraphDevice();
int AcquireGraphDevice();
// Restores the lost surfaces of every graph (their pixels are not reloaded).
int RestoreLostGraphImages();

// Device-independent bitmaps (the platform layer's bitmap record).
// image as a bitmap: *info gets a 40-byte header for 8 bits (with the
// palette) or 24 bits, top row first; *bits the rows. 0: the bits are the
// image's own buffer; 1: a new buffer (EngineAlloc) the caller frees; -1.
int ImageToDIB(const GraphImage* image, BmpInfo* info, void** bits, int forceCopy, int force24);
// An image file as a bitmap; null on failure. BmpDelete frees it.
PlatBitmap* CreateDIBGraph(const char* path);
// A 24-bit bitmap holding the bits that info describes; null on failure.
PlatBitmap* MakeDIBFromBits(const BmpInfo* info, const void* bits);
// A bitmap's pixels described as a GraphImage; they stay the bitmap's.
// 0, or -1 for a bitmap that has none.
int BitmapAsGraphImage(const PlatBitmap* bitmap, GraphImage* out);

// Draw state and draw calls.
int SetDrawClip(int x1, int y1, int x2, int y2);
// The window moved: the area last asked for is set again, since the part of
// the front screen that lies on the desktop may have changed.
int ReapplyDrawClip();
int GetDrawClip(QvRect* out);
int GetTargetScreen();
int SetBlendState(int mode, int param);
int SetBrightColor(uint32_t rgb);
int SetBrightRgb(int red, int green, int blue);
int SelectBlendGraph(int handle, int ratio, int range);
int QueryScreenFormat(int* width, int* height, int* depth);
int SetTextureFilterInternal(int mode);
// A filled box in 0xRRGGBB with the blend mode and bright, in either path.
int DrawFilledBoxInternal(int x1, int y1, int x2, int y2, uint32_t rgb);
// A one-pixel line, both ends included.
int DrawLineInternal(int x1, int y1, int x2, int y2, uint32_t rgb);
// A graph centred on (x, y), scaled and turned clockwise by angle radians.
int DrawGraphRotatedInternal(int x, int y, double scale, double angle, int handle, int transFlag);
int SetWorldMatrix(const float m[16]);
int SetViewMatrix(const float m[16]);
int SetProjectionMatrix(const float m[16]);
int SetViewportMatrix(const float m[16]);
int SetTargetScreenInternal(int screen);
// The image software drawing writes into now; null when there is none.
MEMIMG* CurrentTargetMemImg();
int ClearTargetScreenInternal();
int DrawGraphAtInternal(int x, int y, int handle, int transFlag);
int DrawGraphRegionInternal(int destX, int destY, int srcX, int srcY, int w, int h, int handle,
                            int transFlag, int turnFlag);
int DrawGraphStretchedInternal(int x1, int y1, int x2, int y2, int handle, int transFlag);
int DrawGraphMirroredInternal(int x, int y, int handle, int transFlag);
int DrawGraphCornersInternal(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                             int handle, int transFlag);
// The same with corners at sub-pixel places: the 3D device draws them where
// they are, the software renderer at the nearest whole pixel. The caller
// checks that the corners are finite and in range.
int DrawGraphCornersFInternal(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                              float y4, int handle, int transFlag);
int DrawGraphRegionStretchedInternal(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW,
                                     int srcH, int handle, int transFlag);
int CaptureTargetToGraph(int x1, int y1, int x2, int y2, int handle, int flag);
// A shape (memimg/shapes.h) in 0xRRGGBB with the blend mode and bright, in
// either path; every pixel of it drawn once. 0, or -1.
int DrawShapeInternal(const Shape& shape, uint32_t rgb);
// The colour ClearTargetScreen clears to from now on (0x00RRGGBB).
void SetBackgroundColourInternal(uint32_t rgb);
