// One pixel drawn into a 2000 x 1500 graph as the draw target, in software
// mode: the graph made empty (MakeGraph) or loaded from a file (which gives
// it a run table for keyed draws). A draw must cost what it draws, whatever
// the target holds. The peer is SDL2's SDL_FillRect of one pixel on a
// surface of the same size. `pixel_into_graph/loaded_then_keyed` adds a
// keyed draw of that graph after every 100 pixels: the run table is built
// again once per batch, not per pixel.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine_start.h"
#include "qv.h"

namespace {

constexpr int kW = 2000, kH = 1500;

// A 24-bit BMP of kW x kH with a keyed band, written once.
const std::string& Picture() {
    static const std::string path = [] {
        std::string p = "/tmp/qv_target_bench.bmp";
        const int row = (kW * 3 + 3) & ~3;
        std::vector<uint8_t> b(54 + size_t(row) * kH, 0);
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        put(2, uint32_t(b.size()), 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, kW, 4);
        put(22, kH, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* px = &b[54 + size_t(y) * row + size_t(x) * 3];
                const bool key = (x / 64) % 3 == 0;
                px[0] = key ? 0 : uint8_t(x);
                px[1] = key ? 255 : uint8_t(y);
                px[2] = key ? 0 : uint8_t(x + y);
            }
        FILE* f = fopen(p.c_str(), "wb");
        if (f) {
            fwrite(b.data(), 1, b.size(), f);
            fclose(f);
        }
        return p;
    }();
    return path;
}

void PixelOurs(benchmark::State& state, bool loaded, bool keyed) {
    bench_engine::StartSoftwareScreens();
    SetTransparentColor(0, 255, 0);
    const int g = loaded ? LoadGraphFromFile(Picture().c_str()) : MakeGraph(kW, kH, 0);
    if (g == -1 || SetTargetScreen(g) != 0) {
        bench_engine::StopSoftwareScreens();
        state.SkipWithError("no graph");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        DrawPixel(i % kW, (i / kW) % kH, 0xFF0000);
        if (keyed && ++i % 100 == 0) {
            SetTargetScreen(SCREEN_BACK);
            DrawGraphAt(0, 0, g, 1);
            SetTargetScreen(g);
        } else if (!keyed) {
            ++i;
        }
    }
    state.SetItemsProcessed(state.iterations());
    bench_engine::StopSoftwareScreens();
}

void PixelSdl(benchmark::State& state) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_XRGB8888);
    int i = 0;
    for (auto _ : state) {
        SDL_Rect r = {i % kW, (i / kW) % kH, 1, 1};
        SDL_FillRect(s, &r, 0xFF0000);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    SDL_FreeSurface(s);
}

BENCHMARK_CAPTURE(PixelOurs, made, false, false)->Name("pixel_into_graph/made");
BENCHMARK_CAPTURE(PixelOurs, loaded, true, false)->Name("pixel_into_graph/loaded");
BENCHMARK_CAPTURE(PixelOurs, keyed, true, true)->Name("pixel_into_graph/loaded_then_keyed");
BENCHMARK(PixelSdl)->Name("pixel_into_graph/sdl2_surface");

}  // namespace
