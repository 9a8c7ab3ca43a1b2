// The public calls: each takes the call lock, runs the internal routine and
// returns its result unchanged.
#include <strings.h>

#include <cstring>

#include "core/call_lock.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/random.h"
#include "core/timer.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "platform/bitmap.h"
#include "platform/png_codec.h"
#include "platform/system.h"
#include "qv.h"
#include "runtime/runtime_local.h"
#include "runtime/window.h"

extern "C" {

// Any nonzero flag turns output on. The setting is kept inverted, so flag 1 stores logOff = 0.
int SetLogOutputFlag(int flag) {
    CallLockGuard lock(__func__);
    g_log.settings.logOff = flag ? 0 : 1;
    return 0;
}

int SetLogLanguage(int language) {
    CallLockGuard lock(__func__);
    if (language != QV_LOG_JA && language != QV_LOG_EN)
        return lock.Refuse("言語は QV_LOG_JA か QV_LOG_EN です: %d", language);
    // The public constants are translated into the log's own values, so the two sets need not
    // share numbers.
    g_log.settings.language = language == QV_LOG_EN ? kLogEnglish : kLogJapanese;
    return 0;
}

int SetLogFilePath(const char* path) {
    CallLockGuard lock(__func__);
    // The length must stay below the buffer size, because the terminating NUL needs the last byte.
    // A null path skips this check and goes to LogSetPath as it is.
    if (path && strlen(path) >= sizeof g_log.settings.path)
        return lock.Refuse("パスが長すぎます");
    if (LogSetPath(path) != 0) return lock.Refuse("ログファイル %s を作成できません", path);
    return 0;
}

int SetLogToStderr(int flag) {
    CallLockGuard lock(__func__);
    if (flag != 0 && flag != 1) return lock.Refuse("1 か 0 を指定してください: %d", flag);
    g_log.settings.toStderr = flag;
    return 0;
}

int SetLogCallback(QvLogCallback callback, void* user) {
    CallLockGuard lock(__func__);
    g_log.settings.callback = callback;
    // Clearing the callback also drops the user pointer, so no pointer to the caller's data is
    // kept without a callback to use it.
    g_log.settings.callbackUser = callback ? user : nullptr;
    return 0;
}

const char* GetLastErrorText(void) {
    CallLockGuard lock(__func__);
    return LogLastError();
}

int GetTickCountMs(int) {
    CallLockGuard lock(__func__);
    // Only the low 32 bits are kept, so the count turns negative after 2147483647 ms (about 24.8
    // days) and later wraps. Intervals stay right across the wrap when the two readings are
    // subtracted as unsigned values.
    return static_cast<int>(static_cast<uint32_t>(InputClockRead(0, GetTickCountInternal())));
}

long long GetMicrosecondCount(void) {
    CallLockGuard lock(__func__);
    return InputClockRead(1, GetMicroseconds(0));
}

int SetRandomSeed(unsigned int seed) {
    CallLockGuard lock(__func__);
    RandomSeed(seed);
    return 0;
}

int GetRandomNumber(int max) {
    CallLockGuard lock(__func__);
    if (max < 0) return lock.Refuse("最大値 %d が負です", max);
    // Scales a 32-bit random value to 0..max by multiplying and keeping the high half, without a
    // division. With max = 5, the value 0x80000000 gives (2^31 * 6) >> 32 = 3. The sum max + 1 is
    // formed in 64 bits, so the largest int does not overflow.
    return static_cast<int>(
        (static_cast<uint64_t>(RandomNext()) * (static_cast<uint64_t>(max) + 1)) >> 32);
}

int EngineInit(void) {
    CallLockGuard lock(__func__);
    if (g_engine.started) return lock.Refuse("エンジンはもう動いています");
    return lock.Result(EngineInitInternal());
}

// The inner block ends the guard's life before CallLockDestroy runs; without it the guard would
// release a lock that is already destroyed.
int EngineEnd(void) {
    {
        CallLockGuard lock(__func__);
        EngineEndInternal();
    }
    CallLockDestroy();
    return 0;
}

int ProcessMessage(void) {
    CallLockGuard lock(__func__);
    // A loop that runs until -1 must not spin for ever on an engine that
    // is not there.
    if (!g_engine.started) return lock.Refuse("EngineInit の前か EngineEnd の後です");
    const int result = ProcessMessageInternal();
    // The program's own call is a frame of its input; the engine's inner
    // pumps and the pump thread's passes are not.
    if (!g_window.run.mainThread || SysThreadId() != g_window.run.mainThread) return result;
    // Reached only on the recorded main thread. The pump's result is handed to InputPoll, and what
    // that returns is the caller's answer.
    return InputPoll(result);
}

int ChangeWindowMode(int windowed) {
    CallLockGuard lock(__func__);
    return lock.Result(ChangeWindowModeInternal(windowed));
}

int SetMainWindowCaption(const char* text) {
    CallLockGuard lock(__func__);
    return SetMainWindowCaptionInternal(text);
}

int SetCursorVisibleFlag(int flag) {
    CallLockGuard lock(__func__);
    return SetCursorVisibleFlagInternal(flag);
}

int SetWindowResizable(int flag) {
    CallLockGuard lock(__func__);
    return SetWindowResizableInternal(flag);
}

int SetAltEnterSwitch(int flag) {
    CallLockGuard lock(__func__);
    g_window.settings.allowAltEnter = flag ? 1 : 0;
    return 0;
}

int SetRunWhileInactive(int flag) {
    CallLockGuard lock(__func__);
    g_window.settings.runInBackground = flag ? 1 : 0;
    return 0;
}

int SetDoubleStartCheck(int flag) {
    CallLockGuard lock(__func__);
    if (flag != 0 && flag != 1) return LogAdd("SetDoubleStartCheck: 1 か 0 を指定してください\n");
    // Stored as the opposite question: flag 1 (check) becomes allowDuplicates = 0.
    g_window.settings.allowDuplicates = flag ? 0 : 1;
    return 0;
}

int SetCloseButtonQuits(int flag) {
    CallLockGuard lock(__func__);
    // Stored inverted: flag 0 sets keepOnClose, and any other value clears it.
    g_window.settings.keepOnClose = flag ? 0 : 1;
    return 0;
}

// Reading consumes the request: the flag is reset in the same locked call, so a second call
// returns 0 until another close request is recorded.
int CheckCloseRequested(void) {
    CallLockGuard lock(__func__);
    const int requested = g_window.run.closeRequested;
    g_window.run.closeRequested = 0;
    return requested;
}

int SetWindowIcon(const char* path) {
    CallLockGuard lock(__func__);
    if (!path) return LogAdd("SetWindowIcon: ファイル名がありません\n");
    return lock.Result(SetWindowIconInternal(path));
}

int SetScreenMode(int width, int height, int colorDepth) {
    CallLockGuard lock(__func__);
    if (g_engine.started) return LogAdd("SetScreenMode: EngineInit の前に呼んでください\n");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return LogAdd("SetScreenMode: 画面の大きさが不正です\n");
    if (colorDepth != 16 && colorDepth != 32)
        return LogAdd("SetScreenMode: 色数は 16 か 32 です\n");
    // Stored only after every check has passed, so a refused call leaves the earlier mode whole.
    g_screenMode.width = width;
    g_screenMode.height = height;
    g_screenMode.colorDepth = colorDepth;
    return 0;
}

int SetHardwareRender(int flag) {
    CallLockGuard lock(__func__);
    if (flag != 0 && flag != 1) return LogAdd("SetHardwareRender: 1 か 0 を指定してください\n");
    // The choice is recorded even when the switch below ends in software drawing.
    g_display.settings.noHardware = flag ? 0 : 1;
    // Before start-up only the choice is recorded; start-up falls back to
    // software by itself when no 3D device can be made.
    if (!g_engine.started) return 0;
    SetHardwareRenderInternal(flag);
    // Success is judged by the drawing mode now in force: softwareRender still set after asking
    // for hardware means the switch did not take. Asking for software never reports this.
    if (flag && g_screenMode.softwareRender)
        return LogAdd(
            "SetHardwareRender: ３Ｄデバイスを作成できないためソフトウェアで描画します\n");
    return 0;
}

int SaveScreenshot(const char* path) {
    CallLockGuard lock(__func__);
    if (!path) return LogAdd("SaveScreenshot: ファイル名がありません\n");
    const size_t length = strlen(path);
    // The last four characters are the extension, compared without regard to case, so "shot.PNG"
    // is accepted. A path shorter than four characters gets "", which keeps the pointer from
    // starting before the string and fails both comparisons.
    const char* ext = length >= 4 ? path + length - 4 : "";
    const bool png = strcasecmp(ext, ".png") == 0;
    if (!png && strcasecmp(ext, ".bmp") != 0)
        return LogAdd("SaveScreenshot: 拡張子は .png か .bmp です\n");
    // Both start at 0, so sizes that are never filled in are refused below.
    int width = 0, height = 0;
    GetScreenSizeInternal(&width, &height);
    if (!g_engine.started || width <= 0 || height <= 0)
        return LogAdd("SaveScreenshot: 画面がありません\n");
    // Widened before multiplying, so the product is not formed in int.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint32_t* xrgb = static_cast<uint32_t*>(EngineAlloc(pixels * 4, "QvScreenshot", __LINE__));
    if (!xrgb) return LogAdd("SaveScreenshot: メモリの確保に失敗しました\n");
    int result = ReadBackScreenRgb(xrgb, width, height);
    if (result != 0) LogAdd("SaveScreenshot: 画面を読み取れませんでした\n");
    // Written beside the final name and renamed over it, so that a failed
    // write never leaves a damaged picture under that name.
    char* part = static_cast<char*>(EngineAlloc(length + 6, "QvScreenshot", __LINE__));
    // Tested only while result is 0, so a failed read-back is not logged a second time as a memory
    // failure.
    if (result == 0 && !part) result = LogAdd("SaveScreenshot: メモリの確保に失敗しました\n");
    if (result == 0) {
        memcpy(part, path, length);
        // Six bytes are ".part" and its NUL, matching the length + 6 allocated: "a.png" (5)
        // becomes "a.png.part" in 11 bytes. Appending to the whole path keeps the temporary file
        // in the target's directory.
        memcpy(part + length, ".part", 6);
        if (png) {
            // The RGBA bytes overwrite the pixels they came from, in order.
            uint8_t* rgba = reinterpret_cast<uint8_t*>(xrgb);
            for (size_t i = 0; i < pixels; ++i) {
                // The pixel is copied out before its four bytes are overwritten in place.
                // 0x00112233 becomes the bytes 11 22 33 FF, with alpha fully opaque. After the
                // loop the buffer no longer holds XRGB words, so nothing may read it as such.
                const uint32_t v = xrgb[i];
                const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 16),
                                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                                          255};
                memcpy(rgba + i * 4, bytes, 4);
            }
            result = PngWriteRgba(part, rgba, width, height);
        } else {
            result = BmpWriteFile(part, xrgb, width, height);
        }
        if (result == 0) result = SysFileRename(part, path);
        // One test covers both a failed write and a failed rename; either way the temporary file
        // is removed.
        if (result != 0) {
            SysFileRemove(part);
            result = LogAdd("SaveScreenshot: ファイルを書き込めませんでした\n");
        }
    }
    // Once the pixel buffer exists, every path runs down to here. A return added in between would
    // leak both buffers.
    EngineFree(part);
    EngineFree(xrgb);
    return result;
}

// Returns the value last stored in the display state; nothing is measured here.
int GetFrameTime(void) {
    CallLockGuard lock(__func__);
    return g_display.run.frameTimeMs;
}

int CheckKeyDown(int key) {
    CallLockGuard lock(__func__);
    return CheckKeyDownInternal(key);
}

int SetVSyncWaitFlag(int flag) {
    CallLockGuard lock(__func__);
    return lock.Result(SetVSyncWaitFlagInternal(flag));
}

int GetScreenSize(int* width, int* height) {
    CallLockGuard lock(__func__);
    return lock.Result(GetScreenSizeInternal(width, height));
}

}  // extern "C"
