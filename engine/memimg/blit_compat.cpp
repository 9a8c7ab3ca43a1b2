// Old draw-state entry points, removed once the draw context calls the
// blitters directly: each takes the parameters from g_memImgDraw and keeps
// the old way of telling nothing about a refusal.
#include "memimg/memimg.h"

namespace {

BlitParams DrawStateParams(int transFlag, const MEMIMG* blendGraph) {
    const MemImgDrawState& st = g_memImgDraw;
    BlitParams p;
    p.blendMode = st.blendMode;
    p.blendParam = st.blendParam;
    for (int i = 0; i < 3; ++i) p.bright[i] = st.drawBright[i];
    p.clip = st.drawArea;
    p.blendGraph = blendGraph;
    p.transFlag = transFlag;
    return p;
}

}  // namespace

void DrawMemImg(MEMIMG* dst, MEMIMG* src, int x, int y, int transFlag, const MEMIMG* blendGraph) {
    DrawMemImg(dst, src, nullptr, x, y, DrawStateParams(transFlag, blendGraph));
}

void DrawMemImgScaled(MEMIMG* dst, MEMIMG* src, const QvRect* rect, int transFlag,
                      const MEMIMG* blendGraph) {
    DrawMemImgScaled(dst, src, nullptr, rect, DrawStateParams(transFlag, blendGraph));
}

void DrawMemImgTriangle(MEMIMG* dst, const MEMIMG* src, const int triangle[3][4], int transFlag,
                        const MEMIMG* blendGraph) {
    DrawMemImgTriangle(dst, src, triangle, DrawStateParams(transFlag, blendGraph));
}

void FillMemImgBlended(MEMIMG* img, const QvRect* rect, uint32_t rgb) {
    FillMemImgBlended(img, rect, rgb, DrawStateParams(0, nullptr));
}
