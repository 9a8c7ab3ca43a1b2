// The public calls of input: the keyboard, joypads and the mouse.
#include <cstring>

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
    if (x) *x = static_cast<int>(g_input.mouseX / scale);
    if (y) *y = static_cast<int>(g_input.mouseY / scale);
    return 0;
}

int GetMouseButtons(void) {
    CallLockGuard lock;
    // A click shorter than a frame reads as held for one frame.
    return (g_input.mouseHeld | g_input.frame.mouseDown) &
           (MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE);
}

int GetMouseWheelDelta(void) {
    CallLockGuard lock;
    const int delta = g_input.wheelY;
    g_input.wheelY = 0;
    g_input.wheelX = 0;
    return delta;
}

int CheckKeyPressed(int key) {
    CallLockGuard lock;
    if (key < 0 || key > 255) return LogAddFormat("CheckKeyPressed: キーコードが不正です: %d", key);
    return CheckKeyPressedInternal(key);
}

int CheckKeyReleased(int key) {
    CallLockGuard lock;
    if (key < 0 || key > 255)
        return LogAddFormat("CheckKeyReleased: キーコードが不正です: %d", key);
    return CheckKeyReleasedInternal(key);
}

namespace {

bool OneMouseButton(int button) {
    return button == MOUSE_LEFT || button == MOUSE_RIGHT || button == MOUSE_MIDDLE;
}

}  // namespace

int CheckMouseButtonPressed(int button) {
    CallLockGuard lock;
    if (!OneMouseButton(button))
        return LogAddFormat("CheckMouseButtonPressed: ボタンが不正です: %d", button);
    return CheckMouseButtonEdge(button, 1);
}

int CheckMouseButtonReleased(int button) {
    CallLockGuard lock;
    if (!OneMouseButton(button))
        return LogAddFormat("CheckMouseButtonReleased: ボタンが不正です: %d", button);
    return CheckMouseButtonEdge(button, 0);
}

int CheckJoypadButtonPressed(int pad, int button) {
    CallLockGuard lock;
    if (pad < 1 || pad > GetJoypadCountInternal())
        return LogAddFormat("CheckJoypadButtonPressed: ジョイパッドの番号が不正です: %d", pad);
    if (button < 0 || button > 31)
        return LogAddFormat("CheckJoypadButtonPressed: ボタンの番号が不正です: %d", button);
    return CheckJoypadButtonPressedInternal(pad, button);
}

int GetInputEvent(QvInputEvent* out) {
    CallLockGuard lock;
    if (!out) return LogAdd("GetInputEvent: 書き込み先がありません\n");
    InputEvent e;
    if (!TakeInputEvent(&e)) return 0;
    *out = QvInputEvent{};
    out->type = e.type;
    out->code = e.code;
    out->down = e.down;
    out->repeat = e.repeat;
    out->pad = e.pad;
    out->x = e.x;
    out->y = e.y;
    if (e.type == kInputMouseDown || e.type == kInputMouseUp || e.type == kInputMouseMove) {
        const double scale = WindowScale();
        out->x = static_cast<int>(e.x / scale);
        out->y = static_cast<int>(e.y / scale);
    }
    out->timeUs = e.timeUs;
    if (e.type == kInputText)
        InputTextFromUtf8(e.text, static_cast<int>(strnlen(e.text, sizeof e.text)), out->text,
                          sizeof out->text);
    return 1;
}

int GetInputEventsDropped(void) {
    CallLockGuard lock;
    return InputEventsDropped();
}

int StartTextInput(void) {
    CallLockGuard lock;
    return StartTextInputInternal();
}

int StopTextInput(void) {
    CallLockGuard lock;
    return StopTextInputInternal();
}

int GetInputChar(void) {
    CallLockGuard lock;
    return GetInputCharInternal();
}

int GetTextInput(char* buf, int size) {
    CallLockGuard lock;
    if (!buf || size < 1) return LogAdd("GetTextInput: 書き込み先がないか大きさが不正です\n");
    return GetTextInputInternal(buf, size);
}

int GetTextComposition(char* buf, int size, int* cursor) {
    CallLockGuard lock;
    if (!buf || size < 1) return LogAdd("GetTextComposition: 書き込み先がないか大きさが不正です\n");
    return GetTextCompositionInternal(buf, size, cursor);
}

int SetTextInputRect(int x, int y, int w, int h) {
    CallLockGuard lock;
    if (w < 0 || h < 0) return LogAddFormat("SetTextInputRect: 大きさが不正です: %d x %d", w, h);
    const double scale = WindowScale();
    WinSetTextInputRect(static_cast<int>(x * scale), static_cast<int>(y * scale),
                        static_cast<int>(w * scale), static_cast<int>(h * scale));
    return 0;
}

int StartInputRecording(const char* path) {
    CallLockGuard lock;
    if (!path || !path[0]) return LogAdd("StartInputRecording: ファイル名がありません\n");
    return StartInputRecordingInternal(path);
}

int StopInputRecording(void) {
    CallLockGuard lock;
    return StopInputRecordingInternal();
}

int StartInputPlayback(const char* path) {
    CallLockGuard lock;
    if (!path || !path[0]) return LogAdd("StartInputPlayback: ファイル名がありません\n");
    return StartInputPlaybackInternal(path);
}

int StopInputPlayback(void) {
    CallLockGuard lock;
    return StopInputPlaybackInternal();
}

int CheckInputPlayback(void) {
    CallLockGuard lock;
    return InputPlaybackActive();
}

}  // extern "C"
