// EngineInit and EngineEnd: the fixed order in which the engine comes up and
// goes down, each step logged.
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/timer.h"
#include "display/display.h"
#include "file/file.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "platform/system.h"
#include "platform/window.h"
#include "runtime/runtime_local.h"
#include "sound/sound.h"

namespace {

// The operating system line. The slot was made for a system name, a build
// number and a service-pack text; here they are the kernel name with its
// major and minor version, the patch level and the machine.
void ProbeOs() {
    SysOsInfo os;
    SysQueryOs(&os);
    snprintf(g_engine.osName, sizeof g_engine.osName, "%s %d.%d ( Build %d %s )", os.name, os.major,
             os.minor, os.patch, os.machine);
    g_engine.osCode = kOsCodeLinux;
    LogAdd("ＯＳ  ");
    LogAddFormat("%s", g_engine.osName);
}

void ProbeCpu() {
    SysCpuInfo cpu;
    SysQueryCpu(&cpu);
    if (!cpu.hasCpuid) {
        LogAdd("ＣＰＵＩＤ命令は使えません\n");
        return;
    }
    g_timer.tscPresent = cpu.hasTsc;
    if (cpu.hasTsc) {
        const int64_t ticks = TimerMeasureTsc();
        g_engine.cpuGHz = static_cast<double>(ticks) / 100000000.0;
        LogAddFormat("ＣＰＵ動作速度：大体%.2fGHz", g_engine.cpuGHz);
    }
    // The packed-instruction choice of the blitters is made here, once:
    // every x86-64 processor reports SSE2 even where the MMX bit is gone.
    g_cpu.useMmx = (cpu.hasMmx || cpu.hasSse2) ? 1 : 0;
    if (!g_cpu.useMmx) {
        LogAdd("ＭＭＸは使えません\n");
    } else {
        LogAdd("ＭＭＸ命令を使用します\n");
    }
    LogAdd("ＣＰＵベンダ：");
    LogAdd(cpu.vendor);
    LogAdd("\n");
    if (cpu.brand[0]) LogAddFormat("ＣＰＵ名：%s", cpu.brand);
}

void SystemProbe() {
    LogAdd("システムの情報を出力します\n");
    LogIndent();
    LogAddFormat("ＱＶライブラリ Ver%s", kEngineVersion);
    ProbeOs();
    // The graphics interfaces are taken as new enough: there is nothing
    // older to refuse here.
    TimerSetPeriod();
    ProbeCpu();
    LogUnindent();
}

// The component system of the original platform stands here for the
// platform's base services (events, joysticks, haptics).
int StartServices() {
    LogAdd("ＣＯＭの初期化... ");
    if (g_engine.servicesUp || WinServicesInit() != 0) {
        return LogAdd("ＣＯＭの初期化に失敗しました\n");
    }
    LogAdd("成功しました\n");
    g_engine.servicesUp = 1;
    return 0;
}

int FailStartUp() {
    EngineEndInternal();
    return -1;
}

// A drawable graph made, selected and deleted once, so that the first real
// one finds the draw path warm.
void ProbeDrawableGraph() {
    const int saved = g_graphics.run.drawValidCreate;
    g_graphics.run.drawValidCreate = 1;
    const int graph = CreateWorkGraph(256, 256);
    g_graphics.run.drawValidCreate = saved;
    if (graph == -1) return;
    SetTargetScreenInternal(graph);
    SetTargetScreenInternal(SCREEN_FRONT);
    DestroyGraph(graph);
}

}  // namespace

int EngineInitInternal() {
    // A second start while the engine runs would tear the running engine
    // down through the failing service start; refuse it instead.
    if (g_engine.started) return -1;

    g_engine.ending = 0;
    g_logFatalShutdown = EngineEndInternal;

    ConnectSubsystems();
    ArchiveClearTable();
    SelectFileAccess(nullptr);
    if (SysGetCurrentDir(g_engine.folder, sizeof g_engine.folder) != 0) g_engine.folder[0] = '\0';
    LogSetFolder(g_engine.folder);
    LogStart();

    int desktopDepth = 0;
    WinDesktopInfo(nullptr, nullptr, &desktopDepth);
    if ((desktopDepth == 24 && g_window.settings.windowed) || g_screenMode.colorDepth == 24) {
        g_logFatalShutdown = nullptr;
        WinVideoQuit();  // brought up by the depth question
        return LogAdd("ＱＶライブラリは２４ビットカラーモードに対応していません\n");
    }

    // The font configuration loads while the clocks are measured.
    FontPrepare();
    TimerProbePerfCounter();
    SystemProbe();
    SetRestoreCallback(nullptr);

    if (StartServices() != 0) return FailStartUp();
    if (WindowCreate() != 0) return FailStartUp();
    if (ClearDownloads() != 0) return FailStartUp();
    if (InputInit() == -1) return FailStartUp();
    SoundInit();  // the engine runs on without sound

    if (g_display.settings.noHardware) SetHardwareRenderInternal(0);
    if (DisplayInit() != 0) return FailStartUp();

    LogAdd("文字コードバッファの初期化を行います... ");
    TextInputClearBuffer();
    LogAdd("完了しました\n");

    g_engine.started = 1;
    SetVSyncWaitFlagInternal(1);
    if (!g_window.settings.windowed) WinRaise();
    OnScreenLogPrepare();
    SetTargetScreenInternal(SCREEN_BACK);
    SetTargetScreenInternal(SCREEN_FRONT);
    ProbeDrawableGraph();
    g_timer.startupDone = 1;
    return 0;
}

void EngineEndInternal() {
    g_engine.ending = 1;
    OnScreenLogRelease();
    EndAllDownloads();
    NetworkEnd();
    StopMusicFileInternal();
    DisplayEnd();
    // The display took every font with it; the files they were read from go now.
    FontUnloadFiles();
    // Every movie went with its graph; one whose graph was never made
    // cannot outlive the engine either.
    CloseAllMovies();
    InputEnd();
    SoundEnd();
    WindowClose();
    if (g_engine.servicesUp) {
        WinServicesQuit();
        g_engine.servicesUp = 0;
        LogAdd("ＣＯＭを終了... 完了\n");
    }
    g_engine.started = 0;
    while (ProcessMessageInternal() == 0 && !g_window.quit.load()) {
    }
    if (g_engine.folder[0]) SysSetCurrentDir(g_engine.folder);
    DataFileCloseAll();
    // Whole files the program loaded and did not free go before the dump.
    FreeAllWholeFiles();
    ArchiveCloseUnused();
    MemDump();
    g_timer.startupDone = 0;
    g_logFatalShutdown = nullptr;
}
