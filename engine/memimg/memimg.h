// MEMIMG: images in ordinary memory that the software renderer draws into
// and from, the blend tables its blitters read, the parameters they honour,
// and the blitters themselves. Everything here runs under the call lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memimg/color_format.h"
#include "memimg/graph_image.h"
#include "qv.h"  // BLEND_*

inline constexpr uint32_t MEMIMG_MARK = 0x12345678u;

enum : int { KIND_COLOR16 = 0, KIND_COLOR32 = 1, KIND_GRAY8 = 2, KIND_DEPTH16 = 3 };

// Run-code classes (bits 6-7 of a code byte) and the end-of-line byte.
enum : uint8_t { RUN_SKIP = 0x00, RUN_COPY = 0x40, RUN_BLEND = 0x80, RUN_END = 0xC0 };

// Left, top, right, bottom; right and bottom exclusive.
struct QvRect {
    int left, top, right, bottom;
};

struct MEMIMG {
    uint32_t initMark;           // MEMIMG_MARK while created
    int width;                   // pixels
    int height;                  // lines
    int pitch;                   // bytes from one line to the next
    int pitchShift;              // k when pitch == 2^k, else -1
    const ColorFormat* format;   // shared descriptor from MemImgFormat
    uint32_t colorKey;           // transparent colour in the image's own encoding
    int pixelKind;               // KIND_*
    int paletted;                // 1: pixels are indices into palette
    int paletteCount;            // entries in use (paletted images)
    int hasAlpha;                // 1: pixels carry 8-bit alpha
    int runsValid;               // 1: runCodes describes the current pixels and runsKey
    int borrowedPixels;          // 1: the creator owns pixels
    void* palette;               // 256 entries in the pixel encoding; paletteStore or the parent's
    uint8_t paletteStore[1024];  // own palette storage
    void* pixels;                // height lines of pitch bytes
    void* pixelBlock;            // the block pixels lie in when the image owns them, or null
    uint8_t* runCodes;           // (width + 5) * height run codes, or null
    uint32_t runsKey;            // colorKey the run table was built with
    int runCount;                // runs in the table (line ends not counted), while runsValid
};

// Everything a software draw honours besides the two images: the settings of
// the caller's draw context, passed down with every call.
struct BlitParams {
    int blendMode = BLEND_NONE;           // BLEND_*; other values are refused
    int blendParam = 0;                   // 0..255
    uint8_t bright[3] = {255, 255, 255};  // blue, green, red; white = unchanged
    QvRect clip = {0, 0, 0, 0};           // clip area on the destination
    const MEMIMG* blendGraph = nullptr;   // KIND_GRAY8 weights read at source positions, or null
    int transFlag = 0;                    // honour the source's colour key / run table
};

// Blend tables, built once by BuildBlendTables and read-only afterwards.
// MulTable[i * 256 + j] = floor(i * j / 255).
inline int32_t MulTable[256 * 256 + 1];
// SignedMulTable[i * 512 + 255 + j] = trunc(i * j / 255) for j = -255..255.
inline int32_t SignedMulTable[256 * 512];
// Mix64Table[w * 4096 + j * 64 + k] = floor((w * j + (63 - w) * k) / 63).
inline uint8_t Mix64Table[64 * 64 * 64];
// Source weight for each blend-graph value; see BuildBlendGraphTable.
inline uint8_t BlendGraphTable[256];

// Row i of MulTable and the j = 0 column of row i of SignedMulTable.
inline const int32_t* MulRow(int i) {
    return MulTable + i * 256;
}
inline const int32_t* SignedMulRow(int i) {
    return SignedMulTable + i * 512 + 255;
}

void BuildBlendTables();
// ratio and range already clamped to 0..255.
void BuildBlendGraphTable(int ratio, int range);

// Makes rect non-inverted, then clamps each edge into area. Always 0.
int ClampRectToArea(QvRect* rect, const QvRect* area);

// The shared descriptor of a kind; null for an unknown kind.
const ColorFormat* MemImgFormat(int kind, int hasAlpha, int paletted);

// Creates the image in a record the caller zeroed (pixels may be preset to
// a buffer the caller keeps). pitch -1 chooses one. 0, or -1.
int CreateMemImg(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int kind,
                 int paletted, int hasAlpha, int withRuns);
// kind -1 picks 16 or 32 bits from screenDepth (16 gives KIND_COLOR16).
int CreateScreenMemImg(MEMIMG* img, int width, int height, int kind, int screenDepth = 32);
int CreateDepthMemImg(MEMIMG* img, int width, int height);
// A view of the w x h rectangle at (x, y) of src; owns nothing, never freed.
void MakeSubMemImg(MEMIMG* view, const MEMIMG* src, int x, int y, int w, int h);
// Frees what the record owns; an uncreated record is left alone.
void FreeMemImg(MEMIMG* img);
int MemImgHasPixels(const MEMIMG* img);
// One raw pixel value into a rectangle (null: the whole image).
void FillMemImg(MEMIMG* img, const QvRect* rect, uint32_t value);
// The software filled rectangle: a constant colour (0x00RRGGBB) into rect
// (null: the whole image) clipped to p.clip, with p.bright applied to it and
// then p's blend mode (blend graph and transFlag play no part). 0, also when
// nothing lies inside the clip; -1 for an uncreated image, a paletted image,
// an image with alpha, the grey and depth kinds and a bad blend mode, which
// are all left unchanged.
int FillMemImgBlended(MEMIMG* img, const QvRect* rect, uint32_t rgb, const BlitParams& p);
// Builds the run table of the current pixels and colour key (kinds 0 and 1
// with runCodes only) and sets runsValid.
void RebuildMemImgRuns(MEMIMG* img);
// Converts a rectangle of image (and the alpha of alphaImage) into img.
// Negative when the conversion fails.
int LoadMemImgFromGraphImage(const GraphImage* image, const GraphImage* alphaImage, MEMIMG* img,
                             int x, int y, int w, int h, int dstX, int dstY);
// Copies a rectangle of src (null: all of it) to (x, y) of dst, converting formats.
void CopyMemImg(MEMIMG* dst, const MEMIMG* src, const QvRect* rect, int x, int y);
// Fills a KIND_GRAY8 image with the red channel of a colour image of at
// least its size (the value a blend graph is read by). 0, or -1.
int MemImgRedToGray(MEMIMG* gray, const MEMIMG* src);
// Converts a rectangle of img into a pixel block described by image.
void CopyMemImgToImage(GraphImage* image, const MEMIMG* img, int x, int y, int w, int h, int dstX,
                       int dstY, int keyFlag, uint32_t key);

// The general pixel-block converter. The source rectangle is srcRect; the
// alpha block is optional (all null). An 8-bit format reads its colours from
// a palette of 256 values laid out by that format's masks. ditherMode 0 none, 1 ordered,
// 2 error carry. Returns -1 for an empty rectangle or an unsupported pair,
// the highest index copied for 8-bit to 8-bit, else 0.
int ConvertPixels(void* dst, int dstPitch, const ColorFormat* dstFormat, const void* src,
                  int srcPitch, const ColorFormat* srcFormat, const uint32_t* srcPalette,
                  const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat,
                  const uint32_t* alphaPalette, int dstX, int dstY, const QvRect* srcRect,
                  int mirror, int keyFlag, uint32_t key, int ditherMode, int colorOff,
                  int alphaFromRed, int skipKey);

// The blitters. Each returns 0 when it drew, and also when nothing lies
// inside the clip or the blend parameter makes the draw invisible (0 for
// BLEND_ALPHA, BLEND_ADD and BLEND_SUB); -1 when no loop fits the call: an
// uncreated image or one without pixels, kinds that do not match, a
// paletted or alpha destination, pixels or lines that do not start on a
// whole pixel, a bad blend mode, a blend graph that is not KIND_GRAY8 or
// does not cover all of src. A refused call leaves dst alone.
//
// Draws srcRect of src (null: all of it) with its top-left corner at (x, y).
// Parts of srcRect outside src are not drawn; what is left keeps the place
// the whole rectangle gives it.
int DrawMemImg(MEMIMG* dst, MEMIMG* src, const QvRect* srcRect, int x, int y, const BlitParams& p);
// srcRect null: stretches all of src onto dest {x1, y1, x2, y2}; x2 < x1 or
// y2 < y1 mirrors. srcRect given: the whole image is scaled by dest size /
// srcRect size and placed so that srcRect lands on dest (its edges computed
// in 64 bits, the divisions rounding towards zero), and the clip is narrowed
// to dest with its corners put in order; an empty srcRect, or a placement
// with an edge beyond int, is refused. A whole-image rectangle of the
// image's own size, not mirrored, is drawn unscaled.
int DrawMemImgScaled(MEMIMG* dst, MEMIMG* src, const QvRect* srcRect, const QvRect* dest,
                     const BlitParams& p);
// Maps src onto a triangle: three vertices of (x, y, u, v).
int DrawMemImgTriangle(MEMIMG* dst, const MEMIMG* src, const int triangle[3][4],
                       const BlitParams& p);

// Shapes cut into spans and the software fill of spans.
#include "memimg/shapes.h"  // IWYU pragma: export
