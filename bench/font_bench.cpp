// Text frames: 40 lines of 60 mixed ASCII and Japanese characters drawn
// into a 640x480 32-bit back screen with an anti-aliased 12-pixel face.
// Ours draws each line with DrawStringWithFont from the glyph cache; the
// peer renders each line with TTF_RenderUTF8_Blended and blits it. In
// text_frame the lines change every frame; in text_static they stay, and
// the peer keeps its rendered line surfaces.
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/screen.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "memimg/memimg.h"
#include "platform/charset.h"
#include "platform/font_raster.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kLines = 40, kChars = 60, kFrames = 32;
constexpr int kSize = 12;

// The characters lines are made of: ASCII and some kana and kanji.
const char* const kJapanese[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ",
                                 "さ", "し", "す", "せ", "そ", "ア", "イ", "ウ", "エ", "オ",
                                 "日", "本", "語", "文", "字", "表", "示", "速", "度", "試"};

struct Text {
    // frames x lines, in UTF-8 (the peer) and Shift-JIS (ours).
    std::vector<std::string> utf8, sjis;
};

const Text& Frames() {
    static Text t;
    if (!t.utf8.empty()) return t;
    uint32_t seed = 12345;
    for (int f = 0; f < kFrames; ++f)
        for (int l = 0; l < kLines; ++l) {
            std::string line;
            for (int c = 0; c < kChars; ++c) {
                seed = seed * 1103515245u + 12345u;
                const uint32_t r = seed >> 16;
                if (r % 3 == 0)
                    line += kJapanese[r / 3 % std::size(kJapanese)];
                else
                    line += char(0x21 + r / 3 % 94);
            }
            char sjis[512];
            CharsetFromUtf8(kCodePageShiftJis, line.c_str(), sjis, sizeof sjis);
            t.utf8.push_back(line);
            t.sjis.push_back(sjis);
        }
    return t;
}

void StopEngine() {
    if (!g_graphics.run.graphicsReady) return;
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
}

// Software screens of 32 bits and a font; the font handle, or -1.
int StartEngine() {
    StopEngine();
    g_screenMode.softwareRender = 1;
    g_screenMode.colorDepth = 32;
    g_screenMode.memImgDepth = 32;
    g_screenMode.width = kW;
    g_screenMode.height = kH;
    BuildBlendTables();
    CreateScreenSurfaces();
    GraphicsInit();
    SetTargetScreenInternal(SCREEN_BACK);
    return CreateFontToHandle("IPAGothic", kSize, 4, kFontFlagAntialias, -1, -1, 0, -1, -1);
}

void FrameOurs(int font, int frame) {
    const Text& t = Frames();
    FillMemImg(g_screenMode.back, nullptr, 0);
    for (int l = 0; l < kLines; ++l)
        DrawStringWithFont(0, l * kSize, t.sjis[size_t(frame) * kLines + l].c_str(), -1, 0xFFFFFF,
                           font, 0);
}

int LitPixels(const void* pixels, int pitch) {
    int lit = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t v;
            memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + 4 * x, 4);
            lit += (v & 0xFFFFFF) != 0;
        }
    return lit;
}

struct Peer {
    TTF_Font* font = nullptr;
    SDL_Surface* back = nullptr;
    std::vector<SDL_Surface*> cached;  // text_static: one surface per line
};

bool StartPeer(const char* file, Peer* p) {
    if (!TTF_WasInit() && TTF_Init() != 0) return false;
    p->font = TTF_OpenFont(file, kSize);
    p->back = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_XRGB8888);
    return p->font && p->back;
}

void StopPeer(Peer* p) {
    for (SDL_Surface* s : p->cached) SDL_FreeSurface(s);
    if (p->back) SDL_FreeSurface(p->back);
    if (p->font) TTF_CloseFont(p->font);
}

void FramePeer(Peer* p, int frame) {
    const Text& t = Frames();
    SDL_FillRect(p->back, nullptr, 0);
    for (int l = 0; l < kLines; ++l) {
        SDL_Surface* s = TTF_RenderUTF8_Blended(p->font, t.utf8[size_t(frame) * kLines + l].c_str(),
                                                SDL_Color{255, 255, 255, 255});
        SDL_Rect at{0, l * kSize, 0, 0};
        SDL_BlitSurface(s, nullptr, p->back, &at);
        SDL_FreeSurface(s);
    }
}

void FramePeerCached(Peer* p) {
    SDL_FillRect(p->back, nullptr, 0);
    for (int l = 0; l < kLines; ++l) {
        SDL_Rect at{0, l * kSize, 0, 0};
        SDL_BlitSurface(p->cached[size_t(l)], nullptr, p->back, &at);
    }
}

// Both sides must have drawn text of about the same amount of ink (the
// rasterisers differ in their hinting, so the pixels do not match).
bool SimilarInk(const Peer& p) {
    const int ours = LitPixels(g_screenMode.back->pixels, g_screenMode.back->pitch);
    const int peer = LitPixels(p.back->pixels, p.back->pitch);
    return ours > 10000 && peer > 10000 && ours < peer * 2 && peer < ours * 2;
}

void TextOurs(benchmark::State& state, bool changing) {
    const int font = StartEngine();
    if (font == -1) {
        state.SkipWithError("no font");
        return;
    }
    for (int f = 0; f < kFrames; ++f) FrameOurs(font, f);  // the cache warm
    int frame = 0;
    for (auto _ : state) {
        FrameOurs(font, changing ? frame : 0);
        frame = (frame + 1) % kFrames;
        benchmark::DoNotOptimize(g_screenMode.back->pixels);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kChars);
    DeleteFont(font);
    StopEngine();
}

void TextPeer(benchmark::State& state, bool changing) {
    // The peer reads the very file our face came from.
    const int font = StartEngine();
    Peer p;
    const bool ok = font != -1 && StartPeer(FontFaceFile(FindFont(font)->face), &p);
    if (ok) {
        FrameOurs(font, 0);
        FramePeer(&p, 0);
        if (!SimilarInk(p)) state.SkipWithError("the peer's text differs from ours");
    }
    if (font != -1) DeleteFont(font);
    StopEngine();
    if (!ok) {
        state.SkipWithError("no font for the peer");
        StopPeer(&p);
        return;
    }
    if (!changing)
        for (int l = 0; l < kLines; ++l)
            p.cached.push_back(TTF_RenderUTF8_Blended(p.font, Frames().utf8[size_t(l)].c_str(),
                                                      SDL_Color{255, 255, 255, 255}));
    int frame = 0;
    for (auto _ : state) {
        if (changing)
            FramePeer(&p, frame);
        else
            FramePeerCached(&p);
        frame = (frame + 1) % kFrames;
        benchmark::DoNotOptimize(p.back->pixels);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kChars);
    StopPeer(&p);
}

void TextFrameOurs(benchmark::State& s) {
    TextOurs(s, true);
}
void TextFramePeer(benchmark::State& s) {
    TextPeer(s, true);
}
void TextStaticOurs(benchmark::State& s) {
    TextOurs(s, false);
}
void TextStaticPeer(benchmark::State& s) {
    TextPeer(s, false);
}

}  // namespace

BENCHMARK(TextFrameOurs)->Name("text_frame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextFramePeer)->Name("text_frame/sdl2_ttf")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextStaticOurs)->Name("text_static/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextStaticPeer)->Name("text_static/sdl2_ttf")->Unit(benchmark::kMicrosecond);
