// The 3D device and its objects: start and stop, the device record, render
// targets, clears, textures, device loss and the texture formats. Drawing
// is device_draw.cpp's. The device itself is the platform's GL device
// (platform/gl_device.h).
#include <cstring>
#include <initializer_list>

#include "core/log.h"
#include "core/memory.h"
#include "device3d/device3d_local.h"
#include "platform/gl_device.h"

namespace {

static_assert(kDevicePrograms == kGlProgramCount, "one cache entry per program");


// The cache as knowing nothing: the next states go out in full.
void ForgetStates(DeviceRecord* r) {
    r->gl.program = -1;
    for (float(&p)[4] : r->gl.params)
        for (float& v : p) v = -2;
    r->gl.blend = r->gl.equation = r->gl.srcBlend = r->gl.destBlend = -1;
    for (int u = 0; u < 2; ++u) {
        r->gl.texture[u] = ~0u;
        r->gl.filter[u] = -1;
    }
}

// The record's cached values sent to the device, every one.
void ReapplyDeviceStates(DeviceRecord* r) {
    r->forceStates = 1;
    if (r->viewport[2] > 0 && r->viewport[3] > 0)
        GlSetViewport(r->viewport[0], r->viewport[1], r->viewport[2], r->viewport[3]);
    r->statesDirty = 1;
    ApplyRenderStates();
    GlSetDepth(r->zEnable, r->zWrite);
    r->forceStates = 0;
}

void SetRenderTarget3D(DeviceRecord* r, uint32_t target) {
    if (target) {
        if (target == r->renderTarget && !r->forceStates) return;
        FlushBatch();
        GlSetRenderTarget(target);
        r->renderTarget = target;
    } else if (r->renderTarget != r->creationTarget || r->forceStates) {
        FlushBatch();
        GlSetRenderTarget(r->creationTarget);
        r->renderTarget = r->creationTarget;
    }
}


// Takes an offered texture format into the table by the engine's rule; 1
// when it was a 16-bit format without alpha (the enumeration succeeded).
int TakeTextureFormat(const ColorFormat& f, const ColorFormat& display) {
    TextureFormat* t = S().textureFormats;
    if (f.alphaWidth) {
        if (f.alphaMask == 0xF000) t[TEXFMT_ALPHA16].color = f;
        if (f.alphaMask == 0xFF000000u) {
            t[TEXFMT_ALPHA32].color = f;
            t[TEXFMT_TEST32].color = f;
        }
        if (f.alphaMask == 0x8000) t[TEXFMT_TEST16].color = f;
        return 0;
    }
    const bool isDisplay = f.bitDepth == display.bitDepth && f.redMask == display.redMask &&
                           f.greenMask == display.greenMask && f.blueMask == display.blueMask &&
                           f.alphaMask == display.alphaMask;
    if (f.bitDepth == 16) {
        if (t[TEXFMT_16].color.bitDepth == 0 || isDisplay) t[TEXFMT_16].color = f;
        return 1;
    }
    if (f.bitDepth == 32 && (t[TEXFMT_32].color.bitDepth == 0 || isDisplay)) t[TEXFMT_32].color = f;
    return 0;
}

}  // namespace

DeviceRecord* CurrentDevice3D() {
    if (!S().direct3d) return nullptr;
    DeviceRecord* r = S().records[S().currentDevice];
    return r && r->inUse ? r : nullptr;
}

int Device3DReady() {
    const DeviceRecord* r = CurrentDevice3D();
    return r && r->device ? 1 : 0;
}

int Init3D() {
    Device3DState& s = S();
    if (s.direct3d) return -1;
    LogAdd("Direct3D 関連の初期化を行います\n");
    const uint32_t front = s.frontTarget, back = s.backTarget;
    const ColorFormat display = s.displayFormat;
    s = {};
    s.frontTarget = front;
    s.backTarget = back;
    s.displayFormat = display;
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    // The device object is the GL device; where no GL context can be made
    // (no GL in the video driver) the 3D path is not there.
    if (GlDeviceOpen() != 0) return LogAdd("Direct3Dオブジェクトの作成に失敗しました\n");
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");
    s.direct3d = 1;
    auto fail = [&s]() {
        DeleteAllDevices3D();
        GlDeviceClose();
        s.direct3d = 0;
        return -1;
    };
    // The one rendering device, GL's renderer, renders at 16 and 32 bits a
    // pixel; a display of any other depth has no device.
    if (display.bitDepth != 16 && display.bitDepth != 32) {
        LogAdd("現在の画面モードで使用できる描画デバイスが見つかりませんでした\n");
        return fail();
    }
    // Its Z buffers are 16-bit depth buffers of the render targets.
    if (!GlGetCaps()->depth16) {
        LogAdd("使用可能なＺバッファが見つかりませんでした\n");
        return fail();
    }
    MakeColorFormat(&s.zFormat, 16, 0, 0, 0, 0);
    s.zFormat.unusedMask = 0xFFFF;
    const GlDeviceCaps* caps = GlGetCaps();
    if (CreateDevice3D(s.backTarget) < 0) return fail();
    // The formats the GL device offers, in the order it offers them: every
    // one is stored as 8 bits a channel, and these say how the engine's
    // pixels are cut before they go there.
    ColorFormat offered[5];
    MakeColorFormat(&offered[0], 16, 0xF800, 0x07E0, 0x001F, 0);
    MakeColorFormat(&offered[1], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    MakeColorFormat(&offered[2], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    MakeColorFormat(&offered[3], 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    MakeColorFormat(&offered[4], 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u);
    int found = 0;
    for (const ColorFormat& f : offered) found |= TakeTextureFormat(f, display);
    if (!found) {
        LogAdd("使用可能なテクスチャフォーマットが見つかりませんでした\n");
        return fail();
    }
    TextureFormat* t = s.textureFormats;
    if (!t[TEXFMT_32].color.bitDepth) t[TEXFMT_32] = t[TEXFMT_16];
    if (!t[TEXFMT_ALPHA32].color.bitDepth) t[TEXFMT_ALPHA32] = t[TEXFMT_ALPHA16];
    if (!t[TEXFMT_TEST16].color.bitDepth) t[TEXFMT_TEST16] = t[TEXFMT_ALPHA16];
    if (!t[TEXFMT_TEST32].color.bitDepth) t[TEXFMT_TEST32] = t[TEXFMT_ALPHA32];
    if (!t[TEXFMT_TARGET16].color.bitDepth) t[TEXFMT_TARGET16] = t[TEXFMT_16];
    if (!t[TEXFMT_TARGET32].color.bitDepth) t[TEXFMT_TARGET32] = t[TEXFMT_32];
    if (!t[TEXFMT_TARGET_ALPHA].color.bitDepth) t[TEXFMT_TARGET_ALPHA] = t[TEXFMT_ALPHA32];
    s.endSceneEachDraw = 1;
    s.maxTextureSize = caps->maxTextureSize ? caps->maxTextureSize : 256;
    s.minTextureSize = caps->minTextureSize ? caps->minTextureSize : 32;
    s.texturePow2 = caps->pow2Only ? 1 : 0;
    s.textureSquareOnly = caps->squareOnly ? 1 : 0;
    s.captureMethod = s.captureMethodAlpha = -1;
    s.targetSuspended = 0;
    LogIndent();
    LogAddFormat("テクスチャ最大幅:%u 最小幅:%u ", s.maxTextureSize, s.minTextureSize);
    LogAddFormat("描画制限: D_D3DPTEXTURECAPS_POW2 = %d  D_D3DPTEXTURECAPS_SQUAREONLY = %d ",
                 s.texturePow2, s.textureSquareOnly);
    LogAdd("テクスチャピクセルフォーマット\n");
    LogAdd("\t通常グラフィック用\n");
    for (int i : {TEXFMT_16, TEXFMT_32}) {
        const ColorFormat& f = t[i].color;
        LogAddFormat("\t\t BIT:%u  RED:%u  GREEN:%u  BLUE:%u ", f.bitDepth, f.redWidth,
                     f.greenWidth, f.blueWidth);
        LogAddFormat("\t\t RED:%06x GREEN:%06x BLUE:%06x \n", f.redMask, f.greenMask, f.blueMask);
    }
    LogAdd("\tアルファチャンネル付きグラフィック用\n");
    for (int i : {TEXFMT_ALPHA16, TEXFMT_ALPHA32}) {
        const ColorFormat& f = t[i].color;
        LogAddFormat("\t\t BIT:%u  ALPHA:%u  RED:%u  GREEN:%u  BLUE:%u ", f.bitDepth, f.alphaWidth,
                     f.redWidth, f.greenWidth, f.blueWidth);
        LogAddFormat("\t\t ALPHA:%08x RED:%08x GREEN:%08x BLUE:%08x \n", f.alphaMask, f.redMask,
                     f.greenMask, f.blueMask);
    }
    LogAddFormat("\t GL: %s (%s)\n", caps->context, caps->renderer);
    if (caps->note[0]) LogAddFormat("\t環境変数 QV_GL の値 %s は使えないため無視しました\n", caps->note);
    LogUnindent();
    LogAdd("Direct3D 関連の初期化は正常に終了しました\n");
    s.d3dStarted = 1;
    return 0;
}

int End3D() {
    Device3DState& s = S();
    if (!s.direct3d) {
        // A device released and never taken again still has its record.
        if (s.d3dStarted) {
            DeleteAllDevices3D();
            s.d3dStarted = 0;
        }
        return -1;
    }
    LogAdd("Direct3D 関連の終了処理を行います\n");
    EndScene3D();
    s.endSceneEachDraw = 0;
    if (DeviceRecord* r = CurrentDevice3D()) UnbindTexture(r);
    DeleteAllDevices3D();
    GlDeviceClose();
    s.direct3d = 0;
    LogAdd("Direct3D 関連の終了処理は正常に終了しました\n");
    s.d3dStarted = 0;
    s.frontTarget = s.backTarget = 0;
    return 0;
}

int CreateDevice3D(uint32_t target) {
    Device3DState& s = S();
    if (!s.direct3d) return -1;
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (!s.records[i] || !s.records[i]->inUse) {
            index = i;
            break;
        }
    if (index < 0) return -1;
    LogAdd("３Ｄデバイスを作成します... ");
    if (!s.records[index]) {
        s.records[index] =
            static_cast<DeviceRecord*>(EngineAlloc(sizeof(DeviceRecord), "Qv3D", __LINE__));
        if (!s.records[index]) return LogAdd("３Ｄデバイスの作成に失敗しました\n");
    }
    DeviceRecord* r = s.records[index];
    memset(r, 0, sizeof *r);
    for (Vertex0& v : r->plain) v.rhw = 1.0f;
    for (Vertex1& v : r->tex1) v.rhw = 1.0f;
    for (Vertex2& v : r->tex2) {
        v.rhw = 1.0f;
        v.specular = 0xFFFFFFFF;
    }
    r->device = 1;
    // The cache knows nothing of the device; ReapplyDeviceStates below sets
    // every state for real, so the cache never believes a state the device
    // does not have.
    ForgetStates(r);
    r->zEnable = r->zWrite = 1;
    r->graphRatio = -1;
    r->inUse = 1;
    r->creationTarget = target;
    r->vertexKind = VERTEX_TEX1;
    r->primitiveType = 4;
    r->vertexPointer = BufferStart(r, VERTEX_TEX1);
    s.currentDevice = index;
    ReapplyDeviceStates(r);
    LogAdd("３Ｄデバイスの作成に成功しました\n");
    return index;
}

void DeleteAllDevices3D() {
    for (DeviceRecord*& r : S().records) {
        if (!r) continue;
        if (r->inUse) LogAdd("３Ｄデバイスの削除は正常に終了しました\n");
        EngineFree(r);
        r = nullptr;
    }
}

void SetScreenTargets3D(uint32_t front, uint32_t back) {
    Device3DState& s = S();
    s.frontTarget = front;
    s.backTarget = back;
    if (DeviceRecord* r = CurrentDevice3D()) {
        FlushBatch();
        r->creationTarget = back;
        r->renderTarget = 0;
        if (back) {
            GlSetRenderTarget(back);
            r->renderTarget = back;
        }
    }
}

void SetDisplayFormat3D(const ColorFormat* format) {
    if (format) S().displayFormat = *format;
}

int ReleaseDirect3D() {
    Device3DState& s = S();
    if (!s.d3dStarted) return -1;
    DeviceRecord* r = s.records[s.currentDevice];
    if (r && r->inUse && r->device) {
        if (s.direct3d) EndScene3D();
        // Every object of the device goes with it: the record keeps its
        // states, but no texture or target it names is there any longer.
        r->device = 0;
        r->inScene = 0;
        r->vertexCount = 0;
        r->texture = 0;
        r->blendTexture = 0;
        r->renderTarget = 0;
        r->creationTarget = 0;
        ForgetStates(r);
        LogAdd("Ｄｉｒｅｃｔ３Ｄデバイスを削除しました\n");
    }
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します\n");
    if (s.direct3d) {
        GlDeviceClose();
        s.direct3d = 0;
        s.frontTarget = s.backTarget = 0;
        LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました\n");
    } else {
        LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています\n");
    }
    return 0;
}

int AcquireDirect3D() {
    Device3DState& s = S();
    if (!s.d3dStarted) return 0;
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    if (s.direct3d) {
        LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn");
        return 0;
    }
    if (GlDeviceOpen() != 0) return LogAdd("Direct3Dオブジェクトの作成に失敗しました\n");
    s.direct3d = 1;
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました\n");
    DeviceRecord* r = s.records[s.currentDevice];
    if (!r || !r->inUse) return -1;
    // The screens are made on the new device by the display; until they
    // are, the device has no target of its own.
    r->creationTarget = s.backTarget;
    r->renderTarget = s.backTarget;
    // A device that cannot be made again leaves the record without one:
    // every draw then fails, and the caller hears of it.
    return RecreateDevice3D(r) == 0 ? 0 : -1;
}

int RecreateDevice3D(DeviceRecord* r) {
    if (!r || !r->inUse) return -1;
    if (r->device) return 0;
    LogAdd("３Ｄデバイスを作成します... ");
    if (!S().direct3d || !GlDeviceIsOpen()) return LogAdd("３Ｄデバイスの作成に失敗しました\n");
    LogAdd("３Ｄデバイスの作成に成功しました\n");
    r->device = 1;
    r->forceStates = 1;
    if (r->renderTarget && r->renderTarget != r->creationTarget) GlSetRenderTarget(r->renderTarget);
    else if (r->creationTarget) GlSetRenderTarget(r->creationTarget);
    r->texture = 0;
    r->vertexCount = 0;
    r->vertexPointer = BufferStart(r, r->vertexKind);
    // The new device starts from its own defaults: the states are worked
    // out again and sent in full.
    ForgetStates(r);
    ReapplyDeviceStates(r);
    r->forceStates = 0;
    return 0;
}

int Device3DLost() {
    return S().direct3d && GlDeviceLost() ? 1 : 0;
}

int SetMaskRenderTarget3D(int flag, uint32_t maskTarget, uint32_t drawTarget, int windowedFront,
                          const QvRect* area, const int frontOffset[4]) {
    Device3DState& s = S();
    DeviceRecord* r = CurrentDevice3D();
    if (!s.direct3d || !r || !r->device || !area) return -1;
    // Without a mask screen there is nothing to render into.
    if (flag && !maskTarget) return -1;
    FlushBatch();
    SetRenderTarget3D(r, flag ? maskTarget : drawTarget);
    if (flag && windowedFront) {
        s.targetSuspended = 0;
        if (SetViewport3D(area->left, area->top, area->right - area->left,
                          area->bottom - area->top) != 0)
            return LogAdd("ビューポートのセットに失敗しました\n");
        return 0;
    }
    SetViewportFromArea(area->left, area->top, area->right, area->bottom, frontOffset,
                        s.targetSuspended);
    return 0;
}

int SetTransform3D(int which, const float matrix[16]) {
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !r->device || which < 1 || which > 3 || !matrix) return -1;
    FlushBatch();
    GlSetTransform(which, matrix);
    return 0;
}

const ColorFormat* ZBufferPixelFormat() {
    return &S().zFormat;
}

int SelectRenderTarget3D(int screen, uint32_t graphTarget) {
    Device3DState& s = S();
    DeviceRecord* r = CurrentDevice3D();
    if (!s.direct3d || !r) return 0;
    FlushBatch();
    EndScene3D();
    SetRenderTarget3D(r, 0);
    UnbindTexture(r);
    if (s.partCount) {
        s.partCount = 0;
        GlSetTargetOffset(0, 0);
    }
    if (screen == SCREEN_FRONT) {
        SetRenderTarget3D(r, s.frontTarget);
        s.targetSuspended = 0;
        s.endSceneEachDraw = 1;
    } else if (screen == SCREEN_BACK) {
        SetRenderTarget3D(r, s.backTarget);
        s.targetSuspended = 0;
        s.endSceneEachDraw = 0;
    } else {
        if (!graphTarget) {
            s.targetSuspended = 1;
            return -1;
        }
        SetRenderTarget3D(r, graphTarget);
        s.targetSuspended = 0;
        s.endSceneEachDraw = 0;
    }
    return 0;
}

int SelectTargetParts3D(const TargetPart* parts, int count) {
    Device3DState& s = S();
    DeviceRecord* r = CurrentDevice3D();
    if (!s.direct3d || !r || !parts || count < 1 || count > 64) return -1;
    for (int i = 0; i < count; ++i)
        if (!parts[i].target) return -1;
    if (SelectRenderTarget3D(SCREEN_BACK, 0) != 0) return -1;
    SetRenderTarget3D(r, parts[0].target);
    GlSetTargetOffset(parts[0].x, parts[0].y);
    memcpy(s.parts, parts, sizeof(TargetPart) * static_cast<size_t>(count));
    s.partCount = count > 1 ? count : 0;
    s.targetSuspended = 0;
    s.endSceneEachDraw = 0;
    return 0;
}

int ClearTarget3D(uint32_t argb) {
    if (!S().direct3d || !CurrentDevice3D()) return -1;
    FlushBatch();
    EndScene3D();
    GlClearRect(0, 0, 32767, 32767, argb);
    // A picture of several targets: each is cleared.
    const Device3DState& s = S();
    for (int i = 1; i < s.partCount; ++i) {
        GlSetRenderTarget(s.parts[i].target);
        GlClearRect(0, 0, 32767, 32767, argb);
    }
    if (s.partCount) GlSetRenderTarget(s.parts[0].target);
    // A target with a Z buffer has it filled with the farthest depth.
    const DeviceRecord* r = CurrentDevice3D();
    const uint32_t target = r->renderTarget ? r->renderTarget : r->creationTarget;
    if (GlTargetHasDepth(target)) GlClearTargetDepth(target, 0xFFFF);
    return 0;
}


void ReleaseTexture3D(uint32_t texture) {
    DeviceRecord* r = CurrentDevice3D();
    if (!r || !texture) return;
    FlushBatch();
    if (r->texture == texture) {
        r->texture = 0;
        r->textureChanged = 1;
        r->statesDirty = 1;
    }
    if (r->blendTexture == texture) {
        r->blendTexture = 0;
        r->statesDirty = 1;
    }
    // GL unbinds it from its units as it deletes it.
    for (uint32_t& t : r->gl.texture)
        if (t == texture) t = 0;
}


int TextureFormatIndexFor(int drawValid, int alpha, int alphaTest, int depth) {
    if (drawValid)
        return alpha || alphaTest ? TEXFMT_TARGET_ALPHA
               : depth == 16      ? TEXFMT_TARGET16
                                  : TEXFMT_TARGET32;
    const int second = depth == 16 ? 0 : 1;
    if (alpha) return TEXFMT_ALPHA16 + second;
    if (alphaTest) return TEXFMT_TEST16 + second;
    return TEXFMT_16 + second;
}

const ColorFormat* TextureColorFormatOf(int index) {
    if (index < 0 || index > 8) return nullptr;
    return &S().textureFormats[index].color;
}

int TileSizes(int length, int sizes[16], int renderTarget, int screenWidth) {
    const Device3DState& s = S();
    const int m = s.minTextureSize > 32 ? s.minTextureSize : 32;
    if (length <= 0) return -1;
    if (length <= m) {
        int sz = m;
        while (sz > s.minTextureSize && length <= sz / 2) sz /= 2;
        sizes[0] = sz;
        return 1;
    }
    int big;
    if (renderTarget) {
        big = s.maxTextureSize;
    } else {
        big = 8;
        while (big < screenWidth && big < s.maxTextureSize) big *= 2;
        if (big > s.maxTextureSize || screenWidth > big) big = s.maxTextureSize;
    }
    int sz = big;
    while (sz > m && sz > length) sz /= 2;
    if (big >= 2 * sz && (renderTarget || length < screenWidth)) {
        sizes[0] = length <= sz ? sz : 2 * sz;
        return 1;
    }
    int n = 0, rest = length;
    for (;;) {
        // The table is bounded: a side that needs more pieces does not fit.
        if (n >= 16) return -1;
        sizes[n] = sz;
        rest -= sz;
        if (rest <= 0) break;
        if (rest > 3 * sz / 4 && big > sz) {
            sizes[n] = 2 * sz;
            break;
        }
        while (sz > rest && sz > m) sz /= 2;
        ++n;
    }
    if (n > 0 && sizes[n - 1] == sizes[n] && big >= 2 * sizes[n - 1]) {
        sizes[n - 1] *= 2;
        --n;
    }
    return n + 1;
}

uint32_t CreateTexture3D(int width, int height, int keyed) {
    return S().direct3d ? GlTextureCreate(width, height, keyed) : 0;
}

void DeleteTexture3D(uint32_t texture) {
    if (!S().direct3d || !texture) return;
    ReleaseTexture3D(texture);
    GlTextureDelete(texture);
}

int UploadTexture3D(uint32_t texture, int x, int y, int w, int h, const void* pixels, int pitch) {
    if (!S().direct3d) return -1;
    // Draws waiting may read the texture's old pixels.
    FlushBatch();
    return GlTextureUpload(texture, x, y, w, h, pixels, pitch);
}

uint32_t CreateTarget3D(int width, int height) {
    return S().direct3d ? GlTargetCreate(width, height) : 0;
}

void DeleteTarget3D(uint32_t target) {
    if (!S().direct3d || !target) return;
    ReleaseTexture3D(GlTargetTexture(target));
    if (DeviceRecord* r = CurrentDevice3D()) {
        // GL leaves a deleted target for none: the record selects its own
        // target again at the next selection.
        if (r->renderTarget == target) r->renderTarget = 0;
        if (r->creationTarget == target) r->creationTarget = 0;
    }
    GlTargetDelete(target);
}

uint32_t TargetTexture3D(uint32_t target) {
    return S().direct3d ? GlTargetTexture(target) : 0;
}

int CreateDepthBuffer3D(uint32_t target) {
    if (!S().direct3d || GlTargetAttachDepth(target) != 0) return -1;
    return GlClearTargetDepth(target, 0xFFFF);
}

int ClearTargetOf3D(uint32_t target, uint32_t argb) {
    DeviceRecord* r = CurrentDevice3D();
    if (!S().direct3d || !r || !target) return -1;
    const uint32_t selected = r->renderTarget;
    SetRenderTarget3D(r, target);
    GlClearRect(0, 0, 32767, 32767, argb);
    if (selected) SetRenderTarget3D(r, selected);
    return 0;
}

int PresentTarget3D(uint32_t target, int w, int h, int cut16) {
    if (!S().direct3d) return -1;
    FlushBatch();
    return GlPresentTarget(target, w, h, cut16);
}

int CanPresentTarget3D() {
    return S().direct3d ? GlCanPresentTarget() : 0;
}

int CopyTarget3D(uint32_t from, uint32_t to, int w, int h) {
    if (!S().direct3d) return -1;
    FlushBatch();
    return GlCopyTextureToTarget(GlTargetTexture(from), 0, 0, w, h, to, 0, 0);
}

int ReadTarget3D(uint32_t target, int x, int y, int w, int h, void* pixels, int pitch,
                 int withAlpha) {
    if (!S().direct3d) return -1;
    FlushBatch();
    return withAlpha ? GlReadTargetArgb(target, x, y, w, h, pixels, pitch)
                     : GlReadTarget(target, x, y, w, h, pixels, pitch);
}
