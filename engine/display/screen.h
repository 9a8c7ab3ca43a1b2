// The screens all drawing ends in, the draw target among them, and the
// present. In software mode the front and back screens are MEMIMGs; in
// hardware mode they are render targets of the 3D device. Either way the
// primary surface is a block in the display's pixel format that the platform
// layer shows in the window, and a present copies the back screen into it.
#pragma once

#include <cstdint>

#include "memimg/memimg.h"

struct ScreenSurfaces {
    int memImgScreens;      // the screens are MEMIMGs
    MEMIMG primaryMemImg;   // software image of the front screen
    MEMIMG backMemImg;      // software image of the back screen
    MEMIMG depthMemImg;     // depth image of the back screen
    GraphImage primary;     // the visible screen in the display's format
    int frontStale;         // primaryMemImg is behind the primary after a present
    int presentDurationMs;  // time the last present took
    uint64_t presentCount;  // presents since the last mode change
    // Hardware mode: the screens are the 3D device's render targets.
    int deviceScreens;     // the screens are render targets
    uint32_t frontTarget;  // the front screen's target
    uint32_t backTarget;   // the back screen's target
};
inline ScreenSurfaces g_screens{};

int CreateScreenSurfaces();
int DestroyScreenSurfaces();
int RestoreScreenSurfaces();
int BlitPresent();
// Converts the back screen into the primary (display format); 0 or -1.
int ConvertBackScreenForPresent();
int RefreshFrontRect(const QvRect* rect);
int SyncFrontMemImg();
uint64_t GetPresentCount();
void ResetPresentCount();
