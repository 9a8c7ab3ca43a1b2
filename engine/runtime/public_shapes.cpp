// Public calls of shapes and the background colour.
#include <initializer_list>

#include "core/call_lock.h"
#include "core/log.h"
#include "graphics/graphics.h"
#include "qv.h"

namespace {

// A fill flag is 0 (outline) or 1 (filled).
bool FillFlagValid(int fill) {
    // The flag is not treated as a general truth value: 2 or -1 is refused, not drawn filled.
    return fill == 0 || fill == 1;
}

// A shape of a kind through up to three points.
Shape MakeShape(int kind, int fill, std::initializer_list<int64_t> xs,
                std::initializer_list<int64_t> ys) {
    // Cleared first, so that slots without a given value stay 0. Neither list may hold more than
    // three values, as the loops do not check the index.
    Shape s{};
    s.kind = kind;
    s.fill = fill;
    int i = 0;
    for (int64_t v : xs) s.x[i++] = v;
    // The index starts again so that each y lands beside the x of the same position.
    i = 0;
    for (int64_t v : ys) s.y[i++] = v;
    return s;
}

// Works on the caller's guard and takes no lock of its own, so a refusal belongs to the public
// call. A radius of 0 is accepted.
int DrawOvalChecked(CallLockGuard& lock, int x, int y, int rx, int ry, unsigned int colour,
                    int fill) {
    if (rx < 0 || ry < 0) return lock.Refuse("半径 %d x %d が負です", rx, ry);
    if (!FillFlagValid(fill)) return lock.Refuse("塗りつぶしの指定 %d は 1 か 0 です", fill);
    // The second slot holds the radii, not a point: centre (100, 50) with radii 20 and 10 gives x
    // {100, 20} and y {50, 10}.
    return lock.Result(DrawShapeInternal(MakeShape(SHAPE_OVAL, fill, {x, rx}, {y, ry}), colour));
}

}  // namespace

extern "C" {

int DrawCircle(int x, int y, int r, unsigned int colour, int fill) {
    CallLockGuard lock(__func__);
    return DrawOvalChecked(lock, x, y, r, r, colour, fill);
}

int DrawOval(int x, int y, int rx, int ry, unsigned int colour, int fill) {
    CallLockGuard lock(__func__);
    return DrawOvalChecked(lock, x, y, rx, ry, colour, fill);
}

int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int colour, int fill) {
    CallLockGuard lock(__func__);
    if (!FillFlagValid(fill)) return lock.Refuse("塗りつぶしの指定 %d は 1 か 0 です", fill);
    return lock.Result(
        DrawShapeInternal(MakeShape(SHAPE_TRIANGLE, fill, {x1, x2, x3}, {y1, y2, y3}), colour));
}

int DrawBox(int x1, int y1, int x2, int y2, unsigned int colour, int fill) {
    CallLockGuard lock(__func__);
    if (!FillFlagValid(fill)) return lock.Refuse("塗りつぶしの指定 %d は 1 か 0 です", fill);
    // A filled box has its own routine; only the outline goes through the general shape path,
    // which is why the fill below is a plain 0.
    if (fill) return lock.Result(DrawFilledBoxInternal(x1, y1, x2, y2, colour));
    return lock.Result(DrawShapeInternal(MakeShape(SHAPE_BOX, 0, {x1, x2}, {y1, y2}), colour));
}

int SetBackgroundColour(int red, int green, int blue) {
    CallLockGuard lock(__func__);
    // Checked before packing, because a larger value would spill into the next component: green
    // 256 would set the lowest bit of red.
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255)
        return lock.Refuse("色の値 %d, %d, %d は 0 から 255 です", red, green, blue);
    // Packed with red highest and blue lowest: 255, 128, 0 becomes 0xFF8000.
    SetBackgroundColourInternal(static_cast<uint32_t>(red) << 16 |
                                static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue));
    return 0;
}

}  // extern "C"
