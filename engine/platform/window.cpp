#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/window_local.h"

namespace {

// One row of the key map: SDL's scan code, the PC set-1 scan code of the
// same key, and the virtual-key code the system would report for it. The
// punctuation keys follow the Japanese layout, like the engine's own
// conversion table: the key right of L is ";+" (VK 0xBB), the next one ":*"
// (VK 0xBA, set-1 0x92), the key right of P is "@`" (VK 0xC0, 0x91).
struct KeyRow {
    SDL_Scancode sdl;
    uint8_t scan;
    uint8_t vk;
};

constexpr KeyRow kKeyRows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B},
    {SDL_SCANCODE_1, 0x02, '1'},
    {SDL_SCANCODE_2, 0x03, '2'},
    {SDL_SCANCODE_3, 0x04, '3'},
    {SDL_SCANCODE_4, 0x05, '4'},
    {SDL_SCANCODE_5, 0x06, '5'},
    {SDL_SCANCODE_6, 0x07, '6'},
    {SDL_SCANCODE_7, 0x08, '7'},
    {SDL_SCANCODE_8, 0x09, '8'},
    {SDL_SCANCODE_9, 0x0A, '9'},
    {SDL_SCANCODE_0, 0x0B, '0'},
    {SDL_SCANCODE_MINUS, 0x0C, 0xBD},
    {SDL_SCANCODE_EQUALS, 0x90, 0xDE},  // "^~"
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08},
    {SDL_SCANCODE_TAB, 0x0F, 0x09},
    {SDL_SCANCODE_Q, 0x10, 'Q'},
    {SDL_SCANCODE_W, 0x11, 'W'},
    {SDL_SCANCODE_E, 0x12, 'E'},
    {SDL_SCANCODE_R, 0x13, 'R'},
    {SDL_SCANCODE_T, 0x14, 'T'},
    {SDL_SCANCODE_Y, 0x15, 'Y'},
    {SDL_SCANCODE_U, 0x16, 'U'},
    {SDL_SCANCODE_I, 0x17, 'I'},
    {SDL_SCANCODE_O, 0x18, 'O'},
    {SDL_SCANCODE_P, 0x19, 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x91, 0xC0},   // "@`"
    {SDL_SCANCODE_RIGHTBRACKET, 0x1A, 0xDB},  // "[{"
    {SDL_SCANCODE_RETURN, 0x1C, 0x0D},
    {SDL_SCANCODE_LCTRL, 0x1D, 0xA2},
    {SDL_SCANCODE_A, 0x1E, 'A'},
    {SDL_SCANCODE_S, 0x1F, 'S'},
    {SDL_SCANCODE_D, 0x20, 'D'},
    {SDL_SCANCODE_F, 0x21, 'F'},
    {SDL_SCANCODE_G, 0x22, 'G'},
    {SDL_SCANCODE_H, 0x23, 'H'},
    {SDL_SCANCODE_J, 0x24, 'J'},
    {SDL_SCANCODE_K, 0x25, 'K'},
    {SDL_SCANCODE_L, 0x26, 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, 0xBB},   // ";+"
    {SDL_SCANCODE_APOSTROPHE, 0x92, 0xBA},  // ":*"
    {SDL_SCANCODE_GRAVE, 0x94, 0xF3},       // half/full width
    {SDL_SCANCODE_LSHIFT, 0x2A, 0xA0},
    {SDL_SCANCODE_BACKSLASH, 0x1B, 0xDD},  // "]}"
    {SDL_SCANCODE_NONUSHASH, 0x1B, 0xDD},
    {SDL_SCANCODE_Z, 0x2C, 'Z'},
    {SDL_SCANCODE_X, 0x2D, 'X'},
    {SDL_SCANCODE_C, 0x2E, 'C'},
    {SDL_SCANCODE_V, 0x2F, 'V'},
    {SDL_SCANCODE_B, 0x30, 'B'},
    {SDL_SCANCODE_N, 0x31, 'N'},
    {SDL_SCANCODE_M, 0x32, 'M'},
    {SDL_SCANCODE_COMMA, 0x33, 0xBC},
    {SDL_SCANCODE_PERIOD, 0x34, 0xBE},
    {SDL_SCANCODE_SLASH, 0x35, 0xBF},
    {SDL_SCANCODE_RSHIFT, 0x36, 0xA1},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x6A},
    {SDL_SCANCODE_LALT, 0x38, 0xA4},
    {SDL_SCANCODE_SPACE, 0x39, 0x20},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0x14},
    {SDL_SCANCODE_F1, 0x3B, 0x70},
    {SDL_SCANCODE_F2, 0x3C, 0x71},
    {SDL_SCANCODE_F3, 0x3D, 0x72},
    {SDL_SCANCODE_F4, 0x3E, 0x73},
    {SDL_SCANCODE_F5, 0x3F, 0x74},
    {SDL_SCANCODE_F6, 0x40, 0x75},
    {SDL_SCANCODE_F7, 0x41, 0x76},
    {SDL_SCANCODE_F8, 0x42, 0x77},
    {SDL_SCANCODE_F9, 0x43, 0x78},
    {SDL_SCANCODE_F10, 0x44, 0x79},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0x91},
    {SDL_SCANCODE_KP_7, 0x47, 0x67},
    {SDL_SCANCODE_KP_8, 0x48, 0x68},
    {SDL_SCANCODE_KP_9, 0x49, 0x69},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0x6D},
    {SDL_SCANCODE_KP_4, 0x4B, 0x64},
    {SDL_SCANCODE_KP_5, 0x4C, 0x65},
    {SDL_SCANCODE_KP_6, 0x4D, 0x66},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0x6B},
    {SDL_SCANCODE_KP_1, 0x4F, 0x61},
    {SDL_SCANCODE_KP_2, 0x50, 0x62},
    {SDL_SCANCODE_KP_3, 0x51, 0x63},
    {SDL_SCANCODE_KP_0, 0x52, 0x60},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0x6E},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0xE2},
    {SDL_SCANCODE_F11, 0x57, 0x7A},
    {SDL_SCANCODE_F12, 0x58, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0x15},  // kana
    {SDL_SCANCODE_INTERNATIONAL1, 0x2B, 0xE2},  // "\_" (ro), where the table reads it
    {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0x1C},  // convert
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0x1D},  // no convert
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0xDC},  // yen
    {SDL_SCANCODE_KP_ENTER, 0x9C, 0x0D},
    {SDL_SCANCODE_RCTRL, 0x9D, 0xA3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, 0x6F},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x2C},
    {SDL_SCANCODE_RALT, 0xB8, 0xA5},
    {SDL_SCANCODE_PAUSE, 0xC5, 0x13},
    {SDL_SCANCODE_HOME, 0xC7, 0x24},
    {SDL_SCANCODE_UP, 0xC8, 0x26},
    {SDL_SCANCODE_PAGEUP, 0xC9, 0x21},
    {SDL_SCANCODE_LEFT, 0xCB, 0x25},
    {SDL_SCANCODE_RIGHT, 0xCD, 0x27},
    {SDL_SCANCODE_END, 0xCF, 0x23},
    {SDL_SCANCODE_DOWN, 0xD0, 0x28},
    {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x22},
    {SDL_SCANCODE_INSERT, 0xD2, 0x2D},
    {SDL_SCANCODE_DELETE, 0xD3, 0x2E},
    {SDL_SCANCODE_LGUI, 0xDB, 0x5B},
    {SDL_SCANCODE_RGUI, 0xDC, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0xDD, 0x5D},
};

struct KeyMaps {
    uint8_t scan[SDL_NUM_SCANCODES];  // SDL -> set-1, 0 = unmapped
    uint8_t vk[SDL_NUM_SCANCODES];    // SDL -> virtual key
    uint8_t vkOfScan[256];            // set-1 -> virtual key (injection)
    KeyMaps() : scan{}, vk{}, vkOfScan{} {
        for (const KeyRow& r : kKeyRows) {
            scan[r.sdl] = r.scan;
            vk[r.sdl] = r.vk;
            if (!vkOfScan[r.scan]) vkOfScan[r.scan] = r.vk;
        }
    }
};
const KeyMaps g_keyMaps;

constexpr int kPostedCapacity = 256;

struct WindowLayerState {
    int servicesReady;         // SDL events, joysticks and haptics are up
    int videoReady;            // SDL video is up
    SDL_Window* window;        // the main window, null when none
    int lockFd;                // the duplicate-start lock file, -1 when not held
    char error[256];           // last failure text
    SysSection postedSection;  // guards the posted ring
    WinMessage posted[kPostedCapacity];
    int postedHead, postedCount;              // ring of posted messages
    uint8_t vkState[256];                     // virtual-key state of the main thread
    uint8_t injected[256];                    // scan codes held by injection
    std::atomic<int> keyChanged;              // a key event arrived since the last query
    int forceActive;                          // test hook: never report deactivation
    int failCreate;                           // test hook: the next creation fails
    int simWidth, simHeight, simDepth;        // simulated desktop, depth 0 = real
    int lastDeskW, lastDeskH, lastDeskDepth;  // desktop seen at the last check
};

WindowLayerState g_win{0, 0, nullptr, -1, {}, {}, {}, 0, 0, {}, {}, {0}, 0, 0, 0, 0, 0, 0, 0, 0};

void SetError(const char* what) {
    snprintf(g_win.error, sizeof g_win.error, "%s: %s", what, SDL_GetError());
}

// The ring of input as it happened (see WinTakeInputEvent).
struct InputRing {
    SysSection section;
    WinInputEvent events[kWinInputCapacity];
    int head, count;  // oldest event, events waiting
    int dropped;      // events lost to a full ring
};
InputRing g_inputRing;

void PushInput(const WinInputEvent& e) {
    InputRing& r = g_inputRing;
    SysSectionEnter(&r.section);
    if (r.count == kWinInputCapacity) {
        r.head = (r.head + 1) % kWinInputCapacity;
        --r.count;
        ++r.dropped;
    }
    r.events[(r.head + r.count) % kWinInputCapacity] = e;
    ++r.count;
    SysSectionLeave(&r.section);
}

void PushInput(int kind, int a, int b, int c, const char* text = nullptr) {
    WinInputEvent e{};
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.c = c;
    e.perfCount = SysPerfCounter();
    if (text) SDL_strlcpy(e.text, text, sizeof e.text);
    PushInput(e);
}

int MouseButtonBit(int sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return kWinMouseLeft;
        case SDL_BUTTON_RIGHT:
            return kWinMouseRight;
        case SDL_BUTTON_MIDDLE:
            return kWinMouseMiddle;
        default:
            return 0;
    }
}

// Sees every event as SDL queues it: the keyboard notification, and the
// input ring, which must hold a tap even when its down and up are both
// queued before the window messages are read.
int SDLCALL KeyWatch(void*, SDL_Event* e) {
    switch (e->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            g_win.keyChanged.store(1, std::memory_order_release);
            const int sc = e->key.keysym.scancode;
            if (sc <= 0 || sc >= SDL_NUM_SCANCODES || !g_keyMaps.scan[sc]) break;
            PushInput(e->type == SDL_KEYDOWN ? kWinInKeyDown : kWinInKeyUp, g_keyMaps.scan[sc],
                      g_keyMaps.vk[sc], e->type == SDL_KEYDOWN && e->key.repeat ? 1 : 0);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int bit = MouseButtonBit(e->button.button);
            if (!bit) break;
            PushInput(e->type == SDL_MOUSEBUTTONDOWN ? kWinInMouseDown : kWinInMouseUp, e->button.x,
                      e->button.y, bit);
            break;
        }
        case SDL_MOUSEMOTION:
            PushInput(kWinInMouseMove, e->motion.x, e->motion.y, 0);
            break;
        case SDL_MOUSEWHEEL: {
            const int flip = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            PushInput(kWinInWheel, e->wheel.x * flip, e->wheel.y * flip, 0);
            break;
        }
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            PushInput(e->type == SDL_JOYBUTTONDOWN ? kWinInPadDown : kWinInPadUp, e->jbutton.which,
                      e->jbutton.button, 0);
            break;
        case SDL_JOYAXISMOTION:
            PushInput(kWinInPadAxis, e->jaxis.which, e->jaxis.axis, e->jaxis.value);
            break;
        case SDL_TEXTINPUT:
            PushInput(kWinInText, 0, 0, 0, e->text.text);
            break;
        case SDL_TEXTEDITING:
            PushInput(kWinInEditing, e->edit.start, e->edit.length, 0, e->edit.text);
            break;
        case SDL_WINDOWEVENT:
            if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                PushInput(kWinInFocus, 1, 0, 0);
            else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                PushInput(kWinInFocus, 0, 0, 0);
            break;
        default:
            break;
    }
    return 0;
}

void ApplyKeyMessage(int vk, int down) {
    if (vk <= 0 || vk > 255) return;
    uint8_t& b = g_win.vkState[vk];
    if (down) {
        if (!(b & 0x80)) b ^= 0x01;  // the toggle flips on each press
        b |= 0x80;
    } else {
        b &= static_cast<uint8_t>(~0x80);
    }
    // The generic Shift, Control and Alt keys follow their left and right keys.
    const int generic = (vk == 0xA0 || vk == 0xA1)   ? 0x10
                        : (vk == 0xA2 || vk == 0xA3) ? 0x11
                        : (vk == 0xA4 || vk == 0xA5) ? 0x12
                                                     : 0;
    if (generic) {
        const int pair = vk & ~1;
        const bool held = (g_win.vkState[pair] | g_win.vkState[pair + 1]) & 0x80;
        g_win.vkState[generic] = held ? 0x80 : 0;
    }
}

// The desktop as the engine sees it, simulated values first.
void DesktopNow(int* w, int* h, int* depth) {
    if (g_win.simDepth) {
        *w = g_win.simWidth;
        *h = g_win.simHeight;
        *depth = g_win.simDepth;
        return;
    }
    SDL_DisplayMode m{};
    // Asked before the window exists (the start-up depth check), the video
    // system is brought up for the question and kept: closing the only
    // connection would make some X servers reset under the window about to
    // be made, and connecting twice costs time.
    if (!g_win.videoReady) WinVideoInit();
    const bool known = g_win.videoReady && SDL_GetDesktopDisplayMode(0, &m) == 0;
    if (!known) {
        *w = 640;
        *h = 480;
        *depth = 32;
        return;
    }
    *w = m.w;
    *h = m.h;
    *depth = SDL_BYTESPERPIXEL(m.format) * 8;
}

int TranslateEvent(const SDL_Event& e, WinMessage* out) {
    *out = {};
    switch (e.type) {
        case SDL_QUIT:
            out->type = kWinMsgClose;
            return 1;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    out->type = kWinMsgClose;
                    return 1;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out->type = kWinMsgActivate;
                    out->a = 1;
                    return 1;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (g_win.forceActive) return 0;
                    out->type = kWinMsgActivate;
                    out->a = 0;
                    return 1;
                case SDL_WINDOWEVENT_EXPOSED:
                    out->type = kWinMsgPaint;
                    return 1;
                case SDL_WINDOWEVENT_MOVED:
                    out->type = kWinMsgMove;
                    out->a = e.window.data1;
                    out->b = e.window.data2;
                    return 1;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out->type = kWinMsgSize;
                    out->a = e.window.data1;
                    out->b = e.window.data2;
                    out->c = g_win.window &&
                             (SDL_GetWindowFlags(g_win.window) & SDL_WINDOW_MAXIMIZED) != 0;
                    return 1;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
                    int w, h, d;
                    DesktopNow(&w, &h, &d);
                    out->type = kWinMsgDisplayChange;
                    out->a = w;
                    out->b = h;
                    out->c = d;
                    return 1;
                }
                default:
                    return 0;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int sc = e.key.keysym.scancode;
            if (sc < 0 || sc >= SDL_NUM_SCANCODES) return 0;
            out->type = e.type == SDL_KEYDOWN ? kWinMsgKeyDown : kWinMsgKeyUp;
            out->a = g_keyMaps.vk[sc];
            out->b = g_keyMaps.scan[sc];
            return 1;
        }
        case SDL_MOUSEWHEEL:
            out->type = kWinMsgMouseWheel;
            out->a = e.wheel.y * 120;
            return 1;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            out->type = kWinMsgMouse;
            out->a = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
            out->b = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
            const uint32_t held = SDL_GetMouseState(nullptr, nullptr);
            out->c = ((held & SDL_BUTTON_LMASK) ? kWinMouseLeft : 0) |
                     ((held & SDL_BUTTON_RMASK) ? kWinMouseRight : 0) |
                     ((held & SDL_BUTTON_MMASK) ? kWinMouseMiddle : 0);
            return 1;
        }
        case SDL_DROPFILE:
            out->type = kWinMsgDropFile;
            out->text = e.drop.file;  // SDL's copy; WinMessageRelease frees it
            return 1;
        case SDL_DISPLAYEVENT: {
            int w, h, d;
            DesktopNow(&w, &h, &d);
            if (w == g_win.lastDeskW && h == g_win.lastDeskH && d == g_win.lastDeskDepth) return 0;
            g_win.lastDeskW = w;
            g_win.lastDeskH = h;
            g_win.lastDeskDepth = d;
            out->type = kWinMsgDisplayChange;
            out->a = w;
            out->b = h;
            out->c = d;
            return 1;
        }
        default:
            return 0;
    }
}

Uint32 StyleFlags(int style) {
    Uint32 f = 0;
    if (style & kWinStyleFullScreen) {
        f |= SDL_WINDOW_BORDERLESS;
    } else {
        if (!(style & kWinStyleCaption)) f |= SDL_WINDOW_BORDERLESS;
        if (style & kWinStyleResizable) f |= SDL_WINDOW_RESIZABLE;
        if (style & kWinStyleUtility) f |= SDL_WINDOW_UTILITY;
    }
    if (style & kWinStyleTopmost) f |= SDL_WINDOW_ALWAYS_ON_TOP;
    f |= (style & kWinStyleHidden) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    return f;
}

}  // namespace

SDL_Window* WinSdlWindow() {
    return g_win.window;
}

int WinServicesInit() {
    if (g_win.servicesReady) return 0;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The close button already arrives as the window's own close event; a
    // quit event then means a request from outside (SIGINT, SIGTERM, the
    // session ending), which closes the window the same way.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The frames we show are finished pictures in memory: the window system's
    // own image transfer shows them. Backing the window surface with a GL
    // texture would make SDL rebuild the window behind our back (the player
    // sees it vanish and come back while the engine starts) and adds nothing.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        SetError("SDL_InitSubSystem");
        return -1;
    }
    // Haptics are optional: a system without them still has pads.
    SDL_InitSubSystem(SDL_INIT_HAPTIC);
    SDL_AddEventWatch(KeyWatch, nullptr);
    g_win.servicesReady = 1;
    return 0;
}

void WinServicesQuit() {
    if (!g_win.servicesReady) return;
    WinVideoQuit();
    SDL_DelEventWatch(KeyWatch, nullptr);
    if (SDL_WasInit(SDL_INIT_HAPTIC)) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    // With nothing of SDL left in use, let it free what it keeps for the
    // whole process (its system-bus connection among them).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    g_win.servicesReady = 0;
    // Messages left over belong to this session only.
    SysSectionEnter(&g_win.postedSection);
    g_win.postedHead = 0;
    g_win.postedCount = 0;
    SysSectionLeave(&g_win.postedSection);
    memset(g_win.vkState, 0, sizeof g_win.vkState);
    memset(g_win.injected, 0, sizeof g_win.injected);
    g_win.keyChanged.store(0);
}

int WinServicesReady() {
    return g_win.servicesReady;
}

namespace {

// The X server went away. Xlib would end the process from inside whatever
// call found out; the handlers below only note it, the calls on the dead
// connection return at once from then on, and the next message the engine
// takes tells it, so that it shuts down as after a close.
std::atomic<int> g_displayLost{0};
int g_displayLostReported = 0;

int OnXIoError(Display*) {
    g_displayLost.store(1, std::memory_order_release);
    return 0;
}

void OnXIoExit(Display*, void*) {
    g_displayLost.store(1, std::memory_order_release);
}

// Installs the handlers on the window's X connection (other video drivers
// have no such connection).
void WatchDisplayConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSetIOErrorHandler(OnXIoError);
    XSetIOErrorExitHandler(info.info.x11.display, OnXIoExit, nullptr);
}

}  // namespace

int WinDisplayLost() {
    return g_displayLost.load(std::memory_order_acquire);
}

int WinVideoInit() {
    if (g_win.videoReady) return 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError("SDL_InitSubSystem(VIDEO)");
        return -1;
    }
    // The input method stays off.
    SDL_StopTextInput();
    g_win.videoReady = 1;
    DesktopNow(&g_win.lastDeskW, &g_win.lastDeskH, &g_win.lastDeskDepth);
    return 0;
}

void WinVideoQuit() {
    if (!g_win.videoReady) return;
    WinDestroy();
    if (!WinDisplayLost()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_win.videoReady = 0;
}

int WinVideoReady() {
    return g_win.videoReady;
}

const char* WinLastError() {
    return g_win.error;
}

int WinInstanceLockTake(const char* name) {
    if (g_win.lockFd >= 0) return 1;
    const char* dir = getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) dir = "/tmp";
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.lock", dir, name);
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 1;  // no lock file possible: nothing to compare with
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return 0;
    }
    g_win.lockFd = fd;
    return 1;
}

void WinInstanceLockRelease() {
    if (g_win.lockFd < 0) return;
    flock(g_win.lockFd, LOCK_UN);
    close(g_win.lockFd);
    g_win.lockFd = -1;
}

int WinDesktopInfo(int* width, int* height, int* depth) {
    int w, h, d;
    DesktopNow(&w, &h, &d);
    if (width) *width = w;
    if (height) *height = h;
    if (depth) *depth = d;
    return 0;
}

int WinCreate(const char* caption, int x, int y, int width, int height, int style) {
    if (!g_win.videoReady || g_win.window) return -1;
    if (g_win.failCreate) {
        g_win.failCreate = 0;
        snprintf(g_win.error, sizeof g_win.error, "creation refused by the test hook");
        return -1;
    }
    g_win.window = SDL_CreateWindow(caption, x, y, width, height, StyleFlags(style));
    if (!g_win.window) {
        SetError("SDL_CreateWindow");
        return -1;
    }
    WatchDisplayConnection(g_win.window);
    return 0;
}

void WinDestroy() {
    if (!g_win.window) return;
    SDL_DestroyWindow(g_win.window);
    g_win.window = nullptr;
}

int WinExists() {
    return g_win.window != nullptr;
}

void WinSetCaption(const char* caption) {
    if (g_win.window) SDL_SetWindowTitle(g_win.window, caption);
}

const char* WinGetCaption() {
    return g_win.window ? SDL_GetWindowTitle(g_win.window) : "";
}

void WinSetStyle(int style, int x, int y, int width, int height) {
    SDL_Window* w = g_win.window;
    if (!w) return;
    if (style & kWinStyleFullScreen) {
        SDL_SetWindowBordered(w, SDL_FALSE);
        SDL_SetWindowResizable(w, SDL_FALSE);
        SDL_SetWindowPosition(w, 0, 0);
        SDL_SetWindowSize(w, width, height);
    } else {
        SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowBordered(w, (style & kWinStyleCaption) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(w, (style & kWinStyleResizable) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowSize(w, width, height);
        SDL_SetWindowPosition(w, x, y);
    }
    SDL_SetWindowAlwaysOnTop(w, (style & kWinStyleTopmost) ? SDL_TRUE : SDL_FALSE);
    if (!(style & kWinStyleHidden)) SDL_ShowWindow(w);
}

int WinSetIcon(const uint8_t* rgba, int width, int height) {
    if (!g_win.window || !rgba || width <= 0 || height <= 0) return -1;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return -1;
    SDL_SetWindowIcon(g_win.window, icon);
    SDL_FreeSurface(icon);
    return 0;
}

void WinSetClientSize(int width, int height) {
    if (g_win.window) SDL_SetWindowSize(g_win.window, width, height);
}

void WinGetClientOrigin(int* x, int* y) {
    int a = 0, b = 0;
    if (g_win.window) SDL_GetWindowPosition(g_win.window, &a, &b);
    if (x) *x = a;
    if (y) *y = b;
}

void WinGetClientSize(int* width, int* height) {
    int a = 0, b = 0;
    if (g_win.window) SDL_GetWindowSize(g_win.window, &a, &b);
    if (width) *width = a;
    if (height) *height = b;
}

void WinGetBorders(int* top, int* left, int* bottom, int* right) {
    int t = 0, l = 0, b = 0, r = 0;
    if (g_win.window && SDL_GetWindowBordersSize(g_win.window, &t, &l, &b, &r) != 0)
        t = l = b = r = 0;
    if (top) *top = t;
    if (left) *left = l;
    if (bottom) *bottom = b;
    if (right) *right = r;
}

void WinRaise() {
    if (g_win.window) SDL_RaiseWindow(g_win.window);
}

void WinShowCursor(int show) {
    if (g_win.videoReady) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void WinSetScreenSaver(int on) {
    if (!g_win.videoReady) return;
    if (on)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

int WinPeekMessage(WinMessage* out) {
    SysSectionEnter(&g_win.postedSection);
    if (g_win.postedCount > 0) {
        *out = g_win.posted[g_win.postedHead];
        g_win.postedHead = (g_win.postedHead + 1) % kPostedCapacity;
        --g_win.postedCount;
        SysSectionLeave(&g_win.postedSection);
    } else {
        SysSectionLeave(&g_win.postedSection);
        if (!g_win.videoReady) return 0;
        if (WinDisplayLost()) {
            // Told once; the dead connection has no further events.
            if (g_displayLostReported) return 0;
            g_displayLostReported = 1;
            // SDL would wait for the dead server's answers when it destroys
            // the window (and the video system): both are abandoned, and
            // every window call is a no-op from now on.
            g_win.window = nullptr;
            *out = {kWinMsgDisplayLost, 0, 0, 0, nullptr};
            return 1;
        }
        SDL_Event e;
        for (;;) {
            if (!SDL_PollEvent(&e)) return 0;
            if (TranslateEvent(e, out)) break;
        }
    }
    if (out->type == kWinMsgKeyDown) ApplyKeyMessage(out->a, 1);
    if (out->type == kWinMsgKeyUp) ApplyKeyMessage(out->a, 0);
    return 1;
}

void WinMessageRelease(WinMessage* m) {
    if (m->text) {
        SDL_free(m->text);
        m->text = nullptr;
    }
}

void WinPostMessage(int type, int a, int b, int c) {
    SysSectionEnter(&g_win.postedSection);
    if (g_win.postedCount < kPostedCapacity) {
        const int at = (g_win.postedHead + g_win.postedCount) % kPostedCapacity;
        g_win.posted[at] = {type, a, b, c, nullptr};
        ++g_win.postedCount;
    }
    SysSectionLeave(&g_win.postedSection);
}

void WinReadScanState(uint8_t out[256]) {
    memcpy(out, g_win.injected, 256);
    if (!g_win.videoReady) return;
    int n = 0;
    const Uint8* keys = SDL_GetKeyboardState(&n);
    for (int i = 0; i < n && i < SDL_NUM_SCANCODES; ++i) {
        if (keys[i] && g_keyMaps.scan[i]) out[g_keyMaps.scan[i]] = 0x80;
    }
}

void WinReadVirtualKeyState(uint8_t out[256]) {
    memcpy(out, g_win.vkState, 256);
}

int WinKeyboardChanged() {
    return g_win.keyChanged.load(std::memory_order_acquire);
}

void WinKeyboardChangedReset() {
    g_win.keyChanged.store(0, std::memory_order_release);
}

int WinScanCodeFromSdl(int sdlScancode) {
    return (sdlScancode >= 0 && sdlScancode < SDL_NUM_SCANCODES) ? g_keyMaps.scan[sdlScancode] : 0;
}

int WinVirtualKeyFromSdl(int sdlScancode) {
    return (sdlScancode >= 0 && sdlScancode < SDL_NUM_SCANCODES) ? g_keyMaps.vk[sdlScancode] : 0;
}

int WinTakeInputEvent(WinInputEvent* out) {
    InputRing& r = g_inputRing;
    SysSectionEnter(&r.section);
    const int taken = r.count > 0 ? 1 : 0;
    if (taken) {
        *out = r.events[r.head];
        r.head = (r.head + 1) % kWinInputCapacity;
        --r.count;
    }
    SysSectionLeave(&r.section);
    return taken;
}

int WinInputDropped() {
    SysSectionEnter(&g_inputRing.section);
    const int n = g_inputRing.dropped;
    SysSectionLeave(&g_inputRing.section);
    return n;
}

void WinPushInputEvent(const WinInputEvent& e) {
    PushInput(e);
}

void WinStartTextInput() {
    if (g_win.videoReady) SDL_StartTextInput();
}

void WinStopTextInput() {
    if (g_win.videoReady) SDL_StopTextInput();
}

void WinSetTextInputRect(int x, int y, int w, int h) {
    if (!g_win.videoReady) return;
    SDL_Rect r{x, y, w, h};
    SDL_SetTextInputRect(&r);
}

void WinTestInjectText(const char* utf8) {
    PushInput(kWinInText, 0, 0, 0, utf8);
}

void WinTestInjectComposition(const char* utf8, int cursor) {
    PushInput(kWinInEditing, cursor, 0, 0, utf8);
}

void WinTestForceActive(int on) {
    g_win.forceActive = on;
}

void WinTestInjectKey(int scanCode, int down) {
    if (scanCode <= 0 || scanCode > 255) return;
    g_win.injected[scanCode] = down ? 0x80 : 0;
    g_win.keyChanged.store(1, std::memory_order_release);
    WinPostMessage(down ? kWinMsgKeyDown : kWinMsgKeyUp, g_keyMaps.vkOfScan[scanCode], scanCode, 0);
    PushInput(down ? kWinInKeyDown : kWinInKeyUp, scanCode, g_keyMaps.vkOfScan[scanCode], 0);
}

void WinTestInjectMouse(int x, int y, int buttons) {
    WinPostMessage(kWinMsgMouse, x, y, buttons);
    // The ring gets the move and every button that changed since the last
    // injection, as SDL would report them.
    static int held = 0;
    PushInput(kWinInMouseMove, x, y, 0);
    for (int bit : {kWinMouseLeft, kWinMouseRight, kWinMouseMiddle})
        if ((held ^ buttons) & bit)
            PushInput((buttons & bit) ? kWinInMouseDown : kWinInMouseUp, x, y, bit);
    held = buttons;
}

void WinTestInjectWheel(int delta) {
    WinPostMessage(kWinMsgMouseWheel, delta, 0, 0);
    PushInput(kWinInWheel, 0, delta / 120, 0);
}

void WinTestSimulateDisplayChange(int width, int height, int depth) {
    g_win.simWidth = width;
    g_win.simHeight = height;
    g_win.simDepth = depth;
    int w, h, d;
    DesktopNow(&w, &h, &d);
    g_win.lastDeskW = w;
    g_win.lastDeskH = h;
    g_win.lastDeskDepth = d;
    WinPostMessage(kWinMsgDisplayChange, w, h, d);
}

void WinTestFailCreate(int on) {
    g_win.failCreate = on;
}

int WinTestPendingEvents() {
    if (!g_win.videoReady) return 0;
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}
