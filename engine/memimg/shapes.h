// Shapes as spans: circles, ovals, triangles and box outlines cut into
// one-row runs of pixels inside a clip rectangle, and the software fill of
// such runs. Both drawing paths fill the same spans, so a shape covers the
// same pixels in either, and no pixel of one shape is written twice.
//
// Coordinates are pixel indices; a pixel's centre is its integer point.
// Every shape is worked out only on the rows of the clip, in 64 bits (128
// where a product needs it), so far-off corners and huge radii cost no more
// than the rows they cover.
#pragma once

#include <cstdint>

#include "memimg/memimg.h"

// One run of a row: pixels left .. right - 1 of row y.
struct ShapeSpan {
    int y, left, right;
};

enum : int { SHAPE_OVAL = 0, SHAPE_TRIANGLE = 1, SHAPE_BOX = 2 };

// A shape to cut into spans.
//   SHAPE_OVAL:     centre (x[0], y[0]), radii x[1], y[1] (>= 0): the pixels
//                   with (dx / rx)^2 + (dy / ry)^2 <= 1; a radius 0 gives a
//                   line, both 0 the centre pixel.
//   SHAPE_TRIANGLE: corners (x[i], y[i]), i < 3; filled by the top-left rule
//                   (pixels on a left or top edge belong to the triangle,
//                   those on a right or bottom edge do not), so triangles
//                   sharing an edge neither overlap nor leave a gap. A
//                   triangle without area has no pixels.
//   SHAPE_BOX:      (x[0], y[0]) - (x[1], y[1]), right and bottom excluded,
//                   in either order.
// fill 0: the outline. Oval: the pixels of the filled oval that touch a
// pixel outside it (left, right, above or below), a closed 8-connected ring
// one pixel thick. Triangle: its three edges as lines, both ends included.
// Box: the border pixels of the filled box.
struct Shape {
    int kind;
    int fill;
    int64_t x[3], y[3];
};

// Collects spans and hands them on in batches to flush (which returns 0, or
// -1 to report a failure; the spans keep coming either way).
class SpanWriter {
  public:
    using Flush = int (*)(void* context, const ShapeSpan* spans, int count);
    SpanWriter(Flush flush, void* context) : flush_(flush), context_(context) {}
    void Add(int y, int left, int right) {
        if (count_ == kCapacity) Send();
        spans_[count_++] = {y, left, right};
    }
    // Flushes what is left: 0, or -1 when any flush failed.
    int Finish() {
        if (count_ > 0) Send();
        return result_;
    }

  private:
    static constexpr int kCapacity = 512;
    void Send() {
        if (flush_(context_, spans_, count_) != 0) result_ = -1;
        count_ = 0;
    }
    ShapeSpan spans_[kCapacity];
    int count_ = 0;
    int result_ = 0;
    Flush flush_;
    void* context_;
};

// Writes the spans of shape inside clip, row by row from the top. Spans of
// one row are in order and never overlap; each lies inside clip.
void ShapeSpans(const Shape& shape, const QvRect& clip, SpanWriter* out);
// The part of clip the shape may touch (a rectangle holding every span);
// empty when the shape lies outside clip.
QvRect ShapeBounds(const Shape& shape, const QvRect& clip);

// The software fill of spans: as FillMemImgBlended would fill each span's
// one-row rectangle (same colour, bright, blend mode, clip p.clip, same
// refusals), in one pass.
int FillMemImgSpans(MEMIMG* img, const ShapeSpan* spans, int count, uint32_t rgb,
                    const BlitParams& p);
