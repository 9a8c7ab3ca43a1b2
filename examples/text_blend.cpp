// Text, blend modes and rotation: a turning, pulsing potato over a row of
// squares drawn in each blend mode, with captions. Run it from the
// repository's root folder, where it finds data/img_imo.bmp; an optional
// argument ends it after that many frames (Escape ends it at any time).
//
// Build, with the engine installed under PREFIX:
//   c++ -std=c++20 examples/text_blend.cpp $(pkg-config --cflags --libs qv) -o text_blend
// (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig), or through CMake: examples/CMakeLists.txt.
#include <qv.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;

    SetLogOutputFlag(0);
    ChangeWindowMode(1);
    SetMainWindowCaption("QV example: text, blend modes and rotation");
    if (EngineInit() != 0) {
        std::fprintf(stderr, "text_blend: the engine did not start\n");
        return 1;
    }

    SetTransparentColor(0, 255, 0);
    const int potato = LoadGraphFromFile("data/img_imo.bmp");
    if (potato == -1) {
        std::fprintf(stderr, "text_blend: data/img_imo.bmp did not load (run from the repository root)\n");
        EngineEnd();
        return 1;
    }
    // A 48 x 48 graph drawn once and used as a picture of its own: a white
    // square with a red middle.
    const int square = MakeGraph(48, 48, 0);
    SetTargetScreen(square);
    DrawFilledBox(0, 0, 48, 48, 0xFFFFFF);
    DrawFilledBox(12, 12, 36, 36, 0xFF2020);

    // A large outlined font for the title; the default font for the rest.
    const int title = CreateFontHandle(nullptr, 28, 7, FONT_ANTIALIAS_EDGE);
    const struct {
        int mode;
        const char* name;
    } modes[] = {{BLEND_NONE, "NONE"}, {BLEND_ALPHA, "ALPHA"}, {BLEND_ADD, "ADD"},
                 {BLEND_SUB, "SUB"},   {BLEND_MUL, "MUL"}};

    SetTargetScreen(SCREEN_BACK);
    for (long frame = 0; frames < 0 || frame < frames; ++frame) {
        if (ProcessMessage() != 0 || CheckKeyDown(KEY_ESCAPE)) break;

        ClearTargetScreen();
        // A striped background, so that the blend modes have something to mix with.
        for (int y = 0; y < 480; y += 40) DrawFilledBox(0, y, 640, y + 20, 0x305080);

        if (title != -1) DrawTextWithFont(20, 16, "Blend modes", 0xFFE040, 0x402000, title);

        // Each mode at half strength (the parameter is 0..255).
        for (int i = 0; i < 5; ++i) {
            const int x = 40 + i * 120;
            SetDrawBlendMode(modes[i].mode, 128);
            DrawGraphAt(x, 100, square, 0);
            SetDrawBlendMode(BLEND_NONE, 0);
            DrawText(x, 156, modes[i].name, 0xFFFFFF);
        }

        // The potato turns about its centre and grows and shrinks; the
        // bright colour tints it in turn.
        const double angle = frame * 0.03;
        const double scale = 3.0 + std::sin(frame * 0.05);
        const int red = 128 + static_cast<int>(127 * std::sin(frame * 0.02));
        SetDrawBright(red, 255, 255 - red);
        DrawGraphRotated(320, 320, scale, angle, potato, 1);
        SetDrawBright(255, 255, 255);

        char line[64];
        std::snprintf(line, sizeof line, "angle %.2f rad, scale %.2f", angle, scale);
        const int width = GetTextWidth(line);
        DrawText(320 - width / 2, 440, line, 0xC0FFC0);

        PresentScreen();
    }

    EngineEnd();
    return 0;
}
