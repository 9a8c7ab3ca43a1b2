/*
 * Wraps SDL joysticks in heap records so that callers can open a pad, poll it and play
 * force-feedback effects on it. PadOpen builds the record, the axis setters store a range and dead
 * zone in it, and PadReadState applies them when it polls SDL. An effect borrows the haptic handle
 * of its pad, so effects must be released before PadClose. The test functions at the end attach
 * virtual joysticks and remember their device indices until all are detached.
 */
#include "platform/input.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

struct PadDevice {
    SDL_Joystick* joystick;
    SDL_Haptic* haptic;  // null without force feedback
    int range[6][2];     // minimum, maximum per axis (0 = not set)
    int deadZone[6];     // 0..10000
    char product[128];
};

struct PadEffect {
    SDL_Haptic* haptic;
    int id;
};

namespace {

// Device indices in order of attaching, used as a stack; the first g_virtualCount entries are
// live.
int g_virtualIds[16];
int g_virtualCount;

}  // namespace

int PadCount() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
    return SDL_NumJoysticks();
}

PadDevice* PadOpen(int index) {
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return nullptr;
    // Zeroed memory leaves each range at 0, 0, which PadAxisInRange takes as unset, so a new pad
    // reports raw values.
    PadDevice* p = static_cast<PadDevice*>(calloc(1, sizeof(PadDevice)));
    if (!p) {
        SDL_JoystickClose(j);
        return nullptr;
    }
    p->joystick = j;
    // Haptics are optional: if this fails the handle stays null and the pad still opens.
    if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(j) == SDL_TRUE)
        p->haptic = SDL_HapticOpenFromJoystick(j);
    const char* product = SDL_JoystickName(j);
    SDL_strlcpy(p->product, product ? product : "", sizeof p->product);
    return p;
}

void PadClose(PadDevice* pad) {
    if (!pad) return;
    // The haptic device was opened from the joystick, so it has to be closed first.
    if (pad->haptic) SDL_HapticClose(pad->haptic);
    SDL_JoystickClose(pad->joystick);
    free(pad);
}

int PadInstanceId(PadDevice* pad) {
    return static_cast<int>(SDL_JoystickInstanceID(pad->joystick));
}

const char* PadInstanceName(PadDevice* pad) {
    const char* n = SDL_JoystickName(pad->joystick);
    return n ? n : "";
}

const char* PadProductName(PadDevice* pad) {
    return pad->product;
}

int PadAxisCount(PadDevice* pad) {
    return SDL_JoystickNumAxes(pad->joystick);
}

int PadButtonCount(PadDevice* pad) {
    return SDL_JoystickNumButtons(pad->joystick);
}

int PadSetAxisRange(PadDevice* pad, int axis, int minimum, int maximum) {
    // The arrays hold six axes but a pad may have fewer, so both limits apply.
    if (axis < 0 || axis >= 6 || axis >= SDL_JoystickNumAxes(pad->joystick)) return -1;
    pad->range[axis][0] = minimum;
    pad->range[axis][1] = maximum;
    return 0;
}

int PadSetDeadZone(PadDevice* pad, int axis, int deadZone) {
    if (axis < 0 || axis >= 6 || axis >= SDL_JoystickNumAxes(pad->joystick)) return -1;
    pad->deadZone[axis] = deadZone;
    return 0;
}

PadEffect* PadCreateEffect(PadDevice* pad, int kind) {
    if (!pad->haptic) return nullptr;
    const unsigned query = SDL_HapticQuery(pad->haptic);
    SDL_HapticEffect e;
    memset(&e, 0, sizeof e);
    if (kind == kPadEffectConstant) {
        if (!(query & SDL_HAPTIC_CONSTANT)) return nullptr;
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.length = SDL_HAPTIC_INFINITY;
        e.constant.level = 0x7FFF;  // magnitude 10000 of 10000
    } else {
        if (!(query & SDL_HAPTIC_SINE)) return nullptr;
        e.type = SDL_HAPTIC_SINE;
        e.periodic.direction.type = SDL_HAPTIC_POLAR;
        e.periodic.length = SDL_HAPTIC_INFINITY;
        e.periodic.period = 1500;  // ms
        e.periodic.magnitude = 0x7FFF;
        e.periodic.attack_length = 500;
        e.periodic.attack_level = 0;
        e.periodic.fade_length = 1000;
        e.periodic.fade_level = 0;
    }
    const int id = SDL_HapticNewEffect(pad->haptic, &e);
    if (id < 0) return nullptr;
    PadEffect* fx = static_cast<PadEffect*>(calloc(1, sizeof(PadEffect)));
    if (!fx) {
        // Without a record the id would be lost, so the effect is taken off the device again.
        SDL_HapticDestroyEffect(pad->haptic, id);
        return nullptr;
    }
    fx->haptic = pad->haptic;
    fx->id = id;
    return fx;
}

int PadEffectStart(PadEffect* e) {
    // One iteration is enough: the effect's length is infinite, so it plays until stopped.
    return SDL_HapticRunEffect(e->haptic, e->id, 1) == 0 ? 0 : -1;
}

int PadEffectStop(PadEffect* e) {
    return SDL_HapticStopEffect(e->haptic, e->id) == 0 ? 0 : -1;
}

void PadEffectRelease(PadEffect* e) {
    if (!e) return;
    SDL_HapticDestroyEffect(e->haptic, e->id);
    free(e);
}

int PadReadState(PadDevice* pad, int axes[6], int sliders[2], unsigned hats[4],
                 unsigned char buttons[32]) {
    // The getters below return the state cached by this update.
    SDL_JoystickUpdate();
    const int na = SDL_JoystickNumAxes(pad->joystick);
    for (int i = 0; i < 6; ++i) {
        // With range -1000..1000 and dead zone 1000, raw 32767 gives 1000, and results closer to
        // the middle than 100 become 0. A missing axis reads as raw 0, the middle of a set range.
        axes[i] = PadAxisInRange(i < na ? SDL_JoystickGetAxis(pad->joystick, i) : 0, pad->range[i], pad->deadZone[i]);
    }
    // Sliders are axes 6 and 7, passed on raw because ranges and dead zones cover only the first
    // six.
    sliders[0] = na > 6 ? SDL_JoystickGetAxis(pad->joystick, 6) : 0;
    sliders[1] = na > 7 ? SDL_JoystickGetAxis(pad->joystick, 7) : 0;
    const int nh = SDL_JoystickNumHats(pad->joystick);
    // Indexed by SDL's hat bits (up 1, right 2, down 4, left 8), in hundredths of a degree
    // clockwise from up: right and down give 6, so 13500. Centred or contradictory bits give ~0u.
    static const unsigned kHatAngle[16] = {~0u,   0,     9000, 4500, 18000, ~0u, 13500, ~0u,
                                           27000, 31500, ~0u,  ~0u,  22500, ~0u, ~0u,   ~0u};
    for (int i = 0; i < 4; ++i)
        hats[i] = i < nh ? kHatAngle[SDL_JoystickGetHat(pad->joystick, i) & 15] : ~0u;
    const int nb = SDL_JoystickNumButtons(pad->joystick);
    for (int i = 0; i < 32; ++i)
        buttons[i] = (i < nb && SDL_JoystickGetButton(pad->joystick, i)) ? 0x80 : 0;
    return 0;
}

int PadTestAttachVirtual(int axes, int buttons, int hats) {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) || g_virtualCount >= 16) return -1;
    const int index =
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, hats);
    if (index < 0) return -1;
    g_virtualIds[g_virtualCount++] = index;
    return index;
}

int PadTestSetVirtual(PadDevice* pad, int axis, int axisValue, int button, int down) {
    if (!pad) return -1;
    if (axis >= 0 &&
        SDL_JoystickSetVirtualAxis(pad->joystick, axis, static_cast<Sint16>(axisValue)) != 0)
        return -1;
    // A failure here leaves the axis value above already set.
    if (button >= 0 && SDL_JoystickSetVirtualButton(pad->joystick, button, down ? 1 : 0) != 0)
        return -1;
    return 0;
}

void PadTestDetachAll() {
    // Detaching shifts the indices of those behind, so go from the last.
    while (g_virtualCount > 0) SDL_JoystickDetachVirtual(g_virtualIds[--g_virtualCount]);
}
