// The engine in a web page: a picture, boxes, lines, a turning graph and
// text drawn with the 3D device (WebGL in the browser), shown every frame
// by the game's usual loop. The same source builds natively.
//
//   example [FRAMES [SHOT.png]]
//
// With FRAMES it stops after that many frames, without waiting for the
// display's vertical blank, and logs how long a frame took to draw and
// present, and the whole loop's time a frame; SHOT.png takes the last
// frame. In the page the arguments come from the address:
// example.html?frames=60.
//
// Build for the web against build/web/lib/libqv.a (scripts/build web does
// it, into build/web/example/):
//   em++ -std=c++20 -O2 -Iinclude examples/web/example.cpp build/web/lib/libqv.a
//        -sASYNCIFY -sALLOW_MEMORY_GROWTH=1 --shell-file examples/web/shell.html
//        --preload-file examples/web/potato.png@/potato.png
//        --preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf@/fonts/DejaVuSans.ttf
//        -o example.html
#include <qv.h>

#include <cstdio>
#include <cstdlib>

namespace {

// One frame; `turn` is the frame number, so the same frame number always
// draws the same picture.
void DrawFrame(int picture, int font, int turn) {
    ClearTargetScreen();
    // A framed panel and a row of coloured boxes.
    DrawBox(20, 20, 620, 460, 0x30405A, 1);
    DrawBox(20, 20, 620, 460, 0xC0C8D8, 0);
    for (int i = 0; i < 6; ++i) DrawBox(40 + i * 50, 40, 80 + i * 50, 80, 0x203040 * (i + 1), 1);
    // A fan of lines.
    for (int i = 0; i <= 12; ++i) DrawLine(400, 200, 600, 60 + i * 12, 0xFFD040 - i * 0x0C0000);
    // The picture as it is, then bigger and turned, then faded in.
    DrawGraphAt(40, 110, picture, 1);
    DrawGraphRotated(200, 250, 3.0, turn * 0.05, picture, 1);
    SetDrawBlendMode(BLEND_ALPHA, 128);
    DrawGraphStretched(320, 280, 420, 380, picture, 1);
    SetDrawBlendMode(BLEND_NONE, 0);
    DrawTextWithFont(40, 420, "Hello from the QV engine", 0xFFFFFF, 0x000000, font);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    const char* shot = argc > 2 ? argv[2] : nullptr;

    SetLogOutputFlag(0);
    SetLogToStderr(1);
    SetLogLanguage(QV_LOG_EN);
    ChangeWindowMode(1);
    SetHardwareRender(1);
    if (EngineInit() != 0) {
        std::fprintf(stderr, "example: the engine did not start\n");
        return 1;
    }
    if (frames > 0) SetVSyncWaitFlag(0);
    // Draw on the back screen; PresentScreen shows it.
    SetTargetScreen(SCREEN_BACK);
    SetBackgroundColour(16, 24, 40);

    const int picture = LoadGraphFromFile("potato.png");
    const int font = CreateFontHandle("DejaVu Sans", 20, 4, FONT_NORMAL);
    if (picture == -1 || font == -1) {
        std::fprintf(stderr, "example: potato.png or the font did not load\n");
        EngineEnd();
        return 1;
    }

    long long busy = 0;  // microseconds spent drawing and presenting
    long long first = 0;  // when the first frame started
    int frame = 0;
    while (ProcessMessage() == 0) {
        const long long start = GetMicrosecondCount();
        if (frame == 0) first = start;
        DrawFrame(picture, font, frame);
        if (shot && frame + 1 == frames) SaveScreenshot(shot);
        PresentScreen();
        busy += GetMicrosecondCount() - start;
        if (++frame == frames) break;
    }
    // The whole loop's time besides: the message pump's turn (in the page,
    // the return to the browser) and the waits for a device that draws
    // behind the program's back.
    if (frames > 0)
        std::printf("example: %d frames, %.3f ms a frame (draw and present), "
                    "%.3f ms a frame in all\n",
                    frame, busy / 1000.0 / frame,
                    (GetMicrosecondCount() - first) / 1000.0 / frame);
    EngineEnd();
    return 0;
}
