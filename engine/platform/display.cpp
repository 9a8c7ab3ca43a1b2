/*
 * Presents a display device on top of SDL: mode switches, pixel formats, a computed raster
 * position, a memory transfer test and the showing of finished frames. A DispDevice holds
 * per-device settings and the transfer buffers, while the window comes from WinSdlWindow and is
 * looked up at each use. The raster is pure arithmetic on the clock, so scan line and blank
 * queries agree with each other but not with the monitor's real beam. g_disp is shared by all
 * devices and holds the test hooks and the count of frames shown.
 */
#include "platform/display.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/window.h"
#include "platform/window_local.h"

struct DispDevice {
    int coopFlags;   // cooperative level in force
    int fullScreen;  // a full-screen mode is set
    int clipper;     // a clipper exists
    int palette;     // a palette exists
    uint8_t paletteEntries[256][4];
    int rasterLines;    // visible lines of the virtual raster
    void* transferSrc;  // buffers of the transfer test
    void* transferDst;
    // Size of each of the two buffers; 0 means there is no usable pair and makes the next
    // DispTransfer allocate.
    size_t transferSize;
};

namespace {

constexpr int64_t kRefreshPeriodUs = 16667;  // 60 Hz
constexpr int kBlankLines = 45;

struct DisplayLayerState {
    int failCreate;          // test hook: creations left to refuse
    int lost;                // test hook: the window surface is lost
    DispPixelFormat forced;  // test hook: reported mode format (bitCount 0 = real)
    int presents;            // frames shown
};
DisplayLayerState g_disp{};

// Raster time in microseconds. Under the manual clock a vertical-blank
// query moves the clock on by 1 ms, so a wait on the raster always ends.
int64_t RasterNowUs(int step) {
    if (SysClockIsManual()) {
        if (step) SysClockAdvance(1);
        return static_cast<int64_t>(SysTickMs()) * 1000;
    }
    // The performance counter is divided down from nanoseconds; DispWaitForVerticalBlank scales
    // its limit by 1000 for the same reason.
    return SysPerfCounter() / 1000;
}

void RasterPosition(DispDevice* d, int step, int* line, int* blank) {
    const int visible = d && d->rasterLines > 0 ? d->rasterLines : 480;
    const int total = visible + kBlankLines;
    const int64_t inFrame = RasterNowUs(step) % kRefreshPeriodUs;
    const int l = static_cast<int>(inFrame * total / kRefreshPeriodUs);
    *blank = l >= visible;
    *line = l;
}

// A 5-5-5 format shows the difference in counting: SDL gives 15 bits, while its 2 bytes are
// reported here as 16.
void FormatFromSdl(Uint32 sdlFormat, DispPixelFormat* out) {
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    SDL_PixelFormatEnumToMasks(sdlFormat, &bpp, &r, &g, &b, &a);
    // SDL calls a 32-bit pixel with 24 used bits 24-bit; the engine counts
    // the bits a pixel occupies.
    out->bitCount = SDL_BYTESPERPIXEL(sdlFormat) * 8;
    out->red = r;
    out->green = g;
    out->blue = b;
    out->alpha = a;
}

}  // namespace

DispDevice* DispCreate() {
    if (g_disp.failCreate > 0) {
        --g_disp.failCreate;
        return nullptr;
    }
    if (!WinVideoReady()) return nullptr;
    DispDevice* d = static_cast<DispDevice*>(calloc(1, sizeof(DispDevice)));
    if (!d) return nullptr;
    d->coopFlags = kDispCoopNormal;
    d->rasterLines = 480;
    return d;
}

void DispRelease(DispDevice* d) {
    if (!d) return;
    // Must come before the frees, since it reads and writes d; it also takes the window out of the
    // full-screen mode.
    if (d->fullScreen) DispRestoreDisplayMode(d);
    free(d->transferSrc);
    free(d->transferDst);
    free(d);
}

int DispIdentify(DispDevice* d, char* driver, size_t driverSize, char* description,
                 size_t descriptionSize, unsigned version[4]) {
    if (!d) return -1;
    SDL_version v;
    SDL_GetVersion(&v);
    const char* name = SDL_GetCurrentVideoDriver();
    snprintf(driver, driverSize, "%s", name ? name : "");
    const char* disp = SDL_GetDisplayName(0);
    snprintf(description, descriptionSize, "SDL %d.%d.%d %s", v.major, v.minor, v.patch,
             disp ? disp : "");
    version[0] = v.major;
    version[1] = v.minor;
    version[2] = v.patch;
    version[3] = 0;
    return 0;
}

int DispVideoMemory(DispDevice* d, uint64_t* total, uint64_t* free) {
    if (!d) return -1;
    // Screen surfaces live in system memory here: report the machine's.
    SysMemoryInfo m;
    SysQueryMemory(&m);
    *total = m.totalBytes;
    *free = m.freeBytes;
    return 0;
}

uint32_t DispSetCooperativeLevel(DispDevice* d, int flags) {
    if (!d) return 0x80004005u;
    // Only exclusive use needs a window. The two failure values differ, so a caller can tell a
    // null device from a missing window, and a refusal leaves the old level in force.
    if ((flags & kDispCoopExclusive) && !WinSdlWindow()) return 0x80070057u;
    d->coopFlags = flags;
    return 0;
}

int DispSetDisplayMode(DispDevice* d, int width, int height, int depth, int refreshRate) {
    SDL_Window* w = WinSdlWindow();
    if (!d || !w) return -1;
    SDL_DisplayMode want{};
    want.w = width;
    want.h = height;
    want.refresh_rate = refreshRate;
    want.format = depth == 16  ? SDL_PIXELFORMAT_RGB565
                  : depth == 8 ? SDL_PIXELFORMAT_INDEX8
                               : SDL_PIXELFORMAT_RGB888;
    SDL_DisplayMode got{};
    if (!SDL_GetClosestDisplayMode(0, &want, &got)) return -1;
    // The mode is set before full screen is entered, because SDL applies the window's display mode
    // on that switch. fullScreen is set only after both calls succeed.
    if (SDL_SetWindowDisplayMode(w, &got) != 0) return -1;
    if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0) return -1;
    d->fullScreen = 1;
    d->rasterLines = height;
    return 0;
}

// Succeeds without a window or a full-screen mode too, so it can be called repeatedly.
int DispRestoreDisplayMode(DispDevice* d) {
    if (!d) return -1;
    SDL_Window* w = WinSdlWindow();
    if (w && d->fullScreen) SDL_SetWindowFullscreen(w, 0);
    d->fullScreen = 0;
    return 0;
}

int DispGetModeFormat(DispDevice* d, DispPixelFormat* out) {
    if (!d) return -1;
    if (g_disp.forced.bitCount) {
        *out = g_disp.forced;
        return 0;
    }
    SDL_DisplayMode m{};
    SDL_Window* w = WinSdlWindow();
    int ok;
    if (d->fullScreen && w)
        ok = SDL_GetWindowDisplayMode(w, &m) == 0;
    else
        ok = SDL_GetDesktopDisplayMode(0, &m) == 0;
    if (!ok) return -1;
    FormatFromSdl(m.format, out);
    int deskDepth = 0;
    WinDesktopInfo(nullptr, nullptr, &deskDepth);
    // Applies to windowed use only; in full screen the format of the mode that was set is reported
    // as it is.
    if (!d->fullScreen && deskDepth == 16 && out->bitCount != 16) {
        // A simulated 16-bit desktop reads as 5-6-5.
        FormatFromSdl(SDL_PIXELFORMAT_RGB565, out);
    }
    return 0;
}

int DispCreateClipper(DispDevice* d) {
    if (!d || !WinSdlWindow()) return -1;
    d->clipper = 1;
    return 0;
}

void DispReleaseClipper(DispDevice* d) {
    if (d) d->clipper = 0;
}

int DispCreatePalette(DispDevice* d, const uint8_t (*entries)[4]) {
    if (!d) return -1;
    // Always reads 256 entries and keeps a copy, so the caller's array need not live on.
    memcpy(d->paletteEntries, entries, sizeof d->paletteEntries);
    d->palette = 1;
    return 0;
}

void DispReleasePalette(DispDevice* d) {
    if (d) d->palette = 0;
}

int DispScanLine(DispDevice* d) {
    int line, blank;
    // Step 0 leaves a manual clock where it is, so reading the line has no side effect, unlike
    // DispInVerticalBlank, where each query costs 1 ms.
    RasterPosition(d, 0, &line, &blank);
    return line;
}

int DispInVerticalBlank(DispDevice* d) {
    int line, blank;
    RasterPosition(d, 1, &line, &blank);
    return blank;
}

void DispWaitForVerticalBlank(DispDevice* d) {
    // Out of the blank first, then into it; bounded by about two frames of
    // queries so a stopped clock cannot hold the caller.
    int polls = 0;
    // polls is shared by both loops. Under the manual clock 40 queries of 1 ms cover more than two
    // periods of 16.667 ms; on the real clock the count is practically unlimited and the
    // elapsed-time checks end the wait.
    const int limit = SysClockIsManual() ? 40 : 1 << 30;
    const int64_t start = SysPerfCounter();
    while (DispInVerticalBlank(d) && polls++ < limit) {
        if (SysPerfCounter() - start > 2 * kRefreshPeriodUs * 1000) return;
    }
    while (!DispInVerticalBlank(d) && polls++ < limit) {
        if (SysPerfCounter() - start > 2 * kRefreshPeriodUs * 1000) return;
        if (!SysClockIsManual()) SysYield();
    }
}

void DispSetRasterHeight(DispDevice* d, int lines) {
    if (d && lines > 0) d->rasterLines = lines;
}

int DispTransfer(DispDevice* d, int mode, int width, int height, int bytesPerPixel) {
    if (!d || width <= 0 || height <= 0 || bytesPerPixel <= 0) return -1;
    const size_t pitch = static_cast<size_t>(width) * bytesPerPixel;
    const size_t size = pitch * height;
    // Only the total size is compared: 640x480 at 2 bytes and 320x480 at 4 are both 614400 bytes
    // and share the same buffers.
    if (d->transferSize != size) {
        free(d->transferSrc);
        free(d->transferDst);
        d->transferSrc = calloc(1, size);
        d->transferDst = calloc(1, size);
        // If only one allocation succeeds, its pointer stays in d and is freed by the next call or
        // by DispRelease.
        d->transferSize = (d->transferSrc && d->transferDst) ? size : 0;
        if (!d->transferSize) return -1;
    }
    if (mode == 0) {
        for (int y = 0; y < height; ++y)
            memcpy(static_cast<char*>(d->transferDst) + y * pitch,
                   static_cast<char*>(d->transferSrc) + y * pitch, pitch);
        return 0;
    }
    const Uint32 fmt = bytesPerPixel == 2 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(d->transferSrc, width, height,
                                                        bytesPerPixel * 8, pitch, fmt);
    SDL_Surface* t = SDL_CreateRGBSurfaceWithFormatFrom(d->transferDst, width, height,
                                                        bytesPerPixel * 8, pitch, fmt);
    int r = -1;
    if (s && t) r = SDL_BlitSurface(s, nullptr, t, nullptr) == 0 ? 0 : -1;
    // Frees only the surface records; the pixels were lent by d and remain its own. SDL accepts
    // null here, so a failed creation needs no separate path.
    SDL_FreeSurface(s);
    SDL_FreeSurface(t);
    return r;
}

int DispPresentFrame(const void* pixels, int pitch, int width, int height,
                     const DispPixelFormat& format) {
    SDL_Window* w = WinSdlWindow();
    if (!w || g_disp.lost || !pixels || width <= 0 || height <= 0) return -1;
    // Fetched again for each frame, because SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface* target = SDL_GetWindowSurface(w);
    if (!target) return -1;
    SDL_Surface* src =
        SDL_CreateRGBSurfaceFrom(const_cast<void*>(pixels), width, height, format.bitCount, pitch,
                                 format.red, format.green, format.blue, format.alpha);
    if (!src) return -1;
    // SDL turns blending on for a surface with an alpha mask, which would mix the frame with the
    // previous one; NONE copies the pixels as they are.
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    int r;
    if (target->w == width && target->h == height)
        r = SDL_BlitSurface(src, nullptr, target, nullptr);
    else
        r = SDL_BlitScaled(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
    if (r != 0) return -1;
    if (SDL_UpdateWindowSurface(w) != 0) return -1;
    // Reached only after the window update succeeded, so frames that failed on the way are not
    // counted.
    ++g_disp.presents;
    return 0;
}

void DispTestFailCreate(int n) {
    g_disp.failCreate = n;
}

void DispTestLoseSurface() {
    g_disp.lost = 1;
}

int DispSurfaceLost() {
    return g_disp.lost;
}

int DispRestoreSurface() {
    g_disp.lost = 0;
    return 0;
}

void DispTestSetModeFormat(const DispPixelFormat& format) {
    g_disp.forced = format;
}

int64_t DispTestReadWindowPixel(int x, int y) {
    SDL_Window* w = WinSdlWindow();
    if (!w) return -1;
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return -1;
    Uint32 v = 0;
    const Uint8* p =
        static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    memcpy(&v, p, s->format->BytesPerPixel > 4 ? 4 : s->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    // Packed as 0x00RRGGBB in 64 bits, so no colour can be mistaken for the -1 of a failure; pure
    // red gives 0xFF0000.
    return (static_cast<int64_t>(r) << 16) | (g << 8) | b;
}

int DispTestPresentCount() {
    return g_disp.presents;
}
