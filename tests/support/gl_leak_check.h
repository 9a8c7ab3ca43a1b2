// For a test process that brought up the GL driver: the leak check at the
// process's end is left out. The driver's own blocks are not the engine's
// (those are checked by its allocation tracker), and LeakSanitizer's thread
// scan can trip over the driver's dynamic thread-local storage and end a
// passing run with a failure. The process ends with the tests' result.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

inline void SkipLeakCheckAtExitWithGl() {
#if defined(__SANITIZE_ADDRESS__)
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Registered after the sanitizer's own handler, so it runs first.
    std::atexit([] {
        std::fflush(nullptr);
        _exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
    });
#endif
}
