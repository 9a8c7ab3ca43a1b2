// A small program over the engine for the text-input test: text input on in
// the encoding named by its argument (utf8 or sjis), it prints "ready", then
// collects typed text until Enter and prints it as hexadecimal bytes.
#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "qv.h"

int main(int argc, char** argv) {
    const bool utf8 = argc > 1 && !strcmp(argv[1], "utf8");
    SetTextEncoding(utf8 ? QV_TEXT_UTF8 : QV_TEXT_SJIS);
    ChangeWindowMode(1);
    SetMainWindowCaption("QV text");
    if (EngineInit() != 0) {
        printf("init-failed\n");
        return 2;
    }
    StartTextInput();
    SetTextInputRect(10, 10, 200, 20);
    printf("ready\n");
    fflush(stdout);
    const uint32_t start = SysTickMs();
    int r, enter = 0;
    while (!enter && (r = ProcessMessage()) == 0) {
        for (int c; (c = GetInputChar()) != 0;)
            if (c == QV_CTRL_ENTER) enter = 1;
        ClearTargetScreen();
        PresentScreen();
        if (SysTickMs() - start > 30000) break;
    }
    char text[256];
    const int n = GetTextInput(text, sizeof text);
    printf("text ");
    for (int i = 0; i < n; ++i) printf("%02x", static_cast<unsigned char>(text[i]));
    printf("\nenter %s\n", enter ? "yes" : "no");
    StopTextInput();
    EngineEnd();
    return 0;
}
