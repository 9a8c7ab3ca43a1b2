#include "platform/input.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "input/input_local.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"
#include "runtime/window.h"
#include "support/engine_env.h"

TEST(KeyMap, SdlKeysGiveTheirSetOneScanCodes) {
    // SDL's scan codes are the USB keyboard usage numbers.
    struct Case {
        int usb;
        int scan;
    };
    const Case cases[] = {
        {41, 1},    {44, 57},   {30, 0x02},  {39, 0x0B},  {4, 0x1E},  {29, 0x2C},
        {40, 0x1C}, {88, 0x9C}, {225, 0x2A}, {228, 0x9D}, {82, 0xC8}, {81, 0xD0},
        {80, 0xCB}, {79, 0xCD}, {58, 0x3B},  {67, 0x44},  {68, 0x57}, {69, 0x58},
        {84, 0xB5}, {76, 0xD3}, {72, 0xC5},  {137, 0x7D},
    };
    for (const Case& c : cases) EXPECT_EQ(WinScanCodeFromSdl(c.usb), c.scan) << c.usb;
    EXPECT_EQ(WinScanCodeFromSdl(-1), 0);
    EXPECT_EQ(WinScanCodeFromSdl(100000), 0);
}

// Every row of the conversion table names a key whose virtual key and scan
// code the layer gives together, so the overlay writes a key's state into
// that key's own place.
TEST(KeyMap, ConversionRowsAgreeWithTheLayersKeys) {
    int rows1 = 0, rows2 = 0, section = 1;
    for (const KeyConversion* r = kKeyConversionTable; r->virtualKey != 0xFFFF; ++r) {
        if (r->virtualKey == 0xFFFE) {
            section = 2;
            continue;
        }
        (section == 1 ? rows1 : rows2) += 1;
        bool found = false;
        for (int sdl = 0; sdl < 512 && !found; ++sdl)
            found = WinVirtualKeyFromSdl(sdl) == r->virtualKey &&
                    WinScanCodeFromSdl(sdl) == r->scanCode;
        EXPECT_TRUE(found) << std::hex << "vk " << r->virtualKey << " scan " << r->scanCode;
    }
    EXPECT_EQ(rows1, 72);
    EXPECT_EQ(rows2, 27);
}

namespace {

class Keys : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
        for (int i = 0; i < 10; ++i) ProcessMessage();
    }
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }
    // The next millisecond, so the key table may be read again.
    static void Tick() { SysClockAdvance(1); }
};

}  // namespace

TEST_F(Keys, SpaceAndEscapeHeldAndReleased) {
    for (int key : {57, 1}) {
        WinTestInjectKey(key, 1);
        ProcessMessage();  // the key message reaches the thread's key state
        Tick();
        EXPECT_EQ(CheckKeyDown(key), 1) << key;
        WinTestInjectKey(key, 0);
        ProcessMessage();
        Tick();
        EXPECT_EQ(CheckKeyDown(key), 0) << key;
    }
}

TEST_F(Keys, SectionOneKeysComeFromTheThreadStateSectionTwoFromTheDevice) {
    // Pressed on the device, the message not yet taken by the pump.
    WinTestInjectKey(57, 1);    // Space, a section-1 key
    WinTestInjectKey(0x3B, 1);  // F1, section 2 only
    Tick();
    EXPECT_EQ(CheckKeyDown(0x3B), 1);
    EXPECT_EQ(CheckKeyDown(57), 0);
    ProcessMessage();
    Tick();
    EXPECT_EQ(CheckKeyDown(57), 1);
    WinTestInjectKey(57, 0);
    WinTestInjectKey(0x3B, 0);
    ProcessMessage();
}

TEST_F(Keys, OutOfRangeKeysAreNeverHeld) {
    for (int key : {-1, 256, 1000, -1000}) EXPECT_EQ(CheckKeyDown(key), 0) << key;
}

TEST_F(Keys, OneDeviceReadPerMillisecondUnlessAKeyChanged) {
    Tick();
    const int reads = g_input.deviceReads;
    CheckKeyDown(57);
    CheckKeyDown(57);
    CheckKeyDown(30);
    EXPECT_EQ(g_input.deviceReads, reads + 1);
    // A change forces a read within the same millisecond.
    WinTestInjectKey(0x3B, 1);
    EXPECT_EQ(CheckKeyDown(0x3B), 1);
    EXPECT_EQ(g_input.deviceReads, reads + 2);
    WinTestInjectKey(0x3B, 0);
    ProcessMessage();
}

TEST_F(Keys, AfterInputEndsTheFirstCheckRestartsItAndReadsNothing) {
    WinTestInjectKey(57, 1);
    ProcessMessage();
    InputEnd();
    // Without a keyboard device the pump fills the table from the thread's
    // key state, for both sections.
    Tick();
    ProcessMessage();
    EXPECT_EQ(g_input.keyState[57] & 0x80, 0x80);
    Tick();
    EXPECT_EQ(CheckKeyDown(57), 0);  // starts input, reads nothing
    EXPECT_EQ(g_input.object, 1);
    Tick();
    EXPECT_EQ(CheckKeyDown(57), 1);
    WinTestInjectKey(57, 0);
    ProcessMessage();
}

// ------------------------------------------------------------ joypads

namespace {

class Pads : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ASSERT_EQ(WinServicesInit(), 0);
    }
    void TearDown() override {
        InputEnd();
        PadTestDetachAll();
        WinServicesQuit();
        EngineEnv::TearDown();
    }
    int CountLines(const char* text) const {
        int n = 0;
        for (const auto& l : LogLines()) n += GlobMatch(Sjis(text).c_str(), l.c_str());
        return n;
    }
};

}  // namespace

TEST_F(Pads, NineAttachedEightOpened) {
    SetLogOutputFlag(1);
    LogSetFolder(dir.path().c_str());
    LogStart();
    for (int i = 0; i < 9; ++i) ASSERT_GE(PadTestAttachVirtual(2, 4, 1), 0);
    ASSERT_EQ(PadCount(), 9);
    EXPECT_EQ(InputInit(), 0);
    EXPECT_EQ(g_input.joypadCount, 8);
    EXPECT_EQ(CountLines("\tジョイパッドの追加は正常に終了しました"), 8);
    EXPECT_EQ(CountLines("\t入力装置を見つけました"), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(g_input.joypads[i].device, nullptr);
        EXPECT_EQ(g_input.joypads[i].vibrationPower, 10000);
        // Virtual pads have no force feedback: no effects, the pad still added.
        EXPECT_EQ(g_input.joypads[i].constantForce, nullptr);
    }
    EXPECT_EQ(g_input.joypads[8 - 1].vibrationRequested, 0);
    InputEnd();
    EXPECT_EQ(g_input.joypadCount, 0);
    LogSetFolder(nullptr);
}

TEST_F(Pads, DevicesThatAreNoJoypadsAreSkippedAndTheSearchGoesOn) {
    LogSetFolder(dir.path().c_str());
    LogStart();
    ASSERT_GE(PadTestAttachVirtual(0, 0, 0), 0);  // nothing of a pad
    ASSERT_GE(PadTestAttachVirtual(1, 2, 0), 0);  // no Y axis
    ASSERT_GE(PadTestAttachVirtual(2, 2, 0), 0);  // a pad
    EXPECT_EQ(InputInit(), 0);
    EXPECT_EQ(g_input.joypadCount, 1);
    EXPECT_EQ(CountLines("\tジョイパッドデバイスではありませんでした、又は設定に失敗しました"), 1);
    EXPECT_EQ(CountLines("\tジョイパッドデバイスのＹ軸関係の設定に失敗しました"), 1);
    EXPECT_EQ(CountLines("\tジョイパッドの追加は正常に終了しました"), 1);
    LogSetFolder(nullptr);
}

TEST_F(Pads, VibrationStepsFindIdlePadsAndStopOnlyWhatHasAnEffect) {
    ASSERT_GE(PadTestAttachVirtual(2, 4, 0), 0);
    ASSERT_EQ(InputInit(), 0);
    ASSERT_EQ(g_input.joypadCount, 1);
    JoypadRecord& p = g_input.joypads[0];
    p.vibrationRequested = 1;
    p.vibrationTime = 100;
    p.vibrationLastTick = GetTickCountMs(0);
    SysClockAdvance(150);
    EXPECT_EQ(UpdateJoypadVibration(), 0);
    EXPECT_EQ(p.vibrationElapsed, 150);
    // Without a constant-force effect the stop leaves the request alone.
    EXPECT_EQ(p.vibrationRequested, 1);
    EXPECT_EQ(StopJoypadVibrationInternal(1 | 0x1000), 0);
    EXPECT_EQ(StopJoypadVibrationInternal(9), 0);
    EXPECT_EQ(StopJoypadVibrationInternal(0), 0);
}
