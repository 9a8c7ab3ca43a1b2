// TEMPORARY adapters over the old draw-state entry points.
#include "memimg/memimg.h"

namespace {
// Holds one call's blend mode, brightness and clip in the global draw state. The saved copy is
// taken before the constructor body changes anything, and the destructor puts the whole state back
// on every way out of the scope.
struct Use {
    MemImgDrawState saved = g_memImgDraw;
    Use(const BlitParams& p, QvRect clip) {
        g_memImgDraw.blendMode = p.blendMode;
        g_memImgDraw.blendParam = p.blendParam;
        for (int i = 0; i < 3; ++i) g_memImgDraw.drawBright[i] = p.bright[i];
        g_memImgDraw.drawArea = clip;
    }
    ~Use() { g_memImgDraw = saved; }
};
}  // namespace

int DrawMemImg(MEMIMG* dst, MEMIMG* src, const QvRect* srcRect, int x, int y, const BlitParams& p) {
    QvRect clip = p.clip;
    // A source rectangle becomes a clip plus a shift of the whole image. With srcRect 10..30
    // across and x = 100, the clip spans 100..120 and the image goes to x = 90, so source column
    // 10 lands on 100.
    if (srcRect) {
        QvRect r = {x, y, x + (srcRect->right - srcRect->left),
                    y + (srcRect->bottom - srcRect->top)};
        ClampRectToArea(&r, &clip);
        clip = r;
        x -= srcRect->left;
        y -= srcRect->top;
    }
    Use u(p, clip);
    DrawMemImg(dst, src, x, y, p.transFlag, p.blendGraph);
    return 0;
}

int DrawMemImgScaled(MEMIMG* dst, MEMIMG* src, const QvRect* srcRect, const QvRect* dest,
                     const BlitParams& p) {
    if (!srcRect) {
        Use u(p, p.clip);
        if (dest->right - dest->left == src->width && dest->bottom - dest->top == src->height)
            DrawMemImg(dst, src, dest->left, dest->top, p.transFlag, p.blendGraph);
        else
            DrawMemImgScaled(dst, src, dest, p.transFlag, p.blendGraph);
        return 0;
    }
    const int x1 = dest->left, y1 = dest->top, x2 = dest->right, y2 = dest->bottom;
    const int srcX = srcRect->left, srcY = srcRect->top;
    const int srcW = srcRect->right - srcRect->left, srcH = srcRect->bottom - srcRect->top;
    // Both sizes are divisors below, so an empty or inverted source rectangle must stop here.
    if (srcW <= 0 || srcH <= 0) return -1;
    const int64_t dw = static_cast<int64_t>(x2) - x1, dh = static_cast<int64_t>(y2) - y1;
    // Scales the whole image so that srcRect lands on dest. For a 100-wide source, srcRect 20..70
    // and dest 200..300, gx1 is 200 - 20 * 100 / 50 = 160 and gx2 is 160 + 200 = 360.
    const int gx1 = static_cast<int>(x1 - srcX * dw / srcW);
    const int gy1 = static_cast<int>(y1 - srcY * dh / srcH);
    const int gx2 = static_cast<int>(gx1 + src->width * dw / srcW);
    const int gy2 = static_cast<int>(gy1 + src->height * dh / srcH);
    // A mirrored dest has its edges swapped, so the clip is built from the ordered corners.
    QvRect clip = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    QvRect area = p.clip;
    ClampRectToArea(&clip, &area);
    Use u(p, clip);
    const QvRect g = {gx1, gy1, gx2, gy2};
    if (gx2 - gx1 == src->width && gy2 - gy1 == src->height)
        DrawMemImg(dst, src, gx1, gy1, p.transFlag, p.blendGraph);
    else
        DrawMemImgScaled(dst, src, &g, p.transFlag, p.blendGraph);
    return 0;
}

int DrawMemImgTriangle(MEMIMG* dst, const MEMIMG* src, const int triangle[3][4],
                       const BlitParams& p) {
    Use u(p, p.clip);
    DrawMemImgTriangle(dst, src, triangle, p.transFlag, p.blendGraph);
    return 0;
}

int FillMemImgBlended(MEMIMG* img, const QvRect* rect, uint32_t rgb, const BlitParams& p) {
    Use u(p, p.clip);
    FillMemImgBlended(img, rect, rgb);
    return 0;
}
