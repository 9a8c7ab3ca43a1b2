// Hardware mode against SDL2's accelerated renderer on the same GL driver:
// the game's two kinds of frame and 2000 keyed 32x32 sprites from one sheet,
// drawn into a 640x480 render target and read back (as a present reads the
// back screen into the window's block). Ours through the graph calls and
// the 3D device; SDL2's with SDL_RenderCopy on its OpenGL back end, textures
// made once. Both frames are compared before timing. The GL renderer string
// is printed as the benchmark's label. Also 2000 turned and scaled sprites
// (SDL_RenderCopyEx on the peer's side), and a 2D graph drawn in hardware
// mode against the same draw in software mode.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device3d/device3d.h"
#include "display/display.h"
#include "display/screen.h"
#include "engine_start.h"
#include "frame_scenes.h"
#include "graphics/graphics.h"
#include "memimg/memimg.h"
#include "platform/gl_device.h"
#include "qv.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kW = 640, kH = 480;

using namespace bench_scenes;

Scene SpriteScene() {
    Scene s;
    s.sheets.push_back(MakeSheet(256, 256, 11, true));
    uint32_t r = 12345;
    for (int i = 0; i < 2000; ++i) {
        r = r * 1103515245u + 12345u;
        const int cell = int(r >> 16) & 63;
        const int x = int((r >> 4) % 640) - 16, y = int((r >> 12) % 480) - 16;
        s.draws.push_back({0, (cell % 8) * 32, (cell / 8) * 32, 32, 32, x, y, 1});
    }
    return s;
}

// ------------------------------------------------------------------ ours

std::string g_renderer;

// The GL driver keeps blocks of its own to the end of the process; a
// sanitized smoke run does not count them as the engine's.
void IgnoreDriverBlocks() {
#if defined(__SANITIZE_ADDRESS__)
    static bool once = false;
    if (!once) __lsan_disable();
    once = true;
#endif
}

// The GL benchmarks choose the offscreen video driver only while they make
// their contexts: benchmarks after them (some start the engine in a child
// process) see the environment and the engine as they were.
struct DriverScope {
    std::string old;
    bool had;
    DriverScope() {
        const char* v = getenv("SDL_VIDEODRIVER");
        had = v != nullptr;
        if (had) old = v;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    ~DriverScope() {
        if (had)
            setenv("SDL_VIDEODRIVER", old.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }
};

ScreenMode g_savedMode;

// The engine's graphics in hardware mode without a window: the 3D device,
// its screens and the graph tables, 32-bit textures. Whatever screens
// another benchmark left are taken down first.
bool StartOurs() {
    IgnoreDriverBlocks();
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    g_savedMode = g_screenMode;
    DriverScope driver;
    g_screenMode.softwareRender = 0;
    g_screenMode.colorDepth = 32;
    g_screenMode.memImgDepth = 32;
    g_display.run.displayPixelFormat = {32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
    PixelFormatToColorFormat(g_display.run.displayPixelFormat, &g_display.run.displayFormat);
    BuildBlendTables();
    SetDisplayFormat3D(&g_display.run.displayFormat);
    if (!Device3DReady() && Init3D() != 0) return false;
    if (GlDeviceMakeCurrent() != 0) return false;
    CreateScreenSurfaces();
    GraphicsInit();
    SetTargetScreen(SCREEN_BACK);
    SetTransparentColor(0, 255, 0);
    g_renderer = std::string(GlGetCaps()->context) + ", " + GlGetCaps()->renderer;
    return true;
}

// Takes the engine's hardware mode down again, the GL context with it.
void StopOurs() {
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    End3D();
    g_screenMode = g_savedMode;
}

std::vector<int> LoadOurs(const Scene& scene) {
    std::vector<int> graphs;
    for (const Sheet& s : scene.sheets) graphs.push_back(bench_engine::GraphOfSheet(s, 1));
    return graphs;
}

void FrameOurs(const Scene& scene, const std::vector<int>& graphs, std::vector<uint32_t>* out) {
    ClearTargetScreen();
    for (const Draw& d : scene.draws) {
        const Sheet& s = scene.sheets[size_t(d.sheet)];
        if (d.sx == 0 && d.sy == 0 && d.w == s.w && d.h == s.h)
            DrawGraphAt(d.dx, d.dy, graphs[size_t(d.sheet)], d.keyed);
        else
            DrawGraphRegion(d.dx, d.dy, d.sx, d.sy, d.w, d.h, graphs[size_t(d.sheet)], d.keyed, 0);
    }
    EndScene3D();
    GlReadTarget(g_screens.backTarget, 0, 0, kW, kH, out->data(), kW * 4);
}

// ------------------------------------------------------------------ SDL2

struct Peer {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;
    std::vector<SDL_Texture*> sheets;
    ~Peer() {
        for (SDL_Texture* t : sheets) SDL_DestroyTexture(t);
        if (target) SDL_DestroyTexture(target);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

bool LoadPeer(const Scene& scene, Peer* p) {
    IgnoreDriverBlocks();
    DriverScope driver;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    p->window = SDL_CreateWindow("peer", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!p->window) return false;
    p->renderer =
        SDL_CreateRenderer(p->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!p->renderer) return false;
    p->target =
        SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
    if (!p->target) return false;
    for (const Sheet& s : scene.sheets) {
        SDL_Surface* raw = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(s.bgr.data()), s.w, s.h, 24, s.w * 3, SDL_PIXELFORMAT_BGR24);
        SDL_SetColorKey(raw, SDL_TRUE, SDL_MapRGB(raw->format, 0, 255, 0));
        SDL_Texture* t = SDL_CreateTextureFromSurface(p->renderer, raw);
        SDL_FreeSurface(raw);
        if (!t) return false;
        p->sheets.push_back(t);
    }
    return true;
}

void FramePeer(const Scene& scene, Peer* p, std::vector<uint32_t>* out) {
    SDL_SetRenderTarget(p->renderer, p->target);
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
    for (const Draw& d : scene.draws) {
        SDL_Texture* t = p->sheets[size_t(d.sheet)];
        // The walls are drawn without their key, as ours draws them.
        SDL_SetTextureBlendMode(t, d.keyed ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        const SDL_Rect src = {d.sx, d.sy, d.w, d.h}, dst = {d.dx, d.dy, d.w, d.h};
        SDL_RenderCopy(p->renderer, t, &src, &dst);
    }
    SDL_RenderReadPixels(p->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out->data(), kW * 4);
}

std::vector<uint32_t> g_oursFrame;

void RunOurs(benchmark::State& state, const Scene& scene) {
    if (!StartOurs()) {
        StopOurs();
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<int> graphs = LoadOurs(scene);
    std::vector<uint32_t> frame(size_t(kW) * kH);
    FrameOurs(scene, graphs, &frame);
    g_oursFrame = frame;
    for (auto _ : state) {
        FrameOurs(scene, graphs, &frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(g_renderer);
    for (int g : graphs) DestroyGraph(g);
    StopOurs();
}

void RunPeer(benchmark::State& state, const Scene& scene) {
    Peer p;
    if (!LoadPeer(scene, &p)) {
        state.SkipWithError("no SDL2 OpenGL renderer");
        return;
    }
    std::vector<uint32_t> frame(size_t(kW) * kH);
    FramePeer(scene, &p, &frame);
    // The same picture as ours (drawn just before in the same run).
    if (!g_oursFrame.empty()) {
        long differ = 0;
        for (size_t i = 0; i < frame.size(); ++i)
            differ += (frame[i] & 0xFFFFFF) != (g_oursFrame[i] & 0xFFFFFF);
        if (differ) state.SkipWithError("frames differ from ours");
    }
    for (auto _ : state) {
        FramePeer(scene, &p, &frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(p.renderer, &info) == 0) state.SetLabel(info.name);
    g_oursFrame.clear();
}

void FrameTitleHw(benchmark::State& s) {
    RunOurs(s, TitleScene());
}
void FrameTitleRenderer(benchmark::State& s) {
    RunPeer(s, TitleScene());
}
void FramePlayHw(benchmark::State& s) {
    RunOurs(s, PlayScene());
}
void FramePlayRenderer(benchmark::State& s) {
    RunPeer(s, PlayScene());
}
void SpritesHw(benchmark::State& s) {
    RunOurs(s, SpriteScene());
}
void SpritesRenderer(benchmark::State& s) {
    RunPeer(s, SpriteScene());
}

// 2000 sprites of the sheet's 64 cells, each turned (0..2 pi) and scaled
// (0.5..2) about its centre, keyed. Ours through DrawGraphRotated on cells
// derived from the sheet, SDL2's through SDL_RenderCopyEx. The two place
// the edges of a turned sprite differently: the frames must agree on the
// number of lit pixels within 5%.
struct Turned {
    int cell, cx, cy;
    double scale, angle;
};

const std::vector<Turned>& TurnedSprites() {
    static const std::vector<Turned> v = [] {
        std::vector<Turned> out;
        uint32_t r = 4242;
        auto next = [&r] {
            r = r * 1103515245u + 12345u;
            return r >> 8;
        };
        for (int i = 0; i < 2000; ++i) {
            const int cell = int(next() % 64), cx = int(next() % 640), cy = int(next() % 480);
            const double scale = 0.5 + (next() % 1000) / 666.0;
            const double angle = (next() % 6283) / 1000.0;
            out.push_back({cell, cx, cy, scale, angle});
        }
        return out;
    }();
    return v;
}

long Lit(const std::vector<uint32_t>& frame) {
    long n = 0;
    for (uint32_t v : frame) n += (v & 0xFFFFFF) != 0;
    return n;
}

long g_oursLit = -1;

void RotatedHw(benchmark::State& state) {
    if (!StartOurs()) {
        StopOurs();
        state.SkipWithError("no GL context");
        return;
    }
    const Scene scene = SpriteScene();
    const std::vector<int> sheets = LoadOurs(scene);
    std::vector<int> cells;
    for (int c = 0; c < 64; ++c) cells.push_back(DeriveGraph((c % 8) * 32, (c / 8) * 32, 32, 32, sheets[0]));
    std::vector<uint32_t> frame(size_t(kW) * kH);
    auto draw = [&] {
        ClearTargetScreen();
        for (const Turned& t : TurnedSprites())
            DrawGraphRotated(t.cx, t.cy, t.scale, t.angle, cells[size_t(t.cell)], 1);
        EndScene3D();
        GlReadTarget(g_screens.backTarget, 0, 0, kW, kH, frame.data(), kW * 4);
    };
    draw();
    g_oursLit = Lit(frame);
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(g_renderer);
    for (int g : cells) DestroyGraph(g);
    for (int g : sheets) DestroyGraph(g);
    StopOurs();
}

void RotatedRenderer(benchmark::State& state) {
    Peer p;
    if (!LoadPeer(SpriteScene(), &p)) {
        state.SkipWithError("no SDL2 OpenGL renderer");
        return;
    }
    SDL_Texture* sheet = p.sheets[0];
    SDL_SetTextureBlendMode(sheet, SDL_BLENDMODE_BLEND);
    std::vector<uint32_t> frame(size_t(kW) * kH);
    auto draw = [&] {
        SDL_SetRenderTarget(p.renderer, p.target);
        SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
        SDL_RenderClear(p.renderer);
        for (const Turned& t : TurnedSprites()) {
            const SDL_Rect src = {(t.cell % 8) * 32, (t.cell / 8) * 32, 32, 32};
            const int size = int(32 * t.scale + 0.5);
            const SDL_Rect dst = {t.cx - size / 2, t.cy - size / 2, size, size};
            SDL_RenderCopyEx(p.renderer, sheet, &src, &dst, t.angle * 57.29577951308232, nullptr,
                             SDL_FLIP_NONE);
        }
        SDL_RenderReadPixels(p.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, frame.data(), kW * 4);
    };
    draw();
    if (g_oursLit >= 0) {
        const long lit = Lit(frame);
        if (std::labs(lit - g_oursLit) * 20 > g_oursLit) state.SkipWithError("frames differ from ours");
    }
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    g_oursLit = -1;
}

// A 640 x 480 graph kept as a 2D graph (not a texture graph) drawn over the
// whole back screen, in hardware mode and in software mode: hardware mode
// must not be slower.
void Draw2dGraph(benchmark::State& state, bool hardware) {
    if (hardware) {
        if (!StartOurs()) {
            StopOurs();
            state.SkipWithError("no GL context");
            return;
        }
    } else {
        bench_engine::StartSoftwareScreens();
    }
    const int g = bench_engine::GraphOfSheet(MakeSheet(kW, kH, 21, false), 0);
    std::vector<uint32_t> frame(size_t(kW) * kH);
    for (auto _ : state) {
        DrawGraphAt(0, 0, g, 0);
        if (hardware) {
            EndScene3D();
            GlReadTarget(g_screens.backTarget, 0, 0, 1, 1, frame.data(), 4);  // waits for the draw
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    if (hardware) state.SetLabel(g_renderer);
    DestroyGraph(g);
    if (hardware)
        StopOurs();
    else
        bench_engine::StopSoftwareScreens();
}

}  // namespace

// Each pair runs ours first: the peer checks its frame against ours.
BENCHMARK(FrameTitleHw)->Name("frame_title/hw")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FrameTitleRenderer)
    ->Name("frame_title/sdl2_renderer")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(FramePlayHw)->Name("frame_play/hw")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FramePlayRenderer)
    ->Name("frame_play/sdl2_renderer")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(SpritesHw)->Name("sprites_2000/hw")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SpritesRenderer)
    ->Name("sprites_2000/sdl2_renderer")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(RotatedHw)
    ->Name("sprites_rotated_2000/hw")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(RotatedRenderer)
    ->Name("sprites_rotated_2000/sdl2_renderer")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Draw2dGraph, hw, true)
    ->Name("draw_2d_graph/hw")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Draw2dGraph, sw, false)
    ->Name("draw_2d_graph/software")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
