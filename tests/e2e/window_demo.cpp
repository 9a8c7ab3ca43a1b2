// A small program over the engine for the end-to-end test: opens the
// window, shows a known frame, reports Space and Escape as they are held,
// and ends when the window is closed. Prints one word per event.
#include <cstdio>
#include <vector>

#include "display/display.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"

int main() {
    SetLogOutputFlag(1);
    ChangeWindowMode(1);
    SetMainWindowCaption("QV e2e");
    if (EngineInit() != 0) {
        printf("init-failed %s\n", WinLastError());
        return 2;
    }
    // Left half red, right half blue, a green band across the middle.
    std::vector<uint32_t> frame(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            frame[y * 640 + x] =
                (y >= 200 && y < 280) ? 0x00FF00u : (x < 320 ? 0xFF0000u : 0x0000FFu);
    const DispPixelFormat format{32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
    DisplayPresentFrame(frame.data(), 640 * 4, 640, 480, format);
    printf("ready\n");
    fflush(stdout);

    int space = 0, escape = 0, r = 0;
    const uint32_t start = SysTickMs();
    while ((r = ProcessMessage()) == 0) {
        const int s = CheckKeyDown(57), e = CheckKeyDown(1);
        if (s != space) printf(s ? "space-down\n" : "space-up\n");
        if (e != escape) printf(e ? "escape-down\n" : "escape-up\n");
        space = s;
        escape = e;
        fflush(stdout);
        DisplayPresentFrame(frame.data(), 640 * 4, 640, 480, format);
        if (SysTickMs() - start > 30000) {
            printf("timeout\n");
            break;
        }
    }
    printf("process-message %d\n", r);
    EngineEnd();
    printf("ended\n");
    return 0;
}
