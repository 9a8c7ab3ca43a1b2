// The engine's run flags and the facts the system probe gathers. The
// timer's facts (counters, time-stamp counter) are g_timer's, the processor
// features g_cpu's; they are not copied here.
#pragma once

#include <cstdint>

inline constexpr char kEngineVersion[] = "1.00";

struct EngineState {
    int started;            // between a successful EngineInit and EngineEnd
    int ending;             // from the start of EngineEnd
    int servicesUp;         // the platform services (the component system) are started
    double cpuGHz;          // approximate processor speed
    int osCode;             // kind of operating system, see kOsCodeLinux
    char osName[160];       // as logged after "ＯＳ  "
    char folder[4096];      // the start-up directory (the log folder)
    int logOffAtProbe;      // the log was off when the display was probed
    char videoDriver[128];  // video driver name and description, from the display probe
    char videoDescription[256];
    uint64_t videoMemoryFree, videoMemoryTotal;
};

// The code stored for a Linux system (the Windows codes end at 263).
inline constexpr int kOsCodeLinux = 1024;

inline EngineState g_engine{};
