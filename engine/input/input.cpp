#include <cstring>

#include "core/log.h"
#include "core/timer.h"
#include "input/input_local.h"
#include "platform/system.h"
#include "platform/window.h"

const KeyConversion kKeyConversionTable[] = {
    // Section 1: applied in both refresh paths.
    {0x41, 0x1E},
    {0x42, 0x30},
    {0x43, 0x2E},
    {0x44, 0x20},
    {0x45, 0x12},
    {0x46, 0x21},
    {0x47, 0x22},
    {0x48, 0x23},
    {0x49, 0x17},
    {0x4A, 0x24},
    {0x4B, 0x25},
    {0x4C, 0x26},
    {0x4D, 0x32},
    {0x4E, 0x31},
    {0x4F, 0x18},
    {0x50, 0x19},
    {0x51, 0x10},
    {0x52, 0x13},
    {0x53, 0x1F},
    {0x54, 0x14},
    {0x55, 0x16},
    {0x56, 0x2F},
    {0x57, 0x11},
    {0x58, 0x2D},
    {0x59, 0x15},
    {0x5A, 0x2C},
    {0x30, 0x0B},
    {0x31, 0x02},
    {0x32, 0x03},
    {0x33, 0x04},
    {0x34, 0x05},
    {0x35, 0x06},
    {0x36, 0x07},
    {0x37, 0x08},
    {0x38, 0x09},
    {0x39, 0x0A},
    {0x25, 0xCB},
    {0x26, 0xC8},
    {0x27, 0xCD},
    {0x28, 0xD0},
    {0xBB, 0x27},
    {0xBA, 0x92},
    {0xDB, 0x1A},
    {0xDD, 0x1B},
    {0xC0, 0x91},
    {0xE2, 0x2B},
    {0xBC, 0x33},
    {0xBD, 0x0C},
    {0xDC, 0x7D},
    {0xBE, 0x34},
    {0xBF, 0x35},
    {0x2E, 0xD3},
    {0x1B, 0x01},
    {0x20, 0x39},
    {0x08, 0x0E},
    {0x09, 0x0F},
    {0x0D, 0x1C},
    {0x60, 0x52},
    {0x61, 0x4F},
    {0x62, 0x50},
    {0x63, 0x51},
    {0x64, 0x4B},
    {0x65, 0x4C},
    {0x66, 0x4D},
    {0x67, 0x47},
    {0x68, 0x48},
    {0x69, 0x49},
    {0x6A, 0x37},
    {0x6B, 0x4E},
    {0x6D, 0x4A},
    {0x6E, 0x53},
    {0x6F, 0xB5},
    {0xFFFE, 0},
    // Section 2: only without a keyboard device.
    {0x0D, 0x9C},
    {0xA0, 0x2A},
    {0xA1, 0x36},
    {0xA2, 0x1D},
    {0xA3, 0x9D},
    {0x21, 0xC9},
    {0x22, 0xD1},
    {0x23, 0xCF},
    {0x24, 0xC7},
    {0x2D, 0xD2},
    {0xA4, 0x38},
    {0xA5, 0xB8},
    {0x91, 0x46},
    {0x14, 0x3A},
    {0x13, 0xC5},
    {0x70, 0x3B},
    {0x71, 0x3C},
    {0x72, 0x3D},
    {0x73, 0x3E},
    {0x74, 0x3F},
    {0x75, 0x40},
    {0x76, 0x41},
    {0x77, 0x42},
    {0x78, 0x43},
    {0x79, 0x44},
    {0x7A, 0x57},
    {0x7B, 0x58},
    {0xFFFF, 0},
};

namespace {

void ReleaseAll() {
    InputState& s = g_input;
    for (int i = 0; i < s.joypadCount; ++i) {
        JoypadRecord& p = s.joypads[i];
        if (p.constantForce) {
            PadEffectStop(p.constantForce);
            PadEffectRelease(p.constantForce);
        }
        if (p.periodic) {
            PadEffectStop(p.periodic);
            PadEffectRelease(p.periodic);
        }
        PadClose(p.device);
        p = JoypadRecord{};
    }
    s.joypadCount = 0;
    s.keyboard = 0;
    s.keyboardEvent = 0;
    s.mouse = 0;
    s.object = 0;
}

// Adds attached pad number index: 1 to go on with the next, 0 to stop.
int AddJoypad(int index) {
    InputState& s = g_input;
    LogAdd("入力装置を見つけました\n");
    PadDevice* pad = PadOpen(index);
    if (!pad) {
        LogAdd("入力装置の取得に失敗しました\n");
        return 1;
    }
    LogIndent();
    LogAddFormat("デバイスの登録名:%s", PadInstanceName(pad));
    LogAddFormat("デバイスの製品登録名:%s", PadProductName(pad));
    LogUnindent();
    // A device with neither axes nor buttons has nothing of a joypad.
    if (PadAxisCount(pad) <= 0 && PadButtonCount(pad) <= 0) {
        PadClose(pad);
        LogAdd("ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
        return 1;
    }
    if (PadSetAxisRange(pad, 0, -1000, 1000) != 0) {
        PadClose(pad);
        LogAdd("ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
        return 1;
    }
    if (PadSetAxisRange(pad, 1, -1000, 1000) != 0) {
        PadClose(pad);
        LogAdd("ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
        return 1;
    }
    PadSetAxisRange(pad, 2, -1000, 1000);
    PadSetAxisRange(pad, 5, -1000, 1000);
    if (PadSetDeadZone(pad, 0, 2500) != 0) {
        PadClose(pad);
        LogAdd("ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
        return 1;
    }
    if (PadSetDeadZone(pad, 1, 2500) != 0) {
        PadClose(pad);
        LogAdd("ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
        return 1;
    }
    PadSetDeadZone(pad, 2, 2500);
    PadSetDeadZone(pad, 5, 2500);

    JoypadRecord& p = s.joypads[s.joypadCount];
    p = JoypadRecord{};
    p.periodic = PadCreateEffect(pad, kPadEffectSine);
    p.constantForce = PadCreateEffect(pad, kPadEffectConstant);
    if (!p.constantForce) SysDebugOutput("周期的エフェクトの作成に失敗しました。");
    p.vibrationRequested = 0;
    p.vibrationPower = 10000;
    p.constantPlaying = 0;
    p.periodicPlaying = 0;
    p.event = 1;
    p.device = pad;
    s.joypadCount += 1;
    LogAdd("ジョイパッドの追加は正常に終了しました\n");
    return s.joypadCount >= kMaxJoypads ? 0 : 1;
}

bool OnMainThread() {
    return g_inputImports.onMainThread() != 0;
}

}  // namespace

int InputInit() {
    InputState& s = g_input;
    if (s.object) return 0;
    s = InputState{};
    LogAdd("DirectInput関係初期化処理\n");
    LogIndent();
    LogAdd("DirectInputオブジェクトの取得中... ");
    // The input object stands for the platform's input services.
    if (!WinServicesReady()) {
        LogAdd("取得に失敗\n");
        LogUnindent();
        return -1;
    }
    LogAdd("成功\n");
    LogAdd("引き続き初期化処理... ");
    s.object = 1;
    LogAdd("初期化成功\n");

    WinRaise();
    g_inputImports.pump();

    LogAdd("ジョイパッドの初期化... \n");
    s.joypadCount = 0;
    const int attached = PadCount();
    for (int i = 0; i < attached; ++i)
        if (!AddJoypad(i)) break;
    LogAdd("ジョイパッドの初期化は正常に終了しました\n");

    LogAdd("マウスデバイスの初期化... ");
    s.mouse = 1;
    LogAdd("初期化成功\n");
    s.lastRefresh = GetTickCountInternal();

    LogAdd("キーボードデバイスの初期化... ");
    s.keyboard = 1;
    s.keyboardEvent = 1;
    WinKeyboardChangedReset();
    LogAdd("初期化成功\n");
    s.lastRefresh = GetTickCountInternal();

    LogUnindent();
    LogAdd("DirectInput 関連の初期化は正常に終了しました\n");
    return 0;
}

int InputEnd() {
    InputReplayEnd();
    if (g_input.textInput.active) StopTextInputInternal();
    if (!g_input.object) return 0;
    LogAdd("DirectInput 関連の終了処理... 完了\n");
    ReleaseAll();
    return 0;
}

int RefreshKeyTable(int force) {
    InputState& s = g_input;
    const uint32_t now = GetTickCountInternal();
    if (!s.keyboard) {
        if (now == s.lastRefresh && !force) return 0;
        s.lastRefresh = now;
        uint8_t vk[256];
        WinReadVirtualKeyState(vk);
        memset(s.deviceKeys, 0, sizeof s.deviceKeys);
        for (const KeyConversion* r = kKeyConversionTable; r->virtualKey != 0xFFFF; ++r) {
            if (r->virtualKey == 0xFFFE) continue;
            s.deviceKeys[r->scanCode] = vk[r->virtualKey];
        }
        ApplyKeyLatches();
        return 1;
    }
    if (now == s.lastRefresh && !force && !(s.keyboardEvent && WinKeyboardChanged())) return 0;
    WinReadScanState(s.deviceKeys);
    s.deviceReads += 1;
    s.lastRefresh = now;
    if (s.keyboardEvent && WinKeyboardChanged()) WinKeyboardChangedReset();
    if (OnMainThread()) {
        uint8_t vk[256];
        WinReadVirtualKeyState(vk);
        for (const KeyConversion* r = kKeyConversionTable; r->virtualKey != 0xFFFE; ++r)
            s.deviceKeys[r->scanCode] = vk[r->virtualKey];
    }
    ApplyKeyLatches();
    return 1;
}

int UpdateKeyState() {
    // While input is recorded or played back, the keys change only at the
    // program's polls, so that what it reads between two is in the recording.
    if (g_inputReplay) return 0;
    return RefreshKeyTable(0);
}

int CheckKeyDownInternal(int key) {
    g_inputImports.waitWhileInactive();
    if (!g_input.object && !g_inputImports.windowClosed()) {
        // The key is not read on the call that starts input; its result
        // says nothing about the key, so it never reads as "held".
        InputInit();
        return 0;
    }
    UpdateKeyState();
    if (key < 0 || key > 255) return 0;
    return (g_input.keyState[key] & 0x80) ? 1 : 0;
}

int ReacquireInputDevices() {
    // Devices of the layer need no re-acquiring: reading them always works.
    return 0;
}

int ApplyJoypadVibration() {
    InputState& s = g_input;
    if (!s.object) return 0;
    for (int i = 0; i < s.joypadCount; ++i) {
        JoypadRecord& p = s.joypads[i];
        if (!p.device) continue;
        if (g_inputImports.windowActive()) {
            if (p.constantForce && p.constantPlaying != p.vibrationRequested) {
                if (p.vibrationRequested)
                    PadEffectStart(p.constantForce);
                else
                    PadEffectStop(p.constantForce);
                p.constantPlaying = p.vibrationRequested;
            }
            const int strong = (p.vibrationRequested == 1 && p.vibrationPower > 5000) ? 1 : 0;
            if (p.periodic && p.periodicPlaying != strong) {
                if (strong)
                    PadEffectStart(p.periodic);
                else
                    PadEffectStop(p.periodic);
                p.periodicPlaying = strong;
            }
        } else {
            if (p.constantForce && p.constantPlaying) PadEffectStop(p.constantForce);
            if (p.periodic && p.periodicPlaying) PadEffectStop(p.periodic);
            p.constantPlaying = 0;
            p.periodicPlaying = 0;
        }
    }
    return 0;
}

int StopJoypadVibrationInternal(int padType) {
    const int index = (padType & ~0x1000) - 1;
    g_inputImports.waitWhileInactive();
    if (!g_input.object && !g_inputImports.windowClosed()) return InputInit();
    InputState& s = g_input;
    if (index < 0 || index >= s.joypadCount) return 0;
    JoypadRecord& p = s.joypads[index];
    if (!p.device || !p.constantForce || !p.vibrationRequested) return 0;
    p.vibrationRequested = 0;
    p.vibrationPower = 10000;
    ApplyJoypadVibration();
    return 0;
}

int UpdateJoypadVibration() {
    InputState& s = g_input;
    if (!s.object) return 0;
    const uint32_t now = GetTickCountInternal();
    for (int i = 0; i < s.joypadCount; ++i) {
        JoypadRecord& p = s.joypads[i];
        if (!p.vibrationRequested || !p.device || p.vibrationTime < 0) continue;
        if (now != p.vibrationLastTick) {
            // A clock that went back restarts the count from now.
            if (static_cast<int32_t>(p.vibrationLastTick - now) > 0) p.vibrationLastTick = now;
            p.vibrationElapsed += static_cast<int>(now - p.vibrationLastTick);
            p.vibrationLastTick = now;
        }
        if (p.vibrationElapsed >= p.vibrationTime) StopJoypadVibrationInternal(i + 1);
    }
    ApplyJoypadVibration();
    return 0;
}

int GetKeyboardStateInternal(char out[256]) {
    g_inputImports.waitWhileInactive();
    if (!g_input.object && !g_inputImports.windowClosed()) {
        // As with CheckKeyDown: the call that starts input reads nothing.
        InputInit();
        memset(out, 0, 256);
        return 0;
    }
    UpdateKeyState();
    for (int k = 0; k < 256; ++k) out[k] = (g_input.keyState[k] & 0x80) ? 1 : 0;
    return 0;
}

int GetJoypadCountInternal() {
    if (!g_input.object && !g_inputImports.windowClosed()) InputInit();
    if (InputPlaybackActive()) return ReplayPadCount();
    return g_input.joypadCount;
}

namespace {

// The record of pad 1..joypadCount, or null (logged).
JoypadRecord* PadRecord(int pad) {
    if (!g_input.object && !g_inputImports.windowClosed()) InputInit();
    if (pad < 1 || pad > g_input.joypadCount || !g_input.joypads[pad - 1].device) {
        LogAddFormat("ジョイパッドの番号が不正です: %d\n", pad);
        return nullptr;
    }
    return &g_input.joypads[pad - 1];
}

}  // namespace

int GetJoypadStateInternal(int pad, int axes[6], int sliders[2], unsigned hats[4],
                           unsigned char buttons[32]) {
    g_inputImports.waitWhileInactive();
    if (InputPlaybackActive() && (pad < 1 || pad > ReplayPadCount()))
        return LogAddFormat("ジョイパッドの番号が不正です: %d", pad);
    if (!ReplayPadState(pad, axes, sliders, hats, buttons)) {
        JoypadRecord* p = PadRecord(pad);
        if (!p) return -1;
        if (PadReadState(p->device, p->axes, p->sliders, p->hats, p->buttons) != 0) return -1;
        memcpy(axes, p->axes, sizeof p->axes);
        memcpy(sliders, p->sliders, sizeof p->sliders);
        memcpy(hats, p->hats, sizeof p->hats);
        memcpy(buttons, p->buttons, sizeof p->buttons);
    }
    // A button pressed since the previous poll reads as held, even when it
    // was let go before this read.
    for (int b = 0; b < 32; ++b)
        if ((g_input.frame.padDown[pad - 1] >> b) & 1) buttons[b] |= 0x80;
    return 0;
}

int StartJoypadVibrationInternal(int pad, int power, int timeMs) {
    g_inputImports.waitWhileInactive();
    JoypadRecord* p = PadRecord(pad);
    if (!p) return -1;
    if (power < 0 || power > 10000) return LogAdd("振動の強さが範囲外です\n");
    // A pad without the effect cannot vibrate; asking is not a failure.
    if (!p->constantForce) return 0;
    p->vibrationRequested = power > 0 ? 1 : 0;
    p->vibrationPower = power;
    p->vibrationTime = timeMs;
    p->vibrationElapsed = 0;
    p->vibrationLastTick = GetTickCountInternal();
    ApplyJoypadVibration();
    return 0;
}
