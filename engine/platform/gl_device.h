// The 3D device service of the platform layer: a device of pre-transformed
// triangles with render states, four texture stages, textures and render
// targets, in the meaning the engine's 3D path gives them, carried out by
// OpenGL 2.1 (fixed function) in a context of the layer's own (a hidden
// window of SDL's video system: EGL with the offscreen driver, GLX under X).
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

// Render states (the values the engine's device record names).
enum GlRenderState : int {
    kGlRsTexturePerspective = 4,
    kGlRsZEnable = 7,
    kGlRsShadeMode = 9,
    kGlRsZWriteEnable = 14,
    kGlRsAlphaTestEnable = 15,
    kGlRsSrcBlend = 19,
    kGlRsDestBlend = 20,
    kGlRsCullMode = 22,
    kGlRsAlphaRef = 24,
    kGlRsAlphaFunc = 25,
    kGlRsDitherEnable = 26,
    kGlRsAlphaBlendEnable = 27,
    kGlRsColorKeyEnable = 41,
    kGlRsTextureFactor = 60,
    kGlRsLighting = 137,
    kGlRsColorKeyBlendEnable = 144,
};

// Texture-stage states.
enum GlStageState : int {
    kGlTssColorOp = 1,
    kGlTssColorArg1 = 2,
    kGlTssColorArg2 = 3,
    kGlTssAlphaOp = 4,
    kGlTssAlphaArg1 = 5,
    kGlTssAlphaArg2 = 6,
    kGlTssTexCoordIndex = 11,
    kGlTssAddress = 12,
    kGlTssMagFilter = 16,
    kGlTssMinFilter = 17,
};

// Stage operations and arguments.
enum : int {
    kGlTopDisable = 1,
    kGlTopSelectArg1 = 2,
    kGlTopSelectArg2 = 3,
    kGlTopModulate = 4,
    kGlTopModulate2x = 5,
    kGlTopModulate4x = 6,
    kGlTopAdd = 7,
    kGlTopSubtract = 10,
};
enum : int {
    kGlTaDiffuse = 0,
    kGlTaCurrent = 1,
    kGlTaTexture = 2,
    kGlTaTFactor = 3,
    kGlTaSpecular = 4,
};
// Blend factors, comparisons, filters.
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
enum : int {
    kGlCmpNever = 1,
    kGlCmpLess = 2,
    kGlCmpEqual = 3,
    kGlCmpLessEqual = 4,
    kGlCmpGreater = 5,
    kGlCmpNotEqual = 6,
    kGlCmpGreaterEqual = 7,
    kGlCmpAlways = 8,
};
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
    char renderer[128];  // the GL renderer string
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
// until a stage filter says otherwise. A keyed texture has alpha 0 where
// its colour key was: the colour-key state makes those texels vanish.
// Ids are never 0.
uint32_t GlTextureCreate(int width, int height, int keyed);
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

// States. Each call is counted (GlGetCallCounts).
void GlSetRenderState(int state, uint32_t value);
void GlSetStageState(int stage, int state, uint32_t value);
void GlSetTexture(int stage, uint32_t texture);  // 0: none
// The viewport (clip rectangle) in pixels of the render target.
void GlSetViewport(int x, int y, int w, int h);
// Fills a rectangle of the render target with 0xAARRGGBB.
void GlClearRect(int x, int y, int w, int h, uint32_t argb);
// Draws a triangle list of count vertices of a kind.
void GlDrawTriangles(int kind, const void* vertices, int count);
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
    uint64_t renderStates;
    uint64_t stageStates;
    uint64_t textures;
    uint64_t viewports;
    uint64_t draws;
    uint64_t glCalls;    // GL state calls these made
    uint64_t redundant;  // states, stage states and textures set to the value they had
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
