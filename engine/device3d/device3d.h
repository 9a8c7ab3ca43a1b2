// The public header of the 3D device: what other folders may call. The
// device draws pre-transformed textured triangles into a render target
// through the platform's GL device. It keeps a cache of every render state,
// texture-stage state and texture it has set, so that each is sent only when
// it changes, and a vertex batch that collects the triangles of one run of
// equal states into one draw.
//
// The device knows nothing of graphs: the draw state (blend mode and
// parameter, bright, filter) and the texture of each draw come as arguments
// from graphics, which owns them.
#pragma once

#include <cstdint>

#include "memimg/memimg.h"
#include "qv.h"

struct ShapeSpan;

// Texture format indices (formatIndex of a texture image surface).
enum : int {
    TEXFMT_16 = 0,
    TEXFMT_32 = 1,
    TEXFMT_ALPHA16 = 2,
    TEXFMT_ALPHA32 = 3,
    TEXFMT_TEST16 = 4,
    TEXFMT_TEST32 = 5,
    TEXFMT_TARGET16 = 6,
    TEXFMT_TARGET32 = 7,
    TEXFMT_TARGET_ALPHA = 8,
};

// Vertex kinds.
enum : int { VERTEX_PLAIN = 0, VERTEX_TEX1 = 1, VERTEX_TEX2 = 2 };
inline constexpr int kVertexCapacity[3] = {3225, 2340, 1638};

// Draw flags of PrepareDrawState.
enum : int { DRAW_TRANSPARENT = 1, DRAW_INTEGER_POS = 2 };

struct Vertex1 {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
struct Vertex2 {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
struct Vertex0 {
    float x, y, z, rhw;
    uint32_t diffuse;
};

struct TextureFormat {
    ColorFormat color;  // bitDepth 0: empty
};

// A texture as a draw hands it over: the GL texture and how its alpha is
// meant (from its image surface).
struct DeviceTexture {
    uint32_t texture;  // 0: none
    int alpha;         // the texture's alpha channel blends
    int alphaTest;     // the texture's alpha is for the alpha test
};

// The draw state a draw reads (graphics' draw context).
struct DeviceDrawState {
    int blendMode;      // BLEND_*
    int blendParam;     // 0..255
    uint8_t bright[3];  // blue, green, red
    int textureFilter;  // 0 point, 1 linear
};

// The GL device's programs (platform/gl_device.h's GlProgram).
inline constexpr int kDevicePrograms = 13;

struct DeviceRecord {
    int inUse;
    int device;               // 1 while the GL device is there
    uint32_t creationTarget;  // the target the device was made on (the back screen)
    uint32_t renderTarget;    // current target, 0: creationTarget
    uint32_t texture;         // texture of the graph being drawn
    uint32_t blendTexture;    // texture of the blend graph
    int modulateColor;        // texture colour x vertex colour
    int modulateAlpha;        // alpha x vertex alpha
    int mode;                 // BLEND_*
    int graphRatio;           // 0..255, -1 after creation
    int graphRange;           // 0..255
    int alphaChannel;         // the texture's alpha blends
    int alphaTest;            // the texture's alpha is tested
    int statesDirty;          // ApplyRenderStates must work the states out again
    int textureChanged;       // the bound texture changed since the states were set
    int discardBatch;         // pending vertices are dropped
    int forceStates;          // every state is set, cache or not
    int colorKey;    // texels of a keyed texture's key vanish
    int inScene;
    int filter;           // 0 point, 1 linear
    int zEnable, zWrite;  // as last set
    // What the GL device has, as this record set it: the only cache of it.
    // Sent when a value changes, or in full with forceStates.
    struct GlCache {
        int program;  // GlProgram
        // The parameters each program holds: alpha least, key, factor, scale.
        float params[kDevicePrograms][4];
        int blend, equation, srcBlend, destBlend;
        uint32_t texture[2];  // unit 0: the graph's, 1: the blend graph's
        int filter[2];        // kGlFilter*
    } gl;
    int vertexCount;    // vertices waiting
    int vertexKind;     // their kind
    int primitiveType;  // 4: triangle list
    int viewport[4];    // x, y, width, height as last set
    float viewportZ[2];
    uint8_t* vertexPointer;  // next free vertex
    Vertex0 plain[3225];
    Vertex1 tex1[2340];
    Vertex2 tex2[1638];
};

// One render target of a picture drawn in parts (a graph of several
// tiles): the target and where it lies in the picture.
struct TargetPart {
    uint32_t target;
    int x, y;
};

struct Device3DState {
    int direct3d;  // 1 while the 3D path runs
    // A picture of several targets being drawn: every batch and clear goes
    // to each (the first is the record's render target). 0: one target.
    int partCount;
    TargetPart parts[64];
    int currentDevice;
    TextureFormat textureFormats[9];
    int minTextureSize, maxTextureSize;
    int texturePow2, textureSquareOnly;
    int d3dStarted;
    int endSceneEachDraw;  // the target is the front screen: every draw shows at once
    int targetSuspended;   // the target cannot be drawn by the device
    int captureMethod, captureMethodAlpha;
    uint32_t diffuseColor;  // 0xAARRGGBB of every vertex
    float blendSize[4];     // width, 1 / width, height, 1 / height of the blend texture
    uint32_t frontTarget;   // the screens' targets (the display's)
    uint32_t backTarget;
    ColorFormat displayFormat;  // the display's pixel format (the display's)
    ColorFormat zFormat;        // the 16-bit Z-buffer format
    DeviceRecord* records[4];
};
inline Device3DState g_device3d{};

// Start and stop.
int Init3D();
int End3D();
int CreateDevice3D(uint32_t target);
void DeleteAllDevices3D();
// The device record in use, or null.
DeviceRecord* CurrentDevice3D();
// 1 while the device can draw.
int Device3DReady();
// The screens' render targets, made by the display.
void SetScreenTargets3D(uint32_t front, uint32_t back);
// The display's pixel format, told by the display before Init3D: the
// device must render at its depth, and a texture format equal to it is
// preferred.
void SetDisplayFormat3D(const ColorFormat* format);

// Device loss. ReleaseDirect3D lets the device and every object it holds
// go (the callers drop the textures made on it first); the record, its
// cached states and the tiles stay. AcquireDirect3D takes the device again
// and makes the record's device anew with every state set again; the
// textures are then made again, empty, by their owners. Both keep
// d3dStarted; while released every device call fails and draws nothing.
int ReleaseDirect3D();
int AcquireDirect3D();
int RecreateDevice3D(DeviceRecord* record);
// 1 after the device lost the pictures it holds (it must be released and
// acquired again).
int Device3DLost();

// Draw-state entries.
int SelectRenderTarget3D(int screen, uint32_t graphTarget);
// A graph of several render-target tiles as the target: the device draws
// each batch into every part, moved to where the part lies. 0 or -1.
int SelectTargetParts3D(const TargetPart* parts, int count);
int SetViewport3D(int x, int y, int w, int h);
int SetViewportFromArea(int left, int top, int right, int bottom, const int frontOffset[4],
                        int targetSuspended);
int ClearTarget3D(uint32_t argb);
void UpdateDiffuseColor(const DeviceDrawState& s);
int SetBlendGraph3D(const DeviceTexture* blend, int width, int height, int ratio, int range);
int SetTextureFilter3D(int mode);
// Renders into the mask screen's target (flag 1) or back into the draw
// target (flag 0); windowedFront: the draw target is the front screen of a
// windowed display, whose mask has no window offset. 0 or -1.
int SetMaskRenderTarget3D(int flag, uint32_t maskTarget, uint32_t drawTarget, int windowedFront,
                          const QvRect* area, const int frontOffset[4]);
// which: 1 world, 2 view, 3 projection; a row-major 4 x 4 matrix. 0 or -1.
int SetTransform3D(int which, const float matrix[16]);

// Batch and scene.
void PrepareDrawState(const DeviceTexture* tex, int flags, const DeviceDrawState& s);
// A texture about to be deleted: the draws waiting in the batch are made
// while it still exists, and the device forgets it wherever it is bound (a
// new texture may get its id).
void ReleaseTexture3D(uint32_t texture);
int ApplyRenderStates();
int BeginScene3D();
int EndScene3D();
int FlushBatch();
// Room for n vertices of the record's kind at the end of the batch; the
// caller writes them there. Null without a device.
void* AppendVertices3D(int n);

// One tile of a picture as the device draws it: its texture, its part of
// the picture, and where that part lies in the texture.
struct DeviceTile {
    DeviceTexture texture;
    int x, y, width, height;  // in picture pixels
    int texX, texY;           // the part's top-left texel
    int texWidth, texHeight;  // the texture's size
};

// A picture drawn by the device: one draw command, its state resolved.
struct DeviceDraw {
    DeviceTile tiles[64];
    int count;
    int width, height;  // the picture's size
    // Geometry: the part src (left, top, right, bottom, in picture pixels)
    // onto dest (x1, y1, x2, y2; x2 < x1 or y2 < y1 mirror it); or, with
    // quad, the whole picture onto corners (top-left, top-right,
    // bottom-left, bottom-right).
    float src[4], dest[4];
    int quad;
    float corners[4][2];
    int flags;  // DRAW_*
    DeviceDrawState state;
    // The blend graph: its texture (0: none), size, ratio and range.
    DeviceTexture blend;
    int blendWidth, blendHeight, blendRatio, blendRange;
    QvRect area;         // the clip, in target pixels
    float areaF[4];      // the same as floats
    int offsetX, offsetY;  // where the target's pixels lie (the front screen's client area)
};

// Drawing: a picture's tiles as textured triangles. 0, or -1 without a
// device or with nothing to draw from; a target the device cannot draw
// into draws nothing and gives 0.
int DrawTiles3D(const DeviceDraw& d);

// Drawing: a filled rectangle in a 0x00RRGGBB colour.
int FillRect3D(int x1, int y1, int x2, int y2, uint32_t rgb, const QvRect* area,
               const int frontOffset[4], const DeviceDrawState& s);

// Drawing: runs of pixels (a shape's spans) in a 0x00RRGGBB colour, each
// pixel once; the runs are cut to area.
int FillSpans3D(const ShapeSpan* spans, int count, uint32_t rgb, const QvRect* area,
                const int frontOffset[4], const DeviceDrawState& s);

// Formats.
int TextureFormatIndexFor(int drawValid, int alpha, int alphaTest, int depth);
const ColorFormat* TextureColorFormatOf(int index);
// The Z-buffer format (16 bits, mask 0xFFFF); bitDepth 0 before Init3D.
const ColorFormat* ZBufferPixelFormat();

// Cuts one side of length L into texture sizes (sizes holds 16); the count,
// or -1 when the side does not fit in 16 sizes.
int TileSizes(int length, int sizes[16], int renderTarget, int screenWidth);

// Textures and render targets for graphics and display. Ids are never 0;
// every call fails (0 or -1) without the device.
// A texture of 8-bit channels; keyed: alpha 0 is the colour key.
uint32_t CreateTexture3D(int width, int height, int keyed);
// Deletes a texture, after the draws waiting for it.
void DeleteTexture3D(uint32_t texture);
// Writes a w x h block of 0xAARRGGBB pixels (rows pitch bytes apart) at
// (x, y) of the texture. 0 or -1.
int UploadTexture3D(uint32_t texture, int x, int y, int w, int h, const void* pixels, int pitch);
// A render target and the texture it renders into.
uint32_t CreateTarget3D(int width, int height);
void DeleteTarget3D(uint32_t target);
uint32_t TargetTexture3D(uint32_t target);
// Gives the target a 16-bit depth buffer filled with the farthest depth.
// 0 or -1.
int CreateDepthBuffer3D(uint32_t target);
// Fills a whole target with 0xAARRGGBB, whatever target is selected (it
// stays selected). 0 or -1.
int ClearTargetOf3D(uint32_t target, uint32_t argb);
// Reads a w x h block at (x, y) of the target, after the draws waiting, as
// 0x00RRGGBB (withAlpha 0) or 0xAARRGGBB pixels. 0 or -1.
int ReadTarget3D(uint32_t target, int x, int y, int w, int h, void* pixels, int pitch,
                 int withAlpha);
// Shows w x h pixels of a target in the window straight from the device,
// after the draws waiting, without reading them back: where the device's
// context has a frame buffer that is shown (the page's canvas). cut16
// keeps 5-6-5 bits of each pixel, as a 16-bit screen shows. 0 or -1.
int PresentTarget3D(uint32_t target, int w, int h, int cut16);
// 1 when PresentTarget3D can show pictures, else 0.
int CanPresentTarget3D();
// Copies the top-left w x h pixels of one target into another, after the
// draws waiting. 0 or -1.
int CopyTarget3D(uint32_t from, uint32_t to, int w, int h);
