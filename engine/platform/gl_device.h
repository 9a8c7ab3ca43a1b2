// The 3D device service of the platform layer: pre-transformed triangles
// drawn by a small set of shader programs, with blending, an alpha test in
// the programs, two texture units, textures and render targets, carried out
// by OpenGL 2.1 or OpenGL ES 2.0 in a context of the layer's own (a hidden
// window of SDL's video system: EGL with the offscreen driver, GLX or EGL
// under X). QV_GL=gl21 or QV_GL=es2 forces one kind of context; without it
// GL 2.1 is tried first, then ES 2.0.
//
// The calls below set exactly what they name, every time they are called:
// the engine's 3D device (device3d) keeps the only cache of these states
// and calls only on a change.
//
// The context belongs to the thread that opened the device; every call
// below is made on that thread only. Without a context (no GL in the video
// driver, or the test hook) GlDeviceOpen fails and the engine draws in
// software.
//
// Images live top row first everywhere: a texture's row 0 is its top row, a
// render target's row 0 its top line, so uploads and read-backs need no flip.
#pragma once

#include <cstddef>
#include <cstdint>

// The programs a draw is made with. Each is a vertex and fragment shader
// pair written for both GLSL 1.20 and GLSL ES 1.00, compiled when the
// device opens. Texture unit 0 holds the graph's texture, unit 1 the blend
// graph's; every colour is the texture's (or white) times the vertex's.
enum GlProgram : int {
    kGlProgColour,         // the vertex colour and alpha, untextured
    kGlProgTexture,        // alpha of the vertex
    kGlProgTextureKeyed,   // alpha of texture x vertex, texels of alpha 0 dropped
    kGlProgTextureAlpha,   // alpha of the texture
    kGlProgTextureAlphaTest,
    kGlProgTextureMulAlpha,  // alpha of texture x vertex
    kGlProgTextureMulAlphaTest,
    // The blend graph: its alpha (unit 1, first coordinate pair) plus the
    // factor, times the scale, then the graph's alpha by the form: 0 none,
    // 1 the graph's alpha channel, 2 the graph's alpha-test alpha; "Mul"
    // weighs the result by the vertex alpha as well.
    kGlProgBlendGraph0,
    kGlProgBlendGraph0Mul,
    kGlProgBlendGraph1,
    kGlProgBlendGraph1Mul,
    kGlProgBlendGraph2,
    kGlProgBlendGraph2Mul,
    kGlProgramCount
};

// What the programs read besides textures and vertices.
struct GlProgramParams {
    float alphaMin;  // fragments whose alpha x 255 is below this go (-1: none)
    float key;       // 1: texels of alpha 0 in the graph's texture go
    float factor;    // blend graph: added to its alpha (-1 .. 1)
    float scale;     // blend graph: the sum's scale (1, 2, 4)
};

// Blend factors, equations, filters.
enum : int {
    kGlBlendZero = 1,
    kGlBlendOne = 2,
    kGlBlendSrcColor = 3,
    kGlBlendInvSrcColor = 4,
    kGlBlendSrcAlpha = 5,
    kGlBlendInvSrcAlpha = 6,
    kGlBlendDestAlpha = 7,
    kGlBlendInvDestAlpha = 8,
    kGlBlendDestColor = 9,
    kGlBlendInvDestColor = 10,
};
enum : int { kGlEquationAdd = 0, kGlEquationReverseSubtract = 1 };
enum : int { kGlFilterPoint = 1, kGlFilterLinear = 2 };

// Vertex kinds: x, y, z, rhw, diffuse (0xAARRGGBB) [, specular] [, u, v]...
enum : int { kGlVertexPlain = 0, kGlVertexTex1 = 1, kGlVertexTex2 = 2 };
inline constexpr int kGlVertexBytes[3] = {20, 28, 40};

// What the device can do.
struct GlDeviceCaps {
    int maxTextureSize;  // largest texture side
    int minTextureSize;  // smallest texture side (0: no limit)
    int pow2Only;        // texture sides must be powers of two
    int squareOnly;      // textures must be square
    int depth16;         // render targets can have 16-bit depth buffers
    int es;              // 1: an OpenGL ES 2.0 context, 0: desktop OpenGL 2.1
    char context[32];    // "OpenGL 2.1" or "OpenGL ES 2.0"
    char renderer[128];  // the GL renderer string
    char note[96];       // what the open has to say (an unknown QV_GL), or ""
};

// Opens the device on the calling thread: 0, or -1 when no GL context can
// be made (the reason is in GlLastError).
int GlDeviceOpen();
void GlDeviceClose();
int GlDeviceIsOpen();
// Makes the device's context current on the calling (owning) thread again,
// after another GL user of the process made its own current. 0 or -1.
int GlDeviceMakeCurrent();
const char* GlLastError();
const GlDeviceCaps* GlGetCaps();

// Textures: RGBA, 8 bits a channel, clamped to the edge, point-sampled
// until a bind asks otherwise. A keyed texture has alpha 0 where its colour
// key was: the keyed program makes those texels vanish. Ids are never 0.
// Creating, uploading and copying bind on a unit of their own, so the
// units of the draws keep what they hold.
uint32_t GlTextureCreate(int width, int height, int keyed);
// 1 when the texture was made keyed.
int GlTextureKeyed(uint32_t texture);
// 1 when the texture is a render target's.
int GlTextureRendered(uint32_t texture);
void GlTextureDelete(uint32_t texture);
// Writes a w x h block of 32-bit pixels (0xAARRGGBB, rows `pitch` bytes
// apart, top row first) at (x, y) of the texture. 0 or -1.
int GlTextureUpload(uint32_t texture, int x, int y, int w, int h, const void* pixels, int pitch);

// Render targets: a texture with a frame buffer. Ids are never 0.
uint32_t GlTargetCreate(int width, int height);
void GlTargetDelete(uint32_t target);
// The target's texture, to draw it or copy from it.
uint32_t GlTargetTexture(uint32_t target);
// Selects the target later draws and clears go to (0: none).
int GlSetRenderTarget(uint32_t target);
// The current target is the part of a larger picture at (x, y) of it: the
// viewport, the scissor rectangle and every draw keep the picture's pixel
// coordinates and land moved back by (x, y). (0, 0) for a whole target.
void GlSetTargetOffset(int x, int y);
// A 16-bit depth buffer attached to the target (0, or -1 when the device
// cannot give one); its depth test follows the Z render states.
int GlTargetAttachDepth(uint32_t target);
int GlTargetHasDepth(uint32_t target);
// 1 once a draw has tested or written depth on the target (the buffer is
// put on the target only then), else 0.
int GlTargetDepthAttached(uint32_t target);
// Fills the target's depth buffer with value (0..65535). 0 or -1.
int GlClearTargetDepth(uint32_t target, uint16_t value);
// One depth value of the target (tests). 0 or -1.
int GlReadTargetDepth(uint32_t target, int x, int y, uint16_t* value);
// Reads a w x h block at (x, y) of the target as 0x00RRGGBB pixels, top row
// first. 0 or -1.
int GlReadTarget(uint32_t target, int x, int y, int w, int h, void* pixels, int pitch);
// The same as 0xAARRGGBB pixels, alpha kept.
int GlReadTargetArgb(uint32_t target, int x, int y, int w, int h, void* pixels, int pitch);
// Copies a w x h block of the current target at (sx, sy) into a texture at
// (dx, dy). 0 or -1.
int GlCopyTargetToTexture(uint32_t texture, int dx, int dy, int sx, int sy, int w, int h);
// Copies a w x h block of a texture at (sx, sy) into a target at (dx, dy),
// as it is, alpha included; the block must lie inside both. 0 or -1.
int GlCopyTextureToTarget(uint32_t texture, int sx, int sy, int w, int h, uint32_t target, int dx,
                          int dy);
// Draws w x h pixels of a target (from its top-left corner) over the
// whole of the context's shown frame buffer (the page's canvas), scaled to
// it point by point, cut to 5-6-5 bits with cut16 (a 16-bit screen): a
// present without reading the picture back. GL's states are as they were
// afterwards. -1 where the context shows no frame buffer (natively), or for
// a bad target or size.
int GlPresentTarget(uint32_t target, int w, int h, int cut16);
// 1 when GlPresentTarget can show pictures, else 0.
int GlCanPresentTarget();

// States. Each call is counted (GlGetCallCounts) and sent to GL as it is.
void GlUseProgram(int program);
// The current program's parameters.
void GlSetProgramParams(const GlProgramParams& params);
// Blending on or off, its equation and factors (kGlBlend*).
void GlSetBlend(int enable, int equation, int src, int dst);
// Binds a texture (0: none) to unit 0 or 1 with a filter (kGlFilter*).
void GlBindTexture(int unit, uint32_t texture, int filter);
// The depth test (less or equal) and depth writes; both act only on a
// target with a depth buffer.
void GlSetDepth(int test, int write);
// The viewport (clip rectangle) in pixels of the render target.
void GlSetViewport(int x, int y, int w, int h);
// Fills a rectangle of the render target with 0xAARRGGBB.
void GlClearRect(int x, int y, int w, int h, uint32_t argb);
// The context's draw call (glDrawArrays: primitive, first vertex, count),
// which the device makes itself on the vertices it streamed.
using GlDrawArraysCall = void (*)(unsigned mode, int first, int count);
inline constexpr unsigned kGlTriangles = 0x0004;
// Takes count vertices of a kind into the stream buffer and points the
// vertex attributes at them (every vertex carries its colour: there is no
// flat shading). The draw call to draw them with, or null when nothing can
// be drawn (not the context's thread, no program).
GlDrawArraysCall GlStreamVertices(int kind, const void* vertices, int count);
// The world (1), view (2) and projection (3) matrices. The device draws
// pre-transformed vertices, which they never touch; they are kept.
void GlSetTransform(int which, const float matrix[16]);
int GlGetTransform(int which, float matrix[16]);
// 1 after the device lost its pictures (textures and targets), until it is
// closed and opened again.
int GlDeviceLost();
// Waits until everything drawn is done.
void GlFinish();

// The calls made since the last reset, by kind.
struct GlCallCounts {
    uint64_t programs;   // GlUseProgram
    uint64_t params;     // GlSetProgramParams
    uint64_t blends;     // GlSetBlend
    uint64_t textures;   // GlBindTexture
    uint64_t depths;     // GlSetDepth
    uint64_t viewports;
    uint64_t draws;
    uint64_t glCalls;    // GL calls these made
    uint64_t redundant;  // states set to the value GL had (the device's cache failed)
    uint64_t readBacks;  // pictures read back from a target (GlReadTarget*)
    uint64_t copies;     // blocks copied from a texture into a target
    uint64_t States() const { return programs + params + blends + textures + depths; }
};
GlCallCounts GlGetCallCounts();
void GlResetCallCounts();

// ---------------------------------------------------------------- test hooks

// The next opens fail as if no GL context could be made (n < 0: all).
void GlTestFailOpen(int n);
// The device loses every picture it holds, as a device taken away by the
// system would: textures and targets keep their names, their pixels go,
// and GlDeviceLost reports it until the device is opened again.
void GlTestLoseDevice();
// Device limits as the tests choose them (0 keeps the real value).
void GlTestSetLimits(int maxTextureSize, int minTextureSize, int squareOnly);
// The next opens compile a program that does not compile (0: none).
void GlTestBreakShader(int on);
// GlPresentTarget draws on the context's hidden frame buffer too (0: only
// on a shown one), so that native tests can watch it.
void GlTestPresentHidden(int on);
// One pixel of the context's own frame buffer as 0x00RRGGBB, (0, 0) its
// top-left corner; -1 outside it or without it.
int64_t GlTestReadDrawingBuffer(int x, int y);
// The next ES opens leave the BGRA extensions unused, as on a device
// without them (0: use them).
void GlTestNoBgra(int on);
