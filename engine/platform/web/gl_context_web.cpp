// The 3D device's context in the browser: WebGL 1 on the page's canvas,
// taken as an OpenGL ES 2.0 context (the device's ES path). The device
// draws only into frame-buffer objects, so the canvas's own buffer needs
// no alpha, depth, stencil or antialiasing; it is kept between frames so
// that the canvas can be read back. The functions are Emscripten's own GL
// calls, linked in directly.
//
// What WebGL 1 lacks of the ES path the device already does without: no
// BGRA texture or read-back format (uploads are swizzled to RGBA, reads
// come back as RGBA and are swizzled), no depth read-back (reading a depth
// value fails), no row length (rows go one by one where the pitch is not
// the width).
#include <GLES2/gl2.h>
#include <emscripten/html5.h>

#include <cstdio>

#include "platform/gl_context.h"
#include "platform/web/window_web.h"

namespace {

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE g_context = 0;

}  // namespace

bool GlContextOpen(GlFns* f, bool* es, char*, size_t, char* error, size_t errorSize) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_FALSE;
    attrs.stencil = EM_FALSE;
    attrs.antialias = EM_FALSE;
    attrs.preserveDrawingBuffer = EM_TRUE;
    attrs.majorVersion = 1;
    attrs.minorVersion = 0;
    // The device uses no WebGL extension; none is switched on.
    attrs.enableExtensionsByDefault = EM_FALSE;
    const char* canvas = WebCanvasFor(kWebCanvasGl);
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(canvas, &attrs);
    if (context <= 0) {
        snprintf(error, errorSize, "no WebGL 1 context on %s (%d)", canvas,
                 static_cast<int>(context));
        return false;
    }
    if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        snprintf(error, errorSize, "the WebGL context on %s cannot be made current", canvas);
        emscripten_webgl_destroy_context(context);
        return false;
    }
    g_context = context;
#define QV_GL_SET(name) f->name = gl##name;
    QV_GL_FUNCTIONS(QV_GL_SET)
    QV_GL_SET(ClearDepthf)
#undef QV_GL_SET
    f->ClearDepth = nullptr;
    *es = true;
    return true;
}

void GlContextClose(bool current) {
    if (!g_context) return;
    if (current) emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(g_context);
    g_context = 0;
}

int GlContextMakeCurrent() {
    if (!g_context) return -1;
    if (emscripten_webgl_get_current_context() == g_context) return 0;
    return emscripten_webgl_make_context_current(g_context) == EMSCRIPTEN_RESULT_SUCCESS ? 0 : -1;
}

int GlContextDrawingBuffer(int* width, int* height) {
    if (!g_context) return -1;
    return emscripten_webgl_get_drawing_buffer_size(g_context, width, height) ==
                   EMSCRIPTEN_RESULT_SUCCESS
               ? 1
               : -1;
}

void GlContextFrameShown() {
    WebYieldPresent();
}
