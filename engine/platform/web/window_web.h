// Shared inside the browser build's platform layer: the main window's
// picture and the work the message pump does for the other services.
#pragma once

#include <cstdint>

// The window's client area as pixels 0x00RRGGBB, rows width apart. The
// display presents into it; a page shows it on its canvas.
struct WebSurface {
    uint32_t* pixels;
    int width, height;
};

// The main window's surface sized to its client area, or null without a
// window (or without memory for it).
WebSurface* WebWindowSurface();

// What the native build runs on threads of its own, run on each look at
// the message queue here: the sound mixing.
void AudioWebPump();

// The page's canvas ("#canvas") for a kind of drawing context. A canvas
// keeps the first kind of context it is given, so the window hands out a
// fresh canvas element (same id and size, the window's event callbacks
// registered on it again) when the other kind is asked for. Returns the
// selector to make the context on.
enum WebCanvasKind { kWebCanvas2D, kWebCanvasGl };
const char* WebCanvasFor(WebCanvasKind kind);

// 1 when the program runs in a browser page with a "#canvas" element, 0
// under node (where the page's calls below do nothing).
int WebInPage();
// The set-1 scan code of a key by the page's name of it (KeyboardEvent.code,
// "KeyA", "Space"), 0 for a key the engine has no code for.
int WebScanOfCode(const char* code);

// The page's events (keys, mouse, wheel, focus, visibility) into the
// window's queues from the window's creation to its end.
void WebPageAttach();
void WebPageDetach();

// Puts the window's picture on the canvas (a 2D context).
void WebPageShow(const WebSurface* s);

// Gives the browser its turn for at least ms milliseconds (0: the next
// turn of its event loop): the engine's waits call it, and the program's
// stack is kept across it by ASYNCIFY. WebYieldIfDue does so only when the
// last turn is 8 ms old, for the waits that poll.
void WebYield(int ms);
void WebYieldIfDue();
// The present's turn. A page whose window.qv.frameMs is an array gets the
// program's time since the previous present pushed on it at each.
void WebYieldPresent();

// The page's focus or visibility as the window's activation (a window kept
// active by the test hook stays so).
void WebWindowActivate(int on);
