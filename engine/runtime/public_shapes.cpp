// Public calls of shapes and the background colour.
#include "core/call_lock.h"
#include "core/log.h"
#include "graphics/graphics.h"
#include "qv.h"

namespace {

// A fill flag is 0 (outline) or 1 (filled).
bool FillFlagValid(int fill) {
    return fill == 0 || fill == 1;
}

int DrawOvalChecked(CallLockGuard& lock, int x, int y, int rx, int ry, unsigned int colour,
                    int fill) {
    if (rx < 0 || ry < 0) return lock.Refuse("半径 %d x %d が負です", rx, ry);
    if (!FillFlagValid(fill)) return lock.Refuse("塗りつぶしの指定 %d は 1 か 0 です", fill);
    Shape s{};
    s.kind = SHAPE_OVAL;
    s.fill = fill;
    s.x[0] = x;
    s.y[0] = y;
    s.x[1] = rx;
    s.y[1] = ry;
    return lock.Result(DrawShapeInternal(s, colour));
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
    Shape s{};
    s.kind = SHAPE_TRIANGLE;
    s.fill = fill;
    const int xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
    for (int i = 0; i < 3; ++i) {
        s.x[i] = xs[i];
        s.y[i] = ys[i];
    }
    return lock.Result(DrawShapeInternal(s, colour));
}

int DrawBox(int x1, int y1, int x2, int y2, unsigned int colour, int fill) {
    CallLockGuard lock(__func__);
    if (!FillFlagValid(fill)) return lock.Refuse("塗りつぶしの指定 %d は 1 か 0 です", fill);
    if (fill) return lock.Result(DrawFilledBoxInternal(x1, y1, x2, y2, colour));
    Shape s{};
    s.kind = SHAPE_BOX;
    s.x[0] = x1;
    s.y[0] = y1;
    s.x[1] = x2;
    s.y[1] = y2;
    return lock.Result(DrawShapeInternal(s, colour));
}

int SetBackgroundColour(int red, int green, int blue) {
    CallLockGuard lock(__func__);
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255)
        return lock.Refuse("色の値 %d, %d, %d は 0 から 255 です", red, green, blue);
    SetBackgroundColourInternal(static_cast<uint32_t>(red) << 16 |
                                static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue));
    return 0;
}

}  // extern "C"
