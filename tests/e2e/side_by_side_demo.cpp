// A small program over the engine for the side-by-side test, built twice as
// two programs: starts the engine in the current folder, prints "started"
// (or "init-failed"), runs until a file "stop" appears there (30 s at
// most), then ends. "--no-check" turns the duplicate-start check off first.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qv.h"

int main(int argc, char** argv) {
    SetLogOutputFlag(1);
    ChangeWindowMode(1);
    if (argc > 1 && strcmp(argv[1], "--no-check") == 0 && SetDoubleStartCheck(0) != 0) return 3;
    if (EngineInit() != 0) {
        printf("init-failed\n");
        return 2;
    }
    printf("started\n");
    fflush(stdout);
    const int start = GetTickCountMs(0);
    while (ProcessMessage() == 0 && access("stop", F_OK) != 0) {
        if (GetTickCountMs(0) - start > 30000) {
            printf("timeout\n");
            break;
        }
        usleep(5000);
    }
    EngineEnd();
    printf("ended\n");
    return 0;
}
