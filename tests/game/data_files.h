// The committed data files read directly, without the engine's readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace game_data {

// A file that cannot be opened gives an empty vector and no error, so callers check the size
// before indexing.
inline std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads a little-endian number from its highest byte down: the bytes 22 56 (hex) give 0x5622, or
// 22050. Positions past the end count as 0, so a short file yields a wrong value and not a read
// out of bounds.
inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | (at + size_t(i) < b.size() ? b[at + size_t(i)] : 0);
    return v;
}

struct Bmp {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // top row first
    // Only pure green is the key; a shade one step off counts as visible. The caller must keep x
    // and y inside the picture.
    bool Key(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return p[0] == 0 && p[1] == 255 && p[2] == 0;
    }
    // 0xRRGGBB
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Accepts only what the generator promises: uncompressed 24-bit, bottom-up, 40-byte header.
inline Bmp LoadBmp(const std::string& name) {
    std::vector<uint8_t> b = ReadFile(name);
    Bmp bmp;
    EXPECT_GE(b.size(), 54u) << name;
    // The EXPECT above records the failure but does not leave the function, so the return is
    // needed before the header is read.
    if (b.size() < 54) return bmp;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le(b, 14, 4), 40u) << name;
    EXPECT_EQ(Le(b, 26, 2), 1u) << name;
    EXPECT_EQ(Le(b, 28, 2), 24u) << name;
    EXPECT_EQ(Le(b, 30, 4), 0u) << name;
    int32_t h = int32_t(Le(b, 22, 4));
    EXPECT_GT(h, 0) << name << " must be stored bottom-up";
    bmp.w = int(Le(b, 18, 4));
    bmp.h = h;
    // Rows in the file are padded to a multiple of four bytes: a width of 285 takes 855 bytes,
    // stored as 856.
    const size_t stride = (size_t(bmp.w) * 3 + 3) & ~size_t(3), offset = Le(b, 10, 4);
    EXPECT_GE(b.size(), offset + stride * size_t(bmp.h)) << name;
    if (b.size() < offset + stride * size_t(bmp.h)) return Bmp{};
    bmp.rgb.resize(size_t(bmp.w) * size_t(bmp.h) * 3);
    for (int y = 0; y < bmp.h; ++y)
        for (int x = 0; x < bmp.w; ++x) {
            // The file holds the bottom row first, so with a height of 114, row 0 comes from
            // stored row 113.
            const uint8_t* p = &b[offset + stride * size_t(bmp.h - 1 - y) + size_t(x) * 3];
            uint8_t* q = &bmp.rgb[(size_t(y) * size_t(bmp.w) + size_t(x)) * 3];
            // The file's blue, green, red order is turned into the red, green, blue that Key and
            // At expect.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return bmp;
}

}  // namespace game_data
