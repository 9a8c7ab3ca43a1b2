// The engine's graphics started in software mode without a window, for the
// benchmarks that draw through it: 32-bit screens, the graph tables, the
// back screen selected. What another benchmark left is taken down first.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/screen.h"
#include "frame_scenes.h"
#include "graphics/graphics.h"
#include "memimg/memimg.h"

namespace bench_engine {

inline ScreenMode g_saved;

inline void StartSoftwareScreens() {
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    g_saved = g_screenMode;
    g_screenMode.softwareRender = 1;
    g_screenMode.colorDepth = 32;
    g_screenMode.memImgDepth = 32;
    BuildBlendTables();
    CreateScreenSurfaces();
    GraphicsInit();
    SetTargetScreen(SCREEN_BACK);
}

inline void StopSoftwareScreens() {
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    g_screenMode = g_saved;
}

// A generated sheet as a graph: texture 1 asks for a texture graph where
// the device draws.
inline int GraphOfSheet(const bench_scenes::Sheet& s, int texture) {
    GraphImage img{};
    SetRgb24Format(&img.format);
    img.width = s.w;
    img.height = s.h;
    img.pitch = s.w * 3;
    img.pixels = const_cast<uint8_t*>(s.bgr.data());
    return BuildGraphFromImage(&img, nullptr, texture);
}

}  // namespace bench_engine
