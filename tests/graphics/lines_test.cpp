// Lines are clipped to the draw area before they are walked: the pixels
// inside it are exactly those the end-to-end error-stepping walk gives, and
// a line whose ends lie billions of pixels away costs what its visible part
// costs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>

#include "graphics/graph_fixture.h"

namespace {

// The walk from end to end, one pixel a step, as an oracle: plots the
// pixels inside (l, t, r, b) in colour c.
void WalkLine(Picture* p, int x1, int y1, int x2, int y2, uint32_t c, int l, int t, int r, int b) {
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy, x = x1, y = y1;
    for (;;) {
        if (x >= l && x < r && y >= t && y < b) p->at(x, y) = c;
        if (x == x2 && y == y2) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

TEST_F(GraphTest, LinesInsideTheDrawAreaAreTheWalkedPixels) {
    ASSERT_EQ(SetDrawArea(100, 80, 300, 200), 0);
    Picture want(640, 480, 0);
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> coord(-150, 450);
    for (int i = 0; i < 400; ++i) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        const uint32_t c = 0x010101u * uint32_t(1 + i % 250);
        ASSERT_EQ(DrawLine(x1, y1, x2, y2, c), 0);
        WalkLine(&want, x1, y1, x2, y2, c, 100, 80, 300, 200);
    }
    EXPECT_EQ(Diff(Back(), want), "");
}

// Far ends: each column the line crosses inside the area gets the row
// nearest the ideal line (a half rounded away from the first end), and
// nothing else is drawn. INT_MIN to INT_MAX spans 2^32 pixels.
TEST_F(GraphTest, LinesFromFarAwayDrawOnlyTheirVisiblePart) {
    struct Case {
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {-1073741824, -60, -36, 487},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, 5, 0, 5},
        {7, INT_MIN, 7, INT_MAX},
        {INT_MIN, 300, INT_MAX, 100},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ClearTargetScreen(), 0);
        ASSERT_EQ(DrawLine(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
        const Picture got = Back();
        const __int128 dx = __int128(c.x2) - c.x1, dy = __int128(c.y2) - c.y1;
        const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
        Picture want(640, 480, 0);
        for (int v = 0; v < (xMajor ? 640 : 480); ++v) {
            // Along the major axis at v: steps k from the first end.
            const __int128 major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
            const __int128 k = (xMajor ? __int128(v) - c.x1 : __int128(v) - c.y1) *
                               (major < 0 ? -1 : 1);
            const __int128 len = major < 0 ? -major : major;
            if (k < 0 || k > len) continue;
            const __int128 m = minor < 0 ? -minor : minor;
            const __int128 off = (2 * m * k + len) / (2 * len);
            const __int128 w = (xMajor ? c.y1 : c.x1) + (minor < 0 ? -off : off);
            const int limit = xMajor ? 480 : 640;
            if (w < 0 || w >= limit) continue;
            if (xMajor)
                want.at(v, int(w)) = 0xFFFFFF;
            else
                want.at(int(w), v) = 0xFFFFFF;
        }
        EXPECT_EQ(Diff(got, want), "") << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

}  // namespace
