// The 3D device's context natively: a hidden 16 x 16 window of SDL's video
// system with a GL 2.1 or ES 2.0 context (EGL with the offscreen driver,
// GLX or EGL under X), its functions loaded by name. QV_GL=gl21 or
// QV_GL=es2 forces one kind; without it GL 2.1 is tried first, then ES 2.0.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gl_context.h"

namespace {

SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;

void SetError(char* error, size_t size, const char* what) {
    snprintf(error, size, "%s: %s", what, SDL_GetError());
}

template <typename T>
bool Load(T* slot, const char* name) {
    *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return *slot != nullptr;
}

bool LoadAll(GlFns* f, bool es) {
    bool ok = true;
#define QV_GL_LOAD(name) ok = Load(&f->name, "gl" #name) && ok;
    QV_GL_FUNCTIONS(QV_GL_LOAD)
    if (es)
        QV_GL_LOAD(ClearDepthf)
    else
        QV_GL_LOAD(ClearDepth)
#undef QV_GL_LOAD
    return ok;
}

// Which context QV_GL asks for: 0 either, 1 GL 2.1, 2 ES 2.0.
int WantedContext(char* note, size_t size) {
    const char* v = getenv("QV_GL");
    if (!v || !*v) return 0;
    if (strcmp(v, "gl21") == 0) return 1;
    if (strcmp(v, "es2") == 0) return 2;
    snprintf(note, size, "%.60s", v);
    return 0;
}

bool MakeContext(GlFns* f, bool es, char* error, size_t errorSize) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);
    g_window = SDL_CreateWindow("qv-gl", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_window) {
        SetError(error, errorSize, "SDL_CreateWindow(OPENGL)");
        return false;
    }
    g_context = SDL_GL_CreateContext(g_window);
    if (g_context) {
        // A context of the kind asked for, or none: some drivers hand out
        // another version than the one asked for.
        const auto* version =
            reinterpret_cast<const char*>(reinterpret_cast<decltype(&glGetString)>(
                SDL_GL_GetProcAddress("glGetString"))(GL_VERSION));
        const bool isEs = version && strncmp(version, "OpenGL ES", 9) == 0;
        if (isEs == es && LoadAll(f, es)) return true;
        snprintf(error, errorSize, "%s: not a usable %s context", version ? version : "?",
                 es ? "ES 2.0" : "GL 2.1");
        SDL_GL_DeleteContext(g_context);
        g_context = nullptr;
    } else {
        SetError(error, errorSize, "SDL_GL_CreateContext");
    }
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
    return false;
}

}  // namespace

bool GlContextOpen(GlFns* f, bool* es, char* note, size_t noteSize, char* error, size_t errorSize) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError(error, errorSize, "SDL_InitSubSystem(VIDEO)");
        return false;
    }
    const int want = WantedContext(note, noteSize);
    *es = want == 2;
    bool made = MakeContext(f, *es, error, errorSize);
    if (!made && want == 0) made = MakeContext(f, *es = true, error, errorSize);
    if (!made) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return made;
}

void GlContextClose(bool current) {
    if (current) SDL_GL_MakeCurrent(g_window, nullptr);
    SDL_GL_DeleteContext(g_context);
    SDL_DestroyWindow(g_window);
    g_context = nullptr;
    g_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int GlContextMakeCurrent() {
    if (SDL_GL_GetCurrentContext() == g_context) return 0;
    return SDL_GL_MakeCurrent(g_window, g_context) == 0 ? 0 : -1;
}

int GlContextDrawingBuffer(int* width, int* height) {
    if (!g_window) return -1;
    SDL_GL_GetDrawableSize(g_window, width, height);
    return 0;
}

void GlContextFrameShown() {}
