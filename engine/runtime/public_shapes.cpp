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

int DrawOvalChecked(const char* call, int x, int y, int rx, int ry, unsigned int colour, int fill) {
    if (rx < 0 || ry < 0) return LogAddFormat("%s: 半径が負です", call);
    if (!FillFlagValid(fill)) return LogAddFormat("%s: 塗りつぶしの指定が不正です", call);
    Shape s{};
    s.kind = SHAPE_OVAL;
    s.fill = fill;
    s.x[0] = x;
    s.y[0] = y;
    s.x[1] = rx;
    s.y[1] = ry;
    return DrawShapeInternal(s, colour);
}

}  // namespace

extern "C" {

int DrawCircle(int x, int y, int r, unsigned int colour, int fill) {
    CallLockGuard lock;
    return DrawOvalChecked("DrawCircle", x, y, r, r, colour, fill);
}

int DrawOval(int x, int y, int rx, int ry, unsigned int colour, int fill) {
    CallLockGuard lock;
    return DrawOvalChecked("DrawOval", x, y, rx, ry, colour, fill);
}

int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int colour, int fill) {
    CallLockGuard lock;
    if (!FillFlagValid(fill)) return LogAdd("DrawTriangle: 塗りつぶしの指定が不正です\n");
    Shape s{};
    s.kind = SHAPE_TRIANGLE;
    s.fill = fill;
    const int xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
    for (int i = 0; i < 3; ++i) {
        s.x[i] = xs[i];
        s.y[i] = ys[i];
    }
    return DrawShapeInternal(s, colour);
}

int DrawBox(int x1, int y1, int x2, int y2, unsigned int colour, int fill) {
    CallLockGuard lock;
    if (!FillFlagValid(fill)) return LogAdd("DrawBox: 塗りつぶしの指定が不正です\n");
    if (fill) return DrawFilledBoxInternal(x1, y1, x2, y2, colour);
    Shape s{};
    s.kind = SHAPE_BOX;
    s.x[0] = x1;
    s.y[0] = y1;
    s.x[1] = x2;
    s.y[1] = y2;
    return DrawShapeInternal(s, colour);
}

int SetBackgroundColour(int red, int green, int blue) {
    CallLockGuard lock;
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255)
        return LogAdd("SetBackgroundColour: 色の値が範囲外です\n");
    SetBackgroundColourInternal(static_cast<uint32_t>(red) << 16 |
                                static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue));
    return 0;
}

}  // extern "C"
