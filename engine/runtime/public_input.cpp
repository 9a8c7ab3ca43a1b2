// The public calls of input: the keyboard, joypads and the mouse.
#include "core/call_lock.h"
#include "core/log.h"
#include "input/input.h"
#include "platform/window.h"
#include "qv.h"
#include "runtime/runtime_local.h"
#include "runtime/window.h"

extern "C" {

int GetKeyboardState(char* keys) {
    CallLockGuard lock;
    if (!keys) return LogAdd("GetKeyboardState: 書き込み先がありません\n");
    return GetKeyboardStateInternal(keys);
}

int GetJoypadCount(void) {
    CallLockGuard lock;
    return GetJoypadCountInternal();
}

int GetJoypadState(int pad, QvJoypadState* state) {
    CallLockGuard lock;
    if (!state) return LogAdd("GetJoypadState: 書き込み先がありません\n");
    return GetJoypadStateInternal(pad, state->axes, state->sliders, state->hats, state->buttons);
}

int StartJoypadVibration(int pad, int power, int timeMs) {
    CallLockGuard lock;
    if (power < 0 || power > 1000) return LogAdd("StartJoypadVibration: 強さが範囲外です\n");
    return StartJoypadVibrationInternal(pad, power * 10, timeMs);
}

int StopJoypadVibration(int pad) {
    CallLockGuard lock;
    if (pad < 1 || pad > GetJoypadCountInternal())
        return LogAdd("StopJoypadVibration: ジョイパッドの番号が不正です\n");
    return StopJoypadVibrationInternal(pad);
}

int GetMousePoint(int* x, int* y) {
    CallLockGuard lock;
    if (!x && !y) return LogAdd("GetMousePoint: 書き込み先がありません\n");
    // The window shows the screen scaled; the pointer is given in screen pixels.
    const double scale = WindowScale();
    if (x) *x = static_cast<int>(g_window.run.mouseX / scale);
    if (y) *y = static_cast<int>(g_window.run.mouseY / scale);
    return 0;
}

int GetMouseButtons(void) {
    CallLockGuard lock;
    const int held = g_window.run.mouseButtons;
    return ((held & kWinMouseLeft) ? MOUSE_LEFT : 0) | ((held & kWinMouseRight) ? MOUSE_RIGHT : 0) |
           ((held & kWinMouseMiddle) ? MOUSE_MIDDLE : 0);
}

int GetMouseWheelDelta(void) {
    CallLockGuard lock;
    const int delta = g_window.run.wheel - g_window.run.wheelTaken;
    g_window.run.wheelTaken = g_window.run.wheel;
    return delta;
}

}  // extern "C"
