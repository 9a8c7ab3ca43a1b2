// The main window and its message pump: creation and closing, the pump
// that is also the engine's heartbeat, the window procedure, the window mode
// and the background pump thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/window.h"

// Settings a host makes before or after EngineInit; they survive window
// creation, which clears everything else.
struct WindowSettings {
    int windowed;          // 1 windowed, 0 full screen (default)
    int windowModeChosen;  // 1 once ChangeWindowMode changed the mode
    int styleMode;         // row of the style table, 0..6
    char caption[256];     // window text; "Qorve" when empty at creation
    double scale;          // client size = screen size x scale (windowed)
    int runInBackground;   // go on running while inactive
    int allowDuplicates;   // a second copy of the program may go on (SetDoubleStartCheck(0))
    int hidden;            // create the window hidden
    int cursorWanted;      // requested cursor visibility
    int allowAltEnter;     // Alt+Enter switches the window mode
    int resizable;         // the user may drag the frame; the picture is scaled, its shape kept
    int keepOnClose;       // the close button only sets closeRequested; the program decides
    char iconPath[260];    // image file of the window's icon, empty for the default
};

// One dropped file name (copies from EngineAlloc).
inline constexpr int kMaxDroppedFiles = 1000;

// What the window is while it exists; WindowCreate resets it with = {}.
struct WindowRun {
    uint32_t mainThread;   // thread that created the window
    int windowExists;      // the platform window is up
    int active;            // the program is the active application
    int closed;            // the engine asked the window to close
    int destroyed;         // the window received its destroy message
    int creating;          // activation and size messages are ignored meanwhile
    int changingMode;      // ChangeWindowMode is restyling the window
    int displayChanged;    // set by a display change; ends ChangeWindowMode's wait
    int painting;          // inside the paint handler
    int cursorShown = 1;   // visibility last applied
    int clientX, clientY;  // client area on the desktop (windowed)
    int clientW, clientH;
    int inPump;                            // the text-input service runs; a nested pump returns 0
    int switchRequested;                   // Alt+Enter asked for the other mode
    int sizeFixed;                         // the window size was fixed once in windowed mode
    int desktopW, desktopH, desktopDepth;  // recorded at creation
    double totalMemoryMB, freeMemoryMB;    // recorded at creation
    int koreanCharset;                     // two-byte text is code page 949
    int wheel;                             // wheel messages dispatched, +1 or -1 each
    int closeRequested;                    // the close button was pressed while keepOnClose was on
    char* droppedFiles[kMaxDroppedFiles];
    int droppedCount;
    int pumpRunning;       // a pump thread was started and not yet joined
    int messagesLastCall;  // messages dispatched by the last ProcessMessage
};

struct WindowState {
    WindowSettings settings;
    WindowRun run;
    // Shared with the pump thread; reset one by one by WindowCreate, since
    // atomics cannot be assigned as a record.
    std::atomic<int> quit;               // the program must end; ProcessMessage returns -1
    std::thread pumpThread;              // the background pump
    std::atomic<int> pumpEnded;          // the pump thread has ended
    std::atomic<uint32_t> pumpThreadId;  // the pump thread's id, 0 before it runs
    std::atomic<int> pumpPasses;         // pump passes the thread has made (tests read it)
};

inline WindowState g_window{};

// Default settings (full screen, style 0, scale 1, cursor wanted).
void WindowResetSettings();

// Creates the window and starts the pump thread: 0, or -1 (quit set).
int WindowCreate();
// Closes the window, waits for the pump thread and forgets the window.
int WindowClose();

// One pump call: 0, or -1 once quit is set.
int ProcessMessageInternal();
// Waits in the pump while the window is inactive.
void WaitWhileInactive();
// The name of this program's duplicate-start lock, from its executable's
// path (the class name when the path is unknown): 0, or -1 when it does not
// fit size bytes.
int InstanceLockName(char* out, size_t size);

int ChangeWindowModeInternal(int windowed);
// The caption as the window system takes it (UTF-8) into out (size bytes).
inline constexpr int kWindowTitleSize = 768;
void WindowTitle(const char* caption, char* out, size_t size);
int SetMainWindowCaptionInternal(const char* text);
int SetCursorVisibleFlagInternal(int flag);
int SetWindowResizableInternal(int flag);
// Client size / screen size in windowed mode (1 when not set).
double WindowScale();
// Records the icon's file and shows it when the window exists. 0, or -1.
int SetWindowIconInternal(const char* path);

// The window procedure: handles one message (tests feed it directly).
int WindowProcedure(const WinMessage& m);

// The character-code buffer of text input: the input method stays off, so
// nothing but clearing it is needed.
void TextInputClearBuffer();
