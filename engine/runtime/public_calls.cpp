// The public calls: each takes the call lock, runs the internal routine and
// returns its result unchanged.
#include "core/call_lock.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/random.h"
#include "core/timer.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "qv.h"
#include "runtime/runtime_local.h"
#include "runtime/window.h"

extern "C" {

int SetLogOutputFlag(int flag) {
    CallLockGuard lock;
    g_log.settings.logOff = flag ? 0 : 1;
    return 0;
}

int GetTickCountMs(int) {
    CallLockGuard lock;
    return static_cast<int>(GetTickCountInternal());
}

long long GetMicrosecondCount(void) {
    CallLockGuard lock;
    return GetMicroseconds(0);
}

int SetRandomSeed(unsigned int seed) {
    CallLockGuard lock;
    RandomSeed(seed);
    return 0;
}

int GetRandomNumber(int max) {
    CallLockGuard lock;
    if (max < 0) return LogAdd("GetRandomNumber: 最大値が負です\n");
    return static_cast<int>((static_cast<uint64_t>(RandomNext()) * (static_cast<uint64_t>(max) + 1)) >> 32);
}

int EngineInit(void) {
    CallLockGuard lock;
    return EngineInitInternal();
}

int EngineEnd(void) {
    {
        CallLockGuard lock;
        EngineEndInternal();
    }
    CallLockDestroy();
    return 0;
}

int ProcessMessage(void) {
    CallLockGuard lock;
    return ProcessMessageInternal();
}

int ChangeWindowMode(int windowed) {
    CallLockGuard lock;
    return ChangeWindowModeInternal(windowed);
}

int SetMainWindowCaption(const char* text) {
    CallLockGuard lock;
    return SetMainWindowCaptionInternal(text);
}

int SetCursorVisibleFlag(int flag) {
    CallLockGuard lock;
    return SetCursorVisibleFlagInternal(flag);
}

int SetWindowResizable(int flag) {
    CallLockGuard lock;
    return SetWindowResizableInternal(flag);
}

int SetAltEnterSwitch(int flag) {
    CallLockGuard lock;
    g_window.settings.allowAltEnter = flag ? 1 : 0;
    return 0;
}

int SetRunWhileInactive(int flag) {
    CallLockGuard lock;
    g_window.settings.runInBackground = flag ? 1 : 0;
    return 0;
}

int SetCloseButtonQuits(int flag) {
    CallLockGuard lock;
    g_window.settings.keepOnClose = flag ? 0 : 1;
    return 0;
}

int CheckCloseRequested(void) {
    CallLockGuard lock;
    const int requested = g_window.run.closeRequested;
    g_window.run.closeRequested = 0;
    return requested;
}

int SetWindowIcon(const char* path) {
    CallLockGuard lock;
    if (!path) return LogAdd("SetWindowIcon: ファイル名がありません\n");
    return SetWindowIconInternal(path);
}

int SetScreenMode(int width, int height, int colorDepth) {
    CallLockGuard lock;
    if (g_engine.started) return LogAdd("SetScreenMode: EngineInit の前に呼んでください\n");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return LogAdd("SetScreenMode: 画面の大きさが不正です\n");
    if (colorDepth != 16 && colorDepth != 32)
        return LogAdd("SetScreenMode: 色数は 16 か 32 です\n");
    g_screenMode.width = width;
    g_screenMode.height = height;
    g_screenMode.colorDepth = colorDepth;
    return 0;
}

int GetFrameTime(void) {
    CallLockGuard lock;
    return g_display.run.frameTimeMs;
}

int CheckKeyDown(int key) {
    CallLockGuard lock;
    return CheckKeyDownInternal(key);
}

int SetVSyncWaitFlag(int flag) {
    CallLockGuard lock;
    return SetVSyncWaitFlagInternal(flag);
}

int GetScreenSize(int* width, int* height) {
    CallLockGuard lock;
    return GetScreenSizeInternal(width, height);
}

}  // extern "C"
