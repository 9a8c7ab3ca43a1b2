#include "core/cpu.h"

CpuFeatures CpuDetect() {
    CpuFeatures f{};
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Every x86-64 processor has the packed-integer instructions.
    f.useMmx = __builtin_cpu_supports("mmx") != 0 || __builtin_cpu_supports("sse2") != 0;
    f.useAvx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    return f;
}
