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
// fresh canvas element (same id and size) when the other kind is asked
// for. Returns the selector to make the context on.
enum WebCanvasKind { kWebCanvas2D, kWebCanvasGl };
const char* WebCanvasFor(WebCanvasKind kind);
