// Sound, music and a joypad: background music plays in a loop; Space (or
// pad button 1) plays a sound effect, the arrow keys (or the pad's stick)
// move a marker, and the marker's place sets the music's volume and the
// effect's pan. Button 2 makes the pad vibrate. Run it from the
// repository's root folder, where it finds the files of data/; an optional
// argument ends it after that many frames (Escape ends it at any time).
//
// Build, with the engine installed under PREFIX:
//   c++ -std=c++20 examples/sound_pad.cpp $(pkg-config --cflags --libs qv) -o sound_pad
// (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig), or through CMake: examples/CMakeLists.txt.
#include <qv.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;

    SetLogOutputFlag(0);
    ChangeWindowMode(1);
    SetMainWindowCaption("QV example: sound, music and a joypad");
    if (EngineInit() != 0) {
        std::fprintf(stderr, "sound_pad: the engine did not start\n");
        return 1;
    }

    // Up to 4 plays of the effect may overlap.
    const int effect = LoadSoundFromFile("data/wav_get.wav", 4);
    if (effect == -1 || PlayMusicFile("data/mp3_main.mp3", PLAY_LOOP) != 0)
        std::fprintf(stderr, "sound_pad: the sounds of data/ did not load (run from the repository root)\n");

    int x = 320, y = 240;
    bool wasFiring = false, wasShaking = false;
    SetTargetScreen(SCREEN_BACK);
    for (long frame = 0; frames < 0 || frame < frames; ++frame) {
        if (ProcessMessage() != 0 || CheckKeyDown(KEY_ESCAPE)) break;

        // The keyboard and the first pad, if one is attached.
        int dx = CheckKeyDown(KEY_RIGHT) - CheckKeyDown(KEY_LEFT);
        int dy = CheckKeyDown(KEY_DOWN) - CheckKeyDown(KEY_UP);
        bool firing = CheckKeyDown(KEY_SPACE);
        bool shaking = false;
        QvJoypadState pad;
        if (GetJoypadCount() > 0 && GetJoypadState(1, &pad) == 0) {
            if (pad.axes[0] < -300) dx = -1;
            if (pad.axes[0] > 300) dx = 1;
            if (pad.axes[1] < -300) dy = -1;
            if (pad.axes[1] > 300) dy = 1;
            firing = firing || pad.buttons[0];
            shaking = pad.buttons[1] != 0;
            if (shaking && !wasShaking) StartJoypadVibration(1, 700, 300);
        }
        wasShaking = shaking;
        x = x + dx * 4 < 0 ? 0 : x + dx * 4 > 639 ? 639 : x + dx * 4;
        y = y + dy * 4 < 40 ? 40 : y + dy * 4 > 479 ? 479 : y + dy * 4;

        // Higher on the screen is louder music; left and right pan the effect.
        SetMusicVolume(255 - (y - 40) * 255 / 439);
        if (effect != -1) SetSoundPan(effect, (x - 320) * 255 / 320);
        if (firing && !wasFiring && effect != -1) PlaySoundHandle(effect, PLAY_BACKGROUND, 1);
        wasFiring = firing;

        ClearTargetScreen();
        DrawFilledBox(0, 40, 640, 41, 0x808080);
        DrawFilledBox(x - 6, y - 6, x + 7, y + 7, firing ? 0xFFFF40 : 0x40C0FF);
        char line[96];
        std::snprintf(line, sizeof line, "music %s, %d pad(s): arrows or stick move, Space or button 1 plays",
                      CheckMusicFile() ? "playing" : "stopped", GetJoypadCount());
        DrawText(8, 12, line, 0xFFFFFF);
        PresentScreen();
    }

    StopMusicFile();
    EngineEnd();
    return 0;
}
