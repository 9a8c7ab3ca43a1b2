/*
 * Runs whole engine starts and ends in one process and checks return codes, global state and the
 * log they write. Expected log text passes through Sjis before it is compared, and patterns are
 * matched with GlobMatch, where a star covers values that vary. Tests that force a failure arrange
 * it before EngineInit, then look at what is left behind and, in some cases, start again.
 * Settings, environment variables and held lock files outlive a single start, so a test that
 * changes them for one step puts them back before going on. The last test needs no engine and
 * compares the random generator with the standard library's.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/call_lock.h"
#include "core/cpu.h"
#include "core/engine.h"
#include "core/memory.h"
#include "core/random.h"
#include "display/display.h"
#include "input/input.h"
#include "platform/display.h"
#include "qv.h"
#include "runtime/window.h"
#include "support/engine_env.h"

namespace {

using Startup = EngineEnv;

// Expected log of a windowed start and end, after the system probe. "*"
// stands for a measured or machine-dependent value.
const char* const kStartAndEnd[] = {
    "ＣＯＭの初期化... 成功しました",
    "ソフトの二重起動検査... 二重起動はされていませんでした",
    "メモリ総量:*MB  空きメモリ領域:*MB ",
    "ソフトの実行優先レベルを上げました",
    "ウインドウクラスを登録します... 登録に成功しました",
    "ウインドウモード起動用のウインドウを作成します",
    "ＩＭＥを無効にしました",
    "タイマーの精度を検査します",
    "精度結果 更新回数 マルチメディアタイマー：*  パフォーマンスカウンター：*",
    "*を使用します タイマー分解能 : * ",
    "DirectInput関係初期化処理",
    "\tDirectInputオブジェクトの取得中... 成功",
    "\t引き続き初期化処理... 初期化成功",
    "\tジョイパッドの初期化... ",
    "\tジョイパッドの初期化は正常に終了しました",
    "\tマウスデバイスの初期化... 初期化成功",
    "\tキーボードデバイスの初期化... 初期化成功",
    "DirectInput 関連の初期化は正常に終了しました",
    "DirectSound の初期化を行います",
    "DirectSound インターフェースの取得を行います....  成功",
    "引き続きインターフェースの初期化処理...  成功",
    "DirectSound デバイスを列挙します",
    "\tモジュール名:*  ドライバ記述:* ",
    "\t最大サンプリングレート:*KHz 最小サンプリングレート:*KHz ",
    "\t総サウンドメモリ領域:*KB 空きサウンドメモリ領域:*KB ",
    "",
    "\t利用可能サンプリング精度",
    "\t プライマリ １６bit = *  ８bit = * ",
    "\t セカンダリ １６bit = *  ８bit = * ",
    "",
    "\t利用可能チャンネル",
    "\t プライマリ MONO = *  STEREO = * ",
    "\t セカンダリ MONO = *  STEREO = * ",
    "",
    "DirectSound の初期化は正常に終了しました",
    "DirectDraw 関連の初期化を行います",
    "\tDirectDraw オブジェクトの取得を行います....  成功",
    "\t引き続き初期化処理... 初期化に成功しました",
    "\tビデオカードの情報",
    "\t\tビデオカードドライバ:* バージョン:*.*.*.* ",
    "\t\tドライバ記述:* ",
    "\t\tビデオメモリ総量:*MB ビデオメモリ空き容量:*MB",
    "\t画面モード変更処理を開始します",
    "\t\t画面モードの変更処理を開始します 640 x 480  16 bit ",
    "\t\t\tウインドウモードにします",
    "\t\t画面モードの変更は正常に終了しました ",
    "\t\tカラー情報",
    "\t\t\tA:00000000  B:00ff0000  G:0000ff00  B:000000ff",
    "\t\tDirect3D 関連の初期化を行います",
    "\t\tＤｉｒｅｃｔ３Ｄオブジェクトを取得します",
    "\t\tDirect3Dオブジェクトの作成に失敗しました",
    "\t\t出力画面用の DirectDrawSurface を作成します",
    "\t\t\t各スクリーンメモリの配置位置",
    "\t\t\t\tPrimaryBuffer : SYSTEMMEMORY( MEMIMG ) BaskBuffer : SYSTEMMEMORY( MEMIMG ) "
    "出力画面用の DirectDrawSurface の作成は正常に終了しました",
    "\t\tグラフィック管理系の初期化を行います",
    "\t\t\t３Ｄグラフィック描画機能は使用しません",
    "\t\t\tフォントの初期化を行います",
    "\t\t\tフォントの初期化は正常に終了しました",
    "\t\tグラフィック管理系の初期化は正常に終了しました",
    "\t\tスキャンラインの数:*",
    "\t\t１フレーム当たりの時間は * msecです",
    "\t\t\tTri00:* msec",
    "\t\t\tTri01:* msec",
    "\t\t\tTri02:* msec",
    "\t\t\tTri03:* msec",
    "\t画面モード変更処理は正常に終了しました",
    "\tオーバーレイサーフェスは使用しません",
    "DirectDraw 関連の初期化は正常に終了しました",
    "文字コードバッファの初期化を行います... 完了しました",
    "DirectDraw 関連の終了処理をおこないます",
    "\tフォントの初期化を行います",
    "\tフォントの初期化は正常に終了しました",
    "\tグラフィック管理系の終了処理は正常に終了しました",
    "\tメインサーフェスを破棄をします... 完了しました",
    "\t画面モードを元に戻す処理は正常に終了しました",
    "\tＤｉｒｅｃｔＤｒａｗオブジェクトを解放します",
    "\tＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました",
    "DirectDraw 関連の終了処理は正常に終了しました",
    "DirectInput 関連の終了処理... 完了",
    "DirectSound の終了処理は正常に終了しました",
    "ウインドウを閉じようとしています",
    "ウインドウが破棄されようとしています",
    "ソフトを終了する準備が整いました",
    "ＣＯＭを終了... 完了",
    "",
    "Alloc memory dump",
    "\tTotal size:0(0.000kb)  Alloc num:0",
};

// Lines of the system probe; which of them appear depends on the processor.
const char* const kProbeLines[] = {
    "\tＯＳ  Linux *.* ( Build * * )",
    "\tＣＰＵＩＤ命令は使えません",
    "\tＣＰＵ動作速度：大体*GHz",
    "\tＭＭＸは使えません",
    "\tＭＭＸ命令を使用します",
    "\tＣＰＵベンダ：*",
    "\tＣＰＵ名：*",
};

// Tries one line against a list of patterns, for places where the line may be one of several.
bool MatchesAny(const std::string& line, const char* const* patterns, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (GlobMatch(Sjis(patterns[i]).c_str(), line.c_str())) return true;
    return false;
}

// The reverse of MatchesAny: looks for one pattern among the log's lines, converting it once
// before the loop. A leading star in the pattern lets it match after indentation or other text.
bool LogHas(const std::vector<std::string>& lines, const char* pattern) {
    const std::string p = Sjis(pattern);
    for (const auto& l : lines)
        if (GlobMatch(p.c_str(), l.c_str())) return true;
    return false;
}

}  // namespace

TEST_F(Startup, LogOfAWindowedStartAndEndLineByLine) {
    SetLogOutputFlag(1);
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_EQ(g_engine.started, 1);
    EXPECT_EQ(g_display.settings.vsyncWait, 1);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(EngineEnd(), 0);
    // Ending the engine must also take down the call lock, not only the window and devices.
    EXPECT_EQ(g_callLock.lockReady.load(), 0);

    const std::vector<std::string> lines = LogLines();
    // Stops the test here if the log is too short, since the next lines index into it directly.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], Sjis("システムの情報を出力します"));
    EXPECT_EQ(lines[1], Sjis("\tＱＶライブラリ Ver1.00"));
    // The number of probe lines depends on the processor, so the loop consumes tab-indented lines
    // until the first one without a tab, which is where kStartAndEnd begins. With five probe
    // lines, at ends as 7.
    size_t at = 2;
    while (at < lines.size() && !lines[at].empty() && lines[at][0] == '\t') {
        EXPECT_TRUE(MatchesAny(lines[at], kProbeLines, std::size(kProbeLines)))
            << "probe line " << at;
        ++at;
    }
    const size_t expected = std::size(kStartAndEnd);
    // The extra element is the empty string after the last line end. This must be an ASSERT,
    // because the loop below indexes lines[at + i] up to the expected count.
    ASSERT_EQ(lines.size() - at, expected + 1);  // the file ends with a line end
    for (size_t i = 0; i < expected; ++i) {
        EXPECT_TRUE(GlobMatch(Sjis(kStartAndEnd[i]).c_str(), lines[at + i].c_str()))
            << "line " << at + i << " expected " << kStartAndEnd[i];
    }
    EXPECT_EQ(lines.back(), "");
}

// The probe makes the packed-instruction choice the blitters read, once, and
// says so; every x86-64 processor has the instructions.
TEST_F(Startup, ProbeTurnsThePackedBlitterPathsOn) {
    // Cleared first, so that a 1 after the start comes from this probe and not from an earlier
    // test.
    g_cpu.useMmx = 0;
    SetLogOutputFlag(1);
    ASSERT_EQ(EngineInit(), 0);
#if defined(__x86_64__)
    // Checked only on x86-64; on other processors the test just starts and ends the engine.
    EXPECT_EQ(g_cpu.useMmx, 1);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), Sjis("\tＭＭＸ命令を使用します")), lines.end());
#endif
    EXPECT_EQ(EngineEnd(), 0);
}

TEST_F(Startup, FullScreenStartLogsItsWindowAndMode) {
    // There is no ChangeWindowMode call here, so this start uses the default, which is full
    // screen. The mode flags are read before EngineEnd, while the screen is still set.
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_EQ(g_window.settings.windowed, 0);
    EXPECT_EQ(g_display.run.fullScreenSet, 1);
    EngineEnd();
    const auto lines = LogLines();
    EXPECT_TRUE(LogHas(lines, "フルスクリーンモード用のウインドウを作成します"));
    EXPECT_TRUE(LogHas(lines, "カーソルを不可視にしました"));
    EXPECT_TRUE(LogHas(lines, "*画面解像度を変更します... 成功しました"));
}

// A required step that fails leaves nothing behind, and the engine can be
// started again afterwards.
TEST_F(Startup, FailingWindowCreationUndoesEverything) {
    ChangeWindowMode(1);
    // Affects the first start only: the second one below succeeds without the failure being
    // cleared.
    WinTestFailCreate(1);
    EXPECT_EQ(EngineInit(), -1);
    EXPECT_EQ(g_engine.started, 0);
    EXPECT_EQ(g_engine.servicesUp, 0);
    EXPECT_EQ(WinServicesReady(), 0);
    EXPECT_EQ(WinVideoReady(), 0);
    EXPECT_EQ(WinExists(), 0);
    // The failed start leaves the quit flag set, yet after the second start ProcessMessage must
    // return 0 again.
    EXPECT_EQ(g_window.quit.load(), 1);
    EXPECT_EQ(g_mem.count, 0);
    const auto lines = LogLines();
    EXPECT_TRUE(LogHas(lines, "ウインドウの作成に失敗しました"));
    EXPECT_TRUE(LogHas(lines, "ＣＯＭを終了... 完了"));
    // Input set-up comes after window creation in kStartAndEnd, so finding its line would mean the
    // start went on past the failed step.
    EXPECT_FALSE(LogHas(lines, "DirectInput関係初期化処理"));
    EXPECT_TRUE(LogHas(lines, "\tTotal size:0(0.000kb)  Alloc num:0"));

    // The lock file is free again and a new start works.
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EngineEnd();
}

TEST_F(Startup, FailingVideoSystemFailsTheClassRegistration) {
    ChangeWindowMode(1);
    // SDL picks its video driver from this variable, so an unknown name makes the video system
    // fail to start.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    EXPECT_EQ(EngineInit(), -1);
    // Put back at once, because the environment belongs to the whole process and later tests need
    // the dummy driver.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const auto lines = LogLines();
    // The failure is reported on the class registration line, before window creation is reached.
    EXPECT_TRUE(
        LogHas(lines, "ウインドウクラスを登録します... ウインドウクラスの登録に失敗しました"));
    EXPECT_EQ(WinServicesReady(), 0);
}

TEST_F(Startup, TwentyFourBitDesktopInWindowedModeIsRefusedBeforeAnyWindow) {
    ChangeWindowMode(1);
    WinTestSimulateDisplayChange(1024, 768, 24);
    EXPECT_EQ(EngineInit(), -1);
    EXPECT_EQ(WinServicesReady(), 0);
    EXPECT_EQ(WinVideoReady(), 0);
    EXPECT_EQ(WinExists(), 0);
    // Zeros withdraw the simulated desktop, so that later starts do not see 24 bits.
    WinTestSimulateDisplayChange(0, 0, 0);
    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], Sjis("ＱＶライブラリは２４ビットカラーモードに対応していません"));
}

TEST_F(Startup, SecondInstanceIsRefused) {
    // Another program built on the engine holds the lock the class name
    // once gave every program: this one still starts.
    const int other = open(dir.File("Qorve.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    // flock ties a lock to the open file description, so a lock taken here conflicts with the
    // engine's own open of the same file even though both are in one process. LOCK_NB makes a
    // conflict fail instead of waiting.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    EngineEnd();
    close(other);

    // Another running copy of this program holds its lock file.
    char name[128];
    // The name is asked for rather than spelled out, since only its beginning is fixed here. The
    // rfind call with position 0 is a test for that prefix.
    ASSERT_EQ(InstanceLockName(name, sizeof name), 0);
    EXPECT_EQ(std::string(name).rfind("Qorve-qv_tests-", 0), 0u) << name;
    const std::string lockPath = dir.File(std::string(name) + ".lock");
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // Refused while fd holds the lock, and no window may have been made by then.
    EXPECT_EQ(EngineInit(), -1);
    EXPECT_EQ(WinExists(), 0);
    EXPECT_TRUE(
        LogHas(LogLines(), "ソフトの二重起動検査... 二重起動されています、ソフトを終了します"));

    // Allowed duplicates go on.
    g_window.settings.allowDuplicates = 1;
    EXPECT_EQ(EngineInit(), 0);
    EXPECT_TRUE(LogHas(LogLines(), "ソフトの二重起動検査... 二重起動されていますが続行します"));
    EngineEnd();
    // The setting is restored and the descriptor closed, which releases the lock, so later tests
    // start without a duplicate.
    g_window.settings.allowDuplicates = 0;
    close(fd);
}

TEST_F(Startup, StartWhileRunningIsRefusedAndLeavesTheEngineRunning) {
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    // Unlike a start that fails midway, this refusal must not run the undo steps, which would
    // close the window of the engine already running.
    EXPECT_EQ(EngineInit(), -1);
    EXPECT_EQ(g_engine.started, 1);
    EXPECT_EQ(WinExists(), 1);
    EXPECT_EQ(ProcessMessage(), 0);
    EngineEnd();
}

TEST_F(Startup, DisplayObjectFailureIsFatal) {
    // The fast style forks without running the test again from the top, so the child keeps this
    // fixture's folder and window mode, and its log can be read from here afterwards.
    GTEST_FLAG_SET(death_test_style, "fast");
    ChangeWindowMode(1);
    EXPECT_EXIT(
        {
            DispTestFailCreate(1);
            EngineInit();
        },
        ::testing::ExitedWithCode(255), "");
    // Read by the parent once the child has ended. The lines show how far the child got, since its
    // memory cannot be inspected.
    const auto lines = LogLines();
    EXPECT_TRUE(LogHas(
        lines, "\tDirectDraw オブジェクトの取得を行います....  オブジェクトの取得に失敗しました"));
    EXPECT_TRUE(LogHas(lines, "\tDirectDrawオブジェクトの作成に失敗しました"));
    // The fatal path ran the shut-down: the window was closed and the dump written.
    EXPECT_TRUE(LogHas(lines, "*ソフトを終了する準備が整いました"));
    EXPECT_TRUE(LogHas(lines, "*ＣＯＭを終了... 完了"));
    EXPECT_TRUE(LogHas(lines, "*Alloc memory dump"));
}

TEST(Random, MatchesTheStandardMersenneTwister) {
    for (uint32_t seed : {0u, 1u, 5489u, 123456789u, 0xFFFFFFFFu}) {
        RandomSeed(seed);
        // Both generators get the same seed, and 624 * 3 + 5 = 1877 values are drawn. A block
        // holds 624, so new blocks are needed at draws 624, 1248 and 1872, counted from 0, and an
        // error in carrying state between blocks would show there.
        std::mt19937 reference(seed);
        // The first block is ready at seeding; the next ones come on demand.
        for (int i = 0; i < 624 * 3 + 5; ++i)
            ASSERT_EQ(RandomNext(), reference()) << seed << " " << i;
    }
}
