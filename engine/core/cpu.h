// The processor features the engine's fast paths use. They are chosen once:
// detected when the program starts, confirmed by the start-up probe (which
// logs them), and read from here by every path that depends on them. Tests
// and benchmarks switch a path off by clearing its flag.
#pragma once

struct CpuFeatures {
    int useMmx;   // 64-bit packed integer instructions: the saturating add/subtract leaves
    int useAvx2;  // 256-bit integer kernels of the blitters
};

// What the processor offers, from CPUID.
CpuFeatures CpuDetect();

// Chosen before main, so that code running without EngineInit (tools,
// benchmarks) takes the same paths as the game.
inline CpuFeatures g_cpu = CpuDetect();
// The choices every fast path reads.
inline const CpuFeatures& Cpu() {
    return g_cpu;
}
