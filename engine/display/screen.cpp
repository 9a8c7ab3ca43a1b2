// The software screens: a MEMIMG each for the front and back screens, a
// depth image, and the primary, the block in the display's pixel format
// that is shown in the window. Presenting converts the back screen into the
// primary and hands it to the platform layer.
#include <cstring>

#include "display/display_local.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/log.h"
#include "core/memory.h"
#include "core/timer.h"
#include "device3d/device3d.h"
#include "display/display.h"
#include "display/frame_pacing.h"
#include "font/font.h"
#include "graphics/graphics.h"

namespace {

int ScreenW() {
    int w;
    ScreenSize(&w, nullptr);
    return w;
}
int ScreenH() {
    int h;
    ScreenSize(nullptr, &h);
    return h;
}

// Before a draw on the front screen: a present left the newest picture in
// the primary only.
void FrontBeforeDraw() {
    if (g_screens.frontStale) SyncFrontMemImg();
}
void FrontAfterDraw(const QvRect* rect) {
    RefreshFrontRect(rect);
}

// The display's format, 8-8-8 in 32 bits before a display reported one.
void PrimaryFormat(ColorFormat* f, DispPixelFormat* pf) {
    *pf = g_display.run.displayPixelFormat;
    if (pf->bitCount != 16 && pf->bitCount != 32) *pf = {32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
    PixelFormatToColorFormat(*pf, f);
}

// Shows the primary in the window. Only a present waits for the vertical
// blank (when vsyncWait asks for it); the copies that show front-screen
// drawing as it happens never wait, or every such draw would cost a frame.
int ShowPrimary(bool presentWait) {
    if (!g_display.run.device) return -1;
    DispPixelFormat pf;
    ColorFormat f;
    PrimaryFormat(&f, &pf);
    const GraphImage& p = g_screens.primary;
    if (presentWait) return DisplayPresentFrame(p.pixels, p.pitch, p.width, p.height, pf);
    return DispPresentFrame(p.pixels, p.pitch, p.width, p.height, pf);
}

void CountPresent() {
    g_screens.presentCount += 1;
}

// A render target read into the primary: each pixel in the display's
// format, cut first to the screen's depth (a 16-bit screen keeps 5-6-5 bits,
// as the software screens do).
int ReadTargetToPrimary(uint32_t target) {
    ScreenSurfaces& s = g_screens;
    GraphImage& p = s.primary;
    EndScene3D();
    const bool direct = p.format.bitDepth == 32 && p.format.redMask == 0xFF0000 &&
                        p.format.greenMask == 0xFF00 && p.format.blueMask == 0xFF;
    uint32_t* buffer = static_cast<uint32_t*>(
        direct ? p.pixels
               : EngineAlloc(static_cast<size_t>(p.width) * p.height * 4, "QvScreen", __LINE__));
    if (!buffer) return -1;
    const int pitch = direct ? p.pitch : p.width * 4;
    if (ReadTarget3D(target, 0, 0, p.width, p.height, buffer, pitch, 0) != 0) {
        if (!direct) EngineFree(buffer);
        return -1;
    }
    const uint32_t cut = MemImgDepthOrDefault() == 16 ? 0xF8FCF8u : 0xFFFFFFu;
    for (int y = 0; y < p.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(buffer) +
                                                    static_cast<ptrdiff_t>(y) * pitch);
        for (int x = 0; x < p.width; ++x) row[x] &= cut;
        if (direct) continue;
        uint8_t* out = static_cast<uint8_t*>(p.pixels) + static_cast<ptrdiff_t>(y) * p.pitch;
        for (int x = 0; x < p.width; ++x) {
            const uint32_t v = ColorValueInFormat(p.format, row[x] >> 16 & 0xFF, row[x] >> 8 & 0xFF,
                                                  row[x] & 0xFF);
            memcpy(out + x * p.format.bytesPerPixel, &v, p.format.bytesPerPixel);
        }
    }
    if (!direct) EngineFree(buffer);
    return 0;
}

// Where the device's own frame buffer is the window (the page's canvas),
// a target is drawn onto it instead of being read back into the primary
// and handed to the display; the device cuts a 16-bit screen's pixels to
// 5-6-5 bits itself. The front target then takes the picture shown from
// the device too, so the primary is not needed for it.
bool PresentsOnDevice() {
    return g_screens.primary.format.bitDepth == 32 && CanPresentTarget3D();
}

// Shows a target; presentWait as ShowPrimary.
int ShowTarget(uint32_t target, bool presentWait) {
    ScreenSurfaces& s = g_screens;
    if (!PresentsOnDevice()) {
        if (ReadTargetToPrimary(target) != 0) return -1;
        ShowPrimary(presentWait);
        return 0;
    }
    if (!g_display.run.device) return -1;
    EndScene3D();
    if (presentWait && g_display.settings.vsyncWait) WaitVSyncForPresent();
    return PresentTarget3D(target, s.primary.width, s.primary.height,
                           MemImgDepthOrDefault() == 16 ? 1 : 0);
}

// After the back screen was shown: the front target takes it, from the
// device where it was shown from there (the primary did not get it).
void BackShown() {
    ScreenSurfaces& s = g_screens;
    if (PresentsOnDevice()) {
        CopyTarget3D(s.backTarget, s.frontTarget, s.primary.width, s.primary.height);
        return;
    }
    s.frontStale = 1;
}

// Hardware mode: the front screen drawn on is shown at once.
void DeviceFrontBeforeDraw() {
    ScreenSurfaces& s = g_screens;
    if (!s.frontStale) return;
    // The front target takes the picture the last present showed.
    const GraphImage& p = s.primary;
    if (p.format.bitDepth == 32)
        UploadTexture3D(TargetTexture3D(s.frontTarget), 0, 0, p.width, p.height, p.pixels,
                        p.pitch);
    s.frontStale = 0;
}
void DeviceFrontAfterDraw(const QvRect*) {
    ShowTarget(g_screens.frontTarget, false);
}

// The screens as render targets of the device.
int CreateDeviceScreens() {
    ScreenSurfaces& s = g_screens;
    const int w = ScreenW(), h = ScreenH();
    s.backTarget = CreateTarget3D(w, h);
    s.frontTarget = CreateTarget3D(w, h);
    if (!s.backTarget || !s.frontTarget) LogFatal("プライマリサーフェスの作成に失敗しました");
    // The back screen's 16-bit Z buffer, filled with the farthest depth.
    if (CreateDepthBuffer3D(s.backTarget) != 0) LogFatal("Ｚバッファの作成に失敗しました");
    s.deviceScreens = 1;
    SetScreenTargets3D(s.frontTarget, s.backTarget);
    ClearTargetOf3D(s.frontTarget, 0);
    ClearTargetOf3D(s.backTarget, 0);
    SetScreenImages(nullptr, nullptr, nullptr);
    LogAdd("各スクリーンメモリの配置位置\n");
    LogIndent();
    LogAdd("PrimaryBuffer : VIDEOMEMORY ");
    LogAdd("BaskBuffer : VIDEOMEMORY ");
    LogUnindent();
    return 0;
}

}  // namespace

void ScreenFrontBeforeDraw() {
    if (g_screens.deviceScreens)
        DeviceFrontBeforeDraw();
    else if (g_screens.memImgScreens)
        FrontBeforeDraw();
}

void ScreenFrontAfterDraw(const QvRect* rect) {
    if (g_screens.deviceScreens)
        DeviceFrontAfterDraw(rect);
    else if (g_screens.memImgScreens)
        FrontAfterDraw(rect);
}

int CreateScreenSurfaces() {
    ScreenSurfaces& s = g_screens;
    if (s.memImgScreens || s.primary.pixels) return -1;
    LogAdd("出力画面用の DirectDrawSurface を作成します\n");
    LogIndent();
    // The software screens, or the device's in hardware mode. An 8-bit
    // display has neither: the program runs on, and draw calls fail.
    const bool device = !g_screenMode.softwareRender && Device3DReady() &&
                        g_screenMode.colorDepth != 8;
    if (!SoftwareScreens() && !device) {
        LogUnindent();
        return LogAdd("プライマリサーフェスの作成に失敗しました\n");
    }
    const int w = ScreenW(), h = ScreenH();
    DispPixelFormat pf;
    PrimaryFormat(&s.primary.format, &pf);
    s.primary.width = w;
    s.primary.height = h;
    s.primary.pitch = (w * s.primary.format.bytesPerPixel + 3) & ~3;
    s.primary.pixels =
        EngineAllocZero(static_cast<size_t>(s.primary.pitch) * h, "QvScreen", __LINE__);
    if (!s.primary.pixels) LogFatal("プライマリサーフェスの作成に失敗しました");
    if (device) {
        CreateDeviceScreens();
        LogUnindent();
        LogAdd("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
        return 0;
    }
    const int kind = MemImgDepthOrDefault() == 16 ? KIND_COLOR16 : KIND_COLOR32;
    if (CreateScreenMemImg(&s.primaryMemImg, w, h, kind) != 0)
        LogFatal("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
    if (CreateScreenMemImg(&s.backMemImg, w, h, kind) != 0)
        LogFatal("バックサーフェス用の MEMIMG の作成に失敗しました\n");
    if (CreateDepthMemImg(&s.depthMemImg, w, h) != 0)
        LogFatal("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
    FillMemImg(&s.primaryMemImg, nullptr, 0);
    FillMemImg(&s.backMemImg, nullptr, 0);
    FillMemImg(&s.depthMemImg, nullptr, 0xFFFF);
    s.memImgScreens = 1;
    s.frontStale = 0;
    SetScreenImages(&s.primaryMemImg, &s.backMemImg, &s.depthMemImg);
    LogAdd("各スクリーンメモリの配置位置\n");
    LogIndent();
    LogAdd("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
    LogAdd("BaskBuffer : SYSTEMMEMORY( MEMIMG ) ");
    LogUnindent();
    LogUnindent();
    LogAdd("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
    return 0;
}

int DestroyScreenSurfaces() {
    ScreenSurfaces& s = g_screens;
    if (s.primary.pixels) {
        LogAdd("メインサーフェスを破棄をします... 完了しました\n");
        EngineFree(s.primary.pixels);
    }
    if (s.memImgScreens) SetScreenImages(nullptr, nullptr, nullptr);
    if (s.deviceScreens) {
        SetScreenTargets3D(0, 0);
        DeleteTarget3D(s.frontTarget);
        DeleteTarget3D(s.backTarget);
    }
    FreeMemImg(&s.primaryMemImg);
    FreeMemImg(&s.backMemImg);
    FreeMemImg(&s.depthMemImg);
    // The present count belongs to the mode, not to these screens.
    const uint64_t count = s.presentCount;
    s = {};
    s.presentCount = count;
    return 0;
}

int RestoreScreenSurfaces() {
    // Memory screens cannot be lost; the window's surface can.
    return DispRestoreSurface() == 0 ? 0 : -1;
}

int ConvertBackScreenForPresent() {
    ScreenSurfaces& s = g_screens;
    if (!s.memImgScreens) return -1;
    const MEMIMG& b = s.backMemImg;
    const ColorFormat& pf = s.primary.format;
    // The default pair, a 5-6-5 back screen shown in an 8-8-8 window, has a
    // loop of its own that the compiler can vectorise; the bits are placed
    // as the general converter places them.
    if (b.pixelKind == KIND_COLOR16 && pf.bitDepth == 32 && pf.redMask == 0xFF0000 &&
        pf.greenMask == 0xFF00 && pf.blueMask == 0xFF) {
        for (int y = 0; y < b.height; ++y) {
            const uint16_t* src = reinterpret_cast<const uint16_t*>(
                static_cast<const uint8_t*>(b.pixels) + static_cast<ptrdiff_t>(y) * b.pitch);
            uint32_t* dst =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s.primary.pixels) +
                                            static_cast<ptrdiff_t>(y) * s.primary.pitch);
            int x = 0;
#ifdef __SSE2__
            const __m128i zero = _mm_setzero_si128();
            const __m128i mr = _mm_set1_epi32(0xF800), mg = _mm_set1_epi32(0x07E0),
                          mb = _mm_set1_epi32(0x001F);
            auto widen = [&](__m128i v) {
                return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, mr), 8),
                                                 _mm_slli_epi32(_mm_and_si128(v, mg), 5)),
                                    _mm_slli_epi32(_mm_and_si128(v, mb), 3));
            };
            for (; x + 8 <= b.width; x += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                                 widen(_mm_unpacklo_epi16(v, zero)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4),
                                 widen(_mm_unpackhi_epi16(v, zero)));
            }
#endif
            for (; x < b.width; ++x) {
                const uint32_t c = src[x];
                dst[x] = (c & 0xF800u) << 8 | (c & 0x07E0u) << 5 | (c & 0x001Fu) << 3;
            }
        }
        return 0;
    }
    CopyMemImgToImage(&s.primary, &b, 0, 0, b.width, b.height, 0, 0, 0, 0);
    return 0;
}

int BlitPresent() {
    ScreenSurfaces& s = g_screens;
    if (g_display.run.device && s.deviceScreens) {
        if (g_graphics.run.draw.targetScreen == SCREEN_FRONT) {
            CountPresent();
            return WaitVerticalBlank(1);
        }
        const uint32_t start = GetTickCountInternal();
        if (ShowTarget(s.backTarget, true) != 0) return -1;
        s.presentDurationMs = static_cast<int>(GetTickCountInternal() - start);
        BackShown();
        CountPresent();
        return 0;
    }
    if (!g_display.run.device || !s.memImgScreens) return -1;
    if (g_graphics.run.draw.targetScreen == SCREEN_FRONT) {
        // Front-screen drawing is shown as it happens; only the wait for one
        // blank is left, whatever vsyncWait says.
        CountPresent();
        return WaitVerticalBlank(1);
    }
    const uint32_t start = GetTickCountInternal();
    ConvertBackScreenForPresent();
    ShowPrimary(true);
    s.presentDurationMs = static_cast<int>(GetTickCountInternal() - start);
    s.frontStale = 1;
    CountPresent();
    return 0;
}

int PaintBackScreen() {
    ScreenSurfaces& s = g_screens;
    if (g_display.run.device && s.deviceScreens) {
        if (ShowTarget(s.backTarget, false) != 0) return -1;
        BackShown();
        return 0;
    }
    if (!g_display.run.device || !s.memImgScreens) return -1;
    // The back screen holds the last whole frame between the game's frames
    // (the window's messages are read before it clears the screen): show it
    // again as a present would, without waiting for the blank.
    ConvertBackScreenForPresent();
    ShowPrimary(false);
    s.frontStale = 1;
    return 0;
}

int ScreenFlip() {
    if (!g_display.run.device) return -1;
    // While the window is inactive the pump runs until it is active again.
    g_displayImports.waitWhileInactive();
    // The on-screen log is drawn over the frame while it is shown.
    OnScreenLogDraw();
    // Every present of this engine copies the back screen into the window.
    const int result = BlitPresent();
    // Paced after the frame is shown, so that the next frame's input is
    // read right after the sleep rather than before it.
    PaceFrameAfterPresent();
    return result;
}

int RefreshFrontRect(const QvRect* rect) {
    ScreenSurfaces& s = g_screens;
    if (!s.memImgScreens) return -1;
    QvRect r = *rect;
    const QvRect area = {0, 0, s.primaryMemImg.width, s.primaryMemImg.height};
    ClampRectToArea(&r, &area);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    CopyMemImgToImage(&s.primary, &s.primaryMemImg, r.left, r.top, r.right - r.left,
                      r.bottom - r.top, r.left, r.top, 0, 0);
    ShowPrimary(false);
    return 0;
}

int SyncFrontMemImg() {
    ScreenSurfaces& s = g_screens;
    if (!s.memImgScreens) return -1;
    const QvRect r = {0, 0, s.primary.width, s.primary.height};
    ConvertPixels(s.primaryMemImg.pixels, s.primaryMemImg.pitch, s.primaryMemImg.format,
                  s.primary.pixels, s.primary.pitch, &s.primary.format, nullptr, nullptr, 0,
                  nullptr, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0);
    s.frontStale = 0;
    return 0;
}

int ReadBackScreenRgb(uint32_t* out, int width, int height) {
    ScreenSurfaces& s = g_screens;
    if (!out || width != s.primary.width || height != s.primary.height || width <= 0) return -1;
    if (s.deviceScreens) {
        EndScene3D();
        if (ReadTarget3D(s.backTarget, 0, 0, width, height, out, width * 4, 0) != 0) return -1;
        // What the present would show: a 16-bit screen keeps 5-6-5 bits.
        const uint32_t cut = MemImgDepthOrDefault() == 16 ? 0xF8FCF8u : 0xFFFFFFu;
        for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) out[i] &= cut;
        return 0;
    }
    if (!s.memImgScreens) return -1;
    const MEMIMG& b = s.backMemImg;
    const int bytes = b.format->bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(b.pixels) + static_cast<ptrdiff_t>(y) * b.pitch;
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            memcpy(&v, row + x * bytes, static_cast<size_t>(bytes));
            int r = 0, g = 0, bl = 0;
            ColorComponentsInFormat(*b.format, v, &r, &g, &bl);
            out[static_cast<size_t>(y) * width + x] =
                static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(bl);
        }
    }
    return 0;
}

uint64_t GetPresentCount() {
    return g_screens.presentCount;
}

void ResetPresentCount() {
    g_screens.presentCount = 0;
}
