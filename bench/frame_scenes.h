// The game's two kinds of frame as generated scenes, shared by the software
// frame benchmarks and the hardware ones so that both draw the same frames.
#pragma once

#include <cstdint>
#include <vector>

namespace bench_scenes {

// A generated sprite sheet: 24-bit blue, green, red, pure green outside the
// shapes (the transparent colour).
struct Sheet {
    int w, h;
    std::vector<uint8_t> bgr;
};

inline Sheet MakeSheet(int w, int h, uint32_t seed, bool keyed) {
    Sheet s{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &s.bgr[(size_t(y) * w + x) * 3];
            const int cx = x % 32 - 16, cy = y % 32 - 16;
            if (keyed && cx * cx + cy * cy > 180) {
                p[0] = 0;
                p[1] = 255;
                p[2] = 0;
            } else {
                seed = seed * 1103515245u + 12345u;
                p[0] = uint8_t(x * 5 + (seed >> 28));
                p[1] = uint8_t(y * 7 + 30);
                p[2] = uint8_t(x * y + 90);
            }
        }
    return s;
}

// One draw of a scene: a rectangle of a sheet to a place, keyed or not.
struct Draw {
    int sheet;
    int sx, sy, w, h;
    int dx, dy;
    int keyed;
};

struct Scene {
    std::vector<Sheet> sheets;
    std::vector<Draw> draws;
};

inline Scene TitleScene() {
    Scene s;
    s.sheets.push_back(MakeSheet(200, 200, 7, true));
    s.sheets.push_back(MakeSheet(288, 120, 9, true));
    for (int i = 0; i < 20; ++i)
        s.draws.push_back({0, 0, 0, 200, 200, (i % 5) * 160 - 80, (i / 5) * 150 - 60, 1});
    s.draws.push_back({1, 0, 100, 285, 14, 177, 400, 1});
    return s;
}

inline Scene PlayScene() {
    Scene s;
    s.sheets.push_back(MakeSheet(32, 96, 1, false));   // walls
    s.sheets.push_back(MakeSheet(352, 64, 2, true));   // player
    s.sheets.push_back(MakeSheet(32, 32, 3, true));    // potato
    s.sheets.push_back(MakeSheet(64, 64, 4, true));    // enemy
    s.sheets.push_back(MakeSheet(288, 120, 5, true));  // panel
    s.sheets.push_back(MakeSheet(160, 16, 6, true));   // digits
    for (int row = 0; row < 17; ++row)
        for (int col = 0; col < 21; ++col)
            s.draws.push_back({0, 0,
                               (row == 0    ? 0
                                : row == 16 ? 1
                                            : 2) *
                                   32,
                               32, 32, col * 32 - 12, row * 30 - 16, 0});
    s.draws.push_back({1, 32, 0, 32, 32, 120, 200, 1});
    for (int i = 0; i < 30; ++i)
        s.draws.push_back({2, 0, 0, 32, 32, (i * 97) % 660 - 20, 40 + (i * 53) % 380, 1});
    for (int i = 0; i < 10; ++i)
        s.draws.push_back({3, 0, 0, 64, 64, (i * 131) % 640 - 30, (i * 71) % 440, 1});
    s.draws.push_back({4, 0, 0, 82, 51, 8, 8, 1});
    for (int i = 0; i < 6; ++i)
        s.draws.push_back({5, (i * 3 % 10) * 16, 0, 16, 16, 96 + i * 16, 8, 1});
    return s;
}

}  // namespace bench_scenes
