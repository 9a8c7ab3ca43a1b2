// The joypad service of the platform layer: SDL joysticks (game controllers
// included) and their force-feedback effects through SDL_Haptic. Main
// thread, under the call lock.
#pragma once

#include <cstdint>
#include <cstdlib>

struct PadDevice;  // an opened pad
struct PadEffect;  // a force-feedback effect of a pad

inline constexpr int kPadEffectConstant = 0;  // constant force, X and Y, infinite
inline constexpr int kPadEffectSine = 1;      // periodic sine, 1.5 s period, with envelope

// Number of attached pads.
int PadCount();
// Opens attached pad number index (0-based): null on failure.
PadDevice* PadOpen(int index);
void PadClose(PadDevice* pad);
// Instance name and product name of the pad.
const char* PadInstanceName(PadDevice* pad);
const char* PadProductName(PadDevice* pad);
// The id SDL gives the pad's events (kWinInPad* a).
int PadInstanceId(PadDevice* pad);
// Number of axes, buttons and hats the pad reports.
int PadAxisCount(PadDevice* pad);
int PadButtonCount(PadDevice* pad);
// Sets the range reported for an axis (0 X, 1 Y, 2 Z, 5 Rz); -1 when the
// pad has no such axis.
int PadSetAxisRange(PadDevice* pad, int axis, int minimum, int maximum);
int PadSetDeadZone(PadDevice* pad, int axis, int deadZone);
// A raw axis reading (-32768..32767) in the range set for the axis
// ({lo, hi}; the raw value when none is set), at the middle of the range
// inside the dead zone (1/10000 of the half range).
inline int PadAxisInRange(int raw, const int range[2], int deadZone) {
    const int lo = range[0], hi = range[1];
    if (hi <= lo) return raw;
    const int v = lo + static_cast<int>((static_cast<int64_t>(raw) + 32768) * (hi - lo) / 65535);
    const int mid = (lo + hi) / 2;
    return std::abs(v - mid) * 10000 < deadZone * (hi - lo) / 2 ? mid : v;
}
// Creates an effect: null when the pad has no force feedback or not this kind.
PadEffect* PadCreateEffect(PadDevice* pad, int kind);
int PadEffectStart(PadEffect* e);
int PadEffectStop(PadEffect* e);
void PadEffectRelease(PadEffect* e);
// Reads the state: six axes, two sliders, four hats, 32 buttons (the
// joystick state layout).
int PadReadState(PadDevice* pad, int axes[6], int sliders[2], unsigned hats[4],
                 unsigned char buttons[32]);

// ---------------------------------------------------------------- test hooks

// Attaches a virtual pad with the given axes, buttons and hats: its device
// index, or -1. PadTestDetachAll removes every virtual pad.
int PadTestAttachVirtual(int axes, int buttons, int hats);
void PadTestDetachAll();
// Sets an axis (-32768..32767; axis -1: none) and a button (button -1:
// none) of an opened virtual pad. 0, or -1.
int PadTestSetVirtual(PadDevice* pad, int axis, int axisValue, int button, int down);
