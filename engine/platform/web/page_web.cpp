// The window's side of a browser page: the "#canvas" element, the events
// the page delivers (keys, mouse, wheel, focus, visibility) going into the
// same queues the injection hooks fill, the software picture put on the
// canvas at each present, and the points where the program gives the
// browser its turn (the waits of the engine, through ASYNCIFY). Under node
// there is no page: all of it stays idle.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/web/window_web.h"
#include "platform/window.h"

namespace {

struct PageState {
    int checked, inPage;
    WebCanvasKind kind;  // the kind of context the canvas has, once it has one
    int hasContext;
    int attached;  // event callbacks registered
    int mouseButtons;
    uint32_t* rgba;  // the picture as canvas bytes
    size_t rgbaPixels;
    int width;              // of the picture in rgba
    int onCanvas;           // the canvas holds rgba as it is (cleared when it is replaced)
    double lastYieldMs;     // performance time of the last turn given to the browser
    double frameStartMs;    // the end of the last present's turn
    double yieldedInFrame;  // ms given to the browser since then
};
PageState g_page{};

void PageShow(const WebSurface* s);

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
    const int scan = WebScanOfCode(e->code);
    if (!scan) return EM_FALSE;
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    if (!(down && e->repeat)) WinTestInjectKey(scan, down ? 1 : 0);
    // The page does not scroll or leave on the game's keys (F5 and F12 stay
    // the browser's).
    return scan != 0x3F && scan != 0x58;
}

// The pointer in the window's client area: the canvas may be shown larger
// or smaller than its pixels.
void ClientPoint(const EmscriptenMouseEvent* e, int* x, int* y) {
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size("#canvas", &cssW, &cssH);
    int w = 0, h = 0;
    WinGetClientSize(&w, &h);
    *x = cssW > 0 ? static_cast<int>(e->targetX * w / cssW) : static_cast<int>(e->targetX);
    *y = cssH > 0 ? static_cast<int>(e->targetY * h / cssH) : static_cast<int>(e->targetY);
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void*) {
    int x, y;
    ClientPoint(e, &x, &y);
    // DOM buttons: 1 left, 2 right, 4 middle, as the window's.
    const int buttons = e->buttons & (kWinMouseLeft | kWinMouseRight | kWinMouseMiddle);
    g_page.mouseButtons = buttons;
    WinTestInjectMouse(x, y, buttons);
    return type != EMSCRIPTEN_EVENT_MOUSEMOVE;
}

EM_BOOL OnWheel(int, const EmscriptenWheelEvent* e, void*) {
    // One notch (120) for each step the page reports, up being positive.
    if (e->deltaY != 0) WinTestInjectWheel(e->deltaY < 0 ? 120 : -120);
    return EM_TRUE;
}

EM_BOOL OnFocus(int type, const EmscriptenFocusEvent*, void*) {
    WebWindowActivate(type == EMSCRIPTEN_EVENT_FOCUS ? 1 : 0);
    return EM_FALSE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    WebWindowActivate(e->hidden ? 0 : 1);
    return EM_FALSE;
}

void CanvasCallbacks(bool on) {
    const char* c = "#canvas";
    emscripten_set_mousedown_callback(c, nullptr, EM_TRUE, on ? OnMouse : nullptr);
    emscripten_set_mouseup_callback(c, nullptr, EM_TRUE, on ? OnMouse : nullptr);
    emscripten_set_mousemove_callback(c, nullptr, EM_TRUE, on ? OnMouse : nullptr);
    emscripten_set_wheel_callback(c, nullptr, EM_TRUE, on ? OnWheel : nullptr);
}

void PageCallbacks(bool on) {
    const char* w = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(w, nullptr, EM_TRUE, on ? OnKey : nullptr);
    emscripten_set_keyup_callback(w, nullptr, EM_TRUE, on ? OnKey : nullptr);
    emscripten_set_focus_callback(w, nullptr, EM_TRUE, on ? OnFocus : nullptr);
    emscripten_set_blur_callback(w, nullptr, EM_TRUE, on ? OnFocus : nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, on ? OnVisibility : nullptr);
    CanvasCallbacks(on);
}

// clang-format off
EM_JS(int, PageHasCanvas, (), {
    return (typeof document !== "undefined" && document.querySelector("#canvas")) ? 1 : 0;
});

// A fresh element in place of the canvas: same id, size, class and style.
EM_JS(void, PageReplaceCanvas, (), {
    var old = document.querySelector("#canvas");
    var c = document.createElement("canvas");
    c.id = "canvas";
    c.width = old.width;
    c.height = old.height;
    c.className = old.className;
    c.style.cssText = old.style.cssText;
    c.tabIndex = old.tabIndex;
    c.oncontextmenu = old.oncontextmenu;
    old.parentNode.replaceChild(c, old);
    if (typeof Module !== "undefined") Module.canvas = c;
});

EM_JS(void, PagePut, (const void* rgba, int width, int height), {
    var c = document.querySelector("#canvas");
    if (c.width !== width || c.height !== height) {
        c.width = width;
        c.height = height;
    }
    var g = c.getContext("2d");
    Module.qvPutCanvas = c;
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    g.putImageData(new ImageData(bytes, width, height), 0, 0);
});
// Whether the canvas still shows the last picture put on it: the same
// element at the same size (setting a canvas's size clears it).
EM_JS(int, PageCanvasIntact, (int width, int height), {
    var c = document.querySelector("#canvas");
    return (c && c === Module.qvPutCanvas && c.width === width && c.height === height) ? 1 : 0;
});
// The present's turn lasts until the browser's next frame (a page hidden
// gets none: then the next turn of its event loop), so the game's own wait
// for its 16 ms has little left to spin.
EM_ASYNC_JS(void, PageNextFrame, (), {
    await new Promise(function(resolve) {
        if (document.hidden) setTimeout(resolve, 0); else requestAnimationFrame(function() { resolve(); });
    });
});

// Kept only when the page asked for it (window.qv.frameMs an array): the
// frames' times, and of each the time putting the picture on the canvas.
EM_JS(void, PageFrameTime, (double ms), {
    var qv = globalThis.qv;
    if (qv && Array.isArray(qv.frameMs)) qv.frameMs.push(ms);
});

EM_JS(void, PageShowTime, (double ms), {
    var qv = globalThis.qv;
    if (qv && Array.isArray(qv.frameMs)) (qv.showMs = qv.showMs || []).push(ms);
});
// clang-format on

}  // namespace

int WebInPage() {
    if (!g_page.checked) {
        g_page.inPage = PageHasCanvas();
        g_page.checked = 1;
    }
    return g_page.inPage;
}

const char* WebCanvasFor(WebCanvasKind kind) {
    if (WebInPage() && g_page.hasContext && g_page.kind != kind) {
        // The old element takes its listeners with it; the new one gets them.
        if (g_page.attached) CanvasCallbacks(false);
        PageReplaceCanvas();
        g_page.onCanvas = 0;
        if (g_page.attached) CanvasCallbacks(true);
    }
    g_page.kind = kind;
    g_page.hasContext = 1;
    return "#canvas";
}

// For the page tests: the canvas as a kind of context would get it (0 2D,
// 1 GL), as the GL device asks for it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* qv_test_canvas_for(int kind) {
    return WebCanvasFor(kind ? kWebCanvasGl : kWebCanvas2D);
}

void WebPageAttach() {
    if (!WebInPage() || g_page.attached) return;
    PageCallbacks(true);
    g_page.attached = 1;
}

void WebPageDetach() {
    if (!g_page.attached) return;
    PageCallbacks(false);
    g_page.attached = 0;
}

void WebPageShow(const WebSurface* s) {
    if (!WebInPage() || !s || !s->pixels) return;
    const double start = emscripten_get_now();
    PageShow(s);
    PageShowTime(emscripten_get_now() - start);
}

namespace {

void PageShow(const WebSurface* s) {
    const size_t n = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
    if (g_page.rgbaPixels != n || g_page.width != s->width) {
        free(g_page.rgba);
        g_page.rgba = static_cast<uint32_t*>(malloc(n * 4));
        g_page.rgbaPixels = g_page.rgba ? n : 0;
        g_page.width = s->width;
        g_page.onCanvas = 0;
        if (!g_page.rgba) return;
    }
    // 0x00RRGGBB to the canvas's bytes R, G, B, A (little-endian words),
    // noting whether any pixel differs from the picture already there: a
    // frame like the last one is not put again (putImageData is the dearest
    // part of a present).
    uint32_t* out = g_page.rgba;
    const uint32_t* in = s->pixels;
    uint32_t diff = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = in[i];
        const uint32_t c = 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
        diff |= out[i] ^ c;
        out[i] = c;
    }
    if (g_page.onCanvas && diff == 0 && g_page.kind == kWebCanvas2D && g_page.hasContext &&
        PageCanvasIntact(s->width, s->height))
        return;
    WebCanvasFor(kWebCanvas2D);
    PagePut(g_page.rgba, s->width, s->height);
    g_page.onCanvas = 1;
}

}  // namespace

void WebYield(int ms) {
    if (!WebInPage()) return;
    const double start = emscripten_get_now();
    emscripten_sleep(ms > 0 ? static_cast<unsigned>(ms) : 0);
    g_page.lastYieldMs = emscripten_get_now();
    g_page.yieldedInFrame += g_page.lastYieldMs - start;
}

void WebYieldPresent() {
    if (!WebInPage()) return;
    // The program's own time from the last present to this one, without
    // the browser's turns: a page's measuring mode reads it.
    const double work = emscripten_get_now() - g_page.frameStartMs - g_page.yieldedInFrame;
    if (g_page.frameStartMs > 0) PageFrameTime(work);
    PageNextFrame();
    g_page.lastYieldMs = g_page.frameStartMs = emscripten_get_now();
    g_page.yieldedInFrame = 0;
}

void WebYieldIfDue() {
    if (!WebInPage()) return;
    if (emscripten_get_now() - g_page.lastYieldMs >= 8) WebYield(0);
}
