// A window with a sprite that bounces around it. Run it from the
// repository's root folder, where it finds data/img_imo.bmp; an optional
// argument ends it after that many frames (Escape or closing the window
// ends it at any time).
//
// Build, with the engine installed under PREFIX:
//   c++ -std=c++20 examples/sprite.cpp $(pkg-config --cflags --libs qv) -o sprite
// (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig), or through CMake: examples/CMakeLists.txt.
#include <qv.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;

    // Settings made before EngineInit take effect when the window opens.
    SetLogOutputFlag(0);
    ChangeWindowMode(1);
    SetMainWindowCaption("QV example: sprite");
    if (EngineInit() != 0) {
        std::fprintf(stderr, "sprite: the engine did not start\n");
        return 1;
    }

    // Pure green around the potato is left out when it is drawn with
    // transparency on. The colour applies to graphs loaded from now on.
    SetTransparentColor(0, 255, 0);
    const int sprite = LoadGraphFromFile("data/img_imo.bmp");
    if (sprite == -1) {
        std::fprintf(stderr, "sprite: data/img_imo.bmp did not load (run from the repository root)\n");
        EngineEnd();
        return 1;
    }

    int screenW = 0, screenH = 0;
    GetScreenSize(&screenW, &screenH);
    const int size = 32;  // the potato's picture is 32 x 32 pixels
    int x = 100, y = 80, dx = 3, dy = 2;

    // Frames are drawn into the back screen and shown by PresentScreen.
    SetTargetScreen(SCREEN_BACK);
    for (long frame = 0; frames < 0 || frame < frames; ++frame) {
        if (ProcessMessage() != 0) break;  // the window was closed
        if (CheckKeyDown(1)) break;        // scan code 1: Escape

        x += dx;
        y += dy;
        if (x < 0 || x + size > screenW) dx = -dx;
        if (y < 0 || y + size > screenH) dy = -dy;

        ClearTargetScreen();
        DrawGraphAt(x, y, sprite, 1);
        PresentScreen();
    }

    EngineEnd();
    return 0;
}
