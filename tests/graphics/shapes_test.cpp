// Circles, ovals, triangles and box outlines through the public calls, in
// software mode and in hardware mode (skipped without a GL context), read
// back from the presented frame: their areas against the geometry, the
// outlines against the filled shapes, triangles tiling a mesh, the blend
// mode and draw area, far-off coordinates, the background colour, and the
// two modes against each other.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "device3d/device3d.h"
#include "display/screen.h"
#include "graphics/graph_fixture.h"
#include "graphics/graphics.h"
#include "qv.h"
#include "support/engine_env.h"
#include "support/gl_leak_check.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kWhite = 0xFFFFFF;

// The engine started on a 32-bit windowed screen, in hardware mode when the
// offscreen driver gives a GL context.
class ShapesEngine : public EngineEnv {
  protected:
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }

    // false when hardware mode was asked for and no GL context exists.
    bool Start(bool hardware) {
        setenv("SDL_VIDEODRIVER", hardware ? "offscreen" : "dummy", 1);
#if defined(__SANITIZE_ADDRESS__)
        // The GL driver keeps blocks of its own to the end of the process;
        // the engine's allocations are checked by its tracker instead.
        if (hardware) __lsan_disable();
#endif
        if (hardware) SkipLeakCheckAtExitWithGl();
        g_screenMode.colorDepth = 32;
        ChangeWindowMode(1);
        if (EngineInit() != 0) return false;
        const bool device = Device3DReady() && !g_screenMode.softwareRender;
        return hardware ? device : !device;
    }

    // The frame the window shows after draw ran on a cleared back screen.
    static Picture Frame(const std::function<void()>& draw) {
        return PresentedFrame(draw);
    }
};

// A set of pixels of the frame.
struct Mask {
    int width = 0, height = 0;
    std::vector<char> in;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && in[size_t(y) * width + x];
    }
    long Count() const {
        long n = 0;
        for (char c : in) n += c;
        return n;
    }
};

Mask MaskOf(const Picture& p, uint32_t colour) {
    Mask m{p.width, p.height, std::vector<char>(p.px.size())};
    for (size_t i = 0; i < p.px.size(); ++i) m.in[i] = p.px[i] == colour;
    return m;
}

// The pixels of m with a neighbour (left, right, above, below) outside it.
Mask Border(const Mask& m) {
    Mask b{m.width, m.height, std::vector<char>(m.in.size())};
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            b.in[size_t(y) * m.width + x] = m.at(x, y) && (!m.at(x - 1, y) || !m.at(x + 1, y) ||
                                                           !m.at(x, y - 1) || !m.at(x, y + 1));
    return b;
}

// An outline against its filled shape: exactly the filled shape's border,
// no 2 x 2 block of it (one pixel thick), and closed: a fill from the centre
// that moves left, right, up and down through pixels off the outline never
// leaves the filled shape.
void ExpectThinClosedOutline(const Mask& outline, const Mask& filled, int cx, int cy) {
    const Mask border = Border(filled);
    long wrong = 0;
    for (size_t i = 0; i < outline.in.size(); ++i) wrong += outline.in[i] != border.in[i];
    EXPECT_EQ(wrong, 0) << "pixels off the filled shape's border";
    long blocks = 0;
    for (int y = 0; y + 1 < outline.height; ++y)
        for (int x = 0; x + 1 < outline.width; ++x)
            blocks += outline.at(x, y) && outline.at(x + 1, y) && outline.at(x, y + 1) &&
                      outline.at(x + 1, y + 1);
    EXPECT_EQ(blocks, 0) << "2 x 2 blocks in the outline";
    if (outline.at(cx, cy)) return;  // a line: nothing inside
    std::vector<char> seen(outline.in.size());
    std::vector<std::pair<int, int>> stack = {{cx, cy}};
    long escaped = 0;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || x >= outline.width || y >= outline.height) continue;
        const size_t i = size_t(y) * outline.width + x;
        if (seen[i] || outline.in[i]) continue;
        seen[i] = 1;
        if (!filled.at(x, y)) {
            ++escaped;
            continue;
        }
        stack.insert(stack.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
    }
    EXPECT_EQ(escaped, 0) << "the outline is open";
}

class ShapesInEachMode : public ShapesEngine, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        if (!Start(GetParam())) GTEST_SKIP() << "no GL context";
    }
};

// Filled circles and ovals cover pi a b pixels within 1%; their outlines
// are the filled shapes' borders, closed and one pixel thick. Radius 0 is
// the centre pixel, a radius 0 a line.
TEST_P(ShapesInEachMode, CirclesAndOvalsCoverTheirAreaAndOutlineIt) {
    const struct {
        int rx, ry;
        bool circle;
    } cases[] = {{10, 10, true},  {50, 50, true},  {200, 200, true},  {0, 0, true},
                 {60, 25, false}, {25, 90, false}, {200, 120, false}, {0, 30, false},
                 {30, 0, false},  {1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rx << " x " << c.ry);
        auto draw = [&](int fill) {
            return Frame([&] {
                EXPECT_EQ(c.circle ? DrawCircle(320, 240, c.rx, kWhite, fill)
                                   : DrawOval(320, 240, c.rx, c.ry, kWhite, fill),
                          0);
            });
        };
        const Mask filled = MaskOf(draw(1), kWhite), outline = MaskOf(draw(0), kWhite);
        const double area = M_PI * c.rx * c.ry;
        if (c.rx >= 10 && c.ry >= 10) {
            EXPECT_NEAR(filled.Count(), area, area * 0.01);
        }
        if (c.rx == 0 || c.ry == 0) {
            EXPECT_EQ(filled.Count(), 2 * (c.rx + c.ry) + 1);
        }
        EXPECT_TRUE(filled.at(320 - c.rx, 240) && filled.at(320 + c.rx, 240) &&
                    filled.at(320, 240 - c.ry) && filled.at(320, 240 + c.ry));
        EXPECT_FALSE(filled.at(320 - c.rx - 1, 240) || filled.at(320, 240 + c.ry + 1));
        ExpectThinClosedOutline(outline, filled, 320, 240);
    }
}

// Triangles sharing edges tile a mesh without gap or overlap: a rectangle
// cut into jittered cells, each split in two, drawn adding a colour, comes
// out as the rectangle (left and top edges in, right and bottom out) in one
// level. Triangles without area draw nothing.
TEST_P(ShapesInEachMode, TrianglesTileWithoutGapOrOverlap) {
    constexpr int kCols = 8, kRows = 6, kLeft = 100, kTop = 60, kRight = 540, kBottom = 420;
    int px[kCols + 1][kRows + 1], py[kCols + 1][kRows + 1];
    uint32_t seed = 12345;
    auto jitter = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 16) % 31 - 15;
    };
    for (int i = 0; i <= kCols; ++i)
        for (int j = 0; j <= kRows; ++j) {
            px[i][j] = kLeft + (kRight - kLeft) * i / kCols;
            py[i][j] = kTop + (kBottom - kTop) * j / kRows;
            if (i > 0 && i < kCols) px[i][j] += jitter();
            if (j > 0 && j < kRows) py[i][j] += jitter();
        }
    const uint32_t colour = 0x404040;
    const Picture p = Frame([&] {
        SetDrawBlendMode(BLEND_ADD, 255);
        for (int i = 0; i < kCols; ++i)
            for (int j = 0; j < kRows; ++j) {
                const int ax = px[i][j], ay = py[i][j], bx = px[i + 1][j], by = py[i + 1][j];
                const int cx = px[i][j + 1], cy = py[i][j + 1], dx = px[i + 1][j + 1],
                          dy = py[i + 1][j + 1];
                if ((i + j) % 2) {
                    EXPECT_EQ(DrawTriangle(ax, ay, bx, by, dx, dy, colour, 1), 0);
                    EXPECT_EQ(DrawTriangle(ax, ay, dx, dy, cx, cy, colour, 1), 0);
                } else {
                    EXPECT_EQ(DrawTriangle(ax, ay, bx, by, cx, cy, colour, 1), 0);
                    EXPECT_EQ(DrawTriangle(bx, by, dx, dy, cx, cy, colour, 1), 0);
                }
            }
        EXPECT_EQ(DrawTriangle(10, 10, 30, 30, 50, 50, colour, 1), 0);  // in a line
        EXPECT_EQ(DrawTriangle(5, 400, 5, 400, 5, 400, colour, 1), 0);  // one point
        EXPECT_EQ(DrawTriangle(5, 300, 60, 300, 30, 300, colour, 1), 0);
        SetDrawBlendMode(BLEND_NONE, 0);
    });
    long gaps = 0, overlaps = 0, outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool in = x >= kLeft && x < kRight && y >= kTop && y < kBottom;
            const uint32_t v = p.at(x, y);
            if (in && v == 0) ++gaps;
            if (in && v != 0 && v != colour) ++overlaps;
            if (!in && v != 0) ++outside;
        }
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(outside, 0);
}

// A triangle's outline is its three edges: every pixel once (the corners
// and where edges meet too), each edge's pixel at every step along its
// longer axis, and no pixel more than half a pixel across from an edge.
TEST_P(ShapesInEachMode, TriangleOutlinesAreTheirEdgesDrawnOnce) {
    const int tris[][6] = {{100, 100, 400, 150, 200, 380},   // shallow and steep edges
                           {50, 50, 600, 60, 55, 70},        // a sliver: edges share pixels
                           {300, 20, 300, 200, 310, 20},     // upright, thin
                           {20, 300, 120, 400, 220, 300},    // diagonals
                           {500, 300, 600, 300, 550, 300}};  // no area: a line
    const uint32_t colour = 0x404040;
    for (const auto& t : tris) {
        SCOPED_TRACE(testing::Message() << t[0] << "," << t[1] << " " << t[2] << "," << t[3] << " "
                                        << t[4] << "," << t[5]);
        const Picture p = Frame([&] {
            SetDrawBlendMode(BLEND_ADD, 255);
            EXPECT_EQ(DrawTriangle(t[0], t[1], t[2], t[3], t[4], t[5], colour, 0), 0);
            SetDrawBlendMode(BLEND_NONE, 0);
        });
        // How far (x, y) lies across the edge a-b along its shorter axis,
        // where the edge covers that step of its longer axis.
        auto across = [](double ax, double ay, double bx, double by, int x, int y) {
            const double dx = bx - ax, dy = by - ay;
            if (std::fabs(dx) >= std::fabs(dy)) {
                if (x < std::min(ax, bx) || x > std::max(ax, bx)) return 1e9;
                return dx == 0 ? std::fabs(y - ay) : std::fabs(ay + (x - ax) * dy / dx - y);
            }
            if (y < std::min(ay, by) || y > std::max(ay, by)) return 1e9;
            return std::fabs(ax + (y - ay) * dx / dy - x);
        };
        long doubled = 0, stray = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = p.at(x, y);
                if (v == 0) continue;
                if (v != colour) ++doubled;
                double nearest = 1e9;
                for (int e = 0; e < 3; ++e) {
                    const int a = e, b = (e + 1) % 3;
                    nearest = std::min(
                        nearest, across(t[2 * a], t[2 * a + 1], t[2 * b], t[2 * b + 1], x, y));
                }
                if (nearest > 0.5 + 1e-9) ++stray;
            }
        EXPECT_EQ(doubled, 0);
        EXPECT_EQ(stray, 0);
        long missing = 0;
        for (int e = 0; e < 3; ++e) {
            const double ax = t[2 * e], ay = t[2 * e + 1];
            const double bx = t[2 * ((e + 1) % 3)], by = t[2 * ((e + 1) % 3) + 1];
            const bool xMajor = std::fabs(bx - ax) >= std::fabs(by - ay);
            const int from = int(xMajor ? std::min(ax, bx) : std::min(ay, by));
            const int to = int(xMajor ? std::max(ax, bx) : std::max(ay, by));
            for (int s = from; s <= to; ++s) {
                const double m = xMajor ? (bx == ax ? ay : ay + (s - ax) * (by - ay) / (bx - ax))
                                        : ax + (s - ay) * (bx - ax) / (by - ay);
                const int lo = int(std::floor(m - 0.5 + 1e-9)), hi = int(std::ceil(m + 0.5 - 1e-9));
                bool lit = false;
                for (int q = lo; q <= hi; ++q)
                    if (std::fabs(q - m) <= 0.5 + 1e-9)
                        lit |= (xMajor ? p.at(s, q) : p.at(q, s)) != 0;
                missing += !lit;
            }
        }
        EXPECT_EQ(missing, 0);
    }
}

// A box outline is the border of the same filled box, for boxes of every
// size, given in either order.
TEST_P(ShapesInEachMode, BoxOutlineIsTheFilledBoxBorder) {
    const int boxes[][4] = {{100, 80, 300, 200}, {300, 200, 100, 80}, {10, 10, 11, 11},
                            {20, 20, 22, 22},    {50, 300, 51, 400},  {60, 300, 200, 301},
                            {400, 300, 403, 450}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(testing::Message() << b[0] << "," << b[1] << " - " << b[2] << "," << b[3]);
        const Mask filled = MaskOf(
            Frame([&] { EXPECT_EQ(DrawBox(b[0], b[1], b[2], b[3], kWhite, 1), 0); }), kWhite);
        const Mask outline = MaskOf(
            Frame([&] { EXPECT_EQ(DrawBox(b[0], b[1], b[2], b[3], kWhite, 0), 0); }), kWhite);
        EXPECT_EQ(filled.Count(), long(std::abs(b[2] - b[0])) * std::abs(b[3] - b[1]));
        const Mask border = Border(filled);
        EXPECT_EQ(outline.in, border.in);
    }
    // An empty box draws nothing.
    const Picture p = Frame([] { EXPECT_EQ(DrawBox(30, 30, 30, 90, kWhite, 0), 0); });
    EXPECT_EQ(MaskOf(p, kWhite).Count(), 0);
}

// Every shape with each blend mode, cut by the draw area, over a grey
// background: each of its pixels inside the area becomes what a filled box
// of the same colour and mode makes of the background (once: outlines and
// joins are blended a single time), and nothing else changes.
TEST_P(ShapesInEachMode, ShapesHonourBlendModeAndDrawArea) {
    constexpr int kL = 100, kT = 100, kR = 420, kB = 330;
    const uint32_t colour = 0x40C0FF, background = 0x806040;
    auto shapes = [&] {
        EXPECT_EQ(DrawCircle(100, 150, 30, colour, 1), 0);  // across the left edge
        EXPECT_EQ(DrawCircle(200, 150, 30, colour, 0), 0);
        EXPECT_EQ(DrawOval(320, 110, 60, 25, colour, 1), 0);  // across the top edge
        EXPECT_EQ(DrawOval(410, 200, 40, 20, colour, 0), 0);  // across the right edge
        EXPECT_EQ(DrawTriangle(120, 220, 220, 250, 150, 340, colour, 1), 0);  // the bottom edge
        EXPECT_EQ(DrawTriangle(250, 220, 380, 230, 300, 320, colour, 0), 0);
        EXPECT_EQ(DrawBox(390, 260, 450, 350, colour, 0), 0);
    };
    const Mask mask = MaskOf(Frame(shapes), colour);
    ASSERT_GT(mask.Count(), 1000);
    const int modes[][2] = {{BLEND_ALPHA, 128}, {BLEND_ADD, 200}, {BLEND_SUB, 160}, {BLEND_MUL, 0}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m[0]);
        const Picture p = Frame([&] {
            EXPECT_EQ(DrawFilledBox(0, 0, kW, kH, background), 0);
            EXPECT_EQ(SetDrawBlendMode(m[0], m[1]), 0);
            EXPECT_EQ(DrawFilledBox(600, 0, 640, 10, colour), 0);  // the reference
            EXPECT_EQ(SetDrawArea(kL, kT, kR, kB), 0);
            shapes();
            EXPECT_EQ(SetDrawArea(0, 0, kW, kH), 0);
            EXPECT_EQ(SetDrawBlendMode(BLEND_NONE, 0), 0);
        });
        const uint32_t blended = p.at(620, 5);
        EXPECT_NE(blended, background);
        long wrong = 0;
        for (int y = 20; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool in = x >= kL && x < kR && y >= kT && y < kB && mask.at(x, y);
                wrong += p.at(x, y) != (in ? blended : background);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Shapes drawn into a graph and the graph drawn: the same pixels as the
// shapes drawn straight onto the screen at the graph's place.
TEST_P(ShapesInEachMode, ShapesDrawIntoGraphs) {
    auto shapes = [](int x, int y) {
        EXPECT_EQ(DrawCircle(x + 40, y + 40, 30, 0xFF8000, 1), 0);
        EXPECT_EQ(DrawOval(x + 100, y + 40, 25, 35, 0x00FF80, 0), 0);
        EXPECT_EQ(DrawTriangle(x + 10, y + 75, x + 150, y + 70, x + 80, y + 110, 0x8080FF, 1), 0);
        EXPECT_EQ(DrawBox(x + 130, y + 5, x + 170, y + 60, 0xFFFFFF, 0), 0);
    };
    const Picture direct = Frame([&] { shapes(200, 150); });
    const Picture viaGraph = Frame([&] {
        const int g = MakeGraph(160, 100, 0);
        ASSERT_NE(g, -1);
        ASSERT_EQ(SetTargetScreen(g), 0);
        EXPECT_EQ(ClearTargetScreen(), 0);
        shapes(0, 0);  // cut at the graph's right edge
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
        EXPECT_EQ(DrawGraphAt(200, 150, g, 0), 0);
    });
    long wrong = 0, lit = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inGraph = x >= 200 && x < 360 && y >= 150 && y < 250;
            lit += viaGraph.at(x, y) != 0;
            wrong += viaGraph.at(x, y) != (inGraph ? direct.at(x, y) : 0u);
        }
    EXPECT_GT(lit, 3000);
    EXPECT_EQ(wrong, 0);
}

// Coordinates and radii at the ends of int: no overflow (the test build
// traps it), the visible part exact, and no time spent off the screen.
TEST_P(ShapesInEachMode, FarOffShapesDrawOnlyWhatIsVisible) {
    auto count = [](const std::function<void()>& draw) {
        return MaskOf(Frame(draw), kWhite).Count();
    };
    const long all = long(kW) * kH;
    EXPECT_EQ(count([] { EXPECT_EQ(DrawCircle(0, 0, INT_MAX, kWhite, 1), 0); }), all);
    EXPECT_EQ(count([] { EXPECT_EQ(DrawCircle(0, 0, INT_MAX, kWhite, 0), 0); }), 0);
    EXPECT_EQ(count([] { EXPECT_EQ(DrawOval(INT_MAX, INT_MIN, INT_MAX, INT_MAX, kWhite, 1), 0); }),
              0);
    EXPECT_EQ(count([] { EXPECT_EQ(DrawCircle(INT_MIN, INT_MIN, INT_MAX, kWhite, 0), 0); }), 0);
    EXPECT_EQ(count([] {
                  EXPECT_EQ(DrawTriangle(INT_MIN, INT_MIN, INT_MAX, INT_MIN, 0, INT_MAX, kWhite, 1),
                            0);
              }),
              all);
    EXPECT_EQ(count([] { EXPECT_EQ(DrawBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kWhite, 1), 0); }),
              all);
    EXPECT_EQ(count([] { EXPECT_EQ(DrawBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kWhite, 0), 0); }),
              0);
    // Edges from one end of int to the other, through the screen.
    const long lines = count([] {
        EXPECT_EQ(DrawTriangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX, kWhite, 0), 0);
    });
    EXPECT_GE(lines, 480);
    EXPECT_LE(lines, 482);
    // A ring of radius 10^9 whose top crosses the screen: its top pixel at
    // row 340, then the next row (2 * 10^9 - 1 = w^2 gives w = 44721 > 320)
    // to either side of it.
    const Picture ring =
        Frame([] { EXPECT_EQ(DrawCircle(320, 240 + 1000000000, 999999900, kWhite, 0), 0); });
    const Mask m = MaskOf(ring, kWhite);
    EXPECT_EQ(m.Count(), kW);
    EXPECT_TRUE(m.at(320, 340));
    for (int x = 0; x < kW; ++x) {
        if (x == 320) continue;
        EXPECT_TRUE(m.at(x, 341)) << x;
    }
}

// ClearTargetScreen clears to the background colour once it is set, and to
// black again after black is set.
TEST_P(ShapesInEachMode, ClearUsesTheBackgroundColour) {
    EXPECT_EQ(MaskOf(Frame([] {}), 0).Count(), long(kW) * kH);
    ASSERT_EQ(SetBackgroundColour(0x12, 0x34, 0x56), 0);
    EXPECT_EQ(MaskOf(Frame([] {}), 0x123456).Count(), long(kW) * kH);
    const Picture p = Frame([] { EXPECT_EQ(DrawCircle(100, 100, 20, kWhite, 1), 0); });
    EXPECT_EQ(p.at(100, 100), kWhite);
    EXPECT_EQ(p.at(10, 10), 0x123456u);
    ASSERT_EQ(SetBackgroundColour(0, 0, 0), 0);
    EXPECT_EQ(MaskOf(Frame([] {}), 0).Count(), long(kW) * kH);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapesInEachMode, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Hardware" : "Software";
                         });

// One frame with every shape, filled and outlined, blended, clipped, into a
// graph and far off, drawn by the device and by the software renderer:
// within 2 levels a channel on 99.9% of the pixels.
TEST_F(ShapesEngine, ShapesHardwareFrameMatchesSoftware) {
    if (!Start(true)) GTEST_SKIP() << "no GL context";
    auto draw = [] {
        SetBackgroundColour(0x20, 0x30, 0x40);
        EXPECT_EQ(ClearTargetScreen(), 0);
        const int g = MakeGraph(120, 90, 0);
        ASSERT_EQ(SetTargetScreen(g), 0);
        EXPECT_EQ(ClearTargetScreen(), 0);
        EXPECT_EQ(DrawCircle(60, 45, 50, 0xFFFF00, 0), 0);
        EXPECT_EQ(DrawTriangle(0, 0, 119, 20, 30, 89, 0x00FFFF, 1), 0);
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
        EXPECT_EQ(DrawGraphAt(500, 380, g, 0), 0);
        const int modes[][2] = {
            {BLEND_NONE, 0}, {BLEND_ALPHA, 100}, {BLEND_ADD, 180}, {BLEND_SUB, 90}, {BLEND_MUL, 0}};
        int x = 60;
        for (const auto& m : modes) {
            EXPECT_EQ(SetDrawBlendMode(m[0], m[1]), 0);
            EXPECT_EQ(DrawBox(x - 50, 20, x + 50, 460, 0xC08040, 1), 0);
            EXPECT_EQ(DrawCircle(x, 70, 45, 0x3399FF, 1), 0);
            EXPECT_EQ(DrawCircle(x, 70, 48, 0xFFFFFF, 0), 0);
            EXPECT_EQ(DrawOval(x, 170, 45, 20, 0xFF3366, 1), 0);
            EXPECT_EQ(DrawOval(x, 170, 20, 45, 0x66FF33, 0), 0);
            EXPECT_EQ(DrawTriangle(x - 40, 230, x + 45, 250, x - 10, 320, 0x9966FF, 1), 0);
            EXPECT_EQ(DrawTriangle(x - 45, 330, x + 40, 340, x, 420, 0xFFFFFF, 0), 0);
            EXPECT_EQ(DrawBox(x - 30, 430, x + 30, 455, 0x00FF00, 0), 0);
            x += 100;
        }
        EXPECT_EQ(SetDrawBlendMode(BLEND_NONE, 0), 0);
        EXPECT_EQ(SetDrawArea(520, 20, 630, 200), 0);
        EXPECT_EQ(DrawCircle(575, 110, 80, 0xFF00FF, 1), 0);
        EXPECT_EQ(DrawCircle(575, 110, 70, 0x00FF00, 0), 0);
        EXPECT_EQ(DrawTriangle(INT_MIN, 50, INT_MAX, 120, 600, INT_MAX, 0x0000FF, 0), 0);
        EXPECT_EQ(SetDrawArea(0, 0, kW, kH), 0);
        SetBackgroundColour(0, 0, 0);
    };
    const Picture hw = Frame(draw);
    SetHardwareRender(0);
    ASSERT_EQ(g_screenMode.softwareRender, 1);
    const Picture sw = Frame(draw);
    long beyond = 0, lit = 0;
    for (size_t i = 0; i < hw.px.size(); ++i) {
        lit += sw.px[i] != 0x203040;
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int(hw.px[i] >> s & 0xFF) - int(sw.px[i] >> s & 0xFF)) > 2) {
                ++beyond;
                break;
            }
    }
    EXPECT_GT(lit, 100000);
    EXPECT_LE(beyond * 1000, long(hw.px.size())) << beyond << " pixels differ";
}

}  // namespace
