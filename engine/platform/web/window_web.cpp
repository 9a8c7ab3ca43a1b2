// The window service of the browser build. The window is a record of its
// own (caption, place, size, style) with a picture the display presents
// into; under node nothing shows it, in a page the canvas does
// (page_web.cpp). Messages are the posted queue plus what the window's own
// changes report; keys come from the injection hooks, and a page's events
// go the same way.
#include "platform/web/window_web.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/system.h"
#include "platform/window.h"

namespace {

// Set-1 scan codes, the virtual-key code each one stands for (the
// Japanese layout, as the native key map gives them), and the page's name
// of the key (KeyboardEvent.code).
struct KeyRow {
    // Both codes fit a byte, so they can index the 256-entry tables directly: scan into g_vkOfScan
    // and g_win.injected, vk into g_win.vkState.
    uint8_t scan, vk;
    const char* code;
};
// Read two ways: VkOfScan turns it into a scan-to-key table at start-up, and WebScanOfCode
// searches it by name. Where two keys share a base code, one of them has bit 0x80 set: Numpad8 is
// 0x48 and ArrowUp 0xC8, Enter is 0x1C and NumpadEnter 0x9C.
constexpr KeyRow kKeyRows[] = {
    {0x01, 0x1B, "Escape"},
    {0x02, '1', "Digit1"},
    {0x03, '2', "Digit2"},
    {0x04, '3', "Digit3"},
    {0x05, '4', "Digit4"},
    {0x06, '5', "Digit5"},
    {0x07, '6', "Digit6"},
    {0x08, '7', "Digit7"},
    {0x09, '8', "Digit8"},
    {0x0A, '9', "Digit9"},
    {0x0B, '0', "Digit0"},
    {0x0C, 0xBD, "Minus"},
    {0x90, 0xDE, "Equal"},
    {0x0E, 0x08, "Backspace"},
    {0x0F, 0x09, "Tab"},
    {0x10, 'Q', "KeyQ"},
    {0x11, 'W', "KeyW"},
    {0x12, 'E', "KeyE"},
    {0x13, 'R', "KeyR"},
    {0x14, 'T', "KeyT"},
    {0x15, 'Y', "KeyY"},
    {0x16, 'U', "KeyU"},
    {0x17, 'I', "KeyI"},
    {0x18, 'O', "KeyO"},
    {0x19, 'P', "KeyP"},
    {0x91, 0xC0, "BracketLeft"},
    {0x1A, 0xDB, "BracketRight"},
    {0x1C, 0x0D, "Enter"},
    {0x1D, 0xA2, "ControlLeft"},
    {0x1E, 'A', "KeyA"},
    {0x1F, 'S', "KeyS"},
    {0x20, 'D', "KeyD"},
    {0x21, 'F', "KeyF"},
    {0x22, 'G', "KeyG"},
    {0x23, 'H', "KeyH"},
    {0x24, 'J', "KeyJ"},
    {0x25, 'K', "KeyK"},
    {0x26, 'L', "KeyL"},
    {0x27, 0xBB, "Semicolon"},
    {0x92, 0xBA, "Quote"},
    {0x94, 0xF3, "Backquote"},
    {0x2A, 0xA0, "ShiftLeft"},
    {0x1B, 0xDD, "Backslash"},
    {0x2C, 'Z', "KeyZ"},
    {0x2D, 'X', "KeyX"},
    {0x2E, 'C', "KeyC"},
    {0x2F, 'V', "KeyV"},
    {0x30, 'B', "KeyB"},
    {0x31, 'N', "KeyN"},
    {0x32, 'M', "KeyM"},
    {0x33, 0xBC, "Comma"},
    {0x34, 0xBE, "Period"},
    {0x35, 0xBF, "Slash"},
    {0x36, 0xA1, "ShiftRight"},
    {0x37, 0x6A, "NumpadMultiply"},
    {0x38, 0xA4, "AltLeft"},
    {0x39, 0x20, "Space"},
    {0x3A, 0x14, "CapsLock"},
    {0x3B, 0x70, "F1"},
    {0x3C, 0x71, "F2"},
    {0x3D, 0x72, "F3"},
    {0x3E, 0x73, "F4"},
    {0x3F, 0x74, "F5"},
    {0x40, 0x75, "F6"},
    {0x41, 0x76, "F7"},
    {0x42, 0x77, "F8"},
    {0x43, 0x78, "F9"},
    {0x44, 0x79, "F10"},
    {0x45, 0x90, "NumLock"},
    {0x46, 0x91, "ScrollLock"},
    {0x47, 0x67, "Numpad7"},
    {0x48, 0x68, "Numpad8"},
    {0x49, 0x69, "Numpad9"},
    {0x4A, 0x6D, "NumpadSubtract"},
    {0x4B, 0x64, "Numpad4"},
    {0x4C, 0x65, "Numpad5"},
    {0x4D, 0x66, "Numpad6"},
    {0x4E, 0x6B, "NumpadAdd"},
    {0x4F, 0x61, "Numpad1"},
    {0x50, 0x62, "Numpad2"},
    {0x51, 0x63, "Numpad3"},
    {0x52, 0x60, "Numpad0"},
    {0x53, 0x6E, "NumpadDecimal"},
    {0x56, 0xE2, "IntlBackslash"},
    {0x57, 0x7A, "F11"},
    {0x58, 0x7B, "F12"},
    {0x70, 0x15, "KanaMode"},
    {0x2B, 0xE2, "IntlRo"},
    {0x79, 0x1C, "Convert"},
    {0x7B, 0x1D, "NonConvert"},
    {0x7D, 0xDC, "IntlYen"},
    {0x9C, 0x0D, "NumpadEnter"},
    {0x9D, 0xA3, "ControlRight"},
    {0xB5, 0x6F, "NumpadDivide"},
    {0xB7, 0x2C, "PrintScreen"},
    {0xB8, 0xA5, "AltRight"},
    {0xC5, 0x13, "Pause"},
    {0xC7, 0x24, "Home"},
    {0xC8, 0x26, "ArrowUp"},
    {0xC9, 0x21, "PageUp"},
    {0xCB, 0x25, "ArrowLeft"},
    {0xCD, 0x27, "ArrowRight"},
    {0xCF, 0x23, "End"},
    {0xD0, 0x28, "ArrowDown"},
    {0xD1, 0x22, "PageDown"},
    {0xD2, 0x2D, "Insert"},
    {0xD3, 0x2E, "Delete"},
    {0xDB, 0x5B, "MetaLeft"},
    {0xDC, 0x5C, "MetaRight"},
    {0xDD, 0x5D, "ContextMenu"},
};

// Scan code to virtual key by direct index, built once from kKeyRows. A scan code without a row
// stays 0, which ApplyKeyMessage ignores.
struct VkOfScan {
    uint8_t vk[256] = {};
    // The first row for a scan code wins, so the order of rows would matter if a code were listed
    // twice.
    VkOfScan() {
        for (const KeyRow& r : kKeyRows)
            if (!vk[r.scan]) vk[r.scan] = r.vk;
    }
};
const VkOfScan g_vkOfScan;

// The desktop a page has no say over: a 1024 x 768 screen of 32-bit pixels.
constexpr int kDesktopWidth = 1024, kDesktopHeight = 768, kDesktopDepth = 32;

// When this many messages wait, WinPostMessage drops the new one and keeps those already queued.
constexpr int kPostedCapacity = 256;

struct WebWindow {
    std::string caption;
    int x, y, width, height, style;
    // The window owns the pixels: WebWindowSurface allocates them on first use and replaces them
    // after a size change, and WinDestroy frees them.
    WebSurface surface;  // pixels sized to width x height once presented to
};

struct WindowLayerState {
    int servicesReady;
    int videoReady;
    WebWindow* window;  // the main window, null when none
    int lockFd;         // the duplicate-start lock file, -1 when not held
    char error[256];
    WinMessage posted[kPostedCapacity];
    // Index of the oldest message and how many wait. The next free slot is (postedHead +
    // postedCount) % 256: with head 250 and count 10 that is slot 4.
    int postedHead, postedCount;
    // Bit 0x80 is held, bit 0x01 the toggle. It changes as WinPeekMessage hands out key messages,
    // so it trails `injected` while such messages are still queued.
    uint8_t vkState[256];   // virtual-key state of the main thread
    // 0x80 while down, 0 when up, set at the moment of injection without waiting for the message
    // queue.
    uint8_t injected[256];  // scan codes held
    std::atomic<int> keyChanged;
    // While non-zero, WebWindowActivate swallows deactivations.
    int forceActive;
    // One shot: the WinCreate that it makes fail clears it.
    int failCreate;
    int simWidth, simHeight, simDepth;  // simulated desktop, depth 0 = real
    int textInput;                      // text input on
};

// The values go by position, so a field added or moved above needs the same change here. lockFd
// starts at -1 because 0 is a valid descriptor.
WindowLayerState g_win{0, 0, nullptr, -1, {}, {}, 0, 0, {}, {}, {0}, 0, 0, 0, 0, 0, 0};

// A second queue beside g_win.posted, read through WinTakeInputEvent. WinServicesQuit leaves it
// alone, and `dropped` counts from program start without being reset.
struct InputRing {
    WinInputEvent events[kWinInputCapacity];
    int head, count;
    int dropped;
};
InputRing g_inputRing;

void PushInput(const WinInputEvent& e) {
    InputRing& r = g_inputRing;
    // A full ring gives up its oldest event to make room, the opposite of WinPostMessage, which
    // refuses the newest.
    if (r.count == kWinInputCapacity) {
        r.head = (r.head + 1) % kWinInputCapacity;
        --r.count;
        ++r.dropped;
    }
    r.events[(r.head + r.count) % kWinInputCapacity] = e;
    ++r.count;
}

void PushInput(int kind, int a, int b, int c, const char* text = nullptr) {
    WinInputEvent e{};
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.c = c;
    // The stamp comes from the real performance clock even while the manual clock is on.
    e.perfCount = SysPerfCounter();
    // Text longer than the event's field is cut to fit, with its terminating zero kept.
    if (text) snprintf(e.text, sizeof e.text, "%s", text);
    PushInput(e);
}

// Updates the virtual-key table for one key message. For a key starting at 0x00, a press gives
// 0x81, a repeated press leaves 0x81, the release gives 0x01 and the next press 0x80.
void ApplyKeyMessage(int vk, int down) {
    if (vk <= 0 || vk > 255) return;
    uint8_t& b = g_win.vkState[vk];
    if (down) {
        if (!(b & 0x80)) b ^= 0x01;  // the toggle flips on each press
        b |= 0x80;
    } else {
        b &= static_cast<uint8_t>(~0x80);
    }
    // Left and right Shift, Ctrl and Alt also drive the side-neutral codes 0x10, 0x11 and 0x12.
    const int generic = (vk == 0xA0 || vk == 0xA1)   ? 0x10
                        : (vk == 0xA2 || vk == 0xA3) ? 0x11
                        : (vk == 0xA4 || vk == 0xA5) ? 0x12
                                                     : 0;
    if (generic) {
        // Clearing the low bit gives the left key of the pair: 0xA1 and 0xA0 both yield 0xA0. The
        // neutral key stays held until both sides are up, so releasing left Shift while right
        // Shift is down leaves 0x10 at 0x80.
        const int pair = vk & ~1;
        const bool held = (g_win.vkState[pair] | g_win.vkState[pair + 1]) & 0x80;
        // The neutral code carries the held bit alone; the toggle bit is kept for the left and
        // right codes.
        g_win.vkState[generic] = held ? 0x80 : 0;
    }
}

void DesktopNow(int* w, int* h, int* depth) {
    // The depth is the switch: a simulated size with depth 0 has no effect.
    if (g_win.simDepth) {
        *w = g_win.simWidth;
        *h = g_win.simHeight;
        *depth = g_win.simDepth;
        return;
    }
    *w = kDesktopWidth;
    *h = kDesktopHeight;
    *depth = kDesktopDepth;
}

// The window's own changes reach the engine as its window system would
// report them: a move or a new size only when something changed.
void Place(WebWindow* w, int x, int y, int width, int height) {
    // The fields are stored before the message is posted, so whoever reads it finds the window
    // already in its new place. When both change, the move is queued ahead of the size.
    if (x != w->x || y != w->y) {
        w->x = x;
        w->y = y;
        WinPostMessage(kWinMsgMove, x, y, 0);
    }
    if (width != w->width || height != w->height) {
        w->width = width;
        w->height = height;
        WinPostMessage(kWinMsgSize, width, height, 0);
    }
}

}  // namespace

// The picture to present into, or null without a window, with an empty size, or when memory runs
// out. The pixel pointer holds until the window's size changes or it is destroyed, so fetch it
// again after either.
WebSurface* WebWindowSurface() {
    WebWindow* w = g_win.window;
    if (!w || w->width <= 0 || w->height <= 0) return nullptr;
    WebSurface& s = w->surface;
    // A new window's surface is 0 x 0, so the first call allocates as well. A size change discards
    // the old picture and starts from zeroed pixels.
    if (s.width != w->width || s.height != w->height) {
        free(s.pixels);
        s.pixels = static_cast<uint32_t*>(
            calloc(static_cast<size_t>(w->width) * static_cast<size_t>(w->height), 4));
        // After a failed allocation the size is recorded as 0 x 0, which differs from the
        // window's, so the next call tries again.
        s.width = s.pixels ? w->width : 0;
        s.height = s.pixels ? w->height : 0;
        if (!s.pixels) return nullptr;
    }
    return &s;
}

int WinServicesInit() {
    g_win.servicesReady = 1;
    return 0;
}

void WinServicesQuit() {
    if (!g_win.servicesReady) return;
    // Video goes first, as it takes the window down with it.
    WinVideoQuit();
    g_win.servicesReady = 0;
    // Resetting the indices is enough to empty the queue: WinPostMessage queues messages with a
    // null text, so there is nothing to free.
    g_win.postedHead = 0;
    g_win.postedCount = 0;
    memset(g_win.vkState, 0, sizeof g_win.vkState);
    memset(g_win.injected, 0, sizeof g_win.injected);
    g_win.keyChanged.store(0);
}

int WinServicesReady() {
    return g_win.servicesReady;
}

int WinDisplayLost() {
    return 0;
}

int WinVideoInit() {
    g_win.videoReady = 1;
    return 0;
}

void WinVideoQuit() {
    if (!g_win.videoReady) return;
    // WinCreate needs video to be ready, so the window must not outlive it.
    WinDestroy();
    g_win.videoReady = 0;
}

int WinVideoReady() {
    return g_win.videoReady;
}

// The text of the last WinCreate failure that recorded one; a later success does not clear it.
const char* WinLastError() {
    return g_win.error;
}

// The lock file stands in for a second copy of the program in the same
// file system (two node processes over the real one); a page has its own.
int WinInstanceLockTake(const char* name) {
    // A descriptor already held is kept, so a repeated call opens nothing more.
    if (g_win.lockFd >= 0) return 1;
    const char* dir = getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) dir = "/tmp";
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.lock", dir, name);
    const int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0) return 1;  // no lock file possible: nothing to compare with
    g_win.lockFd = fd;
    return 1;
}

void WinInstanceLockRelease() {
    if (g_win.lockFd < 0) return;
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

// One window at a time. Creation posts no move or size message; those come from later changes
// through Place.
int WinCreate(const char* caption, int x, int y, int width, int height, int style) {
    if (!g_win.videoReady || g_win.window) return -1;
    if (g_win.failCreate) {
        g_win.failCreate = 0;
        snprintf(g_win.error, sizeof g_win.error, "creation refused by the test hook");
        return -1;
    }
    if (width <= 0 || height <= 0) {
        snprintf(g_win.error, sizeof g_win.error, "window size %d x %d", width, height);
        return -1;
    }
    WebWindow* w = new (std::nothrow) WebWindow{};
    if (!w) {
        snprintf(g_win.error, sizeof g_win.error, "out of memory");
        return -1;
    }
    w->caption = caption ? caption : "";
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->style = style;
    // Set before the page is attached, so that code run by WebPageAttach can already reach the
    // window through this file's functions.
    g_win.window = w;
    WebPageAttach();
    return 0;
}

void WinDestroy() {
    WebWindow* w = g_win.window;
    if (!w) return;
    // Detached while the window and its pixels still exist; they are freed afterwards.
    WebPageDetach();
    free(w->surface.pixels);
    delete w;
    g_win.window = nullptr;
}

int WinExists() {
    return g_win.window != nullptr;
}

void WinSetCaption(const char* caption) {
    if (g_win.window) g_win.window->caption = caption ? caption : "";
}

// The pointer leads into the window's own string and is good until the next WinSetCaption or
// WinDestroy.
const char* WinGetCaption() {
    return g_win.window ? g_win.window->caption.c_str() : "";
}

void WinSetStyle(int style, int x, int y, int width, int height) {
    WebWindow* w = g_win.window;
    if (!w) return;
    w->style = style;
    // Full screen ignores x and y and pins the window to the desktop's corner.
    if (style & kWinStyleFullScreen)
        Place(w, 0, 0, width, height);
    else
        Place(w, x, y, width, height);
}

// Checks its arguments and reports success, but keeps nothing of the picture.
int WinSetIcon(const uint8_t* rgba, int width, int height) {
    if (!g_win.window || !rgba || width <= 0 || height <= 0) return -1;
    return 0;
}

void WinSetClientSize(int width, int height) {
    WebWindow* w = g_win.window;
    // Passing the present position back means that Place can report a size but no move.
    if (w && width > 0 && height > 0) Place(w, w->x, w->y, width, height);
}

void WinGetClientOrigin(int* x, int* y) {
    WebWindow* w = g_win.window;
    if (x) *x = w ? w->x : 0;
    if (y) *y = w ? w->y : 0;
}

void WinGetClientSize(int* width, int* height) {
    WebWindow* w = g_win.window;
    if (width) *width = w ? w->width : 0;
    if (height) *height = w ? w->height : 0;
}

// A canvas has no frame.
void WinGetBorders(int* top, int* left, int* bottom, int* right) {
    if (top) *top = 0;
    if (left) *left = 0;
    if (bottom) *bottom = 0;
    if (right) *right = 0;
}

void WinRaise() {}
void WinShowCursor(int) {}
void WinSetScreenSaver(int) {}

int WinPeekMessage(WinMessage* out) {
    AudioWebPump();
    if (g_win.postedCount == 0) {
        // An empty queue is where a page's events come in: the browser's
        // turn, unless a present has just given it one.
        WebYieldIfDue();
        // Counted again because the yield may have let events post messages.
        if (g_win.postedCount == 0) return 0;
    }
    *out = g_win.posted[g_win.postedHead];
    g_win.postedHead = (g_win.postedHead + 1) % kPostedCapacity;
    --g_win.postedCount;
    // Key state moves on as the message is taken, so WinReadVirtualKeyState agrees with the
    // messages the caller has seen so far, not with those still queued.
    if (out->type == kWinMsgKeyDown) ApplyKeyMessage(out->a, 1);
    if (out->type == kWinMsgKeyUp) ApplyKeyMessage(out->a, 0);
    return 1;
}

// The text is malloc memory owned by the message; nulling it makes a second release do nothing.
void WinMessageRelease(WinMessage* m) {
    if (m->text) {
        free(m->text);
        m->text = nullptr;
    }
}

void WinPostMessage(int type, int a, int b, int c) {
    if (g_win.postedCount < kPostedCapacity) {
        const int at = (g_win.postedHead + g_win.postedCount) % kPostedCapacity;
        g_win.posted[at] = {type, a, b, c, nullptr};
        ++g_win.postedCount;
    }
}

void WinReadScanState(uint8_t out[256]) {
    memcpy(out, g_win.injected, 256);
}

// State as of the last message taken, while WinReadScanState shows injected keys at once.
void WinReadVirtualKeyState(uint8_t out[256]) {
    memcpy(out, g_win.vkState, 256);
}

// Set by any injected key, press or release, and stays set until WinKeyboardChangedReset.
int WinKeyboardChanged() {
    return g_win.keyChanged.load(std::memory_order_acquire);
}

void WinKeyboardChangedReset() {
    g_win.keyChanged.store(0, std::memory_order_release);
}

// There are no SDL scan codes here; a page's keys arrive as set-1 codes.
int WinScanCodeFromSdl(int) {
    return 0;
}

int WinVirtualKeyFromSdl(int) {
    return 0;
}

int WinTakeInputEvent(WinInputEvent* out) {
    InputRing& r = g_inputRing;
    if (r.count == 0) return 0;
    *out = r.events[r.head];
    r.head = (r.head + 1) % kWinInputCapacity;
    --r.count;
    return 1;
}

int WinInputDropped() {
    return g_inputRing.dropped;
}

void WinPushInputEvent(const WinInputEvent& e) {
    PushInput(e);
}

void WinStartTextInput() {
    g_win.textInput = 1;
}

void WinStopTextInput() {
    g_win.textInput = 0;
}

void WinSetTextInputRect(int, int, int, int) {}

// ---------------------------------------------------------------- test hooks

void WinTestInjectText(const char* utf8) {
    PushInput(kWinInText, 0, 0, 0, utf8);
}

void WinTestInjectComposition(const char* utf8, int cursor) {
    PushInput(kWinInEditing, cursor, 0, 0, utf8);
}

void WinTestForceActive(int on) {
    g_win.forceActive = on;
}

// One key goes to three places: the scan state, the message queue and the input ring. The order of
// codes differs: for KeyA (0x1E) the message carries 'A' then 0x1E, the ring event 0x1E then 'A'.
void WinTestInjectKey(int scanCode, int down) {
    if (scanCode <= 0 || scanCode > 255) return;
    g_win.injected[scanCode] = down ? 0x80 : 0;
    g_win.keyChanged.store(1, std::memory_order_release);
    WinPostMessage(down ? kWinMsgKeyDown : kWinMsgKeyUp, g_vkOfScan.vk[scanCode], scanCode, 0);
    PushInput(down ? kWinInKeyDown : kWinInKeyUp, scanCode, g_vkOfScan.vk[scanCode], 0);
}

void WinTestInjectMouse(int x, int y, int buttons) {
    WinPostMessage(kWinMsgMouse, x, y, buttons);
    // The buttons from the previous call. XOR with the new mask leaves those that changed: left
    // held, then left and right given, yields one press, of the right button.
    static int held = 0;
    PushInput(kWinInMouseMove, x, y, 0);
    for (int bit : {kWinMouseLeft, kWinMouseRight, kWinMouseMiddle})
        if ((held ^ buttons) & bit)
            PushInput((buttons & bit) ? kWinInMouseDown : kWinInMouseUp, x, y, bit);
    held = buttons;
}

void WinTestInjectWheel(int delta) {
    WinPostMessage(kWinMsgMouseWheel, delta, 0, 0);
    // The message keeps the raw delta, the ring gets whole steps of 120: 240 becomes 2, -120
    // becomes -1, and 60 becomes 0.
    PushInput(kWinInWheel, 0, delta / 120, 0);
}

void WinTestSimulateDisplayChange(int width, int height, int depth) {
    g_win.simWidth = width;
    g_win.simHeight = height;
    g_win.simDepth = depth;
    int w, h, d;
    // Read back instead of reusing the arguments: a depth of 0 ends the simulation, and the
    // message then reports 1024 x 768 x 32.
    DesktopNow(&w, &h, &d);
    WinPostMessage(kWinMsgDisplayChange, w, h, d);
}

void WinTestFailCreate(int on) {
    g_win.failCreate = on;
}

int WinTestPendingEvents() {
    return 0;
}

void WebWindowActivate(int on) {
    // With forceActive on, losing focus is ignored but gaining it is still reported.
    if (!g_win.window || (g_win.forceActive && !on)) return;
    WinPostMessage(kWinMsgActivate, on ? 1 : 0, 0, 0);
    PushInput(kWinInFocus, on ? 1 : 0, 0, 0);
}

// Exact, case-sensitive match on a non-null name. An unknown name gives 0, which WinTestInjectKey
// rejects, so the result can be passed straight on.
int WebScanOfCode(const char* code) {
    for (const KeyRow& r : kKeyRows)
        if (!strcmp(r.code, code)) return r.scan;
    return 0;
}
