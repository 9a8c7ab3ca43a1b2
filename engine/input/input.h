// The public header of input. Keyboard and joypad state: the key table by
// scan code that CheckKeyDown reads, refreshed by the message pump and by
// every key check, and up to eight joypads with their two force-feedback
// effects.
#pragma once

#include <cstdint>

#include "platform/input.h"

inline constexpr int kMaxJoypads = 8;

struct JoypadRecord {
    PadDevice* device;         // the pad
    PadEffect* constantForce;  // null when it could not be made
    PadEffect* periodic;       // null when it could not be made
    int event;                 // the pad's notification is attached
    int axes[6];               // the joystick state layout: X, Y, Z, Rx, Ry, Rz
    int sliders[2];
    unsigned hats[4];
    unsigned char buttons[32];
    int vibrationRequested;  // 1 = vibration wanted
    int vibrationPower;      // 0..10000
    int vibrationTime;       // ms; negative = no limit
    int vibrationElapsed;    // ms counted so far
    uint32_t vibrationLastTick;
    int constantPlaying;  // the constant-force effect was started
    int periodicPlaying;  // the periodic effect was started
};

// An event of the program's input queue (the public QvInputEvent, field by
// field).
enum InputEventType : int {
    kInputKeyDown = 1,
    kInputKeyUp,
    kInputMouseDown,
    kInputMouseUp,
    kInputMouseMove,
    kInputWheel,
    kInputPadDown,
    kInputPadUp,
    kInputPadAxis,
    kInputText,
    kInputFocus,
};
struct InputEvent {
    int type;
    int code;    // scan code, kWinMouse* button, pad button or axis
    int down;    // buttons: 1 pressed; focus: 1 gained
    int repeat;  // key down: 1 when repeated by the keyboard
    int pad;     // pad number 1..joypadCount
    int x, y;    // pointer (client pixels), wheel notches, axis value in x
    int64_t timeUs;
    char text[32];  // UTF-8 as typed; the public call converts it
};

inline constexpr int kInputQueueCapacity = 1024;
inline constexpr int kCharBufferSize = 1024;
inline constexpr int kTextInputSize = 4096;
inline constexpr int kCompositionSize = 256;

// What one poll (one ProcessMessage of the program) gave: the edges since the
// poll before, and the latches that make a press shorter than a frame read as
// held for one frame.
struct InputFrame {
    uint8_t keyDown[32];  // bit per scan code: went down since the previous poll
    uint8_t keyUp[32];    // bit per scan code: went up since the previous poll
    int mouseDown;        // kWinMouse* bits pressed since the previous poll
    int mouseUp;          // kWinMouse* bits released since the previous poll
    uint32_t padDown[8];  // bit per button, per pad: pressed since the previous poll
};

// Text input: the character buffer, the text typed since the start and the
// input method's uncommitted text.
struct TextInputState {
    int active;                   // StartTextInput was called, StopTextInput not since
    char chars[kCharBufferSize];  // bytes in the text encoding and control codes
    int charHead, charCount;
    char text[kTextInputSize];  // UTF-8, backspace applied
    int textLength;
    char composition[kCompositionSize];  // UTF-8, as the input method reports it
    int compositionCursor;               // in characters
};

// A recording or a playback of the input, see recording.cpp.
struct InputReplay;

struct InputState {
    int object;             // the input system is started
    int mouse;              // the system mouse is opened (never read)
    int keyboard;           // the keyboard device is opened
    int keyboardEvent;      // the keyboard notification is attached
    uint32_t lastRefresh;   // tick of the last refresh of the key table
    uint8_t keyState[256];  // KeyStateTable: by scan code, bit 7 = held
    int joypadCount;        // 0..8
    JoypadRecord joypads[kMaxJoypads];
    int deviceReads;          // reads of the keyboard device (tests count them)
    uint8_t deviceKeys[256];  // the held keys (bit 7) as the device gave them at the last refresh
    InputFrame frame;         // the latest poll's edges and latches
    int mouseX, mouseY;       // the pointer in the client area, as of the latest poll
    int mouseHeld;            // kWinMouse* bits held as of the latest poll
    int wheelX, wheelY;       // wheel notches not yet taken by GetMouseWheelDelta
    InputEvent queue[kInputQueueCapacity];  // the program's event queue
    int queueHead, queueCount;
    int queueDropped;  // events the program lost to a full queue
    TextInputState textInput;
};

inline InputState g_input{};
// The recording or playback; null when neither runs. Kept apart from the
// input state: it may start before the engine does, and outlives InputInit.
inline InputReplay* g_inputReplay = nullptr;

// What input needs from the window and its pump above it. Each slot has a
// harmless default (no window: not active, not closed, no main thread); the
// runtime fills them at start-up.
struct InputImports {
    int (*onMainThread)() = [] { return 0; };  // the caller is the window's thread
    int (*windowActive)() = [] { return 0; };  // the program is the active application
    int (*windowClosed)() = [] { return 0; };  // the engine asked the window to close
    void (*waitWhileInactive)() = [] {};       // the pump runs until the window is active
    int (*pump)() = [] { return 0; };          // one message-pump pass
};
inline InputImports g_inputImports;

// 0 started, -1 failed, 1 started without keyboard notification.
int InputInit();
int InputEnd();
// 1 when the table was refreshed, 0 when not.
int UpdateKeyState();
// 1 while the key is held, else 0.
int CheckKeyDownInternal(int key);
int ReacquireInputDevices();
int UpdateJoypadVibration();
int ApplyJoypadVibration();
int StopJoypadVibrationInternal(int padType);
// The held state of every key by scan code: out[k] is 1 or 0. Always 0.
int GetKeyboardStateInternal(char out[256]);
int GetJoypadCountInternal();
// Reads pad 1..GetJoypadCountInternal(): 0, or -1 for another number.
int GetJoypadStateInternal(int pad, int axes[6], int sliders[2], unsigned hats[4],
                           unsigned char buttons[32]);
// power 0..10000; timeMs < 0 vibrates until stopped. 0, or -1.
int StartJoypadVibrationInternal(int pad, int power, int timeMs);

// ---------------------------------------------------------------- edges, events, text

// The poll of one frame (the program's ProcessMessage, main thread, after
// the pump pass that gave result): takes the platform's input, refreshes the
// key table, records or plays back. The result the program sees (playback
// repeats the recorded one).
int InputPoll(int result);
// 1 when the key, kWinMouse* button or pad button went down / up since the
// previous poll. The caller checked the arguments.
int CheckKeyPressedInternal(int key);
int CheckKeyReleasedInternal(int key);
int CheckMouseButtonEdge(int bit, int down);
int CheckJoypadButtonPressedInternal(int pad, int button);
// Takes the next queued event: 1, or 0 when the queue is empty.
int TakeInputEvent(InputEvent* out);
int InputEventsDropped();

int StartTextInputInternal();
// Empties the character buffer, the text and the composition; text input
// stays on or off as it was.
void ClearTextInputBuffer();
int StopTextInputInternal();
// The next byte of the character buffer, 0 when it is empty.
int GetInputCharInternal();
// Text typed since StartTextInput / the composition, in the program's text
// encoding, cut at a character boundary to fit size - 1 bytes. The length
// written. cursor (may be null) gets the composition's cursor as a byte
// offset into out.
int GetTextInputInternal(char* out, int size);
int GetTextCompositionInternal(char* out, int size, int* cursor);

// UTF-8 into the program's text encoding (Shift-JIS: characters it lacks
// become '?'), cut at a character boundary to fit size - 1 bytes. Length written.
int InputTextFromUtf8(const char* utf8, int length, char* out, int size);

// ---------------------------------------------------------------- recording

// Starts writing every poll's input and the clock values the program reads
// to path; 0, or -1 (logged). Playback and recording exclude each other.
int StartInputRecordingInternal(const char* path);
int StopInputRecordingInternal();
// Reads and checks a whole recording, then gives the program its input and
// clock values instead of the live ones, poll by poll. 0, or -1 (logged).
int StartInputPlaybackInternal(const char* path);
int StopInputPlaybackInternal();
// 1 while a recording is being played back.
int InputPlaybackActive();
// 1 while recording.
int InputRecordingActive();
// A clock value the program reads: kind 0 the millisecond tick, 1 the
// microsecond count. Recorded, or replaced by the recorded one.
int64_t InputClockRead(int kind, int64_t live);
// The seed the engine's generator starts with while a recording or playback
// was asked for before the window opened, else fallback.
uint32_t InputRandomSeed(uint32_t fallback);
// Ends a recording or playback (EngineEnd).
void InputReplayEnd();
