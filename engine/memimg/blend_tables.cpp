// The blend tables: divisions by 255 and 63 done once, so the blitters
// only look up and shift.
#include "memimg/memimg.h"

// Precomputes scaling and mixing tables indexed by weight and channel value, maps blend-graph
// pixels to weights along a clamped ramp, and clips rectangles in place.
void BuildBlendTables() {
    for (int i = 0; i < 256; ++i) {
        // Rows are 512 apart with column 0 at offset 255, so differences from -255 to 255 stay
        // inside their row.
        int32_t* srow = SignedMulTable + i * 512 + 255;
        // C++ division truncates toward zero, which is what negative
        // differences need.
        for (int j = -255; j <= 255; ++j) srow[j] = i * j / 255;
        int32_t* row = MulTable + i * 256;
        for (int j = 0; j < 256; ++j) row[j] = i * j / 255;
    }
    for (int w = 0; w < 64; ++w)
        for (int j = 0; j < 64; ++j)
            for (int k = 0; k < 64; ++k)
                Mix64Table[w * 4096 + j * 64 + k] =
                    static_cast<uint8_t>((w * j + (63 - w) * k) / 63);
}

// Raising ratio slides the ramp towards higher graph values; range sets its width and must not be
// -1, which would divide by zero. With ratio 128 and range 63, c is -384: i = 96 gives 0, i = 160
// gives 256, cut to 255.
void BuildBlendGraphTable(int ratio, int range) {
    const int r = range + 1;
    const int q = 65536 / r;
    const int t = (q + 256) * ratio / 256;
    const int c = 256 - t;
    for (int i = 0; i < 256; ++i) {
        int v = 256 * i / r + c;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        BlendGraphTable[i] = static_cast<uint8_t>(v);
    }
}

// A rectangle wholly outside collapses onto the nearest edge with zero size, yet the result is
// still 0. The area itself must not be inverted.
int ClampRectToArea(QvRect* rect, const QvRect* area) {
    if (rect->left > rect->right) rect->right = rect->left;
    if (rect->top > rect->bottom) rect->bottom = rect->top;
    if (rect->bottom > area->bottom)
        rect->bottom = area->bottom;
    else if (rect->bottom < area->top)
        rect->bottom = area->top;
    if (rect->top > area->bottom)
        rect->top = area->bottom;
    else if (rect->top < area->top)
        rect->top = area->top;
    if (rect->right > area->right)
        rect->right = area->right;
    else if (rect->right < area->left)
        rect->right = area->left;
    if (rect->left > area->right)
        rect->left = area->right;
    else if (rect->left < area->left)
        rect->left = area->left;
    return 0;
}
