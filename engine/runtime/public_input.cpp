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

// Reports keyboard, joypad and mouse state, queued events and typed text, and starts or stops
// input recording and playback. Most calls read what the input module has already gathered in
// g_input or ask one of its internal functions. Mouse positions are stored in window pixels and
// converted to screen pixels with WindowScale on the way out; the text input rectangle goes the
// other way. Reading the wheel or taking an event uses it up, so two readers in one game would
// each miss part of the input.
int GetKeyboardState(char* keys) {
    CallLockGuard lock(__func__);
    if (!keys) return LogAdd("GetKeyboardState: 書き込み先がありません\n");
    return lock.Result(GetKeyboardStateInternal(keys));
}

int GetJoypadCount(void) {
    CallLockGuard lock(__func__);
    return GetJoypadCountInternal();
}

int GetJoypadState(int pad, QvJoypadState* state) {
    CallLockGuard lock(__func__);
    if (!state) return LogAdd("GetJoypadState: 書き込み先がありません\n");
    // The pad number is passed on untested; just the output pointer is checked here.
    return lock.Result(GetJoypadStateInternal(pad, state->axes, state->sliders, state->hats, state->buttons));
}

int StartJoypadVibration(int pad, int power, int timeMs) {
    CallLockGuard lock(__func__);
    if (power < 0 || power > 1000) return LogAdd("StartJoypadVibration: 強さが範囲外です\n");
    // The public strength of 0 to 1000 becomes 0 to 10000 for the internal call, so 250 is passed
    // as 2500.
    return lock.Result(StartJoypadVibrationInternal(pad, power * 10, timeMs));
}

int StopJoypadVibration(int pad) {
    CallLockGuard lock(__func__);
    // Pads are numbered from 1: with two connected, 1 and 2 are accepted, and 0 is refused.
    if (pad < 1 || pad > GetJoypadCountInternal())
        return LogAdd("StopJoypadVibration: ジョイパッドの番号が不正です\n");
    return lock.Result(StopJoypadVibrationInternal(pad));
}

int GetMousePoint(int* x, int* y) {
    CallLockGuard lock(__func__);
    if (!x && !y) return LogAdd("GetMousePoint: 書き込み先がありません\n");
    // The window shows the screen scaled; the pointer is given in screen pixels.
    const double scale = WindowScale();
    // With a scale of 2, a pointer at 301 gives 150, as the cast drops the fraction.
    if (x) *x = static_cast<int>(g_input.mouseX / scale);
    if (y) *y = static_cast<int>(g_input.mouseY / scale);
    return 0;
}

int GetMouseButtons(void) {
    CallLockGuard lock(__func__);
    // A click shorter than a frame reads as held for one frame.
    return (g_input.mouseHeld | g_input.frame.mouseDown) &
           (MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE);
}

int GetMouseWheelDelta(void) {
    CallLockGuard lock(__func__);
    const int delta = g_input.wheelY;
    // Reading resets the wheel, so the result is the movement since the last call. The sideways
    // movement is dropped with it, though it is never returned here.
    g_input.wheelY = 0;
    g_input.wheelX = 0;
    return delta;
}

int CheckKeyPressed(int key) {
    CallLockGuard lock(__func__);
    if (key < 0 || key > 255) return lock.Refuse("キーコードが不正です: %d", key);
    return CheckKeyPressedInternal(key);
}

int CheckKeyReleased(int key) {
    CallLockGuard lock(__func__);
    if (key < 0 || key > 255)
        return lock.Refuse("キーコードが不正です: %d", key);
    return CheckKeyReleasedInternal(key);
}

namespace {

bool OneMouseButton(int button) {
    // Compares for equality, so two buttons combined with | are refused, although GetMouseButtons
    // can return such a mix.
    return button == MOUSE_LEFT || button == MOUSE_RIGHT || button == MOUSE_MIDDLE;
}

}  // namespace

int CheckMouseButtonPressed(int button) {
    CallLockGuard lock(__func__);
    if (!OneMouseButton(button))
        return lock.Refuse("ボタンが不正です: %d", button);
    // The second argument picks the edge: 1 for a press, 0 for the release used below.
    return CheckMouseButtonEdge(button, 1);
}

int CheckMouseButtonReleased(int button) {
    CallLockGuard lock(__func__);
    if (!OneMouseButton(button))
        return lock.Refuse("ボタンが不正です: %d", button);
    return CheckMouseButtonEdge(button, 0);
}

int CheckJoypadButtonPressed(int pad, int button) {
    CallLockGuard lock(__func__);
    if (pad < 1 || pad > GetJoypadCountInternal())
        return lock.Refuse("ジョイパッドの番号が不正です: %d", pad);
    // Buttons are counted from 0 to 31, unlike pads, which start at 1.
    if (button < 0 || button > 31)
        return lock.Refuse("ボタンの番号が不正です: %d", button);
    return CheckJoypadButtonPressedInternal(pad, button);
}

int GetInputEvent(QvInputEvent* out) {
    CallLockGuard lock(__func__);
    if (!out) return LogAdd("GetInputEvent: 書き込み先がありません\n");
    InputEvent e;
    // An empty queue returns 0 and leaves *out untouched, so the caller should read it only after
    // a 1.
    if (!TakeInputEvent(&e)) return 0;
    *out = QvInputEvent{};
    out->type = e.type;
    out->code = e.code;
    out->down = e.down;
    out->repeat = e.repeat;
    out->pad = e.pad;
    out->x = e.x;
    out->y = e.y;
    // Only mouse events carry window positions that need scaling. For other types x and y keep the
    // values copied above.
    if (e.type == kInputMouseDown || e.type == kInputMouseUp || e.type == kInputMouseMove) {
        const double scale = WindowScale();
        out->x = static_cast<int>(e.x / scale);
        out->y = static_cast<int>(e.y / scale);
    }
    out->timeUs = e.timeUs;
    // The length is bounded by the array, so a text that fills e.text without a terminator is not
    // read past its end. Other event types keep the empty text set by the reset above.
    if (e.type == kInputText)
        InputTextFromUtf8(e.text, static_cast<int>(strnlen(e.text, sizeof e.text)), out->text,
                          sizeof out->text);
    return 1;
}

int GetInputEventsDropped(void) {
    CallLockGuard lock(__func__);
    return InputEventsDropped();
}

int StartTextInput(void) {
    CallLockGuard lock(__func__);
    return StartTextInputInternal();
}

int StopTextInput(void) {
    CallLockGuard lock(__func__);
    return StopTextInputInternal();
}

int GetInputChar(void) {
    CallLockGuard lock(__func__);
    return GetInputCharInternal();
}

int GetTextInput(char* buf, int size) {
    CallLockGuard lock(__func__);
    if (!buf || size < 1) return LogAdd("GetTextInput: 書き込み先がないか大きさが不正です\n");
    return lock.Result(GetTextInputInternal(buf, size));
}

int GetTextComposition(char* buf, int size, int* cursor) {
    CallLockGuard lock(__func__);
    if (!buf || size < 1) return LogAdd("GetTextComposition: 書き込み先がないか大きさが不正です\n");
    // cursor is not tested here; it goes to the internal call as given.
    return lock.Result(GetTextCompositionInternal(buf, size, cursor));
}

int SetTextInputRect(int x, int y, int w, int h) {
    CallLockGuard lock(__func__);
    if (w < 0 || h < 0) return lock.Refuse("大きさが不正です: %d x %d", w, h);
    const double scale = WindowScale();
    // Screen pixels are multiplied up to window pixels, the reverse of GetMousePoint: at a scale
    // of 1.5, an x of 101 becomes 151.
    WinSetTextInputRect(static_cast<int>(x * scale), static_cast<int>(y * scale),
                        static_cast<int>(w * scale), static_cast<int>(h * scale));
    return 0;
}

int StartInputRecording(const char* path) {
    CallLockGuard lock(__func__);
    if (!path || !path[0]) return LogAdd("StartInputRecording: ファイル名がありません\n");
    return lock.Result(StartInputRecordingInternal(path));
}

int StopInputRecording(void) {
    CallLockGuard lock(__func__);
    return lock.Result(StopInputRecordingInternal());
}

int StartInputPlayback(const char* path) {
    CallLockGuard lock(__func__);
    if (!path || !path[0]) return LogAdd("StartInputPlayback: ファイル名がありません\n");
    return lock.Result(StartInputPlaybackInternal(path));
}

int StopInputPlayback(void) {
    CallLockGuard lock(__func__);
    return lock.Result(StopInputPlaybackInternal());
}

int CheckInputPlayback(void) {
    CallLockGuard lock(__func__);
    return InputPlaybackActive();
}

}  // extern "C"
