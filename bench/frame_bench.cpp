// Whole frames of the game's two kinds, drawn into the 640x480 back screen
// and converted into the window's 32-bit format for presenting: ours through
// the graph calls, SDL2's with SDL_FillRect, colour-keyed SDL_BlitSurface and
// SDL_ConvertSurface. Range 0 is the engine's default software depth (a
// 16-bit back screen), range 1 a 32-bit back screen.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "engine_start.h"
#include "frame_scenes.h"
#include "display/screen.h"
#include "graphics/graphics.h"
#include "graphics/surface2d.h"
#include "memimg/memimg.h"
#include "qv.h"

namespace {

// Size of the peer's back screen and of the area SameBackScreens compares, so the engine's back
// screen has to be at least this large.
constexpr int kW = 640, kH = 480;

using namespace bench_scenes;

// ------------------------------------------------------------------ ours

struct Ours {
    // Graph handles in the order of Scene::sheets, so Draw::sheet indexes both.
    std::vector<int> graphs;
};

// Brings the engine up with a back screen of memDepth bits. RunOurs leaves the engine running, so
// each later call first takes down what the previous one made; the depth is set before the screens
// are created.
void StartEngine(int memDepth) {
    static int started = 0;
    if (started) {
        GraphicsEnd();
        DeleteAllSurfaces2D();
        DestroyScreenSurfaces();
    }
    started = 1;
    g_screenMode.softwareRender = 1;
    g_screenMode.colorDepth = 32;
    g_screenMode.memImgDepth = memDepth;
    // The window's layout: 32 bits with red, green and blue in the low three bytes from the top
    // down. It matches the peer's SDL_PIXELFORMAT_RGB888, so both sides convert to the same
    // format.
    g_display.run.displayPixelFormat = {32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
    PixelFormatToColorFormat(g_display.run.displayPixelFormat, &g_display.run.displayFormat);
    BuildBlendTables();
    CreateScreenSurfaces();
    GraphicsInit();
    SetTargetScreen(SCREEN_BACK);
    // Pure green is what MakeSheet puts outside the shapes, and LoadPeer uses it as SDL's colour
    // key.
    SetTransparentColor(0, 255, 0);
}

Ours LoadOurs(const Scene& scene) {
    Ours o;
    for (const Sheet& s : scene.sheets) o.graphs.push_back(bench_engine::GraphOfSheet(s, 1));
    return o;
}

void FrameOurs(const Scene& scene, const Ours& o) {
    ClearTargetScreen();
    for (const Draw& d : scene.draws) {
        const Sheet& s = scene.sheets[size_t(d.sheet)];
        // A draw of the entire sheet takes the plain call, others the region call. In the title
        // scene the 200x200 tiles are whole, while the 285x14 strip is cut from a 288x120 sheet.
        if (d.sx == 0 && d.sy == 0 && d.w == s.w && d.h == s.h)
            DrawGraphAt(d.dx, d.dy, o.graphs[size_t(d.sheet)], d.keyed);
        else
            DrawGraphRegion(d.dx, d.dy, d.sx, d.sy, d.w, d.h, o.graphs[size_t(d.sheet)], d.keyed,
                            0);
    }
    // Conversion to the window's format is part of the frame, as SDL_ConvertSurface is in
    // FramePeer.
    ConvertBackScreenForPresent();
}

// ------------------------------------------------------------------ SDL2

struct Peer {
    SDL_Surface* back = nullptr;
    SDL_PixelFormat* window = nullptr;
    std::vector<SDL_Surface*> sheets;
    // Peer owns its surfaces through raw pointers, so it is handed around by pointer: a copy would
    // free them twice.
    ~Peer() {
        for (SDL_Surface* s : sheets) SDL_FreeSurface(s);
        SDL_FreeSurface(back);
        SDL_FreeFormat(window);
    }
};

// Converts the sheets to the back screen's own format up front, so no timed blit has to change
// formats.
void LoadPeer(const Scene& scene, int memDepth, Peer* p, bool rle = false) {
    const Uint32 fmt = memDepth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    p->back = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, memDepth, fmt);
    p->window = SDL_AllocFormat(SDL_PIXELFORMAT_RGB888);
    for (size_t i = 0; i < scene.sheets.size(); ++i) {
        const Sheet& s = scene.sheets[i];
        // This surface only borrows the sheet's pixels. The conversion makes a copy, after which
        // freeing raw leaves the sheet's data alone.
        SDL_Surface* raw = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(s.bgr.data()), s.w, s.h, 24, s.w * 3, SDL_PIXELFORMAT_BGR24);
        SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, fmt, 0);
        SDL_FreeSurface(raw);
        // Each sheet is drawn either always keyed or never (the walls).
        bool keyed = false;
        // SDL keeps the key on the surface, while ours is given per draw, so one keyed draw keys
        // the whole sheet. In PlayScene sheet 0 stays unkeyed and sheets 1 to 5 get the key.
        for (const Draw& d : scene.draws) keyed |= d.sheet == int(i) && d.keyed;
        if (keyed) SDL_SetColorKey(conv, SDL_TRUE, SDL_MapRGB(conv->format, 0, 255, 0));
        if (keyed && rle) SDL_SetSurfaceRLE(conv, 1);
        p->sheets.push_back(conv);
    }
}

SDL_Surface* FramePeer(const Scene& scene, Peer* p) {
    SDL_FillRect(p->back, nullptr, 0);
    for (const Draw& d : scene.draws) {
        SDL_Surface* s = p->sheets[size_t(d.sheet)];
        // SDL_BlitSurface writes the clipped rectangle back into dst, so each draw gets a fresh
        // one. Many draws do start off-screen, such as the title's first at (-80, -60).
        SDL_Rect src = {d.sx, d.sy, d.w, d.h}, dst = {d.dx, d.dy, d.w, d.h};
        SDL_BlitSurface(s, &src, p->back, &dst);
    }
    // A new surface each frame, which the caller must free.
    return SDL_ConvertSurface(p->back, p->window, 0);
}

// Both sides must draw the same back screen before either is timed.
bool SameBackScreens(const SDL_Surface* back) {
    const MEMIMG& m = g_screens.backMemImg;
    const int bpp = m.format->bytesPerPixel;
    for (int y = 0; y < kH; ++y) {
        // Rows are found by each side's own pitch, as the two may pad their rows differently.
        const uint8_t* a = static_cast<const uint8_t*>(m.pixels) + ptrdiff_t(y) * m.pitch;
        const uint8_t* b = static_cast<const uint8_t*>(back->pixels) + ptrdiff_t(y) * back->pitch;
        for (int x = 0; x < kW; ++x) {
            uint32_t va = 0, vb = 0;
            memcpy(&va, a + x * bpp, bpp);
            memcpy(&vb, b + x * bpp, bpp);
            // Pixels are compared as raw values, so both sides need the same bit layout. At 32
            // bits the mask drops the unused top byte; at 16 bits the value fits below it and all
            // bits count.
            if ((va & 0xFFFFFF) != (vb & 0xFFFFFF)) return false;
        }
    }
    return true;
}

void RunOurs(benchmark::State& state, const Scene& scene) {
    const int depth = state.range(0) ? 32 : 16;
    StartEngine(depth);
    const Ours o = LoadOurs(scene);
    FrameOurs(scene, o);
    Peer p;
    LoadPeer(scene, depth, &p);
    // The converted picture is not needed here; the comparison looks at p.back, which the call
    // leaves drawn.
    SDL_FreeSurface(FramePeer(scene, &p));
    // No return is needed: after SkipWithError the loop below runs no iterations, and the graphs
    // are still destroyed at the end.
    if (!SameBackScreens(p.back)) state.SkipWithError("back screens differ from SDL2's");
    for (auto _ : state) {
        FrameOurs(scene, o);
        benchmark::DoNotOptimize(g_screens.primary.pixels);
    }
    // One item is one frame, so the items per second are the frame rate.
    state.SetItemsProcessed(state.iterations());
    for (int g : o.graphs) DestroyGraph(g);
}

void RunPeer(benchmark::State& state, const Scene& scene, bool rle = false) {
    const int depth = state.range(0) ? 32 : 16;
    Peer p;
    LoadPeer(scene, depth, &p, rle);
    for (auto _ : state) {
        SDL_Surface* shown = FramePeer(scene, &p);
        // The converted surface is created and freed within each iteration, so its allocation
        // counts in the peer's time.
        benchmark::DoNotOptimize(shown->pixels);
        SDL_FreeSurface(shown);
    }
    state.SetItemsProcessed(state.iterations());
}

// The scene is built before the timed loop, and the temporary lives until RunOurs returns, so
// references to its sheets stay valid throughout.
void FrameTitleOurs(benchmark::State& state) {
    RunOurs(state, TitleScene());
}
void FrameTitleSdl2(benchmark::State& state) {
    RunPeer(state, TitleScene());
}
void FrameTitleSdl2Rle(benchmark::State& state) {
    RunPeer(state, TitleScene(), true);
}
void FramePlaySdl2Rle(benchmark::State& state) {
    RunPeer(state, PlayScene(), true);
}
void FramePlayOurs(benchmark::State& state) {
    RunOurs(state, PlayScene());
}
void FramePlaySdl2(benchmark::State& state) {
    RunPeer(state, PlayScene());
}

}  // namespace

// Arg(0) runs with a 16-bit back screen and Arg(1) with a 32-bit one; the number is appended to
// the benchmark's name.
BENCHMARK(FrameTitleOurs)->Name("frame_title/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameTitleSdl2)->Name("frame_title/sdl2")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(FramePlayOurs)->Name("frame_play/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(FramePlaySdl2)->Name("frame_play/sdl2")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// SDL2's run-length encoded keyed surfaces, its fastest keyed blits.
BENCHMARK(FrameTitleSdl2Rle)
    ->Name("frame_title/sdl2_rle")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FramePlaySdl2Rle)
    ->Name("frame_play/sdl2_rle")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
