// Joypads in the browser build: a page's gamepads through the Gamepad API
// (sampled on each look, as the browser offers no events for their state),
// plus the virtual pads of the test hooks. Under node only virtual pads
// exist. Browsers give no force feedback the engine could drive: every
// effect fails as it does natively on a pad without one.
#include <emscripten/html5.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/web/window_web.h"

// Gives the engine one numbered list of pads, the page's connected gamepads first and the virtual
// pads after them. Opening turns such a number into a lasting reference, a page gamepad index or a
// slot in g_virtual, and later calls branch on which of the two the pad holds. A read brings both
// kinds to the same signed 16-bit axis values and pressed flags, then applies the range and dead
// zone stored in the opened pad. Virtual pad state is shared through g_virtual, so what a test
// hook sets shows in the next read.
struct PadDevice {
    int gamepad;  // the page's gamepad index, or -1 for a virtual pad
    // Index into g_virtual, or -1 for a page gamepad.
    int virtualSlot;
    int range[6][2];  // axis ranges set, {0, 0} for the raw value
    int deadZone[6];  // in 1/10000 of the half range
    char name[64];
};

namespace {

constexpr int kMaxVirtual = 16;

// The counts are kept as attached and may exceed the arrays, so code that indexes axis or button
// must also check against 8 and 32. The used field is exactly 0 or 1, because it is summed to
// count pads.
struct VirtualPad {
    int used;
    int axes, buttons, hats;
    int axis[8];
    unsigned char button[32];
};
VirtualPad g_virtual[kMaxVirtual];

// The connected gamepads' indexes, in order: device numbers before the
// virtual pads'.
int ConnectedGamepads(int* out, int capacity) {
    // The sample has to come first: the count and status calls below report from the last one
    // taken.
    if (!WebInPage() || emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) return 0;
    const int n = emscripten_get_num_gamepads();
    int count = 0;
    for (int i = 0; i < n && count < capacity; ++i) {
        EmscriptenGamepadEvent g;
        // Page indexes can have gaps. With gamepads 0 and 2 connected, out becomes {0, 2}, so
        // device number 1 means page index 2.
        if (emscripten_get_gamepad_status(i, &g) == EMSCRIPTEN_RESULT_SUCCESS && g.connected)
            out[count++] = i;
    }
    return count;
}

int VirtualSlotOfIndex(int index) {
    // The index drops only at used slots, since && skips the decrement for free ones. With slots 0
    // and 3 used, index 1 becomes 0 at slot 0 and matches at slot 3.
    for (int s = 0; s < kMaxVirtual; ++s)
        if (g_virtual[s].used && index-- == 0) return s;
    return -1;
}

int ToShort(double v) {
    // Clamped first, then each side gets its own scale so both ends fit a signed 16-bit value: -1
    // gives -32768, 1 gives 32767.
    const double c = v < -1 ? -1 : (v > 1 ? 1 : v);
    return c < 0 ? static_cast<int>(std::lround(c * 32768))
                 : static_cast<int>(std::lround(c * 32767));
}

}  // namespace

int PadCount() {
    int pads[16];
    int n = ConnectedGamepads(pads, 16);
    for (const VirtualPad& v : g_virtual) n += v.used;
    return n;
}

PadDevice* PadOpen(int index) {
    if (index < 0) return nullptr;
    int pads[16];
    const int real = ConnectedGamepads(pads, 16);
    // Numbers past the real gamepads count into the used virtual slots: with two gamepads, index 3
    // looks for virtual pad 1.
    const int slot = index < real ? -1 : VirtualSlotOfIndex(index - real);
    if (index >= real && slot < 0) return nullptr;
    // The zeroed memory matters: ranges of {0, 0} mean raw values, and the name stays an empty
    // string if the status query below fails. The caller frees the pad with PadClose.
    PadDevice* p = static_cast<PadDevice*>(calloc(1, sizeof(PadDevice)));
    if (!p) return nullptr;
    p->gamepad = index < real ? pads[index] : -1;
    p->virtualSlot = slot;
    if (p->gamepad >= 0) {
        EmscriptenGamepadEvent g;
        if (emscripten_get_gamepad_status(p->gamepad, &g) == EMSCRIPTEN_RESULT_SUCCESS)
            snprintf(p->name, sizeof p->name, "%s", g.id);
    } else {
        snprintf(p->name, sizeof p->name, "Virtual Joystick");
    }
    return p;
}

void PadClose(PadDevice* pad) {
    free(pad);
}

const char* PadInstanceName(PadDevice* pad) {
    return pad ? pad->name : "";
}

const char* PadProductName(PadDevice* pad) {
    return pad ? pad->name : "";
}

int PadInstanceId(PadDevice* pad) {
    if (!pad) return -1;
    // The offset of 1000 keeps virtual ids apart from the small page indexes; slot 2 gives 1002.
    return pad->gamepad >= 0 ? pad->gamepad : 1000 + pad->virtualSlot;
}

int PadAxisCount(PadDevice* pad) {
    if (!pad) return 0;
    if (pad->gamepad < 0) return g_virtual[pad->virtualSlot].axes;
    EmscriptenGamepadEvent g;
    return emscripten_get_gamepad_status(pad->gamepad, &g) == EMSCRIPTEN_RESULT_SUCCESS ? g.numAxes
                                                                                        : 0;
}

int PadButtonCount(PadDevice* pad) {
    if (!pad) return 0;
    if (pad->gamepad < 0) return g_virtual[pad->virtualSlot].buttons;
    EmscriptenGamepadEvent g;
    return emscripten_get_gamepad_status(pad->gamepad, &g) == EMSCRIPTEN_RESULT_SUCCESS
               ? g.numButtons
               : 0;
}

int PadSetAxisRange(PadDevice* pad, int axis, int minimum, int maximum) {
    // Six is the size of the range and deadZone arrays; the pad's own count may be smaller or
    // larger.
    if (!pad || axis < 0 || axis >= 6 || axis >= PadAxisCount(pad)) return -1;
    pad->range[axis][0] = minimum;
    pad->range[axis][1] = maximum;
    return 0;
}

int PadSetDeadZone(PadDevice* pad, int axis, int deadZone) {
    if (!pad || axis < 0 || axis >= 6 || axis >= PadAxisCount(pad)) return -1;
    pad->deadZone[axis] = deadZone;
    return 0;
}

PadEffect* PadCreateEffect(PadDevice*, int) {
    return nullptr;
}
int PadEffectStart(PadEffect*) {
    return -1;
}
int PadEffectStop(PadEffect*) {
    return -1;
}
void PadEffectRelease(PadEffect*) {}

int PadReadState(PadDevice* pad, int axes[6], int sliders[2], unsigned hats[4],
                 unsigned char buttons[32]) {
    if (!pad) return -1;
    int raw[8] = {};
    int na = 0, nb = 0;
    unsigned char pressed[32] = {};
    // All bits set means a centred or absent hat. This is written before the gamepad is queried,
    // so a failed read has already changed hats but not the other outputs.
    for (int i = 0; i < 4; ++i) hats[i] = ~0u;
    if (pad->gamepad < 0) {
        const VirtualPad& v = g_virtual[pad->virtualSlot];
        // The counts are cut to the sizes of raw and pressed, as a pad may claim more.
        na = v.axes < 8 ? v.axes : 8;
        nb = v.buttons < 32 ? v.buttons : 32;
        for (int i = 0; i < na; ++i) raw[i] = v.axis[i];
        for (int i = 0; i < nb; ++i) pressed[i] = v.button[i];
    } else {
        emscripten_sample_gamepad_data();
        EmscriptenGamepadEvent g;
        if (emscripten_get_gamepad_status(pad->gamepad, &g) != EMSCRIPTEN_RESULT_SUCCESS ||
            !g.connected)
            return -1;
        na = g.numAxes < 8 ? g.numAxes : 8;
        nb = g.numButtons < 32 ? g.numButtons : 32;
        for (int i = 0; i < na; ++i) raw[i] = ToShort(g.axis[i]);
        for (int i = 0; i < nb; ++i) pressed[i] = g.digitalButton[i] ? 1 : 0;
        // The standard layout's cross (buttons 12 to 15: up, down, left,
        // right) is the pad's hat, as a joystick reports it.
        if (!strcmp(g.mapping, "standard") && g.numButtons >= 16) {
            const int up = g.digitalButton[12], down = g.digitalButton[13];
            const int left = g.digitalButton[14], right = g.digitalButton[15];
            static const unsigned kAngle[3][3] = {
                {31500, 0, 4500}, {27000, ~0u, 9000}, {22500, 18000, 13500}};
            // Rows run up, centre, down and columns left, centre, right. Up with right gives row
            // 0, column 2, so 4500; opposite directions held together cancel to the centre. The
            // cross still shows in buttons 12 to 15 too.
            hats[0] = kAngle[1 + down - up][1 + right - left];
        }
    }
    for (int i = 0; i < 6; ++i) {
        axes[i] = PadAxisInRange(raw[i], pad->range[i], pad->deadZone[i]);
    }
    // The seventh and eighth axes become the sliders, passed on raw without range or dead zone.
    sliders[0] = na > 6 ? raw[6] : 0;
    sliders[1] = na > 7 ? raw[7] : 0;
    for (int i = 0; i < 32; ++i) buttons[i] = (i < nb && pressed[i]) ? 0x80 : 0;
    return 0;
}

int PadTestAttachVirtual(int axes, int buttons, int hats) {
    if (axes < 0 || buttons < 0 || hats < 0) return -1;
    for (int s = 0; s < kMaxVirtual; ++s) {
        if (g_virtual[s].used) continue;
        // Assigning a whole new value clears axis positions and buttons left by the slot's
        // previous use.
        g_virtual[s] = VirtualPad{1, axes, buttons, hats, {}, {}};
        int pads[16];
        int index = ConnectedGamepads(pads, 16);
        // The device number is the real gamepads plus the used slots below this one: one gamepad
        // and slot 0 taken make slot 1 device 2.
        for (int t = 0; t < s; ++t) index += g_virtual[t].used;
        return index;
    }
    return -1;
}

void PadTestDetachAll() {
    // Only the mark is cleared. A pad still open keeps its slot number, and will read whatever is
    // attached there next.
    for (VirtualPad& v : g_virtual) v.used = 0;
}

int PadTestSetVirtual(PadDevice* pad, int axis, int axisValue, int button, int down) {
    if (!pad || pad->gamepad >= 0) return -1;
    VirtualPad& v = g_virtual[pad->virtualSlot];
    // A negative axis or button means leave that part alone. The axis is stored before the button
    // is checked, so a -1 for the button can follow an axis change.
    if (axis >= 0) {
        if (axis >= v.axes || axis >= 8) return -1;
        v.axis[axis] = axisValue < -32768 ? -32768 : (axisValue > 32767 ? 32767 : axisValue);
    }
    if (button >= 0) {
        if (button >= v.buttons || button >= 32) return -1;
        v.button[button] = down ? 1 : 0;
    }
    return 0;
}
