// The window service of the platform layer: the video system, the one main
// window, its event queue translated into the engine's own messages, the
// cursor, the desktop facts and the duplicate-start lock. Main thread only,
// except where a function says otherwise.
#pragma once

#include <cstdint>

// Messages the engine's window procedure handles.
enum WinMessageType : int {
    kWinMsgNone = 0,
    kWinMsgQuit,           // posted to the thread: the program must end
    kWinMsgClose,          // close requested (close button, or posted by the engine)
    kWinMsgDestroy,        // the window is being destroyed (sent by the engine)
    kWinMsgActivate,       // a = 1 activated, 0 deactivated
    kWinMsgPaint,          // the client area must be drawn again
    kWinMsgMove,           // a, b = new client origin on the desktop
    kWinMsgSize,           // a, b = new client size; c = 1 when maximised
    kWinMsgDisplayChange,  // a, b = desktop size, c = desktop depth
    kWinMsgKeyDown,        // a = virtual-key code, b = set-1 scan code
    kWinMsgKeyUp,          // a = virtual-key code, b = set-1 scan code
    kWinMsgChar,           // a = character code
    kWinMsgMouseWheel,     // a = signed wheel delta
    kWinMsgMouse,          // mouse movement or button over the window
    kWinMsgDropFile,       // text = the file's path (freed by WinMessageRelease)
    kWinMsgDisplayLost,    // the connection to the display server broke
};

// Buttons held, in c of a kWinMsgMouse (a, b: the pointer in the client area).
inline constexpr int kWinMouseLeft = 1, kWinMouseRight = 2, kWinMouseMiddle = 4;

struct WinMessage {
    int type;
    int a, b, c;
    char* text;  // owned by the message; WinMessageRelease frees it
};

// The platform's base services: SDL's events, joysticks, game controllers
// and (when present) haptics. 0, or -1 (text in WinLastError).
int WinServicesInit();
void WinServicesQuit();
int WinServicesReady();
// 1 once the connection to the display server broke (any thread).
int WinDisplayLost();
// The video system the window is made with: 0, or -1.
int WinVideoInit();
void WinVideoQuit();
int WinVideoReady();
const char* WinLastError();

// The duplicate-start lock: an advisory lock on the file "<name>.lock" in
// $XDG_RUNTIME_DIR (or /tmp); the runtime names it after the program. 1 when
// this process now holds it, 0 when another process holds it (in that case
// nothing is kept).
int WinInstanceLockTake(const char* name);
void WinInstanceLockRelease();

// Desktop size and colour depth. The depth is bytes per pixel x 8, so a
// 24-bit visual stored in 32-bit pixels reads as 32.
int WinDesktopInfo(int* width, int* height, int* depth);

// Window style bits, the layer's reading of the engine's style table.
inline constexpr int kWinStyleCaption = 1;     // title bar with its buttons
inline constexpr int kWinStyleUtility = 2;     // tool window
inline constexpr int kWinStyleResizable = 4;   // the user may drag the frame
inline constexpr int kWinStyleFullScreen = 8;  // covers the display, no frame
inline constexpr int kWinStyleHidden = 16;     // created but not shown
inline constexpr int kWinStyleTopmost = 32;    // kept above other windows

// Creates the main window with the given client size, its client area at
// the given desktop position. 0, or -1.
int WinCreate(const char* caption, int x, int y, int width, int height, int style);
void WinDestroy();
int WinExists();
void WinSetCaption(const char* caption);
// The window's title as the window system holds it (UTF-8), "" without a
// window; for tests.
const char* WinGetCaption();
// Restyles the existing window and places its client area.
void WinSetStyle(int style, int x, int y, int width, int height);
void WinSetClientSize(int width, int height);
void WinGetClientOrigin(int* x, int* y);
void WinGetClientSize(int* width, int* height);
// Frame sizes around the client area (title bar and borders) in windowed
// style; all 0 where the system does not tell.
void WinGetBorders(int* top, int* left, int* bottom, int* right);
void WinRaise();
void WinShowCursor(int show);
// Allows (1) or suppresses (0) the screen saver.
void WinSetScreenSaver(int on);

// Takes the next waiting message: posted messages first, then the window's
// events. 1 when one was taken, 0 when none waits.
int WinPeekMessage(WinMessage* out);
void WinMessageRelease(WinMessage* m);
// Appends a message to the posted queue (any thread).
void WinPostMessage(int type, int a, int b, int c);

// Keyboard as the layer sees it. Set-1 scan code table: bit 7 set while the
// key is held, filled from SDL's keyboard state (plus injected keys).
void WinReadScanState(uint8_t out[256]);
// The per-thread virtual-key state: bit 7 while held, bit 0 toggled at each
// press, as of the key messages taken so far.
void WinReadVirtualKeyState(uint8_t out[256]);
// The keyboard notification: 1 once a key changed since it was last reset.
int WinKeyboardChanged();
void WinKeyboardChangedReset();
// Maps an SDL scan code to the set-1 scan code and the virtual-key code.
int WinScanCodeFromSdl(int sdlScancode);
int WinVirtualKeyFromSdl(int sdlScancode);

// Input as it happened, in arrival order: every key, mouse, joypad, text and
// focus event is kept here when SDL sees it (before the window messages are
// dispatched, so the pump's five-message passes never delay or lose one), and
// input takes them once per frame. Any thread may add (a joypad read pumps
// SDL's joysticks); the ring holds kWinInputCapacity events and drops the
// oldest when full.
enum WinInputKind : int {
    kWinInKeyDown = 1,  // a = set-1 scan code, b = virtual key, c = 1 when repeated
    kWinInKeyUp,        // a = set-1 scan code, b = virtual key
    kWinInMouseDown,    // a, b = pointer in the client area, c = kWinMouse* button
    kWinInMouseUp,      // as kWinInMouseDown
    kWinInMouseMove,    // a, b = pointer in the client area
    kWinInWheel,        // a = notches across, b = notches up
    kWinInPadDown,      // a = the pad's instance id, b = button
    kWinInPadUp,        // as kWinInPadDown
    kWinInPadAxis,      // a = the pad's instance id, b = axis, c = -32768..32767
    kWinInText,         // text = UTF-8 characters committed by typing or the input method
    kWinInEditing,      // text = UTF-8 composition, a = cursor in characters, b = selection length
    kWinInFocus,        // a = 1 gained, 0 lost
};
inline constexpr int kWinInputCapacity = 1024;
inline constexpr int kWinInputTextSize = 32;

struct WinInputEvent {
    int kind;
    int a, b, c;
    int64_t perfCount;             // SysPerfCounter() when SDL reported it
    char text[kWinInputTextSize];  // NUL-terminated UTF-8 for text and editing
};

// Takes the oldest waiting event: 1, or 0 when none waits.
int WinTakeInputEvent(WinInputEvent* out);
// Events dropped so far because the ring was full.
int WinInputDropped();
// Adds an event as if SDL had reported it now (the test hooks and playback).
void WinPushInputEvent(const WinInputEvent& e);
// Text input: SDL sends typed characters and the input method's composition
// only between these two. The input method's window goes near the rectangle
// (client pixels).
void WinStartTextInput();
void WinStopTextInput();
void WinSetTextInputRect(int x, int y, int w, int h);

// The window's icon from width x height RGBA pixels (copied). 0, or -1
// without a window.
int WinSetIcon(const uint8_t* rgba, int width, int height);

// ---------------------------------------------------------------- test hooks

// While on, deactivation is never reported: the window counts as active.
void WinTestForceActive(int on);
// Presses (down = 1) or releases a key given by its set-1 scan code: the
// scan table answers at once, and a key message is queued.
void WinTestInjectKey(int scanCode, int down);
// Queues a pointer message: the pointer at (x, y) in the client area with
// the kWinMouse* buttons held; and a wheel message of delta (120 a notch).
void WinTestInjectMouse(int x, int y, int buttons);
void WinTestInjectWheel(int delta);
// Queues typed text (UTF-8) or an input-method composition (cursor in
// characters), as SDL reports them while text input is on.
void WinTestInjectText(const char* utf8);
void WinTestInjectComposition(const char* utf8, int cursor);
// Makes the desktop report another size and depth and queues the display
// change message; depth 0 returns to the real desktop.
void WinTestSimulateDisplayChange(int width, int height, int depth);
// Makes the next window creation fail.
void WinTestFailCreate(int on);
// Number of SDL events waiting (tests).
int WinTestPendingEvents();
