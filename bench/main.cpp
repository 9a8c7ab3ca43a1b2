// The benchmark binary's entry. QV_BENCH_NO_AVX2=1 clears the engine's AVX2
// flag before any benchmark runs, so that the baseline kernels (the paths a
// processor without AVX2 takes) are measured on this machine too.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "core/cpu.h"

int main(int argc, char** argv) {
    const char* noAvx2 = getenv("QV_BENCH_NO_AVX2");
    if (noAvx2 && strcmp(noAvx2, "0") != 0) g_cpu.useAvx2 = 0;
    benchmark::AddCustomContext("avx2_kernels", g_cpu.useAvx2 ? "on" : "off");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
