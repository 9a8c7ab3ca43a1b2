// A graphics subsystem started without a window: software screens of the
// given depth, the graph tables, the back screen selected. Plus a model
// canvas that expected frames are painted on with plain loops, and a small
// BMP writer and reader that do not share code with the engine.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/screen.h"
#include "graphics/graphics.h"
#include "graphics/surface2d.h"
#include "memimg/memimg.h"
#include "qv.h"
#include "runtime/window.h"
#include "support/temp_dir.h"

// Pixels as 0x00RRGGBB, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    Picture() = default;
    Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), px(size_t(w) * h, fill) {}
    uint32_t& at(int x, int y) { return px[size_t(y) * width + x]; }
    uint32_t at(int x, int y) const { return px[size_t(y) * width + x]; }
};

// What the window shows: the 32-bit primary screen as 0x00RRGGBB.
inline Picture ShownPicture() {
    const GraphImage& p = g_screens.primary;
    Picture out(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint32_t v;
            memcpy(&v, static_cast<const uint8_t*>(p.pixels) + y * p.pitch + x * 4, 4);
            out.at(x, y) = v & 0xFFFFFF;
        }
    return out;
}

// Runs draw on the cleared back screen, presents it and gives what is shown.
inline Picture PresentedFrame(const std::function<void()>& draw) {
    EXPECT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    EXPECT_EQ(ClearTargetScreen(), 0);
    draw();
    EXPECT_EQ(PresentScreen(), 0);
    return ShownPicture();
}

// The model of a plain draw: copy src's (sx, sy, w, h) to (dx, dy) of dst
// inside clip, leaving out `key` when keyed, reading columns right to left
// when mirrored.
inline void ModelBlit(Picture* dst, const Picture& src, int dx, int dy, int sx, int sy, int w,
                      int h, bool keyed, uint32_t key, bool mirror = false, int clipL = 0,
                      int clipT = 0, int clipR = 1 << 30, int clipB = 1 << 30) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int tx = dx + x, ty = dy + y;
            if (tx < 0 || ty < 0 || tx >= dst->width || ty >= dst->height) continue;
            if (tx < clipL || ty < clipT || tx >= clipR || ty >= clipB) continue;
            const int ux = mirror ? sx + w - 1 - x : sx + x;
            const uint32_t c = src.at(ux, sy + y);
            if (keyed && c == key) continue;
            dst->at(tx, ty) = c;
        }
}

// 24-bit bottom-up BMP.
inline std::string BmpBytes(const Picture& p) {
    const int pitch = (p.width * 3 + 3) & ~3;
    const uint32_t size = 54 + uint32_t(pitch) * p.height;
    std::string b(size, '\0');
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(p.width), 4);
    put(22, uint32_t(p.height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.at(x, y);
            const int at = 54 + (p.height - 1 - y) * pitch + x * 3;
            b[at] = char(c & 0xFF);
            b[at + 1] = char((c >> 8) & 0xFF);
            b[at + 2] = char((c >> 16) & 0xFF);
        }
    return b;
}

// Reads the 24-bit uncompressed BMPs of the game's data folder.
inline Picture ReadBmp24(const std::string& path) {
    const std::string b = ReadFileBytes(path);
    auto get = [&](int at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
        return v;
    };
    if (b.size() < 54 || get(28, 2) != 24 || get(30, 4) != 0) return Picture();
    const int w = int(get(18, 4)), hs = int(get(22, 4)), h = hs < 0 ? -hs : hs;
    const int pitch = (w * 3 + 3) & ~3, off = int(get(10, 4));
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        const int row = hs < 0 ? y : h - 1 - y;
        for (int x = 0; x < w; ++x) {
            const int at = off + row * pitch + x * 3;
            p.at(x, y) = get(at, 3);
        }
    }
    return p;
}

inline Picture ReadJpeg(const std::string& path) {
    Picture p;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return p;
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    p = Picture(int(d.output_width), int(d.output_height));
    std::vector<uint8_t> row(size_t(d.output_width) * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        const int y = int(d.output_scanline);
        jpeg_read_scanlines(&d, &r, 1);
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) =
                uint32_t(row[x * 3]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2];
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    fclose(f);
    return p;
}

// The colours a 16-bit 5-6-5 screen keeps, widened back the way the
// reading below does (bit replication is not assumed: low bits zero).
inline uint32_t Quantise565(uint32_t c) {
    return (c & 0xF80000) | (c & 0x00FC00) | (c & 0x0000F8);
}

class GraphTest : public ::testing::Test {
  protected:
    void Start(int depth) {
        depth_ = depth;
        g_screenMode.softwareRender = 1;
        g_screenMode.colorDepth = depth;
        g_screenMode.memImgDepth = depth;
        BuildBlendTables();
        // Drawing on the front screen shows it, as the runtime connects it.
        g_graphicsImports.frontBeforeDraw = ScreenFrontBeforeDraw;
        g_graphicsImports.frontAfterDraw = ScreenFrontAfterDraw;
        ASSERT_EQ(CreateScreenSurfaces(), 0);
        ASSERT_EQ(GraphicsInit(), 0);
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void SetUp() override { Start(32); }
    void TearDown() override {
        GraphicsEnd();
        DeleteAllSurfaces2D();
        DestroyScreenSurfaces();
        EXPECT_EQ(g_graphics.run.imageSurfaces.count, 0);
        EXPECT_EQ(g_surfaces2d.table.count, 0);
        if (chdir(oldCwd_) != 0) ADD_FAILURE() << "cannot go back";
    }

    // The back screen as 0x00RRGGBB.
    Picture Back() const {
        const MEMIMG& m = g_screens.backMemImg;
        Picture p(m.width, m.height);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                const uint8_t* row = static_cast<const uint8_t*>(m.pixels) + ptrdiff_t(y) * m.pitch;
                if (m.pixelKind == KIND_COLOR32) {
                    uint32_t v;
                    memcpy(&v, row + 4 * x, 4);
                    p.at(x, y) = v & 0xFFFFFF;
                } else {
                    uint16_t v;
                    memcpy(&v, row + 2 * x, 2);
                    p.at(x, y) = uint32_t(v >> 11) << 19 | uint32_t((v >> 5) & 0x3F) << 10 |
                                 uint32_t(v & 0x1F) << 3;
                }
            }
        return p;
    }

    // The first mismatch, or "" when the pictures are equal.
    static std::string Diff(const Picture& got, const Picture& want) {
        if (got.width != want.width || got.height != want.height) return "size differs";
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x)
                if (got.at(x, y) != want.at(x, y)) {
                    char buf[96];
                    snprintf(buf, sizeof buf, "(%d, %d): got %06x want %06x", x, y, got.at(x, y),
                             want.at(x, y));
                    return buf;
                }
        return "";
    }

    std::string WriteBmp(const std::string& name, const Picture& p) {
        return dir.Write(name, BmpBytes(p));
    }

    Picture Expect(const Picture& p) const {
        if (depth_ != 16) return p;
        Picture q = p;
        for (uint32_t& c : q.px) c = Quantise565(c);
        return q;
    }

    TempDir dir;
    int depth_ = 32;
    char oldCwd_[4096];
};
