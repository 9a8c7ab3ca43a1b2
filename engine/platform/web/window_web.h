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
