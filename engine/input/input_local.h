// The local header of input: the table that turns the platform's virtual
// keys into scan codes.
#pragma once

#include <cstdint>

#include "input/input.h"

// The conversion rows (virtual key, scan code): section 1 ends at the
// 0xFFFE marker, section 2 at 0xFFFF.
struct KeyConversion {
    uint16_t virtualKey;
    uint16_t scanCode;
};
extern const KeyConversion kKeyConversionTable[];

struct WinInputEvent;

// One input event as a recording keeps it: the platform's event with its
// time in microseconds and pads by number (1..8) instead of SDL's ids.
struct ReplayEvent {
    int kind;  // WinInputKind
    int a, b, c;
    int64_t timeUs;
    char text[32];  // UTF-8
};

// A platform event as a recording keeps it: 0 when it concerns no pad of the
// engine (then it is dropped).
int NormalizeInputEvent(const WinInputEvent& raw, ReplayEvent* out);
// Applies one event to the frame's edges, the mouse, the queue and text input.
void ApplyInputEvent(const ReplayEvent& e, InputFrame* f);
// keyState = the device's keys with this frame's latches.
void ApplyKeyLatches();
// Reads the keyboard into deviceKeys (force: even when the tick did not move
// and no key changed), then applies the latches. 1 when it was read.
int RefreshKeyTable(int force);

// The recording's side of a poll. Begin: closes the previous frame and opens
// this one (playback: moves to it, or ends at the last); the result the
// program sees. Events and keys are then recorded, or read back in order;
// End: the pads.
int ReplayPollBegin(int result);
void ReplayRecordEvent(const ReplayEvent& e);
void ReplayRecordDeviceKeys(const uint8_t keys[256]);
int ReplayNextEvent(ReplayEvent* out);
void ReplayDeviceKeys(uint8_t keys[256]);
void ReplayPollEnd();
// The pad state of the latest poll while recording or playing back: 1 when
// it answered (the state is in the arguments), 0 when pads are read live.
int ReplayPadState(int pad, int axes[6], int sliders[2], unsigned hats[4],
                   unsigned char buttons[32]);
// The pad count of the latest poll while recording or playing back, else -1.
int ReplayPadCount();

// Checks a whole recording in memory: -1 when its header is not that of a
// recording of this version; else the number of whole, sound frames, and in
// *complete 1 when the end mark follows them (0: cut or damaged there).
int InputRecordingCheck(const uint8_t* data, size_t size, int* complete);
