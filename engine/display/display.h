// The public header of the display: what other folders may call. The
// display device and the screen mode: the display object, windowed and
// full-screen operation, the screen's pixel format and colours, the choice of
// software rendering, and the two measurements made after each mode change
// (the faster screen transfer and the length of one display frame).
#pragma once

#include <cstdint>

#include "graphics/graphics.h"
#include "memimg/memimg.h"
#include "display/frame_pacing.h"
#include "platform/display.h"

// What the device reports about its overlay abilities.
struct DisplayCaps {
    uint32_t minOverlayStretch;  // x1000; 0 when the device has no overlays
    uint32_t maxOverlayStretch;
    int hasOverlay;  // the device can show overlay surfaces
};

// Settings a host makes before or after EngineInit; they survive the
// display object.
struct DisplaySettings {
    int refreshRate;    // Hz, 0 = the default
    int multiThreaded;  // adds the multithreaded flag to every level
    int noHardware;     // never start the 3D device; selects software at start-up
    int vsyncWait;      // presenting waits for the vertical blank
};

// What the display object brings and measures; DisplayEnd resets it with
// = {}. The screen's size and depths are g_screenMode's (graphics), which the
// draw targets read as well.
struct DisplayRun {
    DispDevice* device;                  // null while no display object exists
    int clipper;                         // a clipper is bound to the main window
    int palette;                         // the 8-bit palette exists
    uint8_t paletteEntries[256][4];      // red, green, blue, 0
    int coopFlags;                       // cooperative level last set
    int fullScreenSet;                   // a full-screen mode is set and not yet restored
    int useBitBlt;                       // result of the transfer test
    int frameTimeMs;                     // one display frame in ms, -1 when not obtained
    int frameSamples[4];                 // the samples of the last measuring pass
    int scanLines;                       // the screen height as the system reports it
    int vsyncLeadMs;                     // (frameTimeMs x 2 - 4) / 3, or -1
    uint32_t lastModeChangeMs;           // tick of the last mode change, 0 before the first
    int modeChanged;                     // 1 once a mode change was made
    ColorFormat displayFormat;           // the screen's pixel format
    DispPixelFormat displayPixelFormat;  // the same as the device reports it
    int displayFormatCode;               // 0 5-6-5, 1 5-5-5, 2 8-8-8, 3 other
    int overlayFormat;                   // index of the working overlay format, or -1
    DisplayCaps driverCaps;              // device capabilities
    int displayReady;                    // from the end of DisplayInit to DisplayEnd
    int needsRebuild;                    // full screen lost the display while inactive
    uint32_t lastVsyncMs;                // tick at which the last vertical-blank wait ended
};

struct DisplayState {
    DisplaySettings settings;
    DisplayRun run;
};

inline DisplayState g_display{};

// What the display needs from the window and the pump above it, and the
// What the display needs from the window and the pump above it. Each slot has a harmless
// default; the runtime fills them at start-up.
struct DisplayImports {
    int (*windowExists)() = [] { return 0; };
    int (*windowed)() = [] { return 0; };          // windowed rather than full screen
    double (*windowScale)() = [] { return 1.0; };  // client size / screen size
    void (*desktopSize)(int* width, int* height) = [](int* w, int* h) {
        if (w) *w = 0;
        if (h) *h = 0;
    };
    void (*waitWhileInactive)() = [] {};
    int (*pump)() = [] { return 0; };  // one message-pump pass: 0, or -1 once the program must end
};
inline DisplayImports g_displayImports;

// A draw on the front screen begins: the front image is brought up to date
// (a present left the newest picture in the primary only). And one ended:
// the rectangle drawn is shown. Either screen kind; nothing without screens.
void ScreenFrontBeforeDraw();
void ScreenFrontAfterDraw(const QvRect* rect);

// The raster a frame-time measurement reads; tests give their own.
struct RasterSource {
    int (*scanLine)(void* ctx);
    int (*inBlank)(void* ctx);
    uint32_t (*nowMs)(void* ctx);
    void* ctx;
};

// Longest a single raster wait may take before it gives up, in ms of the
// source's clock, and in polls while that clock does not move.
inline constexpr uint32_t kRasterWaitLimitMs = 100;
inline constexpr int kRasterWaitLimitPolls = 200000;

int DisplayInit();
int DisplayEnd();
// Frames presented since the screens were made (display/screen.h).
uint64_t GetPresentCount();
// 0 requested mode set; -1 previous mode restored; -2 640 x 480 x 16 set.
int ChangeScreenMode(int width, int height, int colorDepth, int force, int refreshRate);
int ApplyScreenMode(int desktopWidth, int desktopHeight, int width, int height, int colorDepth,
                    int* outDepth, int* outCoopFlags, int windowed, int* fullScreenSet);
int RestoreScreenMode();
void ReadDisplayColorInfo();
int GetScreenSizeInternal(int* width, int* height);
int SetVSyncWaitFlagInternal(int flag);
void SetHardwareRenderInternal(int flag);
uint32_t GetColorInternal(int red, int green, int blue);
int GetColorComponents(uint32_t value, int* red, int* green, int* blue);
int PixelFormatToColorFormat(const DispPixelFormat& pf, ColorFormat* out);
// The software screen format: kind 0 16-bit 5-6-5, kind 1 32-bit 8-8-8.
void MemImgScreenFormat(int kind, ColorFormat* out);
// Value and components of a colour in a given format (GetColor's arithmetic).
uint32_t ColorValueInFormat(const ColorFormat& f, int red, int green, int blue);
void ColorComponentsInFormat(const ColorFormat& f, uint32_t value, int* red, int* green, int* blue);

// Recovery steps after the display was lost or changed under the program.
int ReleaseDisplayObject();
int RecreateDisplayObject();
int LeaveFullScreen();
int ReapplyScreenMode();
int ReleaseDisplayPalette();
int CreateDisplayClipper(int recovery);
int ReleaseDisplayClipper();
int RecreateDisplayPalette();
// The screens of display/screen.h, for the runtime's rebuild after a loss.
int CreateScreenSurfaces();
int DestroyScreenSurfaces();
int RestoreScreenSurfaces();

// Frame-time measurement over a raster: fills samples (the last pass) and
// returns the frame time, or -1 after five passes without two equal samples.
int MeasureFrameTime(const RasterSource& raster, int samples[4]);
// The first equal pair of the four samples, in the order (0,1), (0,2),
// (0,3), (1,2), (1,3), (2,3); -1 when all differ.
int FrameTimeFromSamples(const int samples[4]);
int VsyncLeadFromFrameTime(int frameTimeMs);

// Shows a frame in the window; with vsyncWait, waits for the vertical blank
// first. 0, or -1 without a display.
int DisplayPresentFrame(const void* pixels, int pitch, int width, int height,
                        const DispPixelFormat& format);
// Fills the window black (paint before start-up, display start).
int DisplayPresentBlack();
// The vertical-blank wait of a present (uses vsyncLeadMs).
void WaitVSyncForPresent();
// Waits on the raster, pumping messages between polls: count 0 until a
// blank is on; count n for the start of n blanks. 0, or -1 without a
// display or when the pump reports that the program must end.
int WaitVerticalBlank(int count);

// Presents the back screen (PresentScreen). 0, or -1 without a display.
int ScreenFlip();
// The window's paint after start-up: the back screen shown again without a
// vertical-blank wait. 0, or -1 without a display.
int PaintBackScreen();
// The back screen as 0x00RRGGBB pixels, width * height of them, as a present
// would show it; width and height must be the screen's. 0 or -1.
int ReadBackScreenRgb(uint32_t* out, int width, int height);
