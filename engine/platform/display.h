// The display service of the platform layer: a display object over SDL's
// video system, its cooperative level and display modes, the pixel format
// of the current mode, a virtual raster that answers scan-line and
// vertical-blank queries, and the present that shows a frame in the main
// window. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The pixel format of a mode or a frame, as the display reports it.
struct DispPixelFormat {
    int bitCount;                      // 8, 16, 24 or 32
    uint32_t red, green, blue, alpha;  // channel masks; 0 = none
};

struct DispDevice;  // the display object

// Cooperative-level flags as the engine passes them.
inline constexpr int kDispCoopNormal = 0x08;
inline constexpr int kDispCoopExclusive = 0x10;
inline constexpr int kDispCoopFullScreen = 0x01;
inline constexpr int kDispCoopMultiThreaded = 0x400;

// Null when the video system is not up (or the test hook refuses).
DispDevice* DispCreate();
void DispRelease(DispDevice* d);
// Driver name, description and the four parts of the driver version.
int DispIdentify(DispDevice* d, char* driver, size_t driverSize, char* description,
                 size_t descriptionSize, unsigned version[4]);
// Total and free memory for screen surfaces, in bytes.
int DispVideoMemory(DispDevice* d, uint64_t* total, uint64_t* free);
// 0, or an error code: exclusive full screen needs the main window.
uint32_t DispSetCooperativeLevel(DispDevice* d, int flags);
// Sets the main window's full-screen mode (the closest the display offers):
// 0, or -1.
int DispSetDisplayMode(DispDevice* d, int width, int height, int depth, int refreshRate);
int DispRestoreDisplayMode(DispDevice* d);
// The pixel format of the mode in force (the desktop's while windowed).
int DispGetModeFormat(DispDevice* d, DispPixelFormat* out);
// A clipper bound to the main window: 0, or -1 without a window.
int DispCreateClipper(DispDevice* d);
void DispReleaseClipper(DispDevice* d);
// The 8-bit palette: 256 entries of red, green, blue, 0.
int DispCreatePalette(DispDevice* d, const uint8_t (*entries)[4]);
void DispReleasePalette(DispDevice* d);

// The virtual raster: a 60 Hz refresh of the current screen height plus a
// blank of 45 lines, running on the monotonic clock. Under the manual clock
// it follows that clock, and every query moves it on by 1 ms, so waits on
// the raster end without real time passing.
int DispScanLine(DispDevice* d);
int DispInVerticalBlank(DispDevice* d);
// Blocks until the next vertical blank begins (bounded by two frames).
void DispWaitForVerticalBlank(DispDevice* d);
// The screen height the raster scans (the height last given to it).
void DispSetRasterHeight(DispDevice* d, int lines);

// Copies between two screen-sized buffers of the layer, for the engine's
// transfer test: mode 0 copies rows directly, mode 1 goes through SDL's
// surface blitter. 0, or -1.
int DispTransfer(DispDevice* d, int mode, int width, int height, int bytesPerPixel);

// Shows a frame in the main window's client area, scaled to fill it.
// 0, or -1 when there is no window (or the surface is lost).
int DispPresentFrame(const void* pixels, int pitch, int width, int height,
                     const DispPixelFormat& format);

// ---------------------------------------------------------------- test hooks

// The next n creations of a display object fail.
void DispTestFailCreate(int n);
// The window surface counts as lost until DispRestoreSurface.
void DispTestLoseSurface();
int DispSurfaceLost();
int DispRestoreSurface();
// Overrides the reported mode format (bitCount 0 returns to the real one).
void DispTestSetModeFormat(const DispPixelFormat& format);
// Reads back the window surface's pixel at (x, y) as 0x00RRGGBB; -1 without one.
int64_t DispTestReadWindowPixel(int x, int y);
// Number of frames presented since the process began.
int DispTestPresentCount();
