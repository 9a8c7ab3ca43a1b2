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

struct InputState {
    int object;             // the input system is started
    int mouse;              // the system mouse is opened (never read)
    int keyboard;           // the keyboard device is opened
    int keyboardEvent;      // the keyboard notification is attached
    uint32_t lastRefresh;   // tick of the last refresh of the key table
    uint8_t keyState[256];  // KeyStateTable: by scan code, bit 7 = held
    int joypadCount;        // 0..8
    JoypadRecord joypads[kMaxJoypads];
    int deviceReads;  // reads of the keyboard device (tests count them)
};

inline InputState g_input{};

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
