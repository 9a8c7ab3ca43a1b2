// 1000 circles of radius 4..63 at fixed random places on a 640x480 32-bit
// screen, filled (range 1) or outlined (range 0). Ours through DrawCircle
// into the software back screen; SDL2_gfx's filledCircleRGBA and
// circleRGBA (opaque) through an SDL software renderer drawing into a
// surface of the same size. Before timing, both draw the first 60 circles
// (which leave most of the screen black) in white on black, and their lit
// pixels must agree within 10% (the two rasterise the rim differently).
// circles_1000/hw is ours in hardware mode (the 3D device into its back
// target, read back), and circles_1000/sdl2_gfx_gl SDL2_gfx on SDL's OpenGL
// renderer into a target texture, read back: the same GL driver.
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device3d/device3d.h"
#include "display/display.h"
#include "display/screen.h"
#include "graphics/graphics.h"
#include "memimg/memimg.h"
#include "platform/gl_device.h"
#include "qv.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kW = 640, kH = 480, kCircles = 1000, kChecked = 60;

struct Circle {
    int x, y, r;
    uint32_t rgb;
};

const std::vector<Circle>& Scene() {
    static const std::vector<Circle> scene = [] {
        std::vector<Circle> s;
        uint32_t v = 2024;
        auto next = [&] {
            v = v * 1103515245u + 12345u;
            return v >> 8;
        };
        for (int i = 0; i < kCircles; ++i) {
            const int x = int(next() % kW), y = int(next() % kH), r = 4 + int(next() % 60);
            s.push_back({x, y, r, next() & 0xFFFFFF});
        }
        return s;
    }();
    return scene;
}

long Lit(const uint32_t* pixels, int pitchPixels) {
    long n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) n += (pixels[y * pitchPixels + x] & 0xFFFFFF) != 0;
    return n;
}

// ------------------------------------------------------------------ ours

ScreenMode g_savedMode;

// The engine's graphics without a window, software or hardware mode, on a
// 32-bit screen; what another benchmark left is taken down first.
bool StartOurs(bool hardware) {
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    g_savedMode = g_screenMode;
    g_screenMode.softwareRender = hardware ? 0 : 1;
    g_screenMode.colorDepth = 32;
    g_screenMode.memImgDepth = 32;
    g_display.run.displayPixelFormat = {32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
    PixelFormatToColorFormat(g_display.run.displayPixelFormat, &g_display.run.displayFormat);
    BuildBlendTables();
    if (hardware) {
#if defined(__SANITIZE_ADDRESS__)
        // The GL driver keeps blocks of its own to the end of the process.
        __lsan_disable();
#endif
        const char* old = getenv("SDL_VIDEODRIVER");
        const std::string saved = old ? old : "";
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SetDisplayFormat3D(&g_display.run.displayFormat);
        const bool ok = (Device3DReady() || Init3D() == 0) && GlDeviceMakeCurrent() == 0;
        if (old)
            setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
        if (!ok) return false;
    }
    CreateScreenSurfaces();
    GraphicsInit();
    SetTargetScreen(SCREEN_BACK);
    return true;
}

void StopOurs(bool hardware) {
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    if (hardware) End3D();
    g_screenMode = g_savedMode;
}

// The whole scene in colour, or the checked part in white.
void FrameOurs(int fill, bool check) {
    ClearTargetScreen();
    const std::vector<Circle>& scene = Scene();
    for (size_t i = 0; i < (check ? size_t(kChecked) : scene.size()); ++i) {
        const Circle& c = scene[i];
        DrawCircle(c.x, c.y, c.r, check ? 0xFFFFFF : c.rgb, fill);
    }
}

void CirclesOurs(benchmark::State& state, bool hardware) {
    const int fill = int(state.range(0));
    if (!StartOurs(hardware)) {
        StopOurs(hardware);
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<uint32_t> frame(size_t(kW) * kH);
    auto finish = [&] {
        if (!hardware) return;
        // The device's work is done once its picture is read back.
        EndScene3D();
        GlReadTarget(g_screens.backTarget, 0, 0, kW, kH, frame.data(), kW * 4);
    };
    FrameOurs(fill, true);
    finish();
    if (!hardware) {
        const MEMIMG* back = g_screenMode.back;
        for (int y = 0; y < kH; ++y)
            memcpy(&frame[size_t(y) * kW],
                   static_cast<const uint8_t*>(back->pixels) + y * back->pitch, kW * 4);
    }
    state.counters["lit"] = double(Lit(frame.data(), kW));
    for (auto _ : state) {
        FrameOurs(fill, false);
        finish();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * kCircles);
    StopOurs(hardware);
}

void CirclesSoftware(benchmark::State& s) {
    CirclesOurs(s, false);
}
void CirclesHardware(benchmark::State& s) {
    CirclesOurs(s, true);
}

// ------------------------------------------------------------------ SDL2_gfx

long g_oursLit[2] = {-1, -1};

void FramePeer(SDL_Renderer* r, int fill, bool check) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    const std::vector<Circle>& scene = Scene();
    for (size_t i = 0; i < (check ? size_t(kChecked) : scene.size()); ++i) {
        const Circle& c = scene[i];
        const uint32_t rgb = check ? 0xFFFFFF : c.rgb;
        const Uint8 red = Uint8(rgb >> 16), green = Uint8(rgb >> 8), blue = Uint8(rgb);
        if (fill)
            filledCircleRGBA(r, Sint16(c.x), Sint16(c.y), Sint16(c.r), red, green, blue, 255);
        else
            circleRGBA(r, Sint16(c.x), Sint16(c.y), Sint16(c.r), red, green, blue, 255);
    }
    SDL_RenderFlush(r);
}

void CirclesPeer(benchmark::State& state) {
    const int fill = int(state.range(0));
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* r = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!r) {
        if (surface) SDL_FreeSurface(surface);
        state.SkipWithError("no SDL software renderer");
        return;
    }
    FramePeer(r, fill, true);
    const long lit = Lit(static_cast<const uint32_t*>(surface->pixels), surface->pitch / 4);
    state.counters["lit"] = double(lit);
    const long ours = g_oursLit[fill];
    if (ours >= 0 && std::fabs(double(ours - lit)) > 0.1 * double(lit))
        state.SkipWithError("the pictures differ from ours");
    for (auto _ : state) {
        FramePeer(r, fill, false);
        benchmark::DoNotOptimize(surface->pixels);
    }
    state.SetItemsProcessed(state.iterations() * kCircles);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
}

// SDL2_gfx on SDL's OpenGL renderer (offscreen driver), into a target
// texture read back after each frame.
void CirclesPeerGl(benchmark::State& state) {
    const int fill = int(state.range(0));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const char* old = getenv("SDL_VIDEODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_Window* window = nullptr;
    SDL_Renderer* r = nullptr;
    SDL_Texture* target = nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        window = SDL_CreateWindow("peer", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        r = window ? SDL_CreateRenderer(window, -1,
                                        SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE)
                   : nullptr;
        target =
            r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH)
              : nullptr;
    }
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    std::vector<uint32_t> frame(size_t(kW) * kH);
    if (target) {
        SDL_SetRenderTarget(r, target);
        for (auto _ : state) {
            FramePeer(r, fill, false);
            SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, frame.data(), kW * 4);
            benchmark::DoNotOptimize(frame.data());
        }
        state.SetItemsProcessed(state.iterations() * kCircles);
    } else {
        state.SkipWithError("no SDL OpenGL renderer");
    }
    if (target) SDL_DestroyTexture(target);
    if (r) SDL_DestroyRenderer(r);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Ours in software mode also leaves its lit count for the peer's check.
void CirclesSoftwareChecked(benchmark::State& s) {
    CirclesSoftware(s);
    g_oursLit[s.range(0)] = long(s.counters["lit"]);
}

}  // namespace

// Ours runs first in each pair: the peer checks its picture against ours.
BENCHMARK(CirclesSoftwareChecked)
    ->Name("circles_1000/ours")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(CirclesPeer)
    ->Name("circles_1000/sdl2_gfx")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(CirclesHardware)
    ->Name("circles_1000/hw")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(CirclesPeerGl)
    ->Name("circles_1000/sdl2_gfx_gl")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
