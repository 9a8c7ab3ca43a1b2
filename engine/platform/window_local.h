// Shared between the window and display services of the platform layer.
#pragma once

struct SDL_Window;

// The main window, null when none exists.
SDL_Window* WinSdlWindow();
