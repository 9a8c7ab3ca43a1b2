#include "runtime/window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "core/call_lock.h"
#include "core/engine.h"
#include "core/memory.h"
#include "display/display.h"
#include "input/input.h"
#include "platform/system.h"
#include "qv.h"
#include "support/engine_env.h"

namespace {

// A running engine in windowed mode.
class Window : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
        // Let whatever the window system queued at creation go by.
        for (int i = 0; i < 10; ++i) ProcessMessage();
    }
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }
    bool LogHas(const char* pattern) const {
        const std::string p = Sjis(pattern);
        for (const auto& l : LogLines())
            if (GlobMatch(p.c_str(), l.c_str())) return true;
        return false;
    }
};

}  // namespace

TEST_F(Window, CloseMakesProcessMessageReturnMinusOne) {
    EXPECT_EQ(ProcessMessage(), 0);
    // What the window system sends when the user closes the window.
    WinPostMessage(kWinMsgClose, 0, 0, 0);
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(g_window.run.destroyed, 1);
    EXPECT_EQ(WinExists(), 0);
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_TRUE(LogHas("ウインドウを閉じようとしています"));
    EXPECT_TRUE(LogHas("ウインドウが破棄されようとしています"));
    EXPECT_TRUE(LogHas("ソフトを終了する準備が整いました"));
}

TEST_F(Window, TerminationSignalClosesTheWindowLikeTheCloseButton) {
    EXPECT_EQ(ProcessMessage(), 0);
    // SDL turns SIGTERM into a quit request; a program in its frame loop
    // must see -1 and shut down cleanly instead of ignoring the signal.
    raise(SIGTERM);
    int r = 0;
    for (int i = 0; i < 50 && r == 0; ++i) r = ProcessMessage();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(g_window.run.destroyed, 1);
    EXPECT_TRUE(LogHas("ウインドウを閉じようとしています"));
}

TEST_F(Window, ActiveProgramDispatchesFiveOrSixMessagesPerCall) {
    struct Case {
        int waiting;
        std::vector<int> perCall;
    };
    // Messages waiting together: the fifth ends a pass that already wanted
    // another one, so six go per call; a lone message goes alone.
    const Case cases[] = {
        {1, {1, 0}},
        {5, {5, 0}},
        {6, {6, 0}},
        {14, {6, 6, 2, 0}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.waiting; ++i) WinPostMessage(kWinMsgMouseWheel, 120, 0, 0);
        const int wheelBefore = g_window.run.wheel;
        for (size_t call = 0; call < c.perCall.size(); ++call) {
            EXPECT_EQ(ProcessMessage(), 0);
            EXPECT_EQ(g_window.run.messagesLastCall, c.perCall[call])
                << c.waiting << " waiting, call " << call;
        }
        EXPECT_EQ(g_window.run.wheel - wheelBefore, c.waiting);
    }
}

TEST_F(Window, WheelCountsSignedDeltas) {
    const int before = g_window.run.wheel;
    WinPostMessage(kWinMsgMouseWheel, 120, 0, 0);
    WinPostMessage(kWinMsgMouseWheel, -240, 0, 0);
    WinPostMessage(kWinMsgMouseWheel, -120, 0, 0);
    ProcessMessage();
    EXPECT_EQ(g_window.run.wheel - before, -1);
}

TEST_F(Window, PumpThreadServicesWhileTheMainThreadIsBusy) {
    const int before = g_window.pumpPasses.load();
    // The main thread is busy elsewhere (not in the engine) for a while;
    // a loaded machine may be slow to schedule the pump, so allow 2 s.
    for (int i = 0; i < 200 && g_window.pumpPasses.load() - before < 3; ++i) SysSleepMs(10);
    EXPECT_GE(g_window.pumpPasses.load() - before, 3);
    EXPECT_EQ(g_window.pumpEnded.load(), 0);
}

TEST_F(Window, PumpThreadEndsQuicklyAtShutDownWhileQueuedForTheLock) {
    // The main thread holds the lock; the pump queues behind it and must
    // give up as soon as quit is set.
    CallLockGuard hold;
    SysSleepMs(40);
    const int64_t t0 = SysPerfCounter();
    WindowClose();
    EXPECT_EQ(g_window.pumpEnded.load(), 1);
    EXPECT_LT(SysPerfCounter() - t0, 500000000LL);
}

TEST_F(Window, ChangeWindowModeAtRunTime) {
    EXPECT_EQ(ChangeWindowMode(1), 0);  // already windowed: nothing happens
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(g_window.settings.windowed, 0);
    EXPECT_EQ(g_display.run.fullScreenSet, 1);
    EXPECT_EQ(g_window.settings.cursorWanted, 0);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(g_window.settings.windowed, 1);
    EXPECT_EQ(g_display.run.fullScreenSet, 0);
    EXPECT_EQ(g_window.run.changingMode, 0);
    EXPECT_TRUE(LogHas("ChangeWindowMode実行 "));
    EXPECT_TRUE(LogHas("ウインドウモードフラグが倒されました"));
    EXPECT_TRUE(LogHas("ウインドウスタイルをフルスクリーンモード用に変更します... 完了"));
    EXPECT_TRUE(LogHas("ウインドウスタイルをウインドウモード用に変更します... 完了"));
    int cw = 0, ch = 0;
    WinGetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);
}

TEST_F(Window, InactiveWindowWaitsInTheMessageLoopUntilActiveAgain) {
    WinTestForceActive(0);
    // While inactive, one pump call keeps taking messages until the
    // activation comes.
    WinPostMessage(kWinMsgActivate, 0, 0, 0);
    for (int i = 0; i < 8; ++i) WinPostMessage(kWinMsgMouseWheel, 120, 0, 0);
    WinPostMessage(kWinMsgActivate, 1, 0, 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_window.run.active, 1);
    EXPECT_EQ(g_window.run.messagesLastCall, 10);

    // A key check made while inactive waits in the pump the same way.
    g_window.run.active = 0;
    WinPostMessage(kWinMsgActivate, 1, 0, 0);
    EXPECT_EQ(CheckKeyDown(57), 0);
    EXPECT_EQ(g_window.run.active, 1);
}

TEST_F(Window, DroppedFilesAreKeptAsEngineBlocksAndFreedAtClose) {
    const int blocks = g_mem.count;
    char name[] = "/tmp/some file.png";
    WinMessage m{kWinMsgDropFile, 0, 0, 0, name};
    WindowProcedure(m);
    ASSERT_EQ(g_window.run.droppedCount, 1);
    EXPECT_STREQ(g_window.run.droppedFiles[0], name);
    EXPECT_EQ(g_mem.count, blocks + 1);
    WindowClose();
    EXPECT_EQ(g_window.run.droppedCount, 0);
    EXPECT_EQ(g_mem.count, blocks);
}

TEST_F(Window, DisplayChangeRebuildsOrCloses) {
    // A larger desktop of the same depth: the display is rebuilt.
    WinTestSimulateDisplayChange(g_window.run.desktopW + 200, g_window.run.desktopH + 100,
                                 g_window.run.desktopDepth);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_window.run.displayChanged, 1);
    EXPECT_NE(g_display.run.device, nullptr);
    EXPECT_EQ(g_window.run.desktopW, g_window.run.desktopW);
    // A 24-bit desktop cannot be used: the window closes.
    WinTestSimulateDisplayChange(1024, 768, 24);
    int r = 0;
    for (int i = 0; i < 5 && r == 0; ++i) r = ProcessMessage();
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(
        LogHas("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します"));
    WinTestSimulateDisplayChange(0, 0, 0);
}

TEST_F(Window, CaptionAndCursorSettings) {
    EXPECT_EQ(SetMainWindowCaption("Pomikan"), 0);
    EXPECT_STREQ(g_window.settings.caption, "Pomikan");
    EXPECT_EQ(SetCursorVisibleFlag(0), 0);
    EXPECT_EQ(g_window.run.cursorShown, 0);
    EXPECT_EQ(SetCursorVisibleFlag(1), 0);
    EXPECT_EQ(g_window.run.cursorShown, 1);
}

TEST_F(EngineEnv, ChangeWindowModeBeforeStartOnlyRecords) {
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(g_window.settings.windowed, 1);
    EXPECT_EQ(g_window.settings.windowModeChosen, 1);
    EXPECT_EQ(WinExists(), 0);
    EXPECT_EQ(WinVideoReady(), 0);
    SetMainWindowCaption("before start");
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_EQ(g_window.settings.windowed, 1);
    EXPECT_STREQ(g_window.settings.caption, "before start");
    EXPECT_EQ(g_display.run.fullScreenSet, 0);
    EngineEnd();
    bool windowedCreation = false;
    for (const auto& l : LogLines())
        windowedCreation |= l == Sjis("ウインドウモード起動用のウインドウを作成します");
    EXPECT_TRUE(windowedCreation);
}

TEST_F(EngineEnv, ProcessMessageWithoutWindow) {
    EXPECT_EQ(ProcessMessageInternal(), 0);
    g_window.quit.store(1);
    EXPECT_EQ(ProcessMessageInternal(), -1);
    g_window.quit.store(0);
    // The public call says -1 before EngineInit, so a main loop ends.
    EXPECT_EQ(ProcessMessage(), -1);
}
