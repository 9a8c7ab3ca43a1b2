// The GL context under the 3D device (gl_device.cpp): the one part of the
// device each build makes its own way. Natively SDL makes it (a hidden
// window, GL 2.1 or ES 2.0, functions loaded by name: gl_context_sdl.cpp);
// in the browser it is a WebGL 1 context on the page's canvas, which takes
// the ES 2.0 path (web/gl_context_web.cpp). Everything else, programs,
// textures, targets and states, is the device's, the same in both.
//
// The device reaches GL only through the functions of GlFns, so that one
// source serves both: GL ES 2.0's header names them and their types; the
// few desktop-only names the GL 2.1 path needs are below.
#pragma once

#include <GLES2/gl2.h>

#include <cstddef>

// Desktop GL's names (and ES's BGRA extensions'), with their GL values.
inline constexpr GLenum kGlBgra = 0x80E1;                // GL_BGRA, GL_BGRA_EXT
inline constexpr GLenum kGlUnsignedInt8888Rev = 0x8367;  // GL_UNSIGNED_INT_8_8_8_8_REV
inline constexpr GLenum kGlPackRowLength = 0x0D02;       // GL_PACK_ROW_LENGTH
inline constexpr GLenum kGlUnpackRowLength = 0x0CF2;     // GL_UNPACK_ROW_LENGTH

// Every GL function the device calls, by its name without "gl".
#define QV_GL_FUNCTIONS(X)      \
    X(ActiveTexture)            \
    X(GenFramebuffers)          \
    X(DeleteFramebuffers)       \
    X(BindFramebuffer)          \
    X(FramebufferTexture2D)     \
    X(CheckFramebufferStatus)   \
    X(GenRenderbuffers)         \
    X(DeleteRenderbuffers)      \
    X(BindRenderbuffer)         \
    X(RenderbufferStorage)      \
    X(FramebufferRenderbuffer)  \
    X(CreateShader)             \
    X(ShaderSource)             \
    X(CompileShader)            \
    X(GetShaderiv)              \
    X(GetShaderInfoLog)         \
    X(DeleteShader)             \
    X(CreateProgram)            \
    X(AttachShader)             \
    X(BindAttribLocation)       \
    X(LinkProgram)              \
    X(GetProgramiv)             \
    X(GetProgramInfoLog)        \
    X(DeleteProgram)            \
    X(UseProgram)               \
    X(GetUniformLocation)       \
    X(Uniform1i)                \
    X(Uniform4f)                \
    X(GenBuffers)               \
    X(DeleteBuffers)            \
    X(BindBuffer)               \
    X(BufferData)               \
    X(EnableVertexAttribArray)  \
    X(DisableVertexAttribArray) \
    X(VertexAttribPointer)      \
    X(BlendEquation)            \
    X(GetString)                \
    X(GetIntegerv)              \
    X(Enable)                   \
    X(Disable)                  \
    X(BlendFunc)                \
    X(Viewport)                 \
    X(Scissor)                  \
    X(ClearColor)               \
    X(Clear)                    \
    X(GenTextures)              \
    X(DeleteTextures)           \
    X(BindTexture)              \
    X(TexImage2D)               \
    X(TexSubImage2D)            \
    X(TexParameteri)            \
    X(DrawArrays)               \
    X(ReadPixels)               \
    X(PixelStorei)              \
    X(Finish)                   \
    X(DepthMask)                \
    X(DepthFunc)                \
    X(CopyTexSubImage2D)        \
    X(GetError)

struct GlFns {
#define QV_GL_FIELD(name) decltype(&gl##name) name;
    QV_GL_FUNCTIONS(QV_GL_FIELD)
#undef QV_GL_FIELD
    void (*ClearDepth)(double);            // desktop GL
    decltype(&glClearDepthf) ClearDepthf;  // ES
};

// Makes the device's context and makes it current on the calling thread,
// with every function of f set (ClearDepth under desktop GL, ClearDepthf
// under ES). *es tells which kind was made; note takes what the making has
// to say besides (an unknown QV_GL), error the reason of a failure.
bool GlContextOpen(GlFns* f, bool* es, char* note, size_t noteSize, char* error, size_t errorSize);
// Lets the context go; current: it is current on the calling thread.
void GlContextClose(bool current);
// Makes the context current on the calling thread again. 0 or -1.
int GlContextMakeCurrent();
// The context's own frame buffer, the one made with it: its size, and 1
// when it is what the user sees (the page's canvas), 0 when it is hidden
// (natively: the context's hidden window), -1 without one.
int GlContextDrawingBuffer(int* width, int* height);
// Called after the device has drawn a frame on the shown frame buffer: in
// the browser the page takes its turn to show it (the loop goes at the
// display's pace, as a present on the canvas does); natively nothing.
void GlContextFrameShown();
