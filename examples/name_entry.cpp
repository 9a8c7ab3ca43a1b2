// Input and text: a name-entry field for a high score, in UTF-8, beside a
// list of the latest input events. Type a name (any language your keyboard
// or input method gives), BackSpace erases, Enter accepts it; clicks, wheel
// turns and joypad buttons show up in the list. An optional argument ends it
// after that many frames (Escape ends it at any time).
//
// Build, with the engine installed under PREFIX:
//   c++ -std=c++20 examples/name_entry.cpp $(pkg-config --cflags --libs qv) -o name_entry
// (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig), or through CMake: examples/CMakeLists.txt.
#include <qv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One line about an event, for the list.
std::string Describe(const QvInputEvent& e) {
    char line[128];
    switch (e.type) {
        case QV_EVENT_KEY_DOWN:
        case QV_EVENT_KEY_UP:
            std::snprintf(line, sizeof line, "key 0x%02X %s%s", e.code, e.down ? "down" : "up",
                          e.repeat ? " (repeat)" : "");
            break;
        case QV_EVENT_MOUSE_DOWN:
        case QV_EVENT_MOUSE_UP:
            std::snprintf(line, sizeof line, "mouse button %d %s at %d, %d", e.code,
                          e.down ? "down" : "up", e.x, e.y);
            break;
        case QV_EVENT_MOUSE_WHEEL:
            std::snprintf(line, sizeof line, "wheel %+d", e.y);
            break;
        case QV_EVENT_JOYPAD_DOWN:
        case QV_EVENT_JOYPAD_UP:
            std::snprintf(line, sizeof line, "pad %d button %d %s", e.pad, e.code,
                          e.down ? "down" : "up");
            break;
        case QV_EVENT_TEXT:
            std::snprintf(line, sizeof line, "text \u201C%s\u201D", e.text);
            break;
        case QV_EVENT_FOCUS:
            std::snprintf(line, sizeof line, "focus %s", e.down ? "gained" : "lost");
            break;
        default:
            return {};  // pointer moves and axes would flood the list
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8.3f s  ", e.timeUs / 1e6);
    return stamp + std::string(line);
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;

    // Every string of this program is UTF-8: captions, text drawn, text typed.
    SetTextEncoding(QV_TEXT_UTF8);
    SetLogOutputFlag(0);
    ChangeWindowMode(1);
    SetMainWindowCaption("QV example: name entry \u2605");
    if (EngineInit() != 0) {
        std::fprintf(stderr, "name_entry: the engine did not start\n");
        return 1;
    }
    const int big = CreateFontHandle(nullptr, 24, 5, FONT_ANTIALIAS);
    const int line = GetFontLineHeight(big);

    std::vector<std::string> recent;
    std::string accepted;
    StartTextInput();
    SetTextInputRect(40, 90, 560, line);
    SetTargetScreen(SCREEN_BACK);
    for (long frame = 0; frames < 0 || frame < frames; ++frame) {
        if (ProcessMessage() != 0) break;
        QvInputEvent e;
        bool quit = false;
        while (GetInputEvent(&e) == 1) {
            if (e.type == QV_EVENT_KEY_DOWN && e.code == KEY_ESCAPE) quit = true;
            const std::string d = Describe(e);
            if (!d.empty()) recent.push_back(d);
        }
        if (quit) break;
        if (recent.size() > 12) recent.erase(recent.begin(), recent.end() - 12);
        // Enter accepts the name; the character buffer gives it as a control code.
        for (int c; (c = GetInputChar()) != 0;) {
            if (c == QV_CTRL_ENTER) {
                char name[256];
                GetTextInput(name, sizeof name);
                accepted = name;
                StartTextInput();  // a new, empty field
            }
        }

        ClearTargetScreen();
        DrawTextWithFont(40, 30, "New high score! Your name:", 0xFFE040, 0, big);
        char name[256], composing[256];
        GetTextInput(name, sizeof name);
        int cursor = 0;
        const int n = GetTextComposition(composing, sizeof composing, &cursor);
        DrawFilledBox(36, 86, 604, 90 + line + 4, 0x203050);
        DrawTextWithFont(40, 90, name, 0xFFFFFF, 0, big);
        // What the input method is still composing, after the text, in grey.
        int w = 0, h = 0;
        GetTextSize(big, name, &w, &h);
        if (n > 0) DrawTextWithFont(40 + w, 90, composing, 0xA0A0A0, 0, big);
        if ((frame / 30) % 2 == 0) DrawFilledBox(40 + w, 90, 42 + w, 90 + line, 0xFFFFFF);
        if (!accepted.empty())
            DrawFormattedText(40, 140, 0x80FF80, "Saved: %s (%d bytes)", accepted.c_str(),
                              static_cast<int>(accepted.size()));
        DrawText(40, 180, "Latest input events:", 0xC0C0C0);
        for (size_t i = 0; i < recent.size(); ++i)
            DrawText(40, 200 + static_cast<int>(i) * 20, recent[i].c_str(), 0xFFFFFF);
        PresentScreen();
    }
    StopTextInput();
    EngineEnd();
    return 0;
}
