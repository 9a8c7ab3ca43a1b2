#include <cstdio>
#include <cstring>

#include "core/call_lock.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/random.h"
#include "core/text.h"
#include "core/timer.h"
#include "device3d/device3d.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "platform/charset.h"
#include "platform/system.h"
#include "runtime/runtime_local.h"
#include "sound/sound.h"

namespace {

constexpr char kClassName[] = "Qorve";
constexpr uint32_t kPumpIntervalMs = 17;

// The platform's style bits for the current mode and style row.
int StyleBits(int windowed) {
    const WindowSettings& s = g_window.settings;
    const int mode = (s.styleMode >= 0 && s.styleMode <= 6) ? s.styleMode : 0;
    int bits = 0;
    if (windowed) {
        if (mode == 0 || mode == 3 || mode == 5 || mode == 6) bits |= kWinStyleCaption;
        if (mode == 3 || mode == 4) bits |= kWinStyleUtility;
        if (s.resizable) bits |= kWinStyleResizable;
    } else {
        bits |= kWinStyleFullScreen;
        if (mode <= 4) bits |= kWinStyleTopmost;
    }
    if (s.hidden) bits |= kWinStyleHidden;
    return bits;
}

// Client size in windowed mode: screen size x scale, truncated.
void ClientSize(int* w, int* h) {
    int sw, sh;
    GetScreenSizeInternal(&sw, &sh);
    *w = static_cast<int>(sw * WindowScale());
    *h = static_cast<int>(sh * WindowScale());
}

// The client area centred on the desktop, with room for the frame.
void CentredOrigin(int w, int h, int* x, int* y) {
    int top, left, bottom, right;
    WinGetBorders(&top, &left, &bottom, &right);
    *x = (g_window.run.desktopW - (w + left + right)) / 2 + left;
    *y = (g_window.run.desktopH - (h + top + bottom)) / 2 + top;
}

void RecordClientRect() {
    WinGetClientOrigin(&g_window.run.clientX, &g_window.run.clientY);
    WinGetClientSize(&g_window.run.clientW, &g_window.run.clientH);
}

void ApplyCursor() {
    const int show = g_window.settings.cursorWanted ? 1 : 0;
    if (show != g_window.run.cursorShown) {
        WinShowCursor(show);
        g_window.run.cursorShown = show;
    }
}

// Client size = screen size x scale at the window's current place.
void FixWindowSize() {
    if (!g_window.settings.windowed) return;
    int w, h;
    ClientSize(&w, &h);
    WinSetClientSize(w, h);
    if (!g_window.run.sizeFixed) {
        // The first fix also applies the windowed style.
        g_window.run.sizeFixed = 1;
        int x, y;
        WinGetClientOrigin(&x, &y);
        WinSetStyle(StyleBits(1), x, y, w, h);
    }
    RecordClientRect();
}

void FreeDroppedFiles() {
    for (int i = 0; i < g_window.run.droppedCount; ++i) EngineFree(g_window.run.droppedFiles[i]);
    g_window.run.droppedCount = 0;
}

void ResetRuntime() {
    WindowState& w = g_window;
    w.run = {};
    w.quit.store(0);
    w.pumpEnded.store(1);
    w.pumpThreadId.store(0);
}

int PumpForTimerTest() {
    return ProcessMessageInternal();
}

void PumpThreadMain() {
    g_window.pumpThreadId.store(SysThreadId());
    for (;;) {
        if (g_window.quit.load(std::memory_order_acquire)) break;
        if (CallLockEnterPump(&g_window.quit) != 0) break;
        const int r = ProcessMessageInternal();
        g_window.pumpPasses.fetch_add(1, std::memory_order_relaxed);
        CallLockLeavePump();
        if (r == -1) break;
        SysSleepMs(kPumpIntervalMs);
    }
    g_window.pumpEnded.store(1, std::memory_order_release);
}

// The display change rules: rebuild when the new desktop still suits the
// screen, else close.
void HandleDisplayChange(int width, int height, int depth) {
    if (g_window.settings.windowed && !g_window.run.changingMode &&
        (width != g_window.run.desktopW || height != g_window.run.desktopH ||
         depth != g_window.run.desktopDepth)) {
        const int oldDepth = g_window.run.desktopDepth;
        if (depth != 24 && (depth == oldDepth || depth != 8) && width >= g_window.run.desktopW &&
            height >= g_window.run.desktopH) {
            g_window.run.desktopW = width;
            g_window.run.desktopH = height;
            g_window.run.desktopDepth = depth;
            RebuildDisplayAndGraphs();
        } else {
            LogAdd(
                "復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します"
                "\n");
            LogAdd("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
            WinPostMessage(kWinMsgClose, 0, 0, 0);
        }
    }
    g_window.run.displayChanged = 1;
}

}  // namespace

int InstanceLockName(char* out, size_t size) {
    // The executable's path names the program: two copies of one game share
    // it, two different programs built on the engine do not. The base name
    // makes the lock file readable; the hash of the whole path tells apart
    // programs of one name in different folders.
    char path[4096];
    if (SysExecutablePath(path, sizeof path) != 0)
        return snprintf(out, size, "%s", kClassName) < static_cast<int>(size) ? 0 : -1;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char* p = path; *p; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 1099511628211ull;
    }
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    char shown[33];
    size_t n = 0;
    for (; base[n] && n < sizeof shown - 1; ++n) {
        const char c = base[n];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        shown[n] = plain ? c : '_';
    }
    shown[n] = '\0';
    const int written = snprintf(out, size, "%s-%s-%016llx", kClassName, shown,
                                 static_cast<unsigned long long>(hash));
    return written > 0 && written < static_cast<int>(size) ? 0 : -1;
}

void TextInputClearBuffer() {
    ClearTextInputBuffer();
}

void WindowResetSettings() {
    WindowSettings& s = g_window.settings;
    s = WindowSettings{};
    s.scale = 1.0;
    s.cursorWanted = 1;
}

int WindowProcedure(const WinMessage& m) {
    WindowState& w = g_window;
    switch (m.type) {
        case kWinMsgClose:
            // The program may keep its window: the press is only noted. The
            // engine's own close (closed set) always goes through.
            if (w.settings.keepOnClose && !w.run.closed && !g_engine.ending) {
                w.run.closeRequested = 1;
                return 0;
            }
            LogAdd("ウインドウを閉じようとしています\n");
            // Destroying the window sends its destroy message at once.
            if (w.run.windowExists) {
                WinDestroy();
                w.run.windowExists = 0;
                WinMessage destroy{};
                destroy.type = kWinMsgDestroy;
                WindowProcedure(destroy);
            }
            return 0;
        case kWinMsgDisplayLost: {
            // Nothing can be shown any more: the program ends as after a
            // close.
            LogAdd("ディスプレイとの接続が切れました\n");
            WinMessage close{};
            close.type = kWinMsgClose;
            return WindowProcedure(close);
        }
        case kWinMsgDestroy:
            LogAdd("ウインドウが破棄されようとしています\n");
            LogAdd("ソフトを終了する準備が整いました\n");
            w.run.destroyed = 1;
            WinPostMessage(kWinMsgQuit, 0, 0, 0);
            w.quit.store(1, std::memory_order_release);
            return 0;
        case kWinMsgMove:
            if (w.settings.windowed && !w.run.changingMode) {
                RecordClientRect();
                ReapplyDrawClip();
            }
            return 0;
        case kWinMsgSize:
            if (!m.c) {
                if (!w.run.creating && !w.run.changingMode) {
                    // A frame the user dragged sets the scale; the fix then
                    // gives the client area the screen's shape at that scale.
                    int screenW = 0;
                    ScreenSize(&screenW, nullptr);
                    if (w.settings.resizable && w.settings.windowed && w.run.sizeFixed && m.a > 0 &&
                        screenW > 0)
                        w.settings.scale = static_cast<double>(m.a) / screenW;
                    FixWindowSize();
                }
            } else if (w.settings.allowAltEnter && w.settings.windowed && !w.run.creating &&
                       !w.run.changingMode) {
                w.run.switchRequested = 1;
            }
            return 0;
        case kWinMsgActivate:
            if (w.run.creating) return 0;
            w.run.active = m.a != 0;
            if (w.run.active) {
                // The draw surfaces ready again: textures the device lost are
                // made again (Mesa's never are; a device that loses them would).
                RestoreAllTiles();
                ReacquireInputDevices();
                ResumeAllMovies();
                if (!w.settings.windowed && g_display.run.needsRebuild) {
                    g_display.run.needsRebuild = 0;
                    RebuildDisplayAndGraphs();
                } else if (Device3DLost()) {
                    // A device that lost its pictures while away is made
                    // again with the display, and the graphs reloaded.
                    RebuildDisplayAndGraphs();
                }
            } else {
                PauseAllMovies();
                // The display may be taken from a full-screen program while
                // it is away; the built-in restore callback rebuilds it.
                if (!w.settings.windowed) g_display.run.needsRebuild = 1;
            }
            ApplyJoypadVibration();
            return 0;
        case kWinMsgPaint:
            w.run.painting = 1;
            if (g_engine.started)
                PaintBackScreen();
            else
                DisplayPresentBlack();
            w.run.painting = 0;
            return 0;
        case kWinMsgMouse:
            // The pointer's place and buttons reach input through the
            // platform's input ring; the message only brings the cursor back.
            if (!w.settings.cursorWanted && w.run.cursorShown) {
                WinShowCursor(0);
                w.run.cursorShown = 0;
            }
            return 0;
        case kWinMsgDisplayChange:
            HandleDisplayChange(m.a, m.b, m.c);
            return 0;
        case kWinMsgKeyDown:
        case kWinMsgKeyUp:
        case kWinMsgChar:
            // Keys and characters reach input through the platform's input
            // ring, taken at the program's ProcessMessage.
            return 0;
        case kWinMsgDropFile:
            if (m.text && w.run.droppedCount < kMaxDroppedFiles) {
                const size_t n = strlen(m.text) + 1;
                char* copy = static_cast<char*>(EngineAlloc(n, "QvWin", __LINE__));
                if (copy) {
                    memcpy(copy, m.text, n);
                    w.run.droppedFiles[w.run.droppedCount++] = copy;
                }
            }
            return 0;
        case kWinMsgMouseWheel:
            w.run.wheel += m.a > 0 ? 1 : -1;
            return 0;

        default:
            return 0;
    }
}

namespace {

// The network's part of a pass: its notices and auto close, then one step
// of every transfer.
void ServiceNetwork() {
    NetworkPump(1);
    StepDownloads();
}

}  // namespace

int ProcessMessageInternal() {
    WindowState& w = g_window;
    if (w.run.inPump) return 0;
    if (!w.run.windowExists) return w.quit.load(std::memory_order_acquire) ? -1 : 0;
    const bool mainThread = SysThreadId() == w.run.mainThread;

    if (w.settings.allowAltEnter && w.run.switchRequested) {
        w.run.switchRequested = 0;
        ChangeWindowModeInternal(w.settings.windowed ? 0 : 1);
    }

    // Window messages are read on the main thread only; the pump thread's
    // passes do the services below.
    int count = 0;
    if (mainThread) {
        for (;;) {
            bool furtherPass = false;
            if (!w.run.active && !w.settings.runInBackground) TimerWaitMs(1);
            bool leaveAll = false;
            WinMessage m;
            while (WinPeekMessage(&m)) {
                if (m.type == kWinMsgActivate && !w.run.creating) w.run.active = m.a != 0;
                if (w.quit.load(std::memory_order_acquire)) {
                    WinMessageRelease(&m);
                    leaveAll = true;
                    break;
                }
                if (m.type == kWinMsgQuit)
                    w.quit.store(1, std::memory_order_release);
                else
                    WindowProcedure(m);
                WinMessageRelease(&m);
                ++count;
                // The pass ends at the fifth message; a further pass noted
                // by the earlier ones still runs, so a call may take six.
                if (count >= 5) break;
                furtherPass = true;
            }
            if (leaveAll) break;
            if (!w.run.active) {
                ServiceNetwork();
                RefillAllStreamSounds();
                ServiceMovies();
                TimerWaitMs(1);
            }
            if (w.quit.load(std::memory_order_acquire)) break;
            const bool inactiveWait =
                !w.run.closed && !w.run.active && !w.settings.runInBackground && w.run.windowExists;
            if (!(inactiveWait || furtherPass)) break;
        }
        w.run.messagesLastCall = count;
        ApplyCursor();
        UpdateKeyState();
    }

    RefillAllStreamSounds();
    ServiceMovies();
    UpdateMusic();
    UpdateJoypadVibration();
    ServiceNetwork();
    w.run.inPump = 1;
    // The text-input service: typed text is taken with the rest of the
    // input at the program's ProcessMessage (InputPoll), so nothing is
    // left to do here.
    w.run.inPump = 0;
    return w.quit.load(std::memory_order_acquire) ? -1 : 0;
}

void WaitWhileInactive() {
    WindowState& w = g_window;
    if (w.run.painting || w.run.active || !w.run.windowExists) return;
    if (w.settings.runInBackground && w.settings.windowed) return;
    while (ProcessMessageInternal() == 0 && !w.run.active) {
    }
    RestoreLostGraphSurfaces();
}

int WindowCreate() {
    WindowState& w = g_window;
    ResetRuntime();
    w.run.mainThread = SysThreadId();

    LogAdd("ソフトの二重起動検査... ");
    // Only a second copy of this same program is refused; other programs
    // built on the engine run beside it.
    char lockName[128];
    if (InstanceLockName(lockName, sizeof lockName) != 0)
        snprintf(lockName, sizeof lockName, "%s", kClassName);
    if (!WinInstanceLockTake(lockName)) {
        if (!w.settings.allowDuplicates) {
            LogAdd("二重起動されています、ソフトを終了します\n");
            w.quit.store(1);
            return -1;
        }
        LogAdd("二重起動されていますが続行します\n");
    } else {
        LogAdd("二重起動はされていませんでした\n");
    }

    SysMemoryInfo mem;
    SysQueryMemory(&mem);
    w.run.totalMemoryMB = static_cast<double>(mem.totalBytes) / 1048576.0;
    w.run.freeMemoryMB = static_cast<double>(mem.freeBytes) / 1048576.0;
    LogAddFormat("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", w.run.totalMemoryMB,
                 w.run.freeMemoryMB);

    WinDesktopInfo(&w.run.desktopW, &w.run.desktopH, &w.run.desktopDepth);
    LogAdd("ソフトの実行優先レベルを上げました\n");

    // The class stands for the video system the window is made with.
    LogAdd("ウインドウクラスを登録します... ");
    if (WinVideoInit() != 0) {
        LogAdd("ウインドウクラスの登録に失敗しました\n");
        w.quit.store(1);
        WinInstanceLockRelease();
        return -1;
    }
    LogAdd("登録に成功しました\n");

    char caption[kWindowTitleSize];
    WindowTitle(w.settings.caption[0] ? w.settings.caption : kClassName, caption, sizeof caption);
    int x, y, cw, ch, created;
    w.run.creating = 1;
    if (w.settings.windowed) {
        LogAdd("ウインドウモード起動用のウインドウを作成します\n");
        w.settings.cursorWanted = 1;
        ClientSize(&cw, &ch);
        CentredOrigin(cw, ch, &x, &y);
        created = WinCreate(caption, x, y, cw, ch, StyleBits(1));
    } else {
        LogAdd("フルスクリーンモード用のウインドウを作成します\n");
        w.settings.cursorWanted = 0;
        GetScreenSizeInternal(&cw, &ch);
        created = WinCreate(caption, 0, 0, cw, ch, StyleBits(0));
    }
    if (created != 0) {
        LogAdd("ウインドウの作成に失敗しました\n");
        w.run.creating = 0;
        w.quit.store(1);
        WinInstanceLockRelease();
        return -1;
    }
    w.run.windowExists = 1;

    w.run.closed = 0;
    w.run.destroyed = 0;
    w.run.active = 1;
    if (!w.settings.windowed) {
        LogAdd("カーソルを不可視にしました\n");
        WinShowCursor(0);
        w.run.cursorShown = 0;
    }
    LogAdd("ＩＭＥを無効にしました\n");
    WinSetScreenSaver(0);
    if (w.settings.windowed) RecordClientRect();

    // Two-byte text is Shift-JIS here: there is no OEM code page to ask.
    w.run.koreanCharset = 0;

    ApplyCursor();
    g_engine.ending = 0;
    if (w.settings.iconPath[0]) SetWindowIconInternal(w.settings.iconPath);

    TimerSetPeriod();
    TimerSelectionTest(PumpForTimerTest);
    RandomSeed(InputRandomSeed(GetTickCountInternal()));

    if (!w.settings.hidden) WinRaise();
    // The sound device opens while the window settles; only messages are
    // pumped meanwhile.
    SoundPrepare();
    const uint32_t start = GetTickCountInternal();
    while (GetTickCountInternal() - start <= 199) {
        ProcessMessageInternal();
        TimerWaitMs(1);
    }
    SoundPrepareWait();
    if (!w.settings.hidden) FixWindowSize();
    w.run.creating = 0;

    w.pumpEnded.store(0);
    try {
        w.pumpThread = std::thread(PumpThreadMain);
        w.run.pumpRunning = 1;
    } catch (...) {
        w.pumpEnded.store(1);
        LogAdd("ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\n");
    }
    return 0;
}

int WindowClose() {
    WindowState& w = g_window;
    WinSetScreenSaver(1);
    WinShowCursor(1);
    w.run.cursorShown = 1;
    if (w.run.windowExists) {
        w.run.closed = 1;
        WinPostMessage(kWinMsgClose, 0, 0, 0);
        while (ProcessMessageInternal() == 0) {
        }
    }
    FreeDroppedFiles();
    // The pump thread gives up its wait for the lock once quit is set.
    w.quit.store(1, std::memory_order_release);
    if (w.run.pumpRunning) {
        while (!w.pumpEnded.load(std::memory_order_acquire)) {
            const uint32_t id = w.pumpThreadId.load(std::memory_order_acquire);
            if (id) CallLockWakeWaiter(id);
            SysSleepMs(1);
        }
        w.pumpThread.join();
        w.run.pumpRunning = 0;
    }
    if (w.run.windowExists) {
        WinDestroy();
        w.run.windowExists = 0;
    }
    WinVideoQuit();
    WinInstanceLockRelease();
    w.run.mainThread = 0;
    return 0;
}

int ChangeWindowModeInternal(int windowed) {
    WindowState& w = g_window;
    LogAdd("ChangeWindowMode実行 \n");
    windowed = windowed ? 1 : 0;
    if (windowed == w.settings.windowed) return 0;
    w.settings.windowModeChosen = 1;
    w.settings.windowed = windowed;
    LogAdd(windowed ? "ウインドウモードフラグが立てられました\n"
                    : "ウインドウモードフラグが倒されました\n");
    if (!w.run.windowExists) return 0;

    w.run.changingMode = 1;
    w.run.displayChanged = 0;
    int cw, ch, x, y;
    if (windowed) {
        LogAdd("ウインドウスタイルをウインドウモード用に変更します... ");
        ClientSize(&cw, &ch);
        CentredOrigin(cw, ch, &x, &y);
        if (x < 0) x = 0;
        if (y < 0) y = 0;
        WinSetStyle(StyleBits(1), x, y, cw, ch);
        w.settings.cursorWanted = 1;
        LogAdd("完了\n");
    } else {
        LogAdd("ウインドウスタイルをフルスクリーンモード用に変更します... ");
        GetScreenSizeInternal(&cw, &ch);
        WinSetStyle(StyleBits(0), 0, 0, cw, ch);
        w.settings.cursorWanted = 0;
        LogAdd("完了\n");
    }
    WinRaise();
    ApplyCursor();

    const int result = ChangeScreenMode(-1, -1, -1, 1, -1);
    // The display change notice ends the wait; none comes when the desktop
    // itself did not change, so the wait is bounded.
    const uint32_t start = GetTickCountInternal();
    while (ProcessMessageInternal() == 0 && !w.run.displayChanged) {
        if (GetTickCountInternal() - start > 200) break;
        TimerWaitMs(1);
    }
    w.run.changingMode = 0;
    if (windowed) RecordClientRect();
    return result;
}

void WindowTitle(const char* caption, char* out, size_t size) {
    // The window system takes UTF-8; a Shift-JIS caption is converted (bytes
    // that are no character become U+FFFD rather than reaching it raw).
    if (TextIsUtf8() || CharsetToUtf8(kCodePageShiftJis, caption, strlen(caption), out, size) < 0)
        snprintf(out, size, "%s", caption);
}

int SetMainWindowCaptionInternal(const char* text) {
    if (!text) text = "";
    snprintf(g_window.settings.caption, sizeof g_window.settings.caption, "%s", text);
    if (g_window.run.windowExists) {
        char title[kWindowTitleSize];
        WindowTitle(g_window.settings.caption, title, sizeof title);
        WinSetCaption(title);
    }
    return 0;
}

int SetCursorVisibleFlagInternal(int flag) {
    g_window.settings.cursorWanted = flag ? 1 : 0;
    if (g_window.run.windowExists) ApplyCursor();
    return 0;
}

int SetWindowResizableInternal(int flag) {
    WindowState& w = g_window;
    w.settings.resizable = flag ? 1 : 0;
    if (w.run.windowExists && w.settings.windowed && !w.run.creating) {
        int x, y, cw, ch;
        WinGetClientOrigin(&x, &y);
        ClientSize(&cw, &ch);
        WinSetStyle(StyleBits(1), x, y, cw, ch);
    }
    return 0;
}

int SetWindowIconInternal(const char* path) {
    WindowState& w = g_window;
    const size_t n = strlen(path);
    if (n >= sizeof w.settings.iconPath) return LogAdd("アイコンのファイル名が長すぎます\n");
    if (path != w.settings.iconPath) memcpy(w.settings.iconPath, path, n + 1);
    if (!w.run.windowExists) return 0;
    uint8_t* rgba = nullptr;
    int iw = 0, ih = 0;
    if (LoadImageRgba(path, &rgba, &iw, &ih) != 0)
        return LogAddFormat("アイコンのファイル %s を読み込めませんでした\n", path);
    const int result = WinSetIcon(rgba, iw, ih);
    EngineFree(rgba);
    return result;
}

double WindowScale() {
    return g_window.settings.scale > 0.0 ? g_window.settings.scale : 1.0;
}
