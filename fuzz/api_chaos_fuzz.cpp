// The chaos driver on the fuzzer's bytes: each input is one sequence of
// public calls (its bytes choose the calls and their arguments), made in a
// folder of the fuzzer's own. A contract broken aborts, as a crash would.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "chaos/chaos_driver.h"

// The system's font configuration and GL driver keep blocks of their own
// for the life of the process; the engine's own are counted by its tracker
// (a block left at EngineEnd fails the run).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libGLX_mesa.so\nleak:libEGL_mesa.so\nleak:libgallium\n"
           "leak:swrast_dri.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The runs work in a folder of their own; the corpus folders and inputs
    // named on the command line are made absolute first, before the fuzzer
    // reads them.
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-') continue;
        if (char* full = realpath(arg, nullptr)) (*argv)[i] = full;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char dir[] = "/tmp/qv-chaos-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) abort();
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    ChaosOptions options;
    options.calls = 300;
    options.hardware = (data[0] & 1) != 0;
    ChaosBytes source(data + 1, size - 1);
    const ChaosResult r = RunChaos(source, options);
    if (!r.failure.empty()) {
        fprintf(stderr, "chaos: %s\n%s", r.failure.c_str(), r.recent.c_str());
        abort();
    }
    return 0;
}
