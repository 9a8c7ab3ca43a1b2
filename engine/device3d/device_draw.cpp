// Drawing on the 3D device: the render-state cache and its mapping to GL
// (one program, blend and texture binding per state, sent when it
// changes), the vertex batch that collects the triangles of one run of
// equal states into one GL draw, and what is drawn into it: pictures cut
// into texture tiles, filled rectangles and shapes' runs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "device3d/device3d_local.h"
#include "platform/gl_device.h"

namespace {

bool Blending(int mode) {
    return mode >= BLEND_ALPHA && mode <= BLEND_MUL;
}

// The blend of each BLEND_* mode: factors of the source and the target, and
// the equation (the subtraction takes the source from the target).
struct ModeBlend {
    int src, dest, equation;
};
constexpr ModeBlend kModeBlend[5] = {
    {kGlBlendOne, kGlBlendZero, kGlEquationAdd},
    {kGlBlendSrcAlpha, kGlBlendInvSrcAlpha, kGlEquationAdd},
    {kGlBlendSrcAlpha, kGlBlendOne, kGlEquationAdd},
    {kGlBlendSrcAlpha, kGlBlendOne, kGlEquationReverseSubtract},
    {kGlBlendZero, kGlBlendSrcColor, kGlEquationAdd},
};

// The program of a draw: by its source (0 a colour, 1 a texture, 2 a
// texture through a blend graph), the alpha it takes (0 the vertex's, 1 the
// texture's channel, 2 the texture's test alpha), whether the vertex alpha
// weighs it (the blend modes), and a flag: the colour key for a texture
// whose alpha is the vertex's, the alpha test for one whose alpha is its
// own (a blend graph tests and keys by its parameters).
constexpr GlProgram kProgramOf[3][3][2][2] = {
    {{{kGlProgColour, kGlProgColour}, {kGlProgColour, kGlProgColour}},
     {{kGlProgColour, kGlProgColour}, {kGlProgColour, kGlProgColour}},
     {{kGlProgColour, kGlProgColour}, {kGlProgColour, kGlProgColour}}},
    {{{kGlProgTexture, kGlProgTextureKeyed}, {kGlProgTexture, kGlProgTextureKeyed}},
     {{kGlProgTextureAlpha, kGlProgTextureAlphaTest},
      {kGlProgTextureMulAlpha, kGlProgTextureMulAlphaTest}},
     {{kGlProgTextureAlpha, kGlProgTextureAlphaTest},
      {kGlProgTextureMulAlpha, kGlProgTextureMulAlphaTest}}},
    {{{kGlProgBlendGraph0, kGlProgBlendGraph0}, {kGlProgBlendGraph0Mul, kGlProgBlendGraph0Mul}},
     {{kGlProgBlendGraph1, kGlProgBlendGraph1}, {kGlProgBlendGraph1Mul, kGlProgBlendGraph1Mul}},
     {{kGlProgBlendGraph2, kGlProgBlendGraph2}, {kGlProgBlendGraph2Mul, kGlProgBlendGraph2Mul}}},
};

// Sends what differs between the wanted states and the cache (all of them
// with forceStates), then keeps them as the cache.
void SendStates(DeviceRecord* r, const DeviceRecord::GlCache& w) {
    DeviceRecord::GlCache& c = r->gl;
    const bool all = r->forceStates != 0;
    const bool program = all || c.program != w.program;
    if (program) GlUseProgram(w.program);
    // Parameters belong to the program: each keeps its own.
    const float* want = w.params[w.program];
    if (all || memcmp(c.params[w.program], want, sizeof c.params[0]) != 0)
        GlSetProgramParams({want[0], want[1], want[2], want[3]});
    if (all || c.blend != w.blend ||
        (w.blend &&
         (c.equation != w.equation || c.srcBlend != w.srcBlend || c.destBlend != w.destBlend)))
        GlSetBlend(w.blend, w.equation, w.srcBlend, w.destBlend);
    for (int u = 0; u < 2; ++u)
        if (w.texture[u] != ~0u &&
            (all || c.texture[u] != w.texture[u] || c.filter[u] != w.filter[u]))
            GlBindTexture(u, w.texture[u], w.filter[u]);
    c = w;
}

}  // namespace

// Unbinds the graph's texture, flushing first. Untextured draws in a row
// (the rows of a line or a box's edges, each a call of its own) stay in one
// batch: a device that runs each draw call in software pays more for the
// call than for its few pixels.
void UnbindTexture(DeviceRecord* r) {
    if (!r->texture && !r->forceStates) return;
    FlushBatch();
    r->textureChanged = 1;
    if (r->texture) r->statesDirty = 1;
    r->texture = 0;
}

int SetViewport3D(int x, int y, int w, int h) {
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !r->renderTarget) return -1;
    if (!r->forceStates && r->viewport[0] == x && r->viewport[1] == y && r->viewport[2] == w &&
        r->viewport[3] == h)
        return 0;
    if (w <= 0 || h <= 0) return LogAdd("ビューポートのセットに失敗しました\n");
    FlushBatch();
    GlSetViewport(x, y, w, h);
    r->viewport[0] = x;
    r->viewport[1] = y;
    r->viewport[2] = w;
    r->viewport[3] = h;
    r->viewportZ[0] = 0;
    r->viewportZ[1] = 1;
    return 0;
}

int SetViewportFromArea(int left, int top, int right, int bottom, const int frontOffset[4],
                        int targetSuspended) {
    if (!S().direct3d) return -1;
    if (targetSuspended) return 0;
    if (right == left || bottom == top) return -1;
    return SetViewport3D(left + frontOffset[0], top + frontOffset[1], right - left, bottom - top);
}

void UpdateDiffuseColor(const DeviceDrawState& st) {
    const uint32_t alpha = st.blendMode != 0 ? static_cast<uint32_t>(st.blendParam & 0xFF) : 255u;
    S().diffuseColor = alpha << 24 | static_cast<uint32_t>(st.bright[2]) << 16 |
                       static_cast<uint32_t>(st.bright[1]) << 8 | st.bright[0];
}

int SetBlendGraph3D(const DeviceTexture* blend, int width, int height, int ratio, int range) {
    DeviceRecord* r = CurrentDevice3D();
    if (blend) {
        if (!blend->texture) return -1;
        if (r &&
            (r->forceStates || blend->texture != r->blendTexture ||
             (ratio != -1 && ratio != r->graphRatio) || (range != -1 && range != r->graphRange))) {
            FlushBatch();
            r->blendTexture = blend->texture;
            if (ratio != -1) r->graphRatio = ratio;
            if (range != -1) r->graphRange = range;
            r->statesDirty = 1;
        }
        S().blendSize[0] = static_cast<float>(width);
        S().blendSize[1] = 1.0f / static_cast<float>(width);
        S().blendSize[2] = static_cast<float>(height);
        S().blendSize[3] = 1.0f / static_cast<float>(height);
        return 0;
    }
    if (r && (r->forceStates || r->blendTexture)) {
        FlushBatch();
        r->blendTexture = 0;
        if (ratio != -1) r->graphRatio = ratio;
        if (range != -1) r->graphRange = range;
        r->statesDirty = 1;
    }
    return 0;
}

int SetTextureFilter3D(int mode) {
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !r->device) return -1;
    if (mode != 0 && mode != 1) return -1;
    if (mode == r->filter && !r->forceStates) return 0;
    FlushBatch();
    r->filter = mode;
    r->statesDirty = 1;
    return 0;
}

void PrepareDrawState(const DeviceTexture* tex, int flags, const DeviceDrawState& st) {
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !r->device) return;
    int colorKey = 0, alphaChannel = 0, alphaTest = 0;
    const uint32_t texture = tex ? tex->texture : 0;
    if (tex && (flags & DRAW_TRANSPARENT)) {
        if (!tex->alphaTest && !tex->alpha) {
            colorKey = 1;
        } else if (st.blendMode != 0 || (!(flags & DRAW_INTEGER_POS) && st.textureFilter == 1)) {
            alphaChannel = 1;
        } else {
            alphaTest = tex->alphaTest;
            alphaChannel = tex->alpha;
        }
    }
    const int bright = !(st.bright[0] == 255 && st.bright[1] == 255 && st.bright[2] == 255);
    // The multiplication weighs nothing by alpha: its parameter is not the
    // vertex alpha, so that a transparent texel's alpha 0 can be tested.
    const int modulateAlpha = st.blendMode != 0 && st.blendMode != 4 ? 1 : 0;
    if (bright != r->modulateColor || modulateAlpha != r->modulateAlpha) {
        FlushBatch();
        r->modulateColor = bright;
        r->modulateAlpha = modulateAlpha;
        r->statesDirty = 1;
    }
    if (texture != r->texture || r->forceStates) {
        FlushBatch();
        r->textureChanged = 1;
        if ((texture == 0) != (r->texture == 0)) r->statesDirty = 1;
        r->texture = texture;
    }
    if (st.blendMode != r->mode || alphaTest != r->alphaTest || alphaChannel != r->alphaChannel) {
        FlushBatch();
        r->mode = st.blendMode;
        r->alphaTest = alphaTest;
        r->alphaChannel = alphaChannel;
        r->statesDirty = 1;
    }
    if (colorKey != r->colorKey) {
        FlushBatch();
        r->colorKey = colorKey;
        r->statesDirty = 1;
    }
    if (r->statesDirty || r->textureChanged) ApplyRenderStates();
    if (r->zEnable) {
        FlushBatch();
        r->zEnable = 0;
        GlSetDepth(r->zEnable, r->zWrite);
    }
}

int ApplyRenderStates() {
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !r->device) return -1;
    if (!r->forceStates && !r->statesDirty && !r->textureChanged) return -1;
    r->textureChanged = 0;
    r->statesDirty = 0;
    const int mode = r->mode >= 0 && r->mode <= BLEND_MUL ? r->mode : BLEND_NONE;
    const bool blending = Blending(mode);
    const int a = r->alphaChannel ? 1 : r->alphaTest ? 2 : 0;
    const int filter = r->filter ? kGlFilterLinear : kGlFilterPoint;
    DeviceRecord::GlCache w = r->gl;  // units a program does not read keep what they hold
    float alphaMin = -1, key = 0, factor = 0, scale = 1;
    ModeBlend blend = kModeBlend[mode];
    int blendEnable = 0;
    if (!r->texture) {
        r->discardBatch = 0;
        // Every untextured draw takes its colour and alpha from the vertex.
        w.program = kProgramOf[0][0][0][0];
        blendEnable = blending ? 1 : 0;
        r->vertexKind = VERTEX_PLAIN;
    } else if (!r->blendTexture) {
        r->discardBatch = 0;
        r->vertexKind = VERTEX_TEX1;
        int test = 0;
        if (r->alphaTest) {
            test = 1;
            alphaMin = 128.5f;  // above half
        } else if (r->alphaChannel && !blending) {
            blend = kModeBlend[BLEND_ALPHA];
        } else if (r->alphaChannel && mode == BLEND_MUL) {
            // The multiplication's factors ignore alpha: transparent texels
            // are dropped by the alpha test instead, as the software path
            // leaves them out.
            test = 1;
            alphaMin = 0.5f;  // above 0
        }
        const int keyed = r->colorKey && GlTextureKeyed(r->texture) ? 1 : 0;
        w.program = kProgramOf[1][a][r->modulateAlpha ? 1 : 0][a == 0 ? keyed : test];
        w.texture[0] = r->texture;
        w.filter[0] = filter;
        blendEnable = r->alphaChannel || blending ? 1 : 0;
    } else {
        if (!blending) blend = kModeBlend[BLEND_ALPHA];
        r->discardBatch = r->graphRatio == 255 ? 1 : 0;
        r->vertexKind = VERTEX_TEX2;
        w.program = kProgramOf[2][a][r->modulateAlpha ? 1 : 0][0];
        w.texture[0] = r->texture;
        w.texture[1] = r->blendTexture;
        w.filter[0] = w.filter[1] = filter;
        key = r->colorKey && GlTextureKeyed(r->texture) ? 1 : 0;
        const int ratio = r->graphRatio < 0 ? 0 : r->graphRatio;
        if (r->graphRange <= 1) {
            // A threshold: the blend graph's alpha at or above the ratio.
            const int ref = ratio == 0 && (r->alphaChannel || r->alphaTest) ? 1 : ratio;
            alphaMin = static_cast<float>(ref) - 0.5f;
            blendEnable = 0;
        } else {
            // A ramp: the blend graph's alpha moved by the ratio and scaled
            // by the range, as blend weight.
            blendEnable = 1;
            int sBase, tBase, sc;
            if (r->graphRange <= 64) {
                sBase = 1280, tBase = 1024, sc = 4;
            } else if (r->graphRange <= 128) {
                sBase = 768, tBase = 512, sc = 2;
            } else {
                sBase = 512, tBase = 256, sc = 1;
            }
            const int v = sBase - ratio * sBase / 255;
            int fa;
            if (v < tBase) {
                fa = -((255 - 255 * v / tBase) & 0xFF);
            } else {
                fa = (sc == 4   ? (v - 1024) / 4
                      : sc == 2 ? (v - 512) / 2
                                : 255 * (v - 256) / 256) &
                     0xFF;
            }
            factor = static_cast<float>(fa) / 255.0f;
            scale = static_cast<float>(sc);
        }
    }
    w.params[w.program][0] = alphaMin;
    w.params[w.program][1] = key;
    w.params[w.program][2] = factor;
    w.params[w.program][3] = scale;
    w.blend = blendEnable;
    if (blendEnable) {
        w.equation = blend.equation;
        w.srcBlend = blend.src;
        w.destBlend = blend.dest;
    }
    SendStates(r, w);
    return 0;
}

int BeginScene3D() {
    DeviceRecord* r = CurrentDevice3D();
    if (!r) return -1;
    if (!r->inScene) r->inScene = 1;
    return 0;
}

int FlushBatch() {
    DeviceRecord* r = CurrentDevice3D();
    if (!r) return -1;
    if (r->vertexCount > 0 && !r->discardBatch && r->device) {
        // Triangles are flat, in the colour of their first vertex: the
        // colour goes into the other two (GL ES has no flat shading).
        uint8_t* start = BufferStart(r, r->vertexKind);
        const int stride = kGlVertexBytes[r->vertexKind];
        uint8_t* v = start;
        for (int i = 0; i + 2 < r->vertexCount; i += 3, v += 3 * stride) {
            memcpy(v + stride + 16, v + 16, 4);
            memcpy(v + 2 * stride + 16, v + 16, 4);
        }
        if (const GlDrawArraysCall draw = GlStreamVertices(r->vertexKind, start, r->vertexCount))
            draw(kGlTriangles, 0, r->vertexCount);
        // A picture of several targets: the same triangles into each part.
        const Device3DState& s = S();
        if (s.partCount) {
            for (int i = 1; i < s.partCount; ++i) {
                GlSetRenderTarget(s.parts[i].target);
                GlSetTargetOffset(s.parts[i].x, s.parts[i].y);
                if (const GlDrawArraysCall draw =
                        GlStreamVertices(r->vertexKind, start, r->vertexCount))
                    draw(kGlTriangles, 0, r->vertexCount);
            }
            GlSetRenderTarget(s.parts[0].target);
            GlSetTargetOffset(s.parts[0].x, s.parts[0].y);
        }
    }
    r->vertexCount = 0;
    r->vertexPointer = BufferStart(r, r->vertexKind);
    return 0;
}

int EndScene3D() {
    DeviceRecord* r = CurrentDevice3D();
    if (!r) return -1;
    if (r->inScene) {
        FlushBatch();
        r->inScene = 0;
    }
    return 0;
}

void* AppendVertices3D(int n) {
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !r->device || n <= 0 || n > kVertexCapacity[r->vertexKind]) return nullptr;
    if (r->vertexCount > 0 &&
        (r->primitiveType != 4 || r->vertexCount + n > kVertexCapacity[r->vertexKind]))
        FlushBatch();
    if (r->vertexCount == 0) r->vertexPointer = BufferStart(r, r->vertexKind);
    r->primitiveType = 4;
    void* at = r->vertexPointer;
    r->vertexPointer += static_cast<ptrdiff_t>(n) * kGlVertexBytes[r->vertexKind];
    r->vertexCount += n;
    return at;
}

namespace {

// The vertex colour of a fill: rgb modulated by the diffuse colour (bright),
// with its alpha (the blend parameter).
uint32_t FillColour3D(uint32_t rgb) {
    const uint32_t d = S().diffuseColor;
    const uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return (((d >> 16) & 0xFF) * red / 255) << 16 | (((d >> 8) & 0xFF) * green / 255) << 8 |
           ((d & 0xFF) * blue / 255) | (d & 0xFF000000u);
}

}  // namespace

int FillRect3D(int x1, int y1, int x2, int y2, uint32_t rgb, const QvRect* area,
               const int frontOffset[4], const DeviceDrawState& st) {
    Device3DState& s = S();
    DeviceRecord* r = CurrentDevice3D();
    if (!s.direct3d || !r) return -1;
    if (s.targetSuspended) return -1;
    QvRect rc = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    ClampRectToArea(&rc, area);
    if (rc.right <= rc.left || rc.bottom <= rc.top) return 0;
    BeginScene3D();
    UnbindTexture(r);
    PrepareDrawState(nullptr, 0, st);
    const uint32_t colour = FillColour3D(rgb);
    // Edges on pixel centres fill by the top-left rule: the left and top
    // ones take their pixels, the right and bottom ones do not. Half a
    // pixel back gives the same pixels without leaving it to the rasteriser.
    const float l = static_cast<float>(rc.left + frontOffset[0]) - 0.5f;
    const float t = static_cast<float>(rc.top + frontOffset[1]) - 0.5f;
    const float rr = static_cast<float>(rc.right + frontOffset[0]) - 0.5f;
    const float b = static_cast<float>(rc.bottom + frontOffset[1]) - 0.5f;
    if (r->statesDirty || r->textureChanged) ApplyRenderStates();
    auto* v = static_cast<Vertex0*>(AppendVertices3D(6));
    if (!v) return -1;
    const float xy[6][2] = {{l, t}, {rr, t}, {l, b}, {rr, b}, {l, b}, {rr, t}};
    for (int i = 0; i < 6; ++i) {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].diffuse = colour;
    }
    if (s.endSceneEachDraw) EndScene3D();
    return 0;
}

int FillSpans3D(const ShapeSpan* spans, int count, uint32_t rgb, const QvRect* area,
                const int frontOffset[4], const DeviceDrawState& st) {
    Device3DState& s = S();
    DeviceRecord* r = CurrentDevice3D();
    if (!s.direct3d || !r) return -1;
    if (s.targetSuspended) return -1;
    BeginScene3D();
    UnbindTexture(r);
    PrepareDrawState(nullptr, 0, st);
    const uint32_t colour = FillColour3D(rgb);
    if (r->statesDirty || r->textureChanged) ApplyRenderStates();
    // Runs that repeat on the next row grow one rectangle downwards (the
    // middle rows of a circle, the sides of a box); each rectangle is two
    // triangles placed as FillRect3D places them.
    struct Quad {
        int left, top, right, bottom;
    };
    constexpr int kQuads = 64;
    Quad quads[kQuads];
    int n = 0;
    auto send = [&]() {
        if (n == 0) return 0;
        auto* v = static_cast<Vertex0*>(AppendVertices3D(6 * n));
        if (!v) return -1;
        for (int i = 0; i < n; ++i, v += 6) {
            const Quad& q = quads[i];
            const float l = static_cast<float>(q.left + frontOffset[0]) - 0.5f;
            const float t = static_cast<float>(q.top + frontOffset[1]) - 0.5f;
            const float rr = static_cast<float>(q.right + frontOffset[0]) - 0.5f;
            const float b = static_cast<float>(q.bottom + frontOffset[1]) - 0.5f;
            const float xy[6][2] = {{l, t}, {rr, t}, {l, b}, {rr, b}, {l, b}, {rr, t}};
            for (int k = 0; k < 6; ++k) {
                v[k].x = xy[k][0];
                v[k].y = xy[k][1];
                v[k].diffuse = colour;
            }
        }
        n = 0;
        return 0;
    };
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const ShapeSpan& sp = spans[i];
        if (sp.y < area->top || sp.y >= area->bottom) continue;
        const int left = sp.left > area->left ? sp.left : area->left;
        const int right = sp.right < area->right ? sp.right : area->right;
        if (left >= right) continue;
        bool grown = false;
        for (int j = n - 1; j >= 0 && j >= n - 4; --j)
            if (quads[j].bottom == sp.y && quads[j].left == left && quads[j].right == right) {
                ++quads[j].bottom;
                grown = true;
                break;
            }
        if (grown) continue;
        if (n == kQuads && send() != 0) result = -1;
        quads[n++] = {left, sp.y, right, sp.y + 1};
    }
    if (send() != 0) result = -1;
    if (s.endSceneEachDraw) EndScene3D();
    return result;
}

// ------------------------------------------------------------------ pictures

namespace {

// Binds a tile's texture for the vertices that follow (the batch drawn
// first when it changes), the states worked out again when that changed
// them.
void BindTile(DeviceRecord* r, uint32_t texture) {
    if (texture != r->texture) {
        FlushBatch();
        r->textureChanged = 1;
        if ((texture == 0) != (r->texture == 0)) r->statesDirty = 1;
        r->texture = texture;
    }
    if (r->statesDirty || r->textureChanged) ApplyRenderStates();
}

// A tile's corners (top-left, top-right, bottom-left, bottom-right): their
// place in the picture and their texture coordinates.
struct TileCorner {
    float x, y, u, v;
};

void TileCorners(const DeviceTile& t, TileCorner q[4]) {
    const float W = static_cast<float>(t.texWidth), H = static_cast<float>(t.texHeight);
    const float x0 = static_cast<float>(t.x), y0 = static_cast<float>(t.y);
    const float x1 = static_cast<float>(t.x + t.width), y1 = static_cast<float>(t.y + t.height);
    const float u0 = static_cast<float>(t.texX) / W, v0 = static_cast<float>(t.texY) / H;
    const float u1 = static_cast<float>(t.texX + t.width) / W;
    const float v1 = static_cast<float>(t.texY + t.height) / H;
    q[0] = {x0, y0, u0, v0};
    q[1] = {x1, y0, u1, v0};
    q[2] = {x0, y1, u0, v1};
    q[3] = {x1, y1, u1, v1};
}

// One tile's part (gx0..gx1, gy0..gy1 in picture pixels) written at v as
// two triangles placed at ox + sx * gx, oy + sy * gy, the corners clamped
// to clip when asked; the blend graph's coordinates count from the
// region's origin (bx0, by0).
void EmitTilePart(void* at, int kind, const DeviceTile& t, float gx0, float gy0, float gx1,
                  float gy1, float ox, float oy, float sx, float sy, const float* clip, float bx0,
                  float by0) {
    const float W = static_cast<float>(t.texWidth), H = static_cast<float>(t.texHeight);
    float xs[2] = {ox + sx * gx0, ox + sx * gx1};
    float ys[2] = {oy + sy * gy0, oy + sy * gy1};
    float us[2] = {(t.texX + (gx0 - t.x)) / W, (t.texX + (gx1 - t.x)) / W};
    float vs[2] = {(t.texY + (gy0 - t.y)) / H, (t.texY + (gy1 - t.y)) / H};
    const float* bs = S().blendSize;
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
    const uint32_t colour = S().diffuseColor;
    // Top-left, top-right, bottom-left; bottom-right, bottom-left, top-right.
    static const int order[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
    if (kind == VERTEX_TEX2) {
        auto* v = static_cast<Vertex2*>(at);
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
    auto* v = static_cast<Vertex1*>(at);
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

// A quad with a blend graph (corners p on whole pixels, as the software
// renderer places them): each tile corner placed by the triangle of the
// picture it lies in (the upper-left one, P1 P2 P3, or the lower-right
// one, P4 P3 P2), so that the blend graph's coordinates, which count in
// picture pixels as the picture's own do, stay affine across the quad.
int DrawAffineQuad(DeviceRecord* r, const DeviceDraw& d, const int p[4][2]) {
    const double w = d.width, h = d.height;
    const double offX = d.offsetX - 0.5, offY = d.offsetY - 0.5;
    const float* bs = S().blendSize;
    const uint32_t colour = S().diffuseColor;
    auto place = [&](const TileCorner& q, float* x, float* y) {
        double px, py;
        // On or above the picture's rising diagonal: the upper-left triangle.
        if (h - (h / w) * q.x >= q.y) {
            px = p[0][0] + q.x / w * (p[1][0] - p[0][0]) + q.y / h * (p[2][0] - p[0][0]);
            py = p[0][1] + q.x / w * (p[1][1] - p[0][1]) + q.y / h * (p[2][1] - p[0][1]);
        } else {
            px =
                p[3][0] + (w - q.x) / w * (p[2][0] - p[3][0]) + (h - q.y) / h * (p[1][0] - p[3][0]);
            py =
                p[3][1] + (w - q.x) / w * (p[2][1] - p[3][1]) + (h - q.y) / h * (p[1][1] - p[3][1]);
        }
        *x = static_cast<float>(px + offX);
        *y = static_cast<float>(py + offY);
    };
    for (int i = 0; i < d.count; ++i) {
        const DeviceTile& tile = d.tiles[i];
        BindTile(r, tile.texture.texture);
        if (r->vertexKind != VERTEX_TEX2) continue;  // the blend graph went away
        auto* v = static_cast<Vertex2*>(AppendVertices3D(6));
        if (!v) return -1;
        TileCorner q[4];
        TileCorners(tile, q);
        // Triangles top-left, top-right, bottom-left and bottom-right,
        // bottom-left, top-right.
        static const int order[6] = {0, 1, 2, 3, 2, 1};
        for (int n = 0; n < 6; ++n) {
            const TileCorner& c = q[order[n]];
            place(c, &v[n].x, &v[n].y);
            v[n].u0 = c.x * bs[1];
            v[n].v0 = c.y * bs[3];
            v[n].u1 = c.u;
            v[n].v1 = c.v;
            v[n].diffuse = colour;
        }
    }
    return 0;
}

// A quad without a blend graph: each tile as a grid of 7 x 7 cells (two
// triangles each), exact for parallelograms and the bilinear mapping for
// any other shape; a parallelogram of one tile is one cell.
int DrawQuad(DeviceRecord* r, const DeviceDraw& d) {
    const float(*c)[2] = d.corners;
    const double w = d.width, h = d.height;
    const float offX = static_cast<float>(d.offsetX), offY = static_cast<float>(d.offsetY);
    auto map = [&](double gx, double gy, float* x, float* y) {
        const double s = gx / w, t = gy / h;
        const double lx = c[0][0] + t * (c[2][0] - c[0][0]), ly = c[0][1] + t * (c[2][1] - c[0][1]);
        const double rx = c[1][0] + t * (c[3][0] - c[1][0]), ry = c[1][1] + t * (c[3][1] - c[1][1]);
        *x = static_cast<float>(lx + s * (rx - lx)) + offX;
        *y = static_cast<float>(ly + s * (ry - ly)) + offY;
    };
    const bool flat = d.count == 1 && std::fabs((c[1][0] - c[0][0]) - (c[3][0] - c[2][0])) < 1 &&
                      std::fabs((c[1][1] - c[0][1]) - (c[3][1] - c[2][1])) < 1 &&
                      std::fabs((c[2][0] - c[0][0]) - (c[3][0] - c[1][0])) < 1 &&
                      std::fabs((c[2][1] - c[0][1]) - (c[3][1] - c[1][1])) < 1;
    const int cells = flat ? 1 : 7;
    const uint32_t colour = S().diffuseColor;
    for (int i = 0; i < d.count; ++i) {
        BindTile(r, d.tiles[i].texture.texture);
        if (r->vertexKind != VERTEX_TEX1) continue;
        TileCorner q[4];
        TileCorners(d.tiles[i], q);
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
    return 0;
}

// The least area a copy of texels is made for: a copy waits for the draws
// before it, which costs more than it saves on a small block.
constexpr int64_t kCopyArea = 256 * 256;

// true when the region src of the picture goes onto dest as a copy of its
// texels: at its own size and on whole pixels, unkeyed, unblended, at full
// bright, onto one target, a large block. The texels' alpha goes along:
// onto a graph only from textures whose alpha is 255 throughout.
bool CopyFits(const DeviceRecord* r, const DeviceDraw& d, const float src[4], const float dest[4],
              int flags) {
    const Device3DState& s = S();
    if ((flags & DRAW_TRANSPARENT) || !(flags & DRAW_INTEGER_POS) || d.blend.texture ||
        s.partCount || d.state.blendMode != BLEND_NONE || d.state.bright[0] != 255 ||
        d.state.bright[1] != 255 || d.state.bright[2] != 255)
        return false;
    const float w = src[2] - src[0], h = src[3] - src[1];
    if (w <= 0 || h <= 0 || dest[2] - dest[0] != w || dest[3] - dest[1] != h) return false;
    for (int i = 0; i < 4; ++i)
        if (src[i] != std::floor(src[i]) || dest[i] != std::floor(dest[i])) return false;
    const float l = std::fmax(dest[0], static_cast<float>(d.area.left));
    const float t = std::fmax(dest[1], static_cast<float>(d.area.top));
    const float rt = std::fmin(dest[2], static_cast<float>(d.area.right));
    const float b = std::fmin(dest[3], static_cast<float>(d.area.bottom));
    if (rt <= l || b <= t || static_cast<int64_t>(rt - l) * static_cast<int64_t>(b - t) < kCopyArea)
        return false;
    const uint32_t target = r->renderTarget ? r->renderTarget : r->creationTarget;
    const bool screen = target == s.backTarget || target == s.frontTarget;
    for (int i = 0; i < d.count; ++i) {
        const DeviceTexture& tex = d.tiles[i].texture;
        if (!tex.texture || GlTextureRendered(tex.texture)) return false;
        if (!screen && (tex.alpha || tex.alphaTest || GlTextureKeyed(tex.texture))) return false;
    }
    return true;
}

// The copy CopyFits allowed, tile by tile, cut to the clip. 0, or -1 when
// GL refused a block.
int CopyTiles(const DeviceRecord* r, const DeviceDraw& d, const float src[4], const float dest[4]) {
    const uint32_t target = r->renderTarget ? r->renderTarget : r->creationTarget;
    const int sx0 = static_cast<int>(src[0]), sy0 = static_cast<int>(src[1]);
    const int sx1 = static_cast<int>(src[2]), sy1 = static_cast<int>(src[3]);
    // Where picture pixel (0, 0) lands on the target.
    const int ox = static_cast<int>(dest[0]) - sx0 + d.offsetX;
    const int oy = static_cast<int>(dest[1]) - sy0 + d.offsetY;
    const int ax0 = d.area.left + d.offsetX, ay0 = d.area.top + d.offsetY;
    const int ax1 = d.area.right + d.offsetX, ay1 = d.area.bottom + d.offsetY;
    for (int i = 0; i < d.count; ++i) {
        const DeviceTile& tile = d.tiles[i];
        const int x0 = std::max({sx0, tile.x, ax0 - ox}), y0 = std::max({sy0, tile.y, ay0 - oy});
        const int x1 = std::min({sx1, tile.x + tile.width, ax1 - ox});
        const int y1 = std::min({sy1, tile.y + tile.height, ay1 - oy});
        if (x1 <= x0 || y1 <= y0) continue;
        if (GlCopyTextureToTarget(tile.texture.texture, tile.texX + x0 - tile.x,
                                  tile.texY + y0 - tile.y, x1 - x0, y1 - y0, target, ox + x0,
                                  oy + y0) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

int DrawTiles3D(const DeviceDraw& d) {
    Device3DState& s = S();
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !r->device) return -1;
    if (s.targetSuspended) return 0;
    if (d.count < 1 || d.count > 64 || d.width <= 0 || d.height <= 0) return -1;
    // The geometry: a part onto a rectangle, or the picture onto a quad. A
    // quad with a blend graph goes on whole pixels, and is a stretch when
    // it stands upright.
    float src[4], dest[4];
    memcpy(src, d.src, sizeof src);
    memcpy(dest, d.dest, sizeof dest);
    int flags = d.flags;
    bool region = !d.quad, affine = false;
    int p[4][2];
    if (d.quad && d.blend.texture) {
        for (int i = 0; i < 4; ++i) {
            p[i][0] = static_cast<int>(d.corners[i][0]);
            p[i][1] = static_cast<int>(d.corners[i][1]);
        }
        if (p[0][0] == p[2][0] && p[1][0] == p[3][0] && p[0][1] == p[1][1] && p[2][1] == p[3][1]) {
            region = true;
            src[0] = src[1] = 0;
            src[2] = static_cast<float>(d.width);
            src[3] = static_cast<float>(d.height);
            dest[0] = static_cast<float>(p[0][0]);
            dest[1] = static_cast<float>(p[0][1]);
            dest[2] = static_cast<float>(p[3][0]);
            dest[3] = static_cast<float>(p[3][1]);
            if (d.state.textureFilter == 0) flags |= DRAW_INTEGER_POS;
        } else {
            affine = true;
            flags |= DRAW_INTEGER_POS;
        }
    }
    // A large opaque block at its own size is copied, after the draws
    // waiting; drawn where GL refuses the copy.
    if (region && CopyFits(r, d, src, dest, flags)) {
        FlushBatch();
        if (CopyTiles(r, d, src, dest) == 0) return 0;
    }
    // The draw state: colour, filter, clip, blend graph, then the states of
    // the first tile's texture.
    UpdateDiffuseColor(d.state);
    SetTextureFilter3D(d.state.textureFilter);
    if (d.area.right != d.area.left && d.area.bottom != d.area.top)
        SetViewport3D(d.area.left + d.offsetX, d.area.top + d.offsetY, d.area.right - d.area.left,
                      d.area.bottom - d.area.top);
    if (d.blend.texture)
        SetBlendGraph3D(&d.blend, d.blendWidth, d.blendHeight, d.blendRatio, d.blendRange);
    else
        SetBlendGraph3D(nullptr, 0, 0, -1, -1);
    BeginScene3D();
    PrepareDrawState(&d.tiles[0].texture, flags, d.state);
    int result = 0;
    if (affine) {
        result = DrawAffineQuad(r, d, p);
    } else if (!region) {
        result = DrawQuad(r, d);
    } else {
        // Each tile's part of the region, moved and scaled onto the
        // rectangle; the corners are clamped to the clip only when the
        // rectangle does not lie inside it.
        const float sx = (dest[2] - dest[0]) / (src[2] - src[0]);
        const float sy = (dest[3] - dest[1]) / (src[3] - src[1]);
        const float ox = static_cast<float>(d.offsetX) + (dest[0] - 0.5f) - sx * src[0];
        const float oy = static_cast<float>(d.offsetY) + (dest[1] - 0.5f) - sy * src[1];
        const float l = std::fmin(dest[0], dest[2]), rt = std::fmax(dest[0], dest[2]);
        const float t = std::fmin(dest[1], dest[3]), b = std::fmax(dest[1], dest[3]);
        const float* a = d.areaF;
        const bool inside = l >= a[0] && rt <= a[2] && t >= a[1] && b <= a[3];
        const float clip[4] = {a[0] + d.offsetX - 0.5f, a[1] + d.offsetY - 0.5f,
                               a[2] + d.offsetX - 0.5f, a[3] + d.offsetY - 0.5f};
        for (int i = 0; i < d.count && result == 0; ++i) {
            const DeviceTile& tile = d.tiles[i];
            const float gx0 = std::fmax(src[0], static_cast<float>(tile.x));
            const float gy0 = std::fmax(src[1], static_cast<float>(tile.y));
            const float gx1 = std::fmin(src[2], static_cast<float>(tile.x + tile.width));
            const float gy1 = std::fmin(src[3], static_cast<float>(tile.y + tile.height));
            if (gx1 <= gx0 || gy1 <= gy0) continue;
            BindTile(r, tile.texture.texture);
            if (r->vertexKind == VERTEX_PLAIN) continue;  // the tile's texture is not there
            void* v = AppendVertices3D(6);
            if (!v) {
                result = -1;
                break;
            }
            EmitTilePart(v, r->vertexKind, tile, gx0, gy0, gx1, gy1, ox, oy, sx, sy,
                         inside ? nullptr : clip, src[0], src[1]);
        }
    }
    if (s.endSceneEachDraw) EndScene3D();
    return result;
}
