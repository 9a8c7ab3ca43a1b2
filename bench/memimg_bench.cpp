// The software blitters against SDL2's surface blitters and pixman, on the
// same pixel buffers: SDL surfaces and pixman images are made over the
// MEMIMG pixels. Throughput is in pixels drawn (items per second). Before
// timing, each side draws one sprite onto a known background and the
// result is checked.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memimg/memimg.h"

namespace {

// Times one kind of blit for one drawing side at a time. A Case row describes the operation in the
// terms of our blitters, SDL and pixman, and a Peer value picks which of them Draw calls. RunCase
// fills a screen and a sprite Image, sets up the SDL and pixman wrappers, draws once at (0, 0) for
// CheckOne or CheckScaled where the output can be checked, and then repeats Draw over a fixed list
// of spots in the timed loop. BuildBlendTables has to run before any drawing, and VisiblePixels
// supplies the pixel count behind the reported throughput.
constexpr int kScreenW = 640, kScreenH = 480, kSprite = 64;
constexpr uint32_t kKey32 = 0x00FF00FF;
constexpr uint16_t kKey16 = 0xF81F;

bool Small() {
    return getenv("QV_BENCH_SMALL") != nullptr;
}
int SpriteCount() {
    return Small() ? 20 : 500;
}

// The state advances modulo 2^32 and its low bits repeat with short periods, so the low byte is
// shifted out. Results lie in 0 to 0xFFFFFF.
uint32_t Lcg(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// One pixel buffer seen through three headers. img owns the pixels while surf and pix point at
// them, so a write through Set reaches all sides. Pass it by pointer or reference: a copy would
// release the same buffer and wrappers twice.
struct Image {
    MEMIMG img{};
    SDL_Surface* surf = nullptr;
    pixman_image_t* pix = nullptr;
    Image(int w, int h, int kind, bool alpha, bool runs) {
        CreateMemImg(&img, w, h, -1, kind == KIND_COLOR16 ? kKey16 : kKey32, kind, 0, alpha, runs);
        // The formats must describe the bytes img holds, or the sides would draw different
        // colours. SDL's RGB888 is a 32-bit layout with an unused top byte, hence pixman's
        // x8r8g8b8 beside it.
        const uint32_t fmt = kind == KIND_COLOR16 ? SDL_PIXELFORMAT_RGB565
                             : alpha              ? SDL_PIXELFORMAT_ARGB8888
                                                  : SDL_PIXELFORMAT_RGB888;
        surf = SDL_CreateRGBSurfaceWithFormatFrom(img.pixels, w, h, kind == KIND_COLOR16 ? 16 : 32,
                                                  img.pitch, fmt);
        const pixman_format_code_t pfmt = kind == KIND_COLOR16 ? PIXMAN_r5g6b5
                                          : alpha              ? PIXMAN_a8r8g8b8
                                                               : PIXMAN_x8r8g8b8;
        pix = pixman_image_create_bits(pfmt, w, h, static_cast<uint32_t*>(img.pixels), img.pitch);
    }
    // The wrappers go first because they still refer to the pixels that FreeMemImg releases;
    // neither frees borrowed pixels itself.
    ~Image() {
        pixman_image_unref(pix);
        SDL_FreeSurface(surf);
        FreeMemImg(&img);
    }
    // Starting from zero matters for 16-bit images, where the copy fills two bytes: on a
    // little-endian machine 0xF81F comes back as 0x0000F81F. The position must lie inside the
    // image.
    uint32_t Get(int x, int y) const {
        uint32_t v = 0;
        memcpy(&v,
               static_cast<uint8_t*>(img.pixels) + y * img.pitch + x * img.format->bytesPerPixel,
               img.format->bytesPerPixel);
        return v;
    }
    void Set(int x, int y, uint32_t v) {
        memcpy(static_cast<uint8_t*>(img.pixels) + y * img.pitch + x * img.format->bytesPerPixel,
               &v, img.format->bytesPerPixel);
    }
};

// A screen filled with a gradient, the same for every run.
void FillBackground(Image* s) {
    for (int y = 0; y < s->img.height; ++y)
        for (int x = 0; x < s->img.width; ++x) {
            const uint32_t r = x & 0xFF, g = y & 0xFF, b = (x + y) & 0xFF;
            s->Set(x, y,
                   s->img.pixelKind == KIND_COLOR16 ? ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                                                    : (r << 16 | g << 8 | b));
        }
}

// A round sprite: the key (or alpha 0) outside, a soft alpha ring, colours inside.
void FillSprite(Image* s, bool alpha) {
    const int n = s->img.width;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Offsets from the centre in half pixels, so that an even size stays symmetric: with n
            // = 64 they run from -63 to 63, and columns 31 and 32 give -1 and 1. In these units
            // the radius is n, hence the comparisons with n * n.
            const int dx = 2 * x - n + 1, dy = 2 * y - n + 1, r2 = dx * dx + dy * dy;
            // In a 64-pixel sprite red peaks at 229, green falls to 74 and blue reaches 153 at
            // most, so no channel spills into its neighbour and no inside pixel equals the key,
            // whose green is 0.
            const uint32_t r = 40 + x * 3, g = 200 - y * 2, b = 90 + (x ^ y);
            uint32_t v;
            if (s->img.pixelKind == KIND_COLOR16) {
                v = r2 > n * n ? kKey16 : ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
            } else if (alpha) {
                // Alpha ramps up over the first 400 units inside the rim. Pixel (31, 0) has r2 = 1
                // + 3969 = 3970, so edge is 126 and alpha 126 * 255 / 400 = 80. Outside pixels
                // keep their colour with alpha 0, since the sprite holds straight alpha.
                const int edge = n * n - r2;
                const uint32_t a = edge < 0 ? 0 : edge > 400 ? 255 : edge * 255 / 400;
                v = a << 24 | r << 16 | g << 8 | b;
            } else {
                v = r2 > n * n ? kKey32 : (r << 16 | g << 8 | b);
            }
            s->Set(x, y, v);
        }
    // A run table describes the pixels it was built from, so it is rebuilt now that they have
    // changed.
    if (s->img.runCodes) RebuildMemImgRuns(&s->img);
}

struct Spot {
    int x, y;
};
// The fixed seed puts the sprites at the same places for all sides. With size 64, x falls in -48
// to 655, so sprites can be cut by an edge or miss the screen, which keeps clipping in the
// measurement. Braces evaluate left to right: x takes the first number, y the second.
std::vector<Spot> Spots(int count, int size) {
    std::vector<Spot> v;
    uint32_t seed = 7;
    for (int i = 0; i < count; ++i)
        v.push_back({static_cast<int>(Lcg(&seed) % (kScreenW + size)) - size / 2 - size / 4,
                     static_cast<int>(Lcg(&seed) % (kScreenH + size)) - size / 2 - size / 4});
    return v;
}

// Sums the area of the w by h rectangles after cutting them to the screen: 64 pixels square at
// (-48, 10) counts 16 * 64 = 1024. Overlapped and transparent pixels count as well.
int64_t VisiblePixels(const std::vector<Spot>& spots, int w, int h) {
    int64_t n = 0;
    for (const Spot& s : spots) {
        const int l = std::max(s.x, 0), t = std::max(s.y, 0);
        const int r = std::min(s.x + w, kScreenW), b = std::min(s.y + h, kScreenH);
        // Both tests are needed: beyond the right and bottom edges at once, two negative lengths
        // would multiply into a positive area.
        if (r > l && b > t) n += int64_t{r - l} * (b - t);
    }
    return n;
}

// kOursPerPixel draws keyed sprites without their run table (kOurs takes
// the table or the per-pixel kernel, whichever the table says is faster for
// the sprite); kSdlRle lets SDL run-length encode its keyed surface (its
// fastest keyed blit). QV_BENCH_NO_AVX2=1 measures the baseline kernels.
// kPixman composites with pixman: SRC, ADD, or OVER from a premultiplied
// copy of the alpha sprite (pixman has no straight-alpha source format).
enum class Peer { kOurs, kOursPerPixel, kSdl, kSdlRle, kPixman, kMemcpy };

// sdlMode with sdlAlphaMod, and pixmanOp, must express the same blend as mode and param, because
// CheckOne picks its formula from mode and param for all sides. Rows are filled by position, so
// the field order matters to the tables below.
struct Case {
    int kind;          // KIND_COLOR16 or KIND_COLOR32
    bool alphaSprite;  // per-pixel alpha sprites
    int mode, param;   // our blend state
    SDL_BlendMode sdlMode;
    int sdlAlphaMod;  // 255 = none
    bool trans;       // colour key / alpha transparency
    int scaled;       // 0: unscaled, else the destination size
    bool fullScreen;  // one full-screen copy
    pixman_op_t pixmanOp;
};

// Exact expectation of one pixel (channel-wise, 8-bit channels) and the
// tolerance each side is allowed (rounding differs between the two).
bool CheckOne(const Case& c, const Image& before, const Image& after, const Image& sprite,
              int tolerance) {
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) {
            const uint32_t s = sprite.Get(x, y), d = before.Get(x, y), o = after.Get(x, y);
            // Channel 0 is blue, 1 green and 2 red. RGB565 channels keep their own 5 or 6 bits;
            // the 16-bit cases are plain copies with a = 255, where the last formula gives sv back
            // exactly.
            auto ch = [&](uint32_t v, int i) -> int {
                if (c.kind == KIND_COLOR16) {
                    const int sh[3] = {0, 5, 11}, w[3] = {5, 6, 5};
                    return static_cast<int>((v >> sh[i]) & ((1u << w[i]) - 1));
                }
                return static_cast<int>((v >> (8 * i)) & 0xFF);
            };
            // The top byte is masked because keyed 32-bit images do not use it. Alpha sprites skip
            // the key test, as their transparency comes from a.
            const bool key = c.trans && !c.alphaSprite &&
                             (c.kind == KIND_COLOR16 ? s == kKey16 : (s & 0xFFFFFF) == kKey32);
            const int a = c.alphaSprite ? static_cast<int>(s >> 24) : 255;
            for (int i = 0; i < 3; ++i) {
                const int sv = ch(s, i), dv = ch(d, i);
                int want;
                if (key)
                    want = dv;
                else if (c.mode == BLEND_ADD)
                    want = std::min(255, sv + dv);
                else if (c.mode == BLEND_ALPHA)
                    want = (sv * c.param + dv * (255 - c.param)) / 255;
                else
                    want = (sv * a + dv * (255 - a)) / 255;
                if (std::abs(ch(o, i) - want) > tolerance) return false;
            }
        }
    return true;
}

// A nearest-pixel scaled copy at (0, 0): every pixel is the source pixel
// its position maps to, or a neighbour (the peers round differently, and
// our plain copies step while the error is below zero).
bool CheckScaled(const Case& c, const Image& after, const Image& sprite) {
    const int n = sprite.img.width;
    for (int y = 0; y < c.scaled; ++y)
        for (int x = 0; x < c.scaled; ++x) {
            // The destination position mapped back to the source: at 96 pixels from 64, x = 50
            // gives 3200 / 96 = 33, and columns 32 to 34 are accepted.
            const int sx = x * n / c.scaled, sy = y * n / c.scaled;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int px = std::clamp(sx + dx, 0, n - 1),
                              py = std::clamp(sy + dy, 0, n - 1);
                    found = (after.Get(x, y) & 0xFFFFFF) == (sprite.Get(px, py) & 0xFFFFFF);
                }
            if (!found) return false;
        }
    return true;
}

// Our parameters for a case: its blend state over the whole screen.
BlitParams OurParams(const Case& c) {
    BlitParams p;
    p.clip = {0, 0, kScreenW, kScreenH};
    p.blendMode = c.mode;
    p.blendParam = c.param;
    p.transFlag = c.trans;
    return p;
}

void Draw(const Case& c, Peer peer, Image* screen, Image* sprite, const std::vector<Spot>& spots) {
    if (peer == Peer::kOurs || peer == Peer::kOursPerPixel) {
        const BlitParams p = OurParams(c);
        for (const Spot& s : spots) {
            if (c.scaled) {
                const QvRect r = {s.x, s.y, s.x + c.scaled, s.y + c.scaled};
                DrawMemImgScaled(&screen->img, &sprite->img, nullptr, &r, p);
            } else {
                DrawMemImg(&screen->img, &sprite->img, nullptr, s.x, s.y, p);
            }
        }
    } else if (peer == Peer::kPixman) {
        const int w = c.scaled ? c.scaled : sprite->img.width;
        const int h = c.scaled ? c.scaled : sprite->img.height;
        // Positions may be negative, as pixman clips to the destination image itself. For scaled
        // sprites w and h are destination lengths, and the transform set in RunCase leads back to
        // source pixels.
        for (const Spot& s : spots)
            pixman_image_composite32(c.pixmanOp, sprite->pix, nullptr, screen->pix, 0, 0, 0, 0, s.x,
                                     s.y, w, h);
    } else if (peer == Peer::kSdl || peer == Peer::kSdlRle) {
        for (const Spot& s : spots) {
            // A fresh rectangle for each spot, because SDL writes the clipped result back into it.
            // The unscaled blit reads just its x and y.
            SDL_Rect r = {s.x, s.y, c.scaled ? c.scaled : sprite->img.width,
                          c.scaled ? c.scaled : sprite->img.height};
            if (c.scaled)
                SDL_BlitScaled(sprite->surf, nullptr, screen->surf, &r);
            else
                SDL_BlitSurface(sprite->surf, nullptr, screen->surf, &r);
        }
    } else {
        // The roof: each visible line moved with memcpy.
        const int bpp = screen->img.format->bytesPerPixel;
        // memcpy does no clipping, so the visible part is worked out here. A 64-pixel sprite at x
        // = -48 has l = 0 and r = 16: 16 pixels are copied from source column 48.
        for (const Spot& s : spots) {
            const int l = std::max(s.x, 0), t = std::max(s.y, 0);
            const int r = std::min(s.x + sprite->img.width, kScreenW),
                      b = std::min(s.y + sprite->img.height, kScreenH);
            // Beside the screen r - l is zero or negative, and a negative length would become huge
            // as size_t. Above or below it the y loop simply does not run.
            if (r <= l) continue;
            for (int y = t; y < b; ++y)
                memcpy(static_cast<uint8_t*>(screen->img.pixels) + y * screen->img.pitch + l * bpp,
                       static_cast<uint8_t*>(sprite->img.pixels) + (y - s.y) * sprite->img.pitch +
                           (l - s.x) * bpp,
                       static_cast<size_t>(r - l) * bpp);
        }
    }
}

void RunCase(benchmark::State& state, const Case& c, Peer peer) {
    BuildBlendTables();
    const int spriteW = c.fullScreen ? kScreenW : kSprite,
              spriteH = c.fullScreen ? kScreenH : kSprite;
    Image screen(kScreenW, kScreenH, c.kind, false, false);
    // The run table is asked for when transparency is on and the sprite is unscaled. Leaving it
    // out is the whole difference between kOursPerPixel and kOurs.
    Image sprite(spriteW, spriteH, c.kind, c.alphaSprite,
                 c.trans && !c.scaled && peer != Peer::kOursPerPixel);
    FillBackground(&screen);
    if (c.fullScreen)
        FillBackground(&sprite);
    else
        FillSprite(&sprite, c.alphaSprite);
    SDL_SetSurfaceBlendMode(sprite.surf, c.sdlMode);
    if (c.sdlAlphaMod != 255)
        SDL_SetSurfaceAlphaMod(sprite.surf, static_cast<uint8_t>(c.sdlAlphaMod));
    if (c.trans && !c.alphaSprite) {
        SDL_SetColorKey(sprite.surf, SDL_TRUE, c.kind == KIND_COLOR16 ? kKey16 : kKey32);
        if (peer == Peer::kSdlRle) SDL_SetSurfaceRLE(sprite.surf, 1);
    }
    // pixman's alpha source is premultiplied: it reads a premultiplied copy.
    std::vector<uint32_t> premultiplied;
    if (peer == Peer::kPixman && c.alphaSprite) {
        premultiplied.resize(static_cast<size_t>(spriteW) * spriteH);
        for (int y = 0; y < spriteH; ++y)
            for (int x = 0; x < spriteW; ++x) {
                const uint32_t v = sprite.Get(x, y), a = v >> 24;
                uint32_t out = a << 24;
                // At alpha 80 a red of 133 becomes 133 * 80 / 255 = 41. OVER adds the source as it
                // stands to the dimmed background, so straight colours would come out too bright.
                for (int i = 0; i < 24; i += 8) out |= (((v >> i) & 0xFF) * a / 255) << i;
                premultiplied[static_cast<size_t>(y) * spriteW + x] = out;
            }
        // The first wrapper is dropped before its pointer is replaced, and ~Image releases the new
        // one. That one points into premultiplied, which must not be resized while drawing goes
        // on.
        pixman_image_unref(sprite.pix);
        sprite.pix = pixman_image_create_bits(PIXMAN_a8r8g8b8, spriteW, spriteH,
                                              premultiplied.data(), spriteW * 4);
    }
    if (peer == Peer::kPixman && c.scaled) {
        // Destination to source: a scale of source size over destination size.
        pixman_transform_t t;
        // Doubling gives 64 / 128 = 0.5, while 64 / 48 = 1.333 is stored as 87381 in 16.16 fixed
        // point. Sprites and targets are square, so one factor serves both directions.
        const pixman_fixed_t f = pixman_double_to_fixed(static_cast<double>(spriteW) / c.scaled);
        pixman_transform_init_scale(&t, f, f);
        pixman_image_set_transform(sprite.pix, &t);
        pixman_image_set_filter(sprite.pix, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }

    // kMemcpy stays out because it also copies the key pixels that a keyed draw must skip.
    // Full-screen copies stay out too; CheckOne covers a sprite-sized square.
    if (!c.fullScreen && peer != Peer::kMemcpy) {
        Image before(kScreenW, kScreenH, c.kind, false, false);
        FillBackground(&before);
        FillBackground(&screen);
        Draw(c, peer, &screen, &sprite, {{0, 0}});
        // An unblended copy must match exactly; blends may be two steps off per channel.
        // CheckScaled does not use this value.
        const int tolerance = c.mode == BLEND_NONE && !c.alphaSprite ? 0 : 2;
        if (c.scaled ? !CheckScaled(c, screen, sprite)
                     : !CheckOne(c, before, screen, sprite, tolerance)) {
            state.SkipWithError("unexpected output");
            return;
        }
    }
    const std::vector<Spot> spots =
        c.fullScreen
            ? std::vector<Spot>{{0, 0}}
            : Spots(c.scaled ? SpriteCount() / 5 : SpriteCount(), c.scaled ? c.scaled : kSprite);
    const int64_t pixels =
        VisiblePixels(spots, c.scaled ? c.scaled : spriteW, c.scaled ? c.scaled : spriteH);
    // The background is not refilled between passes, so blends work on what earlier passes left.
    // That is why the output is checked before the loop.
    for (auto _ : state) {
        Draw(c, peer, &screen, &sprite, spots);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * screen.img.format->bytesPerPixel);
}

const Case kKey32Case = {KIND_COLOR32, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                         255,          true,  0,          false, PIXMAN_OP_SRC};
const Case kKey16Case = {KIND_COLOR16, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                         255,          true,  0,          false, PIXMAN_OP_SRC};
const Case kAlpha32Case = {KIND_COLOR32, true, BLEND_NONE, 255,   SDL_BLENDMODE_BLEND,
                           255,          true, 0,          false, PIXMAN_OP_OVER};
const Case kConst128Case = {KIND_COLOR32, false, BLEND_ALPHA, 128,   SDL_BLENDMODE_BLEND,
                            128,          false, 0,           false, PIXMAN_OP_OVER};
const Case kConst100Case = {KIND_COLOR32, false, BLEND_ALPHA, 100,   SDL_BLENDMODE_BLEND,
                            100,          false, 0,           false, PIXMAN_OP_OVER};
const Case kAdd32Case = {KIND_COLOR32, false, BLEND_ADD, 255,   SDL_BLENDMODE_ADD,
                         255,          false, 0,         false, PIXMAN_OP_ADD};
// Transparency has to stay off: FillBackground fills this sprite too, and its pixel at (255, 0) is
// 0x00FF00FF, the key itself.
const Case kCopy32Case = {KIND_COLOR32, false, BLEND_NONE, 255,  SDL_BLENDMODE_NONE,
                          255,          false, 0,          true, PIXMAN_OP_SRC};
const Case kOpaque16Case = {KIND_COLOR16, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                            255,          false, 0,          false, PIXMAN_OP_SRC};
const Case kScaled2xCase = {KIND_COLOR32, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                            255,          false, 128,        false, PIXMAN_OP_SRC};
const Case kScaledHalfCase = {KIND_COLOR32, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                              255,          false, 32,         false, PIXMAN_OP_SRC};
const Case kScaled075Case = {KIND_COLOR32, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                             255,          false, 48,         false, PIXMAN_OP_SRC};
const Case kScaled15Case = {KIND_COLOR32, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                            255,          false, 96,         false, PIXMAN_OP_SRC};
const Case kScaled3xCase = {KIND_COLOR32, false, BLEND_NONE, 255,   SDL_BLENDMODE_NONE,
                            255,          false, 192,        false, PIXMAN_OP_SRC};

// name is pasted into the registered function names and quoted into the displayed ones, so the
// sides of one case share the part before the slash. The caller supplies the final semicolon.
#define QV_BLIT_PAIR(name, c)                                                             \
    BENCHMARK_CAPTURE(RunCase, name##_ours, c, Peer::kOurs)->Name("blit_" #name "/ours"); \
    BENCHMARK_CAPTURE(RunCase, name##_sdl2, c, Peer::kSdl)->Name("blit_" #name "/sdl2")
// pixman peers, where pixman has the operation (it has no colour key).
#define QV_BLIT_PIXMAN(name, c) \
    BENCHMARK_CAPTURE(RunCase, name##_pixman, c, Peer::kPixman)->Name("blit_" #name "/pixman")

QV_BLIT_PAIR(key32, kKey32Case);
BENCHMARK_CAPTURE(RunCase, key32_perpixel, kKey32Case, Peer::kOursPerPixel)
    ->Name("blit_key32/ours_perpixel");
BENCHMARK_CAPTURE(RunCase, key32_sdl2_rle, kKey32Case, Peer::kSdlRle)->Name("blit_key32/sdl2_rle");
BENCHMARK_CAPTURE(RunCase, key32_memcpy, kKey32Case, Peer::kMemcpy)->Name("blit_key32/memcpy");
QV_BLIT_PAIR(key16, kKey16Case);
BENCHMARK_CAPTURE(RunCase, key16_perpixel, kKey16Case, Peer::kOursPerPixel)
    ->Name("blit_key16/ours_perpixel");
BENCHMARK_CAPTURE(RunCase, key16_sdl2_rle, kKey16Case, Peer::kSdlRle)->Name("blit_key16/sdl2_rle");
BENCHMARK_CAPTURE(RunCase, key16_memcpy, kKey16Case, Peer::kMemcpy)->Name("blit_key16/memcpy");
QV_BLIT_PAIR(alpha32, kAlpha32Case);
QV_BLIT_PIXMAN(alpha32, kAlpha32Case);
QV_BLIT_PAIR(const_alpha32_p128, kConst128Case);
QV_BLIT_PAIR(const_alpha32_p100, kConst100Case);
QV_BLIT_PAIR(add32, kAdd32Case);
QV_BLIT_PIXMAN(add32, kAdd32Case);
QV_BLIT_PAIR(copy32, kCopy32Case);
QV_BLIT_PIXMAN(copy32, kCopy32Case);
BENCHMARK_CAPTURE(RunCase, copy32_memcpy, kCopy32Case, Peer::kMemcpy)->Name("blit_copy32/memcpy");
QV_BLIT_PAIR(opaque16, kOpaque16Case);
QV_BLIT_PAIR(scaled32_2x, kScaled2xCase);
QV_BLIT_PIXMAN(scaled32_2x, kScaled2xCase);
QV_BLIT_PAIR(scaled32_half, kScaledHalfCase);
QV_BLIT_PIXMAN(scaled32_half, kScaledHalfCase);
QV_BLIT_PAIR(scaled32_0_75x, kScaled075Case);
QV_BLIT_PIXMAN(scaled32_0_75x, kScaled075Case);
QV_BLIT_PAIR(scaled32_1_5x, kScaled15Case);
QV_BLIT_PIXMAN(scaled32_1_5x, kScaled15Case);
QV_BLIT_PAIR(scaled32_3x, kScaled3xCase);
QV_BLIT_PIXMAN(scaled32_3x, kScaled3xCase);

}  // namespace
