/*
 * Runs the life of the display device: creates it, sets the cooperative level and screen mode,
 * reads back the pixel format, measures the raster and presents pictures. DisplayInit creates the
 * device and passes on to ChangeScreenMode, which tears down graphs, screens, 3D and palette
 * before the mode is switched and builds the screens, 3D and palette again afterwards. State is
 * shared through g_display, whose run part DisplayEnd clears, and through g_screenMode, which
 * holds the requested mode until the device reports its own depth. The release and recreate
 * functions replace the device on its own, outside a mode change. Colour conversions follow the
 * format stored by ReadDisplayColorInfo.
 */
#include "display/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/timer.h"
#include "device3d/device3d.h"
#include "display/display_local.h"
#include "display/frame_pacing.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "movie/movie.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// Nonzero results of DispSetCooperativeLevel that still count as success when the exclusive level
// is asked for. Windowed callers do not use this list and accept only 0.
constexpr uint32_t kCoopAcceptedFullScreen[] = {0x8876023Au, 0x8876023Bu, 0x88760245u};

// The multithreaded bit is taken from the settings at each call, so dropping back to the normal
// level with CoopFlags(0) keeps it.
int CoopFlags(int exclusive) {
    const int base = exclusive ? (kDispCoopExclusive | kDispCoopFullScreen) : kDispCoopNormal;
    return base | (g_display.settings.multiThreaded ? kDispCoopMultiThreaded : 0);
}

bool CoopAccepted(uint32_t r) {
    if (r == 0) return true;
    for (uint32_t a : kCoopAcceptedFullScreen)
        if (r == a) return true;
    return false;
}

int Width() {
    int w;
    ScreenSize(&w, nullptr);
    return w;
}
int Height() {
    int h;
    ScreenSize(nullptr, &h);
    return h;
}

// The entries of this table are called without a null check, so they have to be in place before
// DisplayInit runs.
const DisplayImports& Im() {
    return g_displayImports;
}

int DesktopW() {
    int w;
    Im().desktopSize(&w, nullptr);
    return w;
}
int DesktopH() {
    int h;
    Im().desktopSize(nullptr, &h);
    return h;
}

// The fixed 256-colour table of 8-bit modes: a 6 x 6 x 6 cube and a grey
// ramp ordered by brightness, with the rows others rely on put in place.
void FillFixedPalette(uint8_t (*p)[4]) {
    struct Entry {
        uint8_t r, g, b;
    };
    Entry e[256];
    int n = 0;
    // Six levels in steps of 51 reach exactly 0 to 255, and the three loops fill the first 216
    // entries.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                e[n++] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                          static_cast<uint8_t>(b * 51)};
    // The 40 entries left after the cube take greys from 6 upwards in steps of 6. The last is 6 +
    // 39 * 6 = 240, so the value stays within a byte and repeats neither black nor white.
    for (int i = 0; n < 256; ++i, ++n) {
        const uint8_t v = static_cast<uint8_t>(6 + i * 6);
        e[n] = {v, v, v};
    }
    // The weights add up to 1000, so brightness is compared in whole numbers from 0 to 255000. The
    // stable sort keeps colours of equal brightness in the order they were built, which makes
    // every index reproducible.
    std::stable_sort(e, e + 256, [](const Entry& a, const Entry& b) {
        return a.r * 299 + a.g * 587 + a.b * 114 < b.r * 299 + b.g * 587 + b.b * 114;
    });
    // These rows are written after the sort because their positions matter, not their brightness.
    // Rows 0 and 255 already hold black and white at this point; the colours that had sorted into
    // 1, 16 and 160 are lost from the table.
    e[0] = {0, 0, 0};
    e[1] = {14, 0, 0};
    e[16] = {0, 0, 139};
    e[160] = {128, 128, 128};
    e[255] = {255, 255, 255};
    for (int i = 0; i < 256; ++i) {
        p[i][0] = e[i].r;
        p[i][1] = e[i].g;
        p[i][2] = e[i].b;
        p[i][3] = 0;
    }
}

// Also returns 0 when there is nothing to do: a palette already exists or the depth is not 8. It
// has to run after ReadDisplayColorInfo, which replaces the requested depth with the one the
// device reports.
int CreateDisplayPalette() {
    if (g_display.run.palette || g_screenMode.colorDepth != 8) return 0;
    // Overwrites whatever colours paletteEntries held, which is why RecreateDisplayPalette saves
    // them before coming here.
    FillFixedPalette(g_display.run.paletteEntries);
    if (DispCreatePalette(g_display.run.device, g_display.run.paletteEntries) != 0)
        LogFatal("パレットの作成に失敗しました");
    g_display.run.palette = 1;
    return 0;
}

// The display object with its identification logged: the object, or null.
DispDevice* CreateDisplayObject() {
    LogAdd("DirectDraw オブジェクトの取得を行います....  ");
    DispDevice* d = DispCreate();
    if (!d) {
        LogAdd("オブジェクトの取得に失敗しました\n");
        return nullptr;
    }
    LogAdd("成功\n");
    LogAdd("引き続き初期化処理... ");
    LogAdd("初期化に成功しました\n");
    LogAdd("ビデオカードの情報\n");
    LogIndent();
    // With the log off the device is not asked at all: the names are empty, free memory reads 0
    // and the total is a fixed 16777216 bytes. Code that reads these fields must not take them for
    // measured values in that case.
    if (g_log.settings.logOff) {
        g_engine.videoDriver[0] = '\0';
        g_engine.videoDescription[0] = '\0';
        g_engine.videoMemoryFree = 0;
        g_engine.videoMemoryTotal = 16777216;
    } else {
        unsigned v[4] = {0, 0, 0, 0};
        DispIdentify(d, g_engine.videoDriver, sizeof g_engine.videoDriver,
                     g_engine.videoDescription, sizeof g_engine.videoDescription, v);
        LogAddFormat("ビデオカードドライバ:%s バージョン:%u.%u.%u.%u ", g_engine.videoDriver, v[0],
                     v[1], v[2], v[3]);
        LogAddFormat("ドライバ記述:%s ", g_engine.videoDescription);
        uint64_t total = 0, free = 0;
        DispVideoMemory(d, &total, &free);
        g_engine.videoMemoryTotal = total;
        g_engine.videoMemoryFree = free;
        LogAddFormat("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB",
                     static_cast<double>(total) / 1048576.0, static_cast<double>(free) / 1048576.0);
    }
    LogUnindent();
    return d;
}

// The exclusive level tolerates the results listed for CoopAccepted, the normal level only 0. The
// flags are stored once the level is in force, because RestoreScreenMode later reads the exclusive
// bit from them to decide what has to be undone.
void SetCooperativeOrDie(int exclusive) {
    const int flags = CoopFlags(exclusive);
    const uint32_t r = DispSetCooperativeLevel(g_display.run.device, flags);
    if (exclusive ? !CoopAccepted(r) : r != 0) {
        LogUnindent();
        LogFatal("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
    }
    g_display.run.coopFlags = flags;
}

// Brings the window in line with the screen mode.
void UpdateWindowForMode() {
    if (!Im().windowExists()) return;
    int w = Width(), h = Height();
    // In a window the client area is the screen size times the window scale, cut to whole pixels:
    // 640 x 480 at a scale of 1.5 gives 960 x 720. In full screen the scale is ignored and the
    // window covers the mode from the top left corner.
    if (Im().windowed()) {
        const double scale = Im().windowScale();
        WinSetClientSize(static_cast<int>(w * scale), static_cast<int>(h * scale));
    } else {
        WinSetStyle(kWinStyleFullScreen, 0, 0, w, h);
    }
}

// Tries four modes in turn: the requested one with its refresh rate, the same with rate 0, the
// previous mode, and the default mode. Returns 0 for either of the first two, -1 when the previous
// mode was set and -2 for the default. g_screenMode is rewritten before each step to another mode,
// so on return it names the one that was set.
int SetFullScreenModeWithFallbacks(int oldW, int oldH, int oldDepth, int oldRefresh) {
    int result = 0;
    LogAdd("画面解像度を変更します... ");
    DispDevice* d = g_display.run.device;
    if (DispSetDisplayMode(d, Width(), Height(), g_screenMode.colorDepth,
                           g_display.settings.refreshRate) == 0)
        goto done;
    // The 0 stays in the settings when the next attempt succeeds, so later changes that pass -1
    // for the rate use 0 as well.
    g_display.settings.refreshRate = 0;
    if (DispSetDisplayMode(d, Width(), Height(), g_screenMode.colorDepth, 0) == 0) goto done;
    g_screenMode.width = oldW;
    g_screenMode.height = oldH;
    g_screenMode.colorDepth = oldDepth;
    g_display.settings.refreshRate = oldRefresh;
    // The previous mode is back: the requested one was not set.
    result = -1;
    if (DispSetDisplayMode(d, Width(), Height(), g_screenMode.colorDepth, 0) == 0) goto done;
    result = -2;
    g_screenMode.width = kDefaultScreenWidth;
    g_screenMode.height = kDefaultScreenHeight;
    g_screenMode.colorDepth = kDefaultColorDepth;
    g_display.settings.refreshRate = 0;
    if (DispSetDisplayMode(d, kDefaultScreenWidth, kDefaultScreenHeight, kDefaultColorDepth, 0) !=
        0)
        LogFatal("予期せぬ画面モード変更不能現象が起きました2\n");
// Fallback modes arrive here too, so fullScreenSet is 1 even when the result is negative: the
// screen is in full screen, just not in the requested mode.
done:
    g_display.run.fullScreenSet = 1;
    LogAdd("成功しました\n");
    return result;
}

// The raster of the display device.
int DevScanLine(void*) {
    // The context argument is unused in these three adapters. They fit the device to RasterSource,
    // so that MeasureFrameTime depends only on callbacks and can run on another raster or clock.
    return DispScanLine(g_display.run.device);
}
int DevInBlank(void*) {
    return DispInVerticalBlank(g_display.run.device);
}
uint32_t DevNow(void*) {
    return GetTickCountInternal();
}

// Waits while the raster is in the blank; false when the wait gave up.
// A wait gives up after kRasterWaitLimitMs of the clock, or when the clock
// has not moved for kRasterWaitLimitPolls polls (a stopped clock).
struct WaitBound {
    uint32_t start, last;
    int still = 0;
    // Meant to be called once per poll. A clock that moves resets the poll count, so the poll
    // limit catches only a clock frozen over consecutive polls, while the time limit covers a
    // running clock with a stuck raster.
    bool Over(uint32_t now) {
        if (now != last) {
            last = now;
            still = 0;
        } else if (++still >= kRasterWaitLimitPolls) {
            return true;
        }
        // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0
        // to 0x10 it gives 32.
        return now - start > kRasterWaitLimitMs;
    }
};

// Returns true at once when the raster is already outside the blank.
bool WaitBlankEnd(const RasterSource& r) {
    const uint32_t start = r.nowMs(r.ctx);
    WaitBound bound{start, start};
    while (r.inBlank(r.ctx)) {
        if (bound.Over(r.nowMs(r.ctx))) return false;
    }
    return true;
}

// Waits until the scan line wraps (falls below where it was) or a blank comes.
bool WaitWrap(const RasterSource& r) {
    const uint32_t start = r.nowMs(r.ctx);
    WaitBound bound{start, start};
    const int first = r.scanLine(r.ctx);
    for (;;) {
        const int blank = r.inBlank(r.ctx);
        const int line = r.scanLine(r.ctx);
        if (!(line >= first && !blank)) return true;
        if (bound.Over(r.nowMs(r.ctx))) return false;
    }
}

// Times eight whole-screen transfers by each of two routes and keeps the choice in useBitBlt. One
// failed transfer marks its whole batch as failed. When both batches succeeded or both failed, the
// shorter total wins and a tie goes to BitBlt.
void TransferTest() {
    // The format's byte count is bitCount / 8, which is 0 below 8 bits; 4 is used then so that the
    // transfer size is not zero.
    const int bpp =
        g_display.run.displayFormat.bytesPerPixel ? g_display.run.displayFormat.bytesPerPixel : 4;
    int failed[2] = {0, 0};
    int64_t t0 = GetMicroseconds(1);
    for (int i = 0; i < 8; ++i)
        failed[0] |= DispTransfer(g_display.run.device, 0, Width(), Height(), bpp) != 0;
    const int64_t bltFast = GetMicroseconds(1) - t0;
    t0 = GetMicroseconds(1);
    for (int i = 0; i < 8; ++i)
        failed[1] |= DispTransfer(g_display.run.device, 1, Width(), Height(), bpp) != 0;
    const int64_t bitBlt = GetMicroseconds(1) - t0;
    // A batch that failed is never the faster one, however quickly it failed.
    if (failed[0] != failed[1])
        g_display.run.useBitBlt = failed[0];
    else
        g_display.run.useBitBlt = bitBlt <= bltFast;
    LogAddFormat("サーフェス間転送には %s を使用します",
                 g_display.run.useBitBlt ? "BitBlt" : "BltFast");
    // Both figures are totals for eight transfers, not the time of one.
    LogAddFormat("BitBlt:%.0lfμs   BltFast:%.0lfμs", static_cast<double>(bitBlt),
                 static_cast<double>(bltFast));
}

void MeasureAndLogFrameTime() {
    int desktopH = 0;
    WinDesktopInfo(nullptr, &desktopH, nullptr);
    // Full screen has its own raster, as high as the mode; a window shares the desktop's.
    // fullScreenSet therefore has to be settled before this runs, and ChangeScreenMode calls it
    // after the mode is applied.
    g_display.run.scanLines = g_display.run.fullScreenSet ? Height() : desktopH;
    DispSetRasterHeight(g_display.run.device, g_display.run.scanLines);
    LogAddFormat("スキャンラインの数:%d", g_display.run.scanLines);
    const RasterSource raster{DevScanLine, DevInBlank, DevNow, nullptr};
    g_display.run.frameTimeMs = MeasureFrameTime(raster, g_display.run.frameSamples);
    if (g_display.run.frameTimeMs == -1)
        LogAdd("１フレームの時間を正常に取得できませんでした\n");
    else
        LogAddFormat("１フレーム当たりの時間は %d msecです", g_display.run.frameTimeMs);
    // These are the samples of the last pass that ran, also when the measurement failed.
    for (int k = 0; k < 4; ++k) LogAddFormat("\tTri%02d:%d msec", k, g_display.run.frameSamples[k]);
    // A failed measurement passes through as -1, which makes WaitVSyncForPresent skip its timed
    // wait.
    g_display.run.vsyncLeadMs = VsyncLeadFromFrameTime(g_display.run.frameTimeMs);
}

}  // namespace

// Takes two equal readings among four as the frame time, or returns -1 when all differ. Pairs are
// tried in table order, so the first match decides: 16, 17, 17, 16 gives 16, because samples 0 and
// 3 are compared before 1 and 2.
int FrameTimeFromSamples(const int s[4]) {
    static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& p : kPairs)
        if (s[p[0]] == s[p[1]]) return s[p[0]];
    return -1;
}

// Gives roughly two thirds of a frame, the time that can be slept after one blank without missing
// the next. A frame of 16 ms gives (32 - 4) / 3 = 9, one of 17 ms gives 10. The unknown time -1
// stays -1.
int VsyncLeadFromFrameTime(int frameTimeMs) {
    return frameTimeMs == -1 ? -1 : (frameTimeMs * 2 - 4) / 3;
}

// Each sample runs from one wrap to the next: out of the blank, then on to the following wrap or
// blank. The clock counts whole milliseconds, so a frame of 16.7 ms reads as 16 or 17; that is why
// a matching pair is sought, in up to five passes of four samples. Returns -1 when no pass gives a
// usable pair.
int MeasureFrameTime(const RasterSource& r, int samples[4]) {
    for (int k = 0; k < 4; ++k) samples[k] = 0;
    // Synchronise with the raster first; a raster that never moves makes
    // each wait give up at its bound.
    for (int i = 0; i < 3; ++i) {
        WaitWrap(r);
        WaitBlankEnd(r);
    }
    // The loop above ends outside the blank, somewhere in the picture. This extra wait moves on to
    // a wrap, so that the first sample covers a whole frame and not the rest of one.
    WaitWrap(r);
    for (int pass = 0; pass < 5; ++pass) {
        // Waits that gave up all last exactly their bound; such samples
        // would pair up and pass for a frame time, so their pass counts
        // as one without a pair.
        bool gaveUp = false;
        for (int k = 0; k < 4; ++k) {
            const uint32_t start = r.nowMs(r.ctx);
            gaveUp |= !WaitBlankEnd(r);
            gaveUp |= !WaitWrap(r);
            samples[k] = static_cast<int>(r.nowMs(r.ctx) - start);
        }
        const int t = FrameTimeFromSamples(samples);
        if (t != -1 && !gaveUp) return t;
    }
    return -1;
}

// Either pointer may be null when only one of the two sizes is wanted.
int GetScreenSizeInternal(int* width, int* height) {
    if (width) *width = Width();
    if (height) *height = Height();
    return 0;
}

int SetVSyncWaitFlagInternal(int flag) {
    // The flag is read at each DisplayPresentFrame, so a change applies from the next frame
    // without a mode change.
    g_display.settings.vsyncWait = flag;
    return 0;
}

int PixelFormatToColorFormat(const DispPixelFormat& pf, ColorFormat* out) {
    // A bit count outside 1 to 32 is refused before anything is written, so on -1 the caller's
    // format is unchanged.
    if (pf.bitCount <= 0 || pf.bitCount > 32) return -1;
    memset(out, 0, sizeof *out);
    out->bitDepth = static_cast<uint16_t>(pf.bitCount);
    out->bytesPerPixel = static_cast<uint16_t>(pf.bitCount / 8);
    const uint32_t masks[4] = {pf.red, pf.green, pf.blue, pf.alpha};
    uint8_t shift[4] = {}, width[4] = {};
    for (int i = 0; i < 4; ++i) {
        const uint32_t m = masks[i];
        // A channel without a mask keeps shift and width 0. It must be skipped, since the search
        // below for the lowest set bit would find none and run past bit 31.
        if (!m) continue;
        // The shift is the number of zero bits below the mask and the width is the run of ones
        // from there: 0x07E0 gives shift 5 and width 6. Bits above a gap in a mask are not
        // counted.
        int s = 0;
        while (!((m >> s) & 1u)) ++s;
        // The bound of 32 matters for a mask that reaches the top bit, such as 0xFF000000: without
        // it the next test would shift a 32-bit value by 32, which is undefined.
        int w = 0;
        while (s + w < 32 && ((m >> (s + w)) & 1u)) ++w;
        shift[i] = static_cast<uint8_t>(s);
        width[i] = static_cast<uint8_t>(w);
    }
    out->redMask = pf.red;
    out->greenMask = pf.green;
    out->blueMask = pf.blue;
    out->alphaMask = pf.alpha;
    out->redShift = shift[0];
    out->greenShift = shift[1];
    out->blueShift = shift[2];
    out->alphaShift = shift[3];
    out->redWidth = width[0];
    out->greenWidth = width[1];
    out->blueWidth = width[2];
    out->alphaWidth = width[3];
    FinishColorFormat(out);
    return 0;
}

// Kind 0 is 16 bits with 5, 6 and 5 bits for red, green and blue; every other kind is 32 bits with
// 8 bits each. Neither has an alpha mask. Both depths are ones PixelFormatToColorFormat accepts,
// so the output is filled in either case.
void MemImgScreenFormat(int kind, ColorFormat* out) {
    if (kind == 0)
        PixelFormatToColorFormat({16, 0xF800, 0x07E0, 0x001F, 0}, out);
    else
        PixelFormatToColorFormat({32, 0xFF0000, 0x00FF00, 0x0000FF, 0}, out);
}

// Keeps the top bits of each component and moves them to their place. In a 5-6-5 format, red 255
// becomes 31 and green 128 becomes 32, so (255, 128, 0) gives 0xF800 | 0x0400 = 0xFC00. The bits
// of unusedMask are set in every result.
uint32_t ColorValueInFormat(const ColorFormat& f, int red, int green, int blue) {
    auto place = [](int c, int width, int shift) -> uint32_t {
        if (width == 0) return 0;
        // Only the low 8 bits count and nothing is clamped: 256 acts as 0 and -1 as 255.
        const uint32_t v = static_cast<uint32_t>(c & 0xFF);
        // Channels wider than 8 bits are filled from the top with zeros below, so 255 in a 10-bit
        // channel becomes 1020, not 1023.
        const uint32_t top = width >= 8 ? v << (width - 8) : v >> (8 - width);
        return top << shift;
    };
    return place(red, f.redWidth, f.redShift) | place(green, f.greenWidth, f.greenShift) |
           place(blue, f.blueWidth, f.blueShift) | f.unusedMask;
}

// Scales each field by its largest value, so a full field reads as 255 at any width. The way there
// and back is not exact: 128 stored in 5 bits is 16, and 16 * 255 / 31 reads back as 131. A
// channel the format lacks reads as 0, and null outputs are skipped.
void ColorComponentsInFormat(const ColorFormat& f, uint32_t value, int* red, int* green,
                             int* blue) {
    auto take = [value](uint32_t mask, int shift, int width) -> int {
        if (width == 0) return 0;
        const uint32_t field = (value & mask) >> shift;
        // A width of 32 needs its own case because shifting 1u by 32 is undefined. The 64-bit
        // product below keeps fields wider than 24 bits from overflowing when multiplied by 255.
        const uint32_t maxv = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
        return static_cast<int>(static_cast<uint64_t>(field) * 255u / maxv);
    };
    if (red) *red = take(f.redMask, f.redShift, f.redWidth);
    if (green) *green = take(f.greenMask, f.greenShift, f.greenWidth);
    if (blue) *blue = take(f.blueMask, f.blueShift, f.blueWidth);
}

uint32_t GetColorInternal(int red, int green, int blue) {
    if (g_screenMode.colorDepth == 8 && !g_screenMode.softwareRender) {
        int best = 0;
        long bestDist = -1;
        for (int i = 0; i < 256; ++i) {
            const long dr = g_display.run.paletteEntries[i][0] - red;
            const long dg = g_display.run.paletteEntries[i][1] - green;
            const long db = g_display.run.paletteEntries[i][2] - blue;
            const long dist = dr * dr + dg * dg + db * db;
            // A negative distance means no row has been looked at yet. The strict comparison keeps
            // the lowest index when several rows are equally near.
            if (bestDist < 0 || dist < bestDist) {
                bestDist = dist;
                best = i;
            }
        }
        return static_cast<uint32_t>(best);
    }
    ColorFormat f;
    // When drawing in software the value is built for the memory image, not for the display. A
    // memImgDepth of 0, not yet set, counts as 16 bits.
    if (g_screenMode.softwareRender)
        MemImgScreenFormat(g_screenMode.memImgDepth == 16 || g_screenMode.memImgDepth == 0 ? 0 : 1,
                           &f);
    else
        f = g_display.run.displayFormat;
    return ColorValueInFormat(f, red, green, blue);
}

int GetColorComponents(uint32_t value, int* red, int* green, int* blue) {
    if (g_screenMode.colorDepth == 8 && !g_screenMode.softwareRender) {
        // In 8-bit mode the value is a palette row, so anything above 255 would read past the
        // table. The outputs are left as they were.
        if (value > 255) return -1;
        if (red) *red = g_display.run.paletteEntries[value][0];
        if (green) *green = g_display.run.paletteEntries[value][1];
        if (blue) *blue = g_display.run.paletteEntries[value][2];
        return 0;
    }
    ColorFormat f;
    const int memDepth = MemImgDepthOrDefault();
    if (g_screenMode.softwareRender && memDepth != g_screenMode.colorDepth)
        MemImgScreenFormat(memDepth == 16 ? 0 : 1, &f);
    else
        f = g_display.run.displayFormat;
    ColorComponentsInFormat(f, value, red, green, blue);
    return 0;
}

void ReadDisplayColorInfo() {
    DispPixelFormat pf{};
    // If the device cannot name its format, the display is treated as 32 bits with 8 bits per
    // colour, so the steps that follow always have a usable format.
    if (DispGetModeFormat(g_display.run.device, &pf) != 0)
        pf = {32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
    g_display.run.displayPixelFormat = pf;
    PixelFormatToColorFormat(pf, &g_display.run.displayFormat);
    LogAdd("カラー情報\n");
    LogIndent();
    LogAddFormat("A:%08x  B:%08x  G:%08x  B:%08x", pf.alpha, pf.red, pf.green, pf.blue);
    LogUnindent();
    // From here on the depth is what the device reports, which in a window may differ from what
    // was asked for. The palette and the transfer test of ChangeScreenMode depend on this value,
    // so they come later.
    g_screenMode.colorDepth = pf.bitCount;
    // The code names the colour layout only: 0 for 5-6-5, 1 for 5-5-5, 2 for 8-8-8 and 3 for
    // anything else. Neither alpha nor the bit count is compared, so 24-bit and 32-bit modes with
    // the same masks share code 2.
    if (pf.red == 0xF800 && pf.green == 0x07E0 && pf.blue == 0x001F)
        g_display.run.displayFormatCode = 0;
    else if (pf.red == 0x7C00 && pf.green == 0x03E0 && pf.blue == 0x001F)
        g_display.run.displayFormatCode = 1;
    else if (pf.red == 0xFF0000 && pf.green == 0x00FF00 && pf.blue == 0x0000FF)
        g_display.run.displayFormatCode = 2;
    else
        g_display.run.displayFormatCode = 3;
}

// Makes one attempt at a mode without falling back to another size or depth; that is left to the
// caller. The outputs are written step by step: when setting a full screen mode fails,
// outCoopFlags already holds the exclusive flags, since the device has taken that level by then.
int ApplyScreenMode(int desktopWidth, int desktopHeight, int width, int height, int colorDepth,
                    int* outDepth, int* outCoopFlags, int windowed, int* fullScreenSet) {
    LogAddFormat("画面モードの変更処理を開始します %u x %u  %u bit ", width, height, colorDepth);
    LogIndent();
    if (g_display.settings.multiThreaded) LogAdd("協調レベルはマルチスレッド対応にします\n");
    DispDevice* d = g_display.run.device;
    if (windowed) {
        LogAdd("ウインドウモードにします\n");
        if (desktopWidth < width || desktopHeight < height) {
            LogUnindent();
            return LogAdd("デスクトップ画面のサイズが足りません\n");
        }
        // Full screen is left before the desktop depth is read, so that the depth below is that of
        // the restored desktop and not of the old mode.
        if (*fullScreenSet) {
            LogAdd("フルスクリーンモードから抜けます\n");
            DispRestoreDisplayMode(d);
            *fullScreenSet = 0;
        }
        int desktopDepth = 0;
        WinDesktopInfo(nullptr, nullptr, &desktopDepth);
        // A 24-bit depth is refused here for the desktop and further down for a requested full
        // screen mode.
        if (desktopDepth == 24) {
            LogUnindent();
            return -1;
        }
        *outDepth = desktopDepth;
        const int flags = CoopFlags(0);
        if (DispSetCooperativeLevel(d, flags) != 0) {
            LogUnindent();
            LogFatal("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        }
        *outCoopFlags = flags;
    } else {
        if (colorDepth == 24) {
            LogUnindent();
            return -1;
        }
        LogAdd("画面解像度を変更します... ");
        const int flags = CoopFlags(1);
        if (!CoopAccepted(DispSetCooperativeLevel(d, flags))) {
            LogUnindent();
            LogFatal("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        }
        *outCoopFlags = flags;
        // If the mode fails with the wanted refresh rate, the same size and depth are tried once
        // more with rate 0. That 0 remains in the settings even if the second attempt fails, so
        // callers wanting the old rate have to put it back.
        if (DispSetDisplayMode(d, width, height, colorDepth, g_display.settings.refreshRate) != 0) {
            g_display.settings.refreshRate = 0;
            if (DispSetDisplayMode(d, width, height, colorDepth, 0) != 0) {
                LogAdd("画面モードの変更に失敗しました\n");
                LogUnindent();
                return -1;
            }
        }
        *outDepth = colorDepth;
        *fullScreenSet = 1;
        LogAdd("成功しました\n");
    }
    LogUnindent();
    LogAdd("画面モードの変更は正常に終了しました \n");
    return 0;
}

// A parameter of -1 keeps the current value. Without force, a request equal to the current mode
// returns before anything is torn down, so the graphs survive; past that point they are all
// destroyed. Returns 0 when the request was met, -1 when the previous mode was set instead and -2
// when the default was.
int ChangeScreenMode(int width, int height, int colorDepth, int force, int refreshRate) {
    DisplayState& s = g_display;
    // Read now because GraphicsEnd and GraphicsInit run before it is put back at the end.
    const int savedTransparent =
        s.run.displayReady ? static_cast<int>(g_graphics.run.transparentColor) : 0;
    if (width == -1) width = g_screenMode.width;
    if (height == -1) height = g_screenMode.height;
    if (colorDepth == -1) colorDepth = g_screenMode.colorDepth;
    if (refreshRate == -1) refreshRate = s.settings.refreshRate;
    if (width == g_screenMode.width && height == g_screenMode.height &&
        colorDepth == g_screenMode.colorDepth && refreshRate == s.settings.refreshRate && !force)
        return 0;

    LogAdd("画面モード変更処理を開始します\n");
    LogIndent();
    // Has to come before GraphicsEnd, while the default font still exists.
    FontRememberDefault();
    const int oldW = g_screenMode.width, oldH = g_screenMode.height,
              oldDepth = g_screenMode.colorDepth, oldRefresh = s.settings.refreshRate;
    g_screenMode.width = width;
    g_screenMode.height = height;
    g_screenMode.colorDepth = colorDepth;
    s.settings.refreshRate = refreshRate;

    // Let the display settle between changes. The first change of a run
    // follows none, so it has nothing to wait for.
    const uint32_t now = GetTickCountInternal();
    // A change less than 2000 ms after the last one is held until 2060 ms have passed since then:
    // after 500 ms the wait is 1560 ms. Later changes wait a flat 60 ms.
    if (s.run.modeChanged && now - s.run.lastModeChangeMs < 2000)
        TimerWaitMs(2060 - (now - s.run.lastModeChangeMs));
    else if (s.run.modeChanged)
        TimerWaitMs(60);
    // The clock is read again because of the wait above; the next gap counts from here, not from
    // the moment of the call.
    s.run.lastModeChangeMs = GetTickCountInternal();
    s.run.modeChanged = 1;

    // Everything built on the device goes while the device still exists. ReleaseDisplayPalette in
    // particular reaches the device only while its pointer is set, so it may not move below
    // DispRelease.
    DestroyAllGraphs();
    GraphicsEnd();
    DestroyScreenSurfaces();
    End3D();
    ReleaseDisplayPalette();

    int result = 0;
    const int windowed = Im().windowed();
    // Once the display has been brought up, a change replaces the device as a whole. During
    // DisplayInit displayReady is still 0, and the other branch applies the mode to the device
    // that was just created.
    if (s.run.displayReady) {
        LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
        DeleteAllSurfaces2D();
        DispSetCooperativeLevel(s.run.device, kDispCoopNormal);
        s.run.coopFlags = kDispCoopNormal;
        DispRelease(s.run.device);
        s.run.device = nullptr;
        s.run.fullScreenSet = 0;
        LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
        // Nothing can be drawn without it: a failure ends the program.
        s.run.device = CreateDisplayObject();
        if (!s.run.device) LogFatal("DirectDrawオブジェクトの作成に失敗しました");
        SetCooperativeOrDie(!windowed);
        s.run.fullScreenSet = 0;
        if (!windowed) result = SetFullScreenModeWithFallbacks(oldW, oldH, oldDepth, oldRefresh);
        LogUnindent();
    } else {
        if (!windowed) UpdateWindowForMode();
        ScreenSize(&g_screenMode.width, &g_screenMode.height);
        if (!g_screenMode.colorDepth) g_screenMode.colorDepth = kDefaultColorDepth;
        int outDepth = 0;
        if (ApplyScreenMode(DesktopW(), DesktopH(), Width(), Height(), g_screenMode.colorDepth,
                            &outDepth, &s.run.coopFlags, windowed, &s.run.fullScreenSet) != 0) {
            result = -1;
            // True when the failed request was already the previous mode with refresh rate 0.
            // Trying it again could only repeat the same attempt, so the default mode comes next.
            // With any other rate the previous mode still gets its try.
            const bool sameAsOld =
                oldW == width && oldH == height && oldDepth == colorDepth && refreshRate == 0;
            g_screenMode.width = oldW;
            g_screenMode.height = oldH;
            g_screenMode.colorDepth = oldDepth;
            s.settings.refreshRate = oldRefresh;
            if (!windowed) UpdateWindowForMode();
            bool ok = false;
            if (!sameAsOld) {
                ok = ApplyScreenMode(
                         DesktopW(), DesktopH(), Width(), Height(),
                         g_screenMode.colorDepth ? g_screenMode.colorDepth : kDefaultColorDepth,
                         &outDepth, &s.run.coopFlags, windowed, &s.run.fullScreenSet) == 0;
            }
            // Last resort. If even the default mode is refused there is nothing left to show a
            // picture in, and the program ends.
            if (!ok) {
                result = -2;
                g_screenMode.width = kDefaultScreenWidth;
                g_screenMode.height = kDefaultScreenHeight;
                g_screenMode.colorDepth = kDefaultColorDepth;
                s.settings.refreshRate = 0;
                if (windowed) UpdateWindowForMode();
                if (ApplyScreenMode(DesktopW(), DesktopH(), kDefaultScreenWidth,
                                    kDefaultScreenHeight, kDefaultColorDepth, &outDepth,
                                    &s.run.coopFlags, windowed, &s.run.fullScreenSet) != 0)
                    LogFatal("予期せぬ画面モード変更不能現象が起きました\n");
            }
        }
    }

    // Comes after the mode is final and before the screens are made, since both the 3D side and
    // the screens need the real format.
    ReadDisplayColorInfo();
    if (windowed) UpdateWindowForMode();

    // Without a 3D device the display draws in software, which needs to be
    // known before the screens are made.
    SetDisplayFormat3D(&s.run.displayFormat);
    // Init3D is tried only when hardware is allowed. After a failure softwareRender stays set, so
    // later mode changes skip the attempt until the flag is cleared, as SetHardwareRenderInternal
    // does.
    if (!s.settings.noHardware && !g_screenMode.softwareRender && Init3D() != 0)
        g_screenMode.softwareRender = 1;
    CreateScreenSurfaces();
    GraphicsInit();
    // GraphicsInit made the default font again, with the remembered face.
    OnScreenLogPrepare();
    CreateDisplayPalette();

    // Software drawing at a depth other than 8 skips the test, and useBitBlt then keeps its
    // earlier value.
    if (!(g_screenMode.softwareRender && g_screenMode.colorDepth != 8)) TransferTest();
    MeasureAndLogFrameTime();

    // During DisplayInit there was no earlier colour to save, so the value GraphicsInit left
    // stands. Afterwards the saved colour returns, cut to its low 24 bits.
    if (s.run.displayReady)
        g_graphics.run.transparentColor = static_cast<uint32_t>(savedTransparent) & 0xFFFFFF;
    LogUnindent();
    LogAdd("画面モード変更処理は正常に終了しました\n");
    Im().pump();
    ResetPresentCount();
    return result;
}

int DisplayInit() {
    DisplayState& s = g_display;
    // A second start without DisplayEnd in between is refused and leaves the running display
    // alone.
    if (s.run.device) return -1;
    // A window larger than the desktop cannot be shown: the start fails.
    ScreenSize(&g_screenMode.width, &g_screenMode.height);
    // Tested before anything is created, so this failure leaves nothing to clean up. A window
    // exactly as large as the desktop passes.
    if (Im().windowed() && (DesktopW() < g_screenMode.width || DesktopH() < g_screenMode.height))
        return LogAdd("デスクトップ画面のサイズが足りません\n");
    LogAdd("DirectDraw 関連の初期化を行います\n");
    LogIndent();
    s.run.device = CreateDisplayObject();
    if (!s.run.device) LogFatal("DirectDrawオブジェクトの作成に失敗しました");
    if (CreateDisplayClipper(0) != 0)
        LogFatal("DirectDrawClipperオブジェクトの作成時にエラーが発生しました");
    ScreenSize(&g_screenMode.width, &g_screenMode.height);
    if (!g_screenMode.colorDepth) g_screenMode.colorDepth = kDefaultColorDepth;
    // Takes the requested depth. It has to be stored before ChangeScreenMode, where colorDepth is
    // replaced by the depth of the device.
    g_screenMode.memImgDepth = g_screenMode.colorDepth;
    // The current mode is requested here, so without force the call would return at once and no
    // screens would be made.
    ChangeScreenMode(-1, -1, -1, 1, -1);

    // The first picture: a black screen.
    SetTargetScreenInternal(SCREEN_BACK);
    DisplayPresentBlack();
    SetTargetScreenInternal(SCREEN_FRONT);

    // The device shows no overlay surfaces.
    s.run.driverCaps = {0, 0, 0};
    s.run.overlayFormat = -1;
    if (s.run.driverCaps.hasOverlay &&
        (s.run.driverCaps.minOverlayStretch < 1000 || s.run.driverCaps.maxOverlayStretch < 2000)) {
        // Every probe format would be tried here; the device offers none.
    }
    LogAdd("オーバーレイサーフェスは使用しません\n");

    LogUnindent();
    LogAdd("DirectDraw 関連の初期化は正常に終了しました\n");
    BuildBlendTables();
    // Set last: while it is 0, ChangeScreenMode keeps the device made above instead of replacing
    // it and has no transparent colour to carry over.
    s.run.displayReady = 1;
    return 0;
}

// The palette, the surfaces, the clipper and the screen mode all go before the device is released,
// because the palette and mode steps do nothing to the device once its pointer is null. Without a
// device the call does nothing and returns 0.
int DisplayEnd() {
    DisplayState& s = g_display;
    if (!s.run.device) return 0;
    LogAdd("DirectDraw 関連の終了処理をおこないます\n");
    LogIndent();
    ReleaseDisplayPalette();
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    End3D();
    DispReleaseClipper(s.run.device);
    s.run.clipper = 0;
    RestoreScreenMode();
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    DispRelease(s.run.device);
    s.run.device = nullptr;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    LogUnindent();
    LogAdd("DirectDraw 関連の終了処理は正常に終了しました\n");
    // Clears displayReady and modeChanged along with everything else, so a later DisplayInit
    // behaves like a first start and its mode change does not wait. The settings are kept.
    s.run = {};
    FramePacingReset();
    return 0;
}

int RestoreScreenMode() {
    DisplayState& s = g_display;
    if (!s.run.device) return -1;
    // Goes by the level actually held, not by fullScreenSet, so an exclusive level is given up
    // even when the mode change that followed it had failed.
    if (s.run.coopFlags & kDispCoopExclusive) {
        DispSetCooperativeLevel(s.run.device, CoopFlags(0));
        s.run.coopFlags = CoopFlags(0);
        DispRestoreDisplayMode(s.run.device);
    }
    s.run.fullScreenSet = 0;
    LogAdd("画面モードを元に戻す処理は正常に終了しました\n");
    return 0;
}

// Before the display exists only the flag is stored, and DisplayInit builds its screens by it.
// With a device, the whole display is rebuilt at once and all graphs are lost.
void SetHardwareRenderInternal(int flag) {
    g_screenMode.softwareRender = flag ? 0 : 1;
    if (g_display.run.device) {
        // Read before the rebuild, because ChangeScreenMode ends the graphics state that holds it.
        const int target = g_graphics.run.graphicsReady ? g_graphics.run.draw.targetScreen : 0;
        DestroyAllGraphs();
        ChangeScreenMode(-1, -1, -1, 1, -1);
        // The screens were made again: the draw target is selected again
        // when it was one of them (a graph target went with the graphs).
        if (target == SCREEN_BACK || target == SCREEN_FRONT) SetTargetScreenInternal(target);
    }
}

int ReleaseDisplayObject() {
    DisplayState& s = g_display;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    if (!s.run.device) {
        LogAdd("既に解放されています\n");
        return 0;
    }
    // The graphs keep their parts: only the objects holding the pixels go,
    // and RecreateDisplayObject makes them again.
    DropAllSurface2DObjects();
    // Has to precede the release: LeaveFullScreen returns without restoring the desktop once the
    // device pointer is null.
    LeaveFullScreen();
    ReleaseDisplayPalette();
    DispReleaseClipper(s.run.device);
    s.run.clipper = 0;
    DispRelease(s.run.device);
    s.run.device = nullptr;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    return 0;
}

// The counterpart of ReleaseDisplayObject, and does nothing while a device exists. The mode is
// applied before the surfaces are realized, so that they are made in the mode they will be used
// in. The clipper comes last, with the recovery flag, so a failure there ends the program.
int RecreateDisplayObject() {
    DisplayState& s = g_display;
    if (s.run.device) return 0;
    s.run.device = CreateDisplayObject();
    if (!s.run.device) LogFatal("DirectDraw オブジェクトの作成処理時にエラーが発生しました");
    ReapplyScreenMode();
    RealizeAllSurface2DObjects();
    return CreateDisplayClipper(1);
}

int ReleaseDisplayClipper() {
    if (g_display.run.device && g_display.run.clipper) DispReleaseClipper(g_display.run.device);
    // The flag is cleared even when the device is already gone, so it never claims a clipper that
    // went with it.
    g_display.run.clipper = 0;
    return 0;
}

// Does nothing in a window or when no full screen mode is set, so it can be called without
// checking first. Unlike RestoreScreenMode it goes by fullScreenSet and not by the cooperative
// level.
int LeaveFullScreen() {
    DisplayState& s = g_display;
    if (!s.run.device || Im().windowed() || !s.run.fullScreenSet) return 0;
    DispSetCooperativeLevel(s.run.device, CoopFlags(0));
    s.run.coopFlags = CoopFlags(0);
    DispRestoreDisplayMode(s.run.device);
    s.run.fullScreenSet = 0;
    return 0;
}

// Sets the stored mode again on the current device without tearing down graphs or screens. It does
// not fall back to another mode as ChangeScreenMode does; without a device it returns 0.
int ReapplyScreenMode() {
    DisplayState& s = g_display;
    if (!s.run.device) return 0;
    int outDepth = 0;
    return ApplyScreenMode(DesktopW(), DesktopH(), Width(), Height(),
                           g_screenMode.colorDepth ? g_screenMode.colorDepth : kDefaultColorDepth,
                           &outDepth, &s.run.coopFlags, Im().windowed(), &s.run.fullScreenSet);
}

int ReleaseDisplayPalette() {
    if (g_display.run.palette && g_display.run.device) DispReleasePalette(g_display.run.device);
    // Has to be cleared in every case, since CreateDisplayPalette returns early while the flag is
    // set.
    g_display.run.palette = 0;
    return 0;
}

// With recovery set, a failure ends the program here; otherwise -1 goes back and the caller
// decides, as DisplayInit does.
int CreateDisplayClipper(int recovery) {
    if (DispCreateClipper(g_display.run.device) != 0) {
        if (recovery) LogFatal("クリッパーオブジェクトの作成失敗しました");
        return -1;
    }
    g_display.run.clipper = 1;
    return 0;
}

int RecreateDisplayPalette() {
    if (!g_display.run.device || g_screenMode.colorDepth != 8) return 0;
    // CreateDisplayPalette refills the entries with the fixed table, so the colours in use are
    // copied out first and put back afterwards.
    uint8_t saved[256][4];
    memcpy(saved, g_display.run.paletteEntries, sizeof saved);
    ReleaseDisplayPalette();
    CreateDisplayPalette();
    memcpy(g_display.run.paletteEntries, saved, sizeof saved);
    // The palette made just before holds the fixed colours; this second call hands the device the
    // restored ones.
    DispCreatePalette(g_display.run.device, g_display.run.paletteEntries);
    return 0;
}

// Sleeps through the part of the frame that can be spared, then waits for the blank itself. With a
// lead of 9 ms and 4 ms gone since the last blank, it sleeps in steps of 1 ms until 9 ms have
// passed and leaves the rest to the device.
void WaitVSyncForPresent() {
    DisplayState& s = g_display;
    const uint32_t now = GetTickCountInternal();
    if (s.run.vsyncLeadMs >= 0 && static_cast<int>(now - s.run.lastVsyncMs) < s.run.vsyncLeadMs) {
        while (static_cast<int>(GetTickCountInternal() - s.run.lastVsyncMs) < s.run.vsyncLeadMs)
            TimerWaitMs(1);
        DispWaitForVerticalBlank(s.run.device);
    } else {
        SysSleepMs(0);
        // With no lead known, or with the lead already used up, a blank in progress is taken as it
        // is. Waiting regardless would cost a late frame one more full refresh.
        if (!DispInVerticalBlank(s.run.device)) DispWaitForVerticalBlank(s.run.device);
    }
    // Marks the end of this wait; the next call measures its elapsed time from here.
    s.run.lastVsyncMs = GetTickCountInternal();
}

namespace {

// Polls the raster until its blank state is `blank`, pumping between polls.
// The display is looked up again each time: a pump may rebuild it. A raster
// that does not get there within the wait bound (a stopped raster or clock)
// ends the wait with -1.
int PollBlank(int blank) {
    const uint32_t start = GetTickCountInternal();
    WaitBound bound{start, start};
    for (;;) {
        if (!g_display.run.device) return -1;
        // Tested before the first pump, so a raster already in the wanted state returns without
        // handling any messages.
        if (DispInVerticalBlank(g_display.run.device) == blank) return 0;
        if (Im().pump() != 0) return -1;
        if (bound.Over(GetTickCountInternal())) return -1;
    }
}

}  // namespace

// A count of 0 or less is satisfied by a blank already in progress. A positive count waits for
// that many new blanks to begin.
int WaitVerticalBlank(int count) {
    if (!g_display.run.device) return -1;
    Im().waitWhileInactive();
    if (count <= 0) return PollBlank(1);
    // Each round first waits for the blank to end, so a call made inside a blank does not count
    // that one, and two rounds cannot both be met by the same blank.
    for (int i = 0; i < count; ++i)
        if (PollBlank(0) != 0 || PollBlank(1) != 0) return -1;
    return 0;
}

int DisplayPresentFrame(const void* pixels, int pitch, int width, int height,
                        const DispPixelFormat& format) {
    if (!g_display.run.device) return -1;
    // The wait comes before the picture is handed over, so the transfer starts close to the blank.
    if (g_display.settings.vsyncWait) WaitVSyncForPresent();
    return DispPresentFrame(pixels, pitch, width, height, format);
}

int DisplayPresentBlack() {
    if (!g_display.run.device) return -1;
    // Where the 3D device shows its frames itself (the page's canvas), a
    // picture handed to the display would take the window from it; the
    // device's frame buffer starts black and is the window's picture.
    if (CanPresentTarget3D()) return 0;
    const int w = Width(), h = Height();
    // Zeroed memory is black in the 32-bit format passed below, whatever the display's own format.
    // The size is computed in size_t from the first factor on, so large screens do not overflow an
    // int.
    void* black = EngineAllocZero(static_cast<size_t>(w) * h * 4, "QvGraphics", __LINE__);
    if (!black) return -1;
    const int r = DispPresentFrame(black, w * 4, w, h, {32, 0xFF0000, 0x00FF00, 0x0000FF, 0});
    // The buffer goes as soon as the call returns, so DispPresentFrame must not hold on to the
    // pointer.
    EngineFree(black);
    return r;
}
