// The display service of the browser build: the same display object and
// virtual raster as natively, a desktop of 32-bit pixels, and a present
// that converts a frame into the window's picture (web/window_web.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/system.h"
#include "platform/web/window_web.h"
#include "platform/window.h"

struct DispDevice {
    int coopFlags;   // cooperative level in force
    int fullScreen;  // a full-screen mode is set
    int clipper;     // a clipper exists
    int palette;     // a palette exists
    uint8_t paletteEntries[256][4];
    int rasterLines;    // visible lines of the virtual raster
    void* transferSrc;  // buffers of the transfer test
    void* transferDst;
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

// The desktop's (and the window picture's) format: 0x00RRGGBB.
constexpr DispPixelFormat kDesktopFormat{32, 0xFF0000u, 0xFF00u, 0xFFu, 0};
constexpr DispPixelFormat kRgb565Format{16, 0xF800u, 0x07E0u, 0x001Fu, 0};

// One channel of a pixel as 8 bits: its bits repeated downwards to fill
// the byte, so the full value stays full (as SDL's blitter widens them).
struct Channel {
    uint32_t mask;
    int shift, bits;
    explicit Channel(uint32_t m) : mask(m), shift(0), bits(0) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while ((m >> (shift + bits)) & 1) ++bits;
    }
    uint32_t Get(uint32_t v) const {
        if (!bits) return 0;
        uint32_t c = (v & mask) >> shift;
        if (bits >= 8) return c >> (bits - 8);
        uint32_t out = 0;
        for (int pos = 8 - bits;; pos -= bits) {
            out |= pos >= 0 ? c << pos : c >> -pos;
            if (pos <= 0) break;
        }
        return out & 0xFF;
    }
};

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
    if (d->fullScreen) DispRestoreDisplayMode(d);
    free(d->transferSrc);
    free(d->transferDst);
    free(d);
}

int DispIdentify(DispDevice* d, char* driver, size_t driverSize, char* description,
                 size_t descriptionSize, unsigned version[4]) {
    if (!d) return -1;
    snprintf(driver, driverSize, "%s", "web");
    snprintf(description, descriptionSize, "%s", "Emscripten canvas");
    version[0] = __EMSCRIPTEN_major__;
    version[1] = __EMSCRIPTEN_minor__;
    version[2] = __EMSCRIPTEN_tiny__;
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
    if ((flags & kDispCoopExclusive) && !WinExists()) return 0x80070057u;
    d->coopFlags = flags;
    return 0;
}

// A page cannot change the screen's mode: full screen is the canvas
// covering the page at the frame's size, the picture scaled to it.
int DispSetDisplayMode(DispDevice* d, int width, int height, int, int) {
    if (!d || !WinExists() || width <= 0 || height <= 0) return -1;
    WinSetClientSize(width, height);
    d->fullScreen = 1;
    d->rasterLines = height;
    return 0;
}

int DispRestoreDisplayMode(DispDevice* d) {
    if (!d) return -1;
    d->fullScreen = 0;
    return 0;
}

int DispGetModeFormat(DispDevice* d, DispPixelFormat* out) {
    if (!d) return -1;
    if (g_disp.forced.bitCount) {
        *out = g_disp.forced;
        return 0;
    }
    *out = kDesktopFormat;
    // A 16-bit desktop stays 16-bit for a window on it.
    int deskDepth = 0;
    WinDesktopInfo(nullptr, nullptr, &deskDepth);
    if (!d->fullScreen && deskDepth == 16) *out = kRgb565Format;
    return 0;
}

int DispCreateClipper(DispDevice* d) {
    if (!d || !WinExists()) return -1;
    d->clipper = 1;
    return 0;
}

void DispReleaseClipper(DispDevice* d) {
    if (d) d->clipper = 0;
}

int DispCreatePalette(DispDevice* d, const uint8_t (*entries)[4]) {
    if (!d) return -1;
    memcpy(d->paletteEntries, entries, sizeof d->paletteEntries);
    d->palette = 1;
    return 0;
}

void DispReleasePalette(DispDevice* d) {
    if (d) d->palette = 0;
}

int DispScanLine(DispDevice* d) {
    int line, blank;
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
    if (d->transferSize != size) {
        free(d->transferSrc);
        free(d->transferDst);
        d->transferSrc = calloc(1, size);
        d->transferDst = calloc(1, size);
        d->transferSize = (d->transferSrc && d->transferDst) ? size : 0;
        if (!d->transferSize) return -1;
    }
    if (mode == 0) {
        for (int y = 0; y < height; ++y)
            memcpy(static_cast<char*>(d->transferDst) + y * pitch,
                   static_cast<char*>(d->transferSrc) + y * pitch, pitch);
        return 0;
    }
    // The blitter's path: the same rows, pixel by pixel.
    const size_t n = size / static_cast<size_t>(bytesPerPixel);
    for (size_t i = 0; i < n; ++i)
        memcpy(static_cast<char*>(d->transferDst) + i * bytesPerPixel,
               static_cast<char*>(d->transferSrc) + i * bytesPerPixel, bytesPerPixel);
    return 0;
}

int DispPresentFrame(const void* pixels, int pitch, int width, int height,
                     const DispPixelFormat& format) {
    if (g_disp.lost || !pixels || width <= 0 || height <= 0) return -1;
    const int bytes = format.bitCount / 8;
    if (bytes < 2 || bytes > 4) return -1;
    WebSurface* s = WebWindowSurface();
    if (!s) return -1;
    const Channel r(format.red), g(format.green), b(format.blue);
    const bool sameSize = s->width == width && s->height == height;
    if (sameSize && bytes == 2) {
        // The usual software frame, 16-bit at the window's size: each value's
        // widened pixel from a table made once per format.
        static uint32_t table[65536];
        static DispPixelFormat tableFormat{};
        if (tableFormat.bitCount != 16 || tableFormat.red != format.red ||
            tableFormat.green != format.green || tableFormat.blue != format.blue) {
            for (uint32_t v = 0; v < 65536; ++v)
                table[v] = (r.Get(v) << 16) | (g.Get(v) << 8) | b.Get(v);
            tableFormat = format;
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t* row =
                static_cast<const uint8_t*>(pixels) + static_cast<int64_t>(y) * pitch;
            uint32_t* out = s->pixels + static_cast<size_t>(y) * s->width;
            for (int x = 0; x < width; ++x) {
                uint16_t v;
                memcpy(&v, row + 2 * x, 2);
                out[x] = table[v];
            }
        }
    } else if (sameSize && bytes == 4 && format.red == 0xFF0000u && format.green == 0xFF00u &&
               format.blue == 0xFFu) {
        // Already the window's format: one copy when the lines follow each
        // other (a copy this large leaves wasm once, not once a line).
        if (pitch == width * 4)
            memcpy(s->pixels, pixels, static_cast<size_t>(width) * height * 4);
        else
            for (int y = 0; y < height; ++y)
                memcpy(s->pixels + static_cast<size_t>(y) * s->width,
                       static_cast<const uint8_t*>(pixels) + static_cast<int64_t>(y) * pitch,
                       static_cast<size_t>(width) * 4);
    } else {
        // Any other: channel by channel, the nearest pixels when the sizes
        // differ, stepping in 16.16 fixed point.
        const int64_t stepX = (static_cast<int64_t>(width) << 16) / s->width;
        const int64_t stepY = (static_cast<int64_t>(height) << 16) / s->height;
        for (int y = 0; y < s->height; ++y) {
            const int sy = s->height == height ? y : static_cast<int>((y * stepY) >> 16);
            const uint8_t* row =
                static_cast<const uint8_t*>(pixels) + static_cast<int64_t>(sy) * pitch;
            uint32_t* out = s->pixels + static_cast<size_t>(y) * s->width;
            for (int x = 0; x < s->width; ++x) {
                const int sx = s->width == width ? x : static_cast<int>((x * stepX) >> 16);
                uint32_t v = 0;
                memcpy(&v, row + sx * bytes, bytes);
                out[x] = (r.Get(v) << 16) | (g.Get(v) << 8) | b.Get(v);
            }
        }
    }
    ++g_disp.presents;
    // In a page: on the canvas, and the browser's turn to show it.
    WebPageShow(s);
    WebYieldPresent();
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
    WebSurface* s = WebWindowSurface();
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return -1;
    return s->pixels[static_cast<size_t>(y) * s->width + x] & 0xFFFFFF;
}

int DispTestPresentCount() {
    return g_disp.presents;
}
