// The 3D device over OpenGL 2.1 or OpenGL ES 2.0, with shader programs.
// Both builds compile this file; only the context under it is made by each
// build its own way (gl_context.h).
//
// The mapping, decided once:
// - pre-transformed vertices: the vertex shader maps the engine's pixel
//   coordinates onto the viewport, moved by half a pixel so that GL's pixel
//   centres fall where the engine's (integer) centres are; the filled
//   rectangle, whose edges the engine puts on pixel centres, is moved back
//   by half a pixel by the device (device3d) so that its edges fall between
//   pixels as the top-left fill rule would have them;
// - vertices go through one stream buffer, their colour in every vertex;
// - the viewport and the scissor rectangle are kept equal (the scissor test
//   off while it covers the whole target);
// - the alpha test and the colour key are discards in the programs;
// - filters are set per texture object when a bind asks for another one;
//   textures clamp to the edge.
//
// The states themselves are cached by the engine's 3D device, not here: a
// call sets GL. What this file keeps of GL is what GL objects are (texture
// sizes, keys and filters, targets), which unit is active and the vertex
// layout of the stream buffer, and the last value of each state for the
// "redundant" count of the tests (never to skip a call).
#include "platform/gl_device.h"

#include "platform/gl_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Units: the graph's texture, the blend graph's, and one for the uploads.
constexpr int kDrawUnits = 2;
constexpr int kWorkUnit = 2;

// Vertex attributes, bound to these locations before the programs link.
enum : GLuint { kAttrPos = 0, kAttrColour = 1, kAttrUv0 = 2, kAttrUv1 = 3 };

struct Target {
    GLuint fbo;
    GLuint texture;
    int width, height;
    GLuint depth;  // 16-bit depth buffer, 0 when none
    // The depth buffer goes onto the frame-buffer object only when a draw
    // first tests depth: until then it holds one value everywhere, kept
    // here. A target with depth attached loses the rasteriser's fast path
    // for plain 2D draws, and the engine's own draws never test depth.
    int depthAttached;
    uint16_t depthValue;
};

struct Program {
    GLuint id;
    GLint view, params;   // uniform locations
    unsigned viewSerial;  // the viewport its view uniform holds
};

// The last value of each state, for the redundant count only.
struct Sent {
    int program = -1;
    GlProgramParams params[kGlProgramCount];
    bool paramsSet[kGlProgramCount] = {};
    int blend[4] = {-1, -1, -1, -1};
    uint32_t texture[kDrawUnits] = {~0u, ~0u};
    int filter[kDrawUnits] = {-1, -1};
    int depth[2] = {-1, -1};
};

struct GlDevice {
    std::thread::id owner;
    GlFns f{};
    GlDeviceCaps caps{};
    // Texture formats of the context: desktop GL stores the engine's BGRA
    // pixels as they are; ES 2.0 does with its BGRA extensions, and takes
    // RGBA (swizzled here) without them.
    GLenum texFormat = GL_RGBA, texPixels = kGlBgra, texType = kGlUnsignedInt8888Rev;
    bool swizzleUpload = false, readBgra = true, rowLength = true;
    Program programs[kGlProgramCount] = {};
    int program = -1;  // bound program
    unsigned viewSerial = 1;
    GLuint buffer = 0;
    int vx = 0, vy = 0, vw = 1, vh = 1;
    int ox = 0, oy = 0;   // where the current target lies in the picture drawn (GlSetTargetOffset)
    uint32_t target = 0;  // current target id (index + 1)
    std::vector<Target> targets;
    Program present = {};          // GlPresentTarget's, made at the first present
    GLuint copyFbo = 0;            // reads a texture for GlCopyTextureToTarget
    uint32_t copyFrom = 0;         // the texture it holds, complete as a frame buffer
    std::vector<uint8_t> kinds;    // by texture name: 1 keyed, 2 a target's
    std::vector<uint8_t> filters;  // by texture name: the filter it has
    std::vector<uint32_t> sizes;   // by texture name: width << 16 | height, 0 when none
    uint32_t bound[kDrawUnits] = {};
    int lost = 0;                       // the test hook took every picture away
    float transforms[3][16] = {};       // world, view, projection as last set
    int depthTest = 0, depthWrite = 0;  // as asked; GL has them where the target has depth
    int depthDirty = 1;                 // worked out into GL at the next draw
    int activeUnit = -1, scissorOn = -1, glDepthTest = -1, glDepthWrite = -1;
    int lastKind = -1;
    Sent sent;
    GlCallCounts counts{};
};

GlDevice* g_gl = nullptr;
int g_failOpen = 0;
int g_breakShader = 0;
int g_noBgra = 0;
int g_presentHidden = 0;
int g_testMax = 0, g_testMin = 0, g_testSquare = 0;
char g_lastError[1024] = "";

// The shaders, in the common subset of GLSL 1.20 and GLSL ES 1.00; the
// version line (and under ES the default precision) goes in front, then
// the program's defines.
constexpr const char* kVertexShader = R"(
attribute vec2 a_pos;
attribute vec4 a_colour;
attribute vec2 a_uv0;
attribute vec2 a_uv1;
uniform vec4 u_view;
varying vec4 v_colour;
varying vec2 v_uv0;
varying vec2 v_uv1;
void main() {
    gl_Position = vec4(a_pos * u_view.xy + u_view.zw, 0.0, 1.0);
    v_colour = a_colour.zyxw;
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
}
)";

// u_params: x the least alpha x 255 kept, y the key, z the blend graph's
// factor, w its scale. The vertex colour was 0xAARRGGBB, read as B, G, R, A
// bytes: swizzled in the vertex shader.
constexpr const char* kFragmentShader = R"(
varying vec4 v_colour;
varying vec2 v_uv0;
varying vec2 v_uv1;
uniform sampler2D u_tex0;
uniform sampler2D u_tex1;
uniform vec4 u_params;
void main() {
#if defined(COLOUR)
    gl_FragColor = v_colour;
#elif defined(BLEND_GRAPH)
    vec4 t = texture2D(u_tex0, v_uv1);
    if (u_params.y > 0.0 && t.a <= 0.0) discard;
    float s = clamp(texture2D(u_tex1, v_uv0).a + u_params.z, 0.0, 1.0);
#if GRAPH_ALPHA == 0
    float a = s;
#ifdef MUL
    a *= v_colour.a;
#endif
    a = clamp(a * u_params.w, 0.0, 1.0);
#elif GRAPH_ALPHA == 2
    float a = clamp(t.a * s * u_params.w, 0.0, 1.0);
#ifdef MUL
    a *= v_colour.a;
#endif
#else
    float a = clamp(s * u_params.w, 0.0, 1.0) * t.a;
#ifdef MUL
    a *= v_colour.a;
#endif
#endif
    if (a * 255.0 < u_params.x) discard;
    gl_FragColor = vec4(t.rgb * v_colour.rgb, a);
#else
    vec4 t = texture2D(u_tex0, v_uv0);
#if defined(KEYED)
    float a = t.a * v_colour.a;
    if (a <= 0.0) discard;
#elif defined(ALPHA_TEXTURE)
    float a = t.a;
#elif defined(ALPHA_MUL)
    float a = t.a * v_colour.a;
#else
    float a = v_colour.a;
#endif
#ifdef TEST
    if (a * 255.0 < u_params.x) discard;
#endif
    gl_FragColor = vec4(t.rgb * v_colour.rgb, a);
#endif
}
)";

// The present's program: a target's texture as it is, or cut to 5-6-5 bits
// (u_params.x 1) as a 16-bit screen shows it; opaque.
constexpr const char* kPresentShader = R"(
varying vec2 v_uv0;
uniform sampler2D u_tex0;
uniform vec4 u_params;
void main() {
    vec3 c = texture2D(u_tex0, v_uv0).rgb;
    if (u_params.x > 0.0) {
        vec3 k = floor(c * 255.0 + 0.5);
        c = (k - mod(k, vec3(8.0, 4.0, 8.0))) / 255.0;
    }
    gl_FragColor = vec4(c, 1.0);
}
)";

// The defines of each program, by GlProgram.
constexpr const char* kProgramDefines[kGlProgramCount] = {
    "#define COLOUR\n",
    "",
    "#define KEYED\n",
    "#define ALPHA_TEXTURE\n",
    "#define ALPHA_TEXTURE\n#define TEST\n",
    "#define ALPHA_MUL\n",
    "#define ALPHA_MUL\n#define TEST\n",
    "#define BLEND_GRAPH\n#define GRAPH_ALPHA 0\n",
    "#define BLEND_GRAPH\n#define GRAPH_ALPHA 0\n#define MUL\n",
    "#define BLEND_GRAPH\n#define GRAPH_ALPHA 1\n",
    "#define BLEND_GRAPH\n#define GRAPH_ALPHA 1\n#define MUL\n",
    "#define BLEND_GRAPH\n#define GRAPH_ALPHA 2\n",
    "#define BLEND_GRAPH\n#define GRAPH_ALPHA 2\n#define MUL\n",
};

bool OnOwner() {
    return g_gl && std::this_thread::get_id() == g_gl->owner;
}

void ActiveUnit(int u) {
    GlDevice& d = *g_gl;
    if (d.activeUnit == u) return;
    d.f.ActiveTexture(GL_TEXTURE0 + u);
    d.activeUnit = u;
    ++d.counts.glCalls;
}

// Binds a texture on the work unit for creating, uploading or copying.
void BindWork(GLuint tex) {
    ActiveUnit(kWorkUnit);
    g_gl->f.BindTexture(GL_TEXTURE_2D, tex);
}

void Toggle(GLenum cap, int on, int* now) {
    if (*now == on) return;
    if (on)
        g_gl->f.Enable(cap);
    else
        g_gl->f.Disable(cap);
    *now = on;
    ++g_gl->counts.glCalls;
}

GLenum BlendFactor(int v) {
    static const GLenum table[] = {GL_ONE,
                                   GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR};
    return v >= 0 && v <= 10 ? table[v] : GL_ONE;
}

bool IsKeyed(uint32_t tex) {
    return tex < g_gl->kinds.size() && (g_gl->kinds[tex] & 1);
}

GLuint CompileShader(GLenum kind, const char* defines, const char* body, std::string* log) {
    GlDevice& d = *g_gl;
    // Under ES the fragment shader needs a default precision: high where
    // the stage has it (a software rasteriser runs medium precision slower,
    // as conversions), medium elsewhere. The vertex shader keeps its own
    // (high) one for positions.
    std::string head = !d.caps.es                   ? "#version 120\n"
                       : kind == GL_FRAGMENT_SHADER ? "#version 100\n"
                                                      "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
                                                      "precision highp float;\n"
                                                      "#else\n"
                                                      "precision mediump float;\n"
                                                      "#endif\n"
                                                    : "#version 100\n";
    if (g_breakShader && kind == GL_FRAGMENT_SHADER)
        head += "#define BROKEN this is not GLSL\nBROKEN\n";
    const char* parts[3] = {head.c_str(), defines, body};
    const GLuint s = d.f.CreateShader(kind);
    d.f.ShaderSource(s, 3, parts, nullptr);
    d.f.CompileShader(s);
    GLint ok = 0;
    d.f.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[768] = "";
        d.f.GetShaderInfoLog(s, sizeof text, nullptr, text);
        *log = text;
        d.f.DeleteShader(s);
        return 0;
    }
    return s;
}

bool BuildProgram(const char* defines, const char* fragment, int i, Program* out);

// Compiles and links every program; false with the log in g_lastError.
bool BuildPrograms() {
    GlDevice& d = *g_gl;
    for (int i = 0; i < kGlProgramCount; ++i)
        if (!BuildProgram(kProgramDefines[i], kFragmentShader, i, &d.programs[i])) return false;
    d.f.UseProgram(0);
    d.program = -1;
    return true;
}

// Compiles and links one program of the vertex shader and a fragment
// shader, into *out; false with the log in g_lastError (`i` names the
// program). The program is left bound.
bool BuildProgram(const char* defines, const char* fragment, int i, Program* out) {
    GlDevice& d = *g_gl;
    std::string log;
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, "", kVertexShader, &log);
    const GLuint fs = vs ? CompileShader(GL_FRAGMENT_SHADER, defines, fragment, &log) : 0;
    if (!vs || !fs) {
        if (vs) d.f.DeleteShader(vs);
        snprintf(g_lastError, sizeof g_lastError, "program %d does not compile: %s", i,
                 log.c_str());
        return false;
    }
    const GLuint p = d.f.CreateProgram();
    d.f.AttachShader(p, vs);
    d.f.AttachShader(p, fs);
    d.f.BindAttribLocation(p, kAttrPos, "a_pos");
    d.f.BindAttribLocation(p, kAttrColour, "a_colour");
    d.f.BindAttribLocation(p, kAttrUv0, "a_uv0");
    d.f.BindAttribLocation(p, kAttrUv1, "a_uv1");
    d.f.LinkProgram(p);
    d.f.DeleteShader(vs);
    d.f.DeleteShader(fs);
    GLint ok = 0;
    d.f.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[768] = "";
        d.f.GetProgramInfoLog(p, sizeof text, nullptr, text);
        d.f.DeleteProgram(p);
        snprintf(g_lastError, sizeof g_lastError, "program %d does not link: %s", i, text);
        return false;
    }
    Program& pr = *out;
    pr.id = p;
    pr.view = d.f.GetUniformLocation(p, "u_view");
    pr.params = d.f.GetUniformLocation(p, "u_params");
    pr.viewSerial = 0;
    d.f.UseProgram(p);
    d.f.Uniform1i(d.f.GetUniformLocation(p, "u_tex0"), 0);
    d.f.Uniform1i(d.f.GetUniformLocation(p, "u_tex1"), 1);
    d.f.Uniform4f(pr.params, -1, 0, 0, 1);
    return true;
}

// The view uniform of the bound program, when the viewport moved since it
// was set: pixel coordinates onto the viewport, half a pixel in.
void UpdateView() {
    GlDevice& d = *g_gl;
    if (d.program < 0) return;
    Program& p = d.programs[d.program];
    if (p.viewSerial == d.viewSerial) return;
    const float sx = 2.0f / static_cast<float>(d.vw), sy = 2.0f / static_cast<float>(d.vh);
    d.f.Uniform4f(p.view, sx, sy, (0.5f - static_cast<float>(d.vx)) * sx - 1.0f,
                  (0.5f - static_cast<float>(d.vy)) * sy - 1.0f);
    p.viewSerial = d.viewSerial;
    ++d.counts.glCalls;
}

// Fills the bound frame-buffer object's depth buffer with value.
void ClearBoundDepth(uint16_t value) {
    GlDevice& d = *g_gl;
    d.f.Disable(GL_SCISSOR_TEST);
    // The mask must allow the write for the clear to reach the buffer.
    d.f.DepthMask(GL_TRUE);
    if (d.caps.es)
        d.f.ClearDepthf(static_cast<GLfloat>(value / 65535.0));
    else
        d.f.ClearDepth(value / 65535.0);
    d.f.Clear(GL_DEPTH_BUFFER_BIT);
    d.f.DepthMask(d.glDepthWrite == 1 ? GL_TRUE : GL_FALSE);
    // Back as the cache has it: off while the rectangle covers the target.
    if (d.scissorOn == 1) d.f.Enable(GL_SCISSOR_TEST);
    d.counts.glCalls += 6;
}

// Puts the target's depth buffer on its frame-buffer object, filled with
// the value it holds until then. The object must be bound.
void AttachDepthNow(Target& t) {
    g_gl->f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    t.depthAttached = 1;
    ClearBoundDepth(t.depthValue);
}

// The depth test and writes as asked, where the target has a depth buffer
// (the engine's draws switch the test off; a clear of the depth buffer
// fills it). Worked out when a draw comes: the first draw that tests depth
// puts the buffer on the target.
void ApplyDepth() {
    GlDevice& d = *g_gl;
    d.depthDirty = 0;
    Target* t = d.target && d.target <= d.targets.size() ? &d.targets[d.target - 1] : nullptr;
    const bool hasDepth = t && t->depth;
    if (hasDepth && d.depthTest && !t->depthAttached) AttachDepthNow(*t);
    Toggle(GL_DEPTH_TEST, hasDepth && d.depthTest ? 1 : 0, &d.glDepthTest);
    const int write = hasDepth && d.depthWrite ? 1 : 0;
    if (write != d.glDepthWrite) {
        d.f.DepthMask(write ? GL_TRUE : GL_FALSE);
        d.glDepthWrite = write;
        ++d.counts.glCalls;
    }
}

// Cuts drawing and clearing to a rectangle of the current target. One
// that covers the whole target turns the scissor test off: the rasteriser
// then has no edges of the rectangle to test triangles against.
void ScissorTo(int x, int y, int w, int h) {
    GlDevice& d = *g_gl;
    const Target* t = d.target && d.target <= d.targets.size() ? &d.targets[d.target - 1] : nullptr;
    const bool whole = t && x <= 0 && y <= 0 && x + w >= t->width && y + h >= t->height;
    Toggle(GL_SCISSOR_TEST, whole ? 0 : 1, &d.scissorOn);
    if (!whole) {
        d.f.Scissor(x, y, w, h);
        ++d.counts.glCalls;
    }
}

void ApplyViewport() {
    GlDevice& d = *g_gl;
    // The view uniform maps the picture's pixels onto the viewport; the
    // viewport itself sits where the picture lies on the current target.
    d.f.Viewport(d.vx - d.ox, d.vy - d.oy, d.vw, d.vh);
    ScissorTo(d.vx - d.ox, d.vy - d.oy, d.vw, d.vh);
    ++d.viewSerial;
    ++d.counts.glCalls;
    UpdateView();
}

void BindTarget(uint32_t target) {
    GlDevice& d = *g_gl;
    d.f.BindFramebuffer(GL_FRAMEBUFFER,
                        target && target <= d.targets.size() ? d.targets[target - 1].fbo : 0);
}

bool HasExtension(const char* name) {
    const auto* all = reinterpret_cast<const char*>(g_gl->f.GetString(GL_EXTENSIONS));
    if (!all) return false;
    const size_t n = strlen(name);
    for (const char* p = strstr(all, name); p; p = strstr(p + n, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    return false;
}

// Points the vertex attributes at the stream buffer laid out as vertices
// of a kind (kGlVertex*), when the last draw had another kind.
void UseLayout(int kind) {
    GlDevice& d = *g_gl;
    if (kind == d.lastKind) return;
    const int stride = kGlVertexBytes[kind];
    const auto at = [](int offset) { return reinterpret_cast<const void*>(intptr_t{offset}); };
    if (d.lastKind < 0) {
        d.f.EnableVertexAttribArray(kAttrPos);
        d.f.EnableVertexAttribArray(kAttrColour);
    }
    d.f.VertexAttribPointer(kAttrPos, 2, GL_FLOAT, GL_FALSE, stride, at(0));
    d.f.VertexAttribPointer(kAttrColour, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(16));
    if (kind == kGlVertexPlain) {
        d.f.DisableVertexAttribArray(kAttrUv0);
        d.f.DisableVertexAttribArray(kAttrUv1);
    } else if (kind == kGlVertexTex1) {
        d.f.EnableVertexAttribArray(kAttrUv0);
        d.f.DisableVertexAttribArray(kAttrUv1);
        d.f.VertexAttribPointer(kAttrUv0, 2, GL_FLOAT, GL_FALSE, stride, at(20));
    } else {
        d.f.EnableVertexAttribArray(kAttrUv0);
        d.f.EnableVertexAttribArray(kAttrUv1);
        d.f.VertexAttribPointer(kAttrUv0, 2, GL_FLOAT, GL_FALSE, stride, at(24));
        d.f.VertexAttribPointer(kAttrUv1, 2, GL_FLOAT, GL_FALSE, stride, at(32));
    }
    d.lastKind = kind;
    d.counts.glCalls += 6;
}

// Pixels of the engine (0xAARRGGBB) as RGBA bytes, or back.
void SwapRedBlue(uint32_t* p, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = (p[i] & 0xFF00FF00u) | (p[i] >> 16 & 0xFF) | (p[i] & 0xFF) << 16;
}

}  // namespace

int GlDeviceOpen() {
    if (g_gl) return 0;
    if (g_failOpen != 0) {
        if (g_failOpen > 0) --g_failOpen;
        snprintf(g_lastError, sizeof g_lastError, "no GL context (test)");
        return -1;
    }
    auto* d = new GlDevice;
    bool es = false;
    if (!GlContextOpen(&d->f, &es, d->caps.note, sizeof d->caps.note, g_lastError,
                       sizeof g_lastError)) {
        delete d;
        return -1;
    }
    d->owner = std::this_thread::get_id();
    g_gl = d;
    GlFns& f = d->f;
    d->caps.es = es ? 1 : 0;
    snprintf(d->caps.context, sizeof d->caps.context, "%s", es ? "OpenGL ES 2.0" : "OpenGL 2.1");
    if (es) {
        // BGRA textures and read-backs where the extensions give them; ES
        // 2.0 knows no row length: rows go one by one where the pitch is
        // not the width.
        const bool bgra = !g_noBgra && HasExtension("GL_EXT_texture_format_BGRA8888");
        d->texFormat = bgra ? kGlBgra : GL_RGBA;
        d->texPixels = bgra ? kGlBgra : GL_RGBA;
        d->texType = GL_UNSIGNED_BYTE;
        d->swizzleUpload = !bgra;
        d->readBgra = !g_noBgra && HasExtension("GL_EXT_read_format_bgra");
        d->rowLength = false;
    }
    GLint maxSize = 0;
    f.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    GLint units = 0;
    f.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    if (units < kWorkUnit + 1) {
        snprintf(g_lastError, sizeof g_lastError, "%d texture units, %d needed", units,
                 kWorkUnit + 1);
        GlDeviceClose();
        return -1;
    }
    d->caps.maxTextureSize = g_testMax ? g_testMax : maxSize;
    d->caps.minTextureSize = g_testMin ? g_testMin : 1;
    d->caps.pow2Only = 1;
    d->caps.squareOnly = g_testSquare;
    // A 16-bit depth buffer is a format every frame-buffer object takes.
    d->caps.depth16 = 1;
    const char* name = reinterpret_cast<const char*>(f.GetString(GL_RENDERER));
    snprintf(d->caps.renderer, sizeof d->caps.renderer, "%s", name ? name : "?");
    if (!BuildPrograms()) {
        GlDeviceClose();
        return -1;
    }
    // The fixed states of the engine's device: no depth, no culling, no
    // dithering, the scissor on, no blending.
    f.Disable(GL_DEPTH_TEST);
    f.DepthMask(GL_FALSE);
    f.DepthFunc(GL_LEQUAL);
    d->glDepthTest = 0;
    d->glDepthWrite = 0;
    f.Disable(GL_CULL_FACE);
    f.Disable(GL_DITHER);
    f.Enable(GL_SCISSOR_TEST);
    d->scissorOn = 1;
    f.Disable(GL_BLEND);
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.PixelStorei(GL_PACK_ALIGNMENT, 1);
    f.GenBuffers(1, &d->buffer);
    f.BindBuffer(GL_ARRAY_BUFFER, d->buffer);
    f.ActiveTexture(GL_TEXTURE0);
    d->activeUnit = 0;
    ApplyViewport();
    d->counts = {};
    return 0;
}

void GlDeviceClose() {
    GlDevice* d = g_gl;
    if (!d) return;
    if (OnOwner()) {
        for (Target& t : d->targets) {
            if (t.depth) d->f.DeleteRenderbuffers(1, &t.depth);
            if (t.fbo) d->f.DeleteFramebuffers(1, &t.fbo);
            if (t.texture) d->f.DeleteTextures(1, &t.texture);
        }
        for (Program& p : d->programs)
            if (p.id) d->f.DeleteProgram(p.id);
        if (d->present.id) d->f.DeleteProgram(d->present.id);
        if (d->buffer) d->f.DeleteBuffers(1, &d->buffer);
        if (d->copyFbo) d->f.DeleteFramebuffers(1, &d->copyFbo);
    }
    GlContextClose(OnOwner());
    delete d;
    g_gl = nullptr;
}

int GlDeviceIsOpen() {
    return g_gl ? 1 : 0;
}

int GlDeviceMakeCurrent() {
    if (!OnOwner()) return -1;
    return GlContextMakeCurrent();
}

const char* GlLastError() {
    return g_lastError;
}

const GlDeviceCaps* GlGetCaps() {
    return g_gl ? &g_gl->caps : nullptr;
}

uint32_t GlTextureCreate(int width, int height, int keyed) {
    if (!OnOwner() || width <= 0 || height <= 0 || width > g_gl->caps.maxTextureSize ||
        height > g_gl->caps.maxTextureSize)
        return 0;
    GlDevice& d = *g_gl;
    GLuint tex = 0;
    d.f.GenTextures(1, &tex);
    if (!tex) return 0;
    BindWork(tex);
    d.f.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(d.texFormat), width, height, 0, d.texPixels,
                   d.texType, nullptr);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (d.f.GetError() != GL_NO_ERROR) {
        d.f.DeleteTextures(1, &tex);
        return 0;
    }
    if (tex >= d.kinds.size()) d.kinds.resize(tex + 64, 0);
    if (tex >= d.filters.size()) d.filters.resize(tex + 64, 0);
    if (tex >= d.sizes.size()) d.sizes.resize(tex + 64, 0);
    d.kinds[tex] = keyed ? 1 : 0;
    d.filters[tex] = kGlFilterPoint;
    d.sizes[tex] = static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(height);
    return tex;
}

int GlTextureKeyed(uint32_t texture) {
    return g_gl && IsKeyed(texture) ? 1 : 0;
}

int GlTextureRendered(uint32_t texture) {
    return g_gl && texture < g_gl->kinds.size() && (g_gl->kinds[texture] & 2) ? 1 : 0;
}

void GlTextureDelete(uint32_t texture) {
    if (!OnOwner() || !texture) return;
    GlDevice& d = *g_gl;
    GLuint t = texture;
    if (d.copyFrom == texture) {
        // Out of the copy's frame buffer first: GL takes a deleted texture
        // only out of the frame buffer that is bound.
        d.f.BindFramebuffer(GL_FRAMEBUFFER, d.copyFbo);
        d.f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        BindTarget(d.target);
        d.copyFrom = 0;
    }
    d.f.DeleteTextures(1, &t);
    if (t < d.sizes.size()) d.sizes[t] = 0;
    // GL unbinds a deleted texture from every unit.
    for (uint32_t& b : d.bound)
        if (b == t) b = 0;
    for (uint32_t& b : d.sent.texture)
        if (b == t) b = 0;
}

int GlTextureUpload(uint32_t texture, int x, int y, int w, int h, const void* pixels, int pitch) {
    if (!OnOwner() || !texture || w <= 0 || h <= 0 || pitch % 4 != 0) return -1;
    GlDevice& d = *g_gl;
    BindWork(texture);
    if (d.rowLength) {
        d.f.PixelStorei(kGlUnpackRowLength, pitch / 4);
        d.f.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, d.texPixels, d.texType, pixels);
        d.f.PixelStorei(kGlUnpackRowLength, 0);
    } else if (!d.swizzleUpload && pitch == w * 4) {
        d.f.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, d.texPixels, d.texType, pixels);
    } else {
        // Packed (and swizzled where the texture is RGBA) in bands.
        const int band = h < 64 ? h : 64;
        std::vector<uint32_t> packed(static_cast<size_t>(w) * band);
        for (int y0 = 0; y0 < h; y0 += band) {
            const int rows = h - y0 < band ? h - y0 : band;
            for (int r = 0; r < rows; ++r)
                memcpy(&packed[static_cast<size_t>(r) * w],
                       static_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y0 + r) * pitch,
                       static_cast<size_t>(w) * 4);
            if (d.swizzleUpload) SwapRedBlue(packed.data(), w * rows);
            d.f.TexSubImage2D(GL_TEXTURE_2D, 0, x, y + y0, w, rows, d.texPixels, d.texType,
                              packed.data());
        }
    }
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

uint32_t GlTargetCreate(int width, int height) {
    if (!OnOwner()) return 0;
    GlDevice& d = *g_gl;
    const uint32_t tex = GlTextureCreate(width, height, 0);
    if (!tex) return 0;
    d.kinds[tex] |= 2;
    Target t{0, tex, width, height, 0, 0, 0xFFFF};
    d.f.GenFramebuffers(1, &t.fbo);
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    d.f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const GLenum status = d.f.CheckFramebufferStatus(GL_FRAMEBUFFER);
    // Back to the selected target.
    BindTarget(d.target);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        d.f.DeleteFramebuffers(1, &t.fbo);
        GlTextureDelete(tex);
        snprintf(g_lastError, sizeof g_lastError, "frame buffer incomplete (0x%x)", status);
        return 0;
    }
    for (size_t i = 0; i < d.targets.size(); ++i)
        if (!d.targets[i].fbo) {
            d.targets[i] = t;
            return static_cast<uint32_t>(i + 1);
        }
    d.targets.push_back(t);
    return static_cast<uint32_t>(d.targets.size());
}

void GlTargetDelete(uint32_t target) {
    if (!OnOwner() || !target || target > g_gl->targets.size()) return;
    GlDevice& d = *g_gl;
    Target& t = d.targets[target - 1];
    if (!t.fbo) return;
    if (d.target == target) GlSetRenderTarget(0);
    if (t.depth) d.f.DeleteRenderbuffers(1, &t.depth);
    d.f.DeleteFramebuffers(1, &t.fbo);
    GlTextureDelete(t.texture);
    t = {};
}

uint32_t GlTargetTexture(uint32_t target) {
    if (!g_gl || !target || target > g_gl->targets.size()) return 0;
    return g_gl->targets[target - 1].texture;
}

int GlSetRenderTarget(uint32_t target) {
    if (!OnOwner()) return -1;
    GlDevice& d = *g_gl;
    if (target > d.targets.size() || (target && !d.targets[target - 1].fbo)) return -1;
    if (d.target == target) return 0;
    BindTarget(target);
    d.target = target;
    ++d.counts.glCalls;
    // The depth test follows the target's depth buffer, and the scissor's
    // rectangle means another thing on a target of another size.
    d.depthDirty = 1;
    ScissorTo(d.vx - d.ox, d.vy - d.oy, d.vw, d.vh);
    return 0;
}

void GlSetTargetOffset(int x, int y) {
    if (!OnOwner()) return;
    GlDevice& d = *g_gl;
    if (d.ox == x && d.oy == y) return;
    d.ox = x;
    d.oy = y;
    d.f.Viewport(d.vx - d.ox, d.vy - d.oy, d.vw, d.vh);
    ScissorTo(d.vx - d.ox, d.vy - d.oy, d.vw, d.vh);
    ++d.counts.glCalls;
}

int GlTargetAttachDepth(uint32_t target) {
    if (!OnOwner() || !target || target > g_gl->targets.size()) return -1;
    GlDevice& d = *g_gl;
    Target& t = d.targets[target - 1];
    if (!t.fbo) return -1;
    if (t.depth) return 0;
    d.f.GenRenderbuffers(1, &t.depth);
    d.f.BindRenderbuffer(GL_RENDERBUFFER, t.depth);
    d.f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, t.width, t.height);
    d.f.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // Tried on the object now, so that a device that cannot take it says
    // so here; it comes off again until a draw needs it.
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    d.f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    const GLenum status = d.f.CheckFramebufferStatus(GL_FRAMEBUFFER);
    d.f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        d.f.DeleteRenderbuffers(1, &t.depth);
        t.depth = 0;
    }
    t.depthAttached = 0;
    t.depthValue = 0xFFFF;
    BindTarget(d.target);
    d.depthDirty = 1;
    return t.depth ? 0 : -1;
}

int GlTargetHasDepth(uint32_t target) {
    if (!g_gl || !target || target > g_gl->targets.size()) return 0;
    return g_gl->targets[target - 1].depth ? 1 : 0;
}

int GlTargetDepthAttached(uint32_t target) {
    if (!g_gl || !target || target > g_gl->targets.size()) return 0;
    return g_gl->targets[target - 1].depthAttached;
}

int GlClearTargetDepth(uint32_t target, uint16_t value) {
    if (!OnOwner() || !target || target > g_gl->targets.size()) return -1;
    GlDevice& d = *g_gl;
    Target& t = d.targets[target - 1];
    if (!t.fbo || !t.depth) return -1;
    if (!t.depthAttached) {
        t.depthValue = value;
        return 0;
    }
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    ClearBoundDepth(value);
    BindTarget(d.target);
    return 0;
}

int GlReadTargetDepth(uint32_t target, int x, int y, uint16_t* value) {
    if (!OnOwner() || !target || target > g_gl->targets.size() || !value) return -1;
    GlDevice& d = *g_gl;
    const Target& t = d.targets[target - 1];
    if (!t.fbo || !t.depth || x < 0 || y < 0 || x >= t.width || y >= t.height) return -1;
    if (!t.depthAttached) {
        *value = t.depthValue;
        return 0;
    }
    d.f.GetError();
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    // ES 2.0 reads depth only with an extension (Mesa has it).
    GLushort v = 0;
    d.f.ReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, &v);
    BindTarget(d.target);
    *value = v;
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

void GlSetTransform(int which, const float matrix[16]) {
    if (!g_gl || which < 1 || which > 3 || !matrix) return;
    // The device draws pre-transformed vertices only, which no transform
    // touches: the matrices are kept, as a device keeps them, for later use.
    memcpy(g_gl->transforms[which - 1], matrix, sizeof g_gl->transforms[0]);
}

int GlGetTransform(int which, float matrix[16]) {
    if (!g_gl || which < 1 || which > 3 || !matrix) return -1;
    memcpy(matrix, g_gl->transforms[which - 1], sizeof g_gl->transforms[0]);
    return 0;
}

int GlDeviceLost() {
    return g_gl && g_gl->lost ? 1 : 0;
}

int GlReadTarget(uint32_t target, int x, int y, int w, int h, void* pixels, int pitch) {
    if (GlReadTargetArgb(target, x, y, w, h, pixels, pitch) != 0) return -1;
    for (int row = 0; row < h; ++row) {
        auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                              static_cast<ptrdiff_t>(row) * pitch);
        for (int i = 0; i < w; ++i) p[i] &= 0xFFFFFF;
    }
    return 0;
}

int GlReadTargetArgb(uint32_t target, int x, int y, int w, int h, void* pixels, int pitch) {
    if (!OnOwner() || !target || target > g_gl->targets.size() || pitch % 4 != 0) return -1;
    GlDevice& d = *g_gl;
    const Target& t = d.targets[target - 1];
    if (!t.fbo || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > t.width || y + h > t.height)
        return -1;
    ++d.counts.readBacks;
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    const GLenum format = d.readBgra ? kGlBgra : GL_RGBA;
    const GLenum type = d.caps.es ? GL_UNSIGNED_BYTE : kGlUnsignedInt8888Rev;
    if (d.rowLength) {
        d.f.PixelStorei(kGlPackRowLength, pitch / 4);
        d.f.ReadPixels(x, y, w, h, format, type, pixels);
        d.f.PixelStorei(kGlPackRowLength, 0);
    } else if (pitch == w * 4) {
        d.f.ReadPixels(x, y, w, h, format, type, pixels);
    } else {
        for (int row = 0; row < h; ++row)
            d.f.ReadPixels(x, y + row, w, 1, format, type,
                           static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(row) * pitch);
    }
    if (!d.readBgra)
        for (int row = 0; row < h; ++row)
            SwapRedBlue(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                    static_cast<ptrdiff_t>(row) * pitch),
                        w);
    BindTarget(d.target);
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

int GlCopyTargetToTexture(uint32_t texture, int dx, int dy, int sx, int sy, int w, int h) {
    if (!OnOwner() || !texture || !g_gl->target || w <= 0 || h <= 0) return -1;
    GlDevice& d = *g_gl;
    BindWork(texture);
    d.f.CopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, dy, sx, sy, w, h);
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

int GlCopyTextureToTarget(uint32_t texture, int sx, int sy, int w, int h, uint32_t target, int dx,
                          int dy) {
    if (!OnOwner() || !texture || !target || target > g_gl->targets.size() || w <= 0 || h <= 0)
        return -1;
    GlDevice& d = *g_gl;
    const Target& t = d.targets[target - 1];
    const uint32_t size = texture < d.sizes.size() ? d.sizes[texture] : 0;
    const int tw = static_cast<int>(size >> 16), th = static_cast<int>(size & 0xFFFF);
    if (!t.fbo || texture == t.texture || sx < 0 || sy < 0 || sx + w > tw || sy + h > th ||
        dx < 0 || dy < 0 || dx + w > t.width || dy + h > t.height)
        return -1;
    // The texture is read through a frame buffer of its own, which keeps
    // the last texture copied from (until it is deleted).
    if (!d.copyFbo) d.f.GenFramebuffers(1, &d.copyFbo);
    d.f.BindFramebuffer(GL_FRAMEBUFFER, d.copyFbo);
    if (d.copyFrom != texture) {
        d.f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        d.copyFrom = texture;
        d.counts.glCalls += 2;
        if (d.f.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            d.f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            d.copyFrom = 0;
            BindTarget(d.target);
            return -1;
        }
    }
    BindWork(t.texture);
    d.f.CopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, dy, sx, sy, w, h);
    BindTarget(d.target);
    ++d.counts.copies;
    d.counts.glCalls += 3;
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

namespace {

// GL's program back to the one the device had bound.
void UseBoundProgram() {
    GlDevice& d = *g_gl;
    d.f.UseProgram(d.program >= 0 ? d.programs[d.program].id : 0);
}

}  // namespace

int GlCanPresentTarget() {
    if (!OnOwner()) return 0;
    int w = 0, h = 0;
    const int shown = GlContextDrawingBuffer(&w, &h);
    return (shown > 0 || (shown == 0 && g_presentHidden)) && w > 0 && h > 0 ? 1 : 0;
}

int GlPresentTarget(uint32_t target, int w, int h, int cut16) {
    if (!OnOwner() || !target || target > g_gl->targets.size()) return -1;
    GlDevice& d = *g_gl;
    const Target& t = d.targets[target - 1];
    if (!t.fbo || w <= 0 || h <= 0 || w > t.width || h > t.height) return -1;
    int bw = 0, bh = 0;
    const int shown = GlContextDrawingBuffer(&bw, &bh);
    if ((shown < 0 || (shown == 0 && !g_presentHidden)) || bw <= 0 || bh <= 0) return -1;
    // The frame buffer's rows go bottom up, the targets' top down (their
    // row 0 is the picture's top): the quad turns the picture over. Each
    // pixel of the frame buffer takes the texel under its centre.
    const float u = static_cast<float>(w) / static_cast<float>(t.width);
    const float v = static_cast<float>(h) / static_cast<float>(t.height);
    struct Corner {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Corner) == kGlVertexBytes[kGlVertexTex1], "a textured vertex");
    const Corner quad[6] = {{-1, 1, 0, 1, ~0u, 0, 0}, {1, 1, 0, 1, ~0u, u, 0},
                            {-1, -1, 0, 1, ~0u, 0, v}, {1, -1, 0, 1, ~0u, u, v},
                            {-1, -1, 0, 1, ~0u, 0, v}, {1, 1, 0, 1, ~0u, u, 0}};
    d.f.BindFramebuffer(GL_FRAMEBUFFER, 0);
    d.f.Viewport(0, 0, bw, bh);
    const bool blend = d.sent.blend[0] == 1;
    if (d.scissorOn == 1) d.f.Disable(GL_SCISSOR_TEST);
    if (d.glDepthTest == 1) d.f.Disable(GL_DEPTH_TEST);
    if (blend) d.f.Disable(GL_BLEND);
    // The present's own program, its positions clip coordinates.
    Program& p = d.present;
    if (!p.id) {
        if (!BuildProgram("", kPresentShader, kGlProgramCount, &p)) {
            BindTarget(d.target);
            UseBoundProgram();
            return -1;
        }
        d.f.Uniform4f(p.view, 1, 1, 0, 0);
    }
    d.f.UseProgram(p.id);
    d.f.Uniform4f(p.params, cut16 ? 1.0f : 0.0f, 0, 0, 0);
    ActiveUnit(0);
    d.f.BindTexture(GL_TEXTURE_2D, t.texture);
    const bool linear =
        t.texture < d.filters.size() && d.filters[t.texture] == kGlFilterLinear;
    if (linear) {
        d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    d.f.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    UseLayout(kGlVertexTex1);
    d.f.DrawArrays(GL_TRIANGLES, 0, 6);
    // Everything back as the device had it.
    if (linear) {
        d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    d.f.BindTexture(GL_TEXTURE_2D, d.bound[0]);
    UseBoundProgram();
    if (blend) d.f.Enable(GL_BLEND);
    if (d.glDepthTest == 1) d.f.Enable(GL_DEPTH_TEST);
    if (d.scissorOn == 1) d.f.Enable(GL_SCISSOR_TEST);
    d.f.Viewport(d.vx - d.ox, d.vy - d.oy, d.vw, d.vh);
    BindTarget(d.target);
    d.counts.glCalls += 12;
    if (d.f.GetError() != GL_NO_ERROR) return -1;
    GlContextFrameShown();
    return 0;
}

void GlUseProgram(int program) {
    if (!OnOwner() || program < 0 || program >= kGlProgramCount) return;
    GlDevice& d = *g_gl;
    ++d.counts.programs;
    if (d.sent.program == program) ++d.counts.redundant;
    d.sent.program = program;
    d.f.UseProgram(d.programs[program].id);
    d.program = program;
    ++d.counts.glCalls;
    UpdateView();
}

void GlSetProgramParams(const GlProgramParams& p) {
    if (!OnOwner() || g_gl->program < 0) return;
    GlDevice& d = *g_gl;
    ++d.counts.params;
    const int i = d.program;
    if (d.sent.paramsSet[i] && memcmp(&d.sent.params[i], &p, sizeof p) == 0) ++d.counts.redundant;
    d.sent.params[i] = p;
    d.sent.paramsSet[i] = true;
    d.f.Uniform4f(d.programs[i].params, p.alphaMin, p.key, p.factor, p.scale);
    ++d.counts.glCalls;
}

void GlSetBlend(int enable, int equation, int src, int dst) {
    if (!OnOwner()) return;
    GlDevice& d = *g_gl;
    ++d.counts.blends;
    const int now[4] = {enable ? 1 : 0, equation, src, dst};
    if (memcmp(now, d.sent.blend, sizeof now) == 0) ++d.counts.redundant;
    memcpy(d.sent.blend, now, sizeof now);
    if (!enable) {
        d.f.Disable(GL_BLEND);
        ++d.counts.glCalls;
        return;
    }
    d.f.Enable(GL_BLEND);
    d.f.BlendEquation(equation == kGlEquationReverseSubtract ? GL_FUNC_REVERSE_SUBTRACT
                                                             : GL_FUNC_ADD);
    d.f.BlendFunc(BlendFactor(src), BlendFactor(dst));
    d.counts.glCalls += 3;
}

void GlBindTexture(int unit, uint32_t texture, int filter) {
    if (!OnOwner() || unit < 0 || unit >= kDrawUnits) return;
    GlDevice& d = *g_gl;
    ++d.counts.textures;
    if (d.sent.texture[unit] == texture && (!texture || d.sent.filter[unit] == filter))
        ++d.counts.redundant;
    d.sent.texture[unit] = texture;
    d.sent.filter[unit] = filter;
    ActiveUnit(unit);
    d.f.BindTexture(GL_TEXTURE_2D, texture);
    d.bound[unit] = texture;
    ++d.counts.glCalls;
    if (!texture) return;
    // The filter belongs to the texture object: set when it is another.
    if (texture >= d.filters.size()) d.filters.resize(texture + 64, 0);
    const uint8_t want = filter == kGlFilterLinear ? kGlFilterLinear : kGlFilterPoint;
    if (d.filters[texture] == want) return;
    const GLint mode = want == kGlFilterLinear ? GL_LINEAR : GL_NEAREST;
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
    d.filters[texture] = want;
    d.counts.glCalls += 2;
}

void GlSetDepth(int test, int write) {
    if (!OnOwner()) return;
    GlDevice& d = *g_gl;
    ++d.counts.depths;
    if (d.sent.depth[0] == (test ? 1 : 0) && d.sent.depth[1] == (write ? 1 : 0))
        ++d.counts.redundant;
    d.sent.depth[0] = test ? 1 : 0;
    d.sent.depth[1] = write ? 1 : 0;
    d.depthTest = test ? 1 : 0;
    d.depthWrite = write ? 1 : 0;
    d.depthDirty = 1;
}

void GlSetViewport(int x, int y, int w, int h) {
    if (!OnOwner() || w <= 0 || h <= 0) return;
    ++g_gl->counts.viewports;
    GlDevice& d = *g_gl;
    d.vx = x;
    d.vy = y;
    d.vw = w;
    d.vh = h;
    ApplyViewport();
}

void GlClearRect(int x, int y, int w, int h, uint32_t argb) {
    if (!OnOwner() || w <= 0 || h <= 0) return;
    GlDevice& d = *g_gl;
    ScissorTo(x, y, w, h);
    d.f.ClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                   (argb & 0xFF) / 255.0f, ((argb >> 24) & 0xFF) / 255.0f);
    d.f.Clear(GL_COLOR_BUFFER_BIT);
    ScissorTo(d.vx - d.ox, d.vy - d.oy, d.vw, d.vh);
    d.counts.glCalls += 2;
}

GlDrawArraysCall GlStreamVertices(int kind, const void* vertices, int count) {
    if (!OnOwner() || count <= 0 || kind < 0 || kind > 2 || g_gl->program < 0) return nullptr;
    GlDevice& d = *g_gl;
    ++d.counts.draws;
    if (d.depthDirty) ApplyDepth();
    const int stride = kGlVertexBytes[kind];
    // The stream buffer takes the vertices anew each draw (the driver gives
    // a fresh store while the last one may still be read).
    d.f.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, vertices,
                   GL_STREAM_DRAW);
    ++d.counts.glCalls;
    UseLayout(kind);
    static_assert(GL_TRIANGLES == kGlTriangles, "the device's primitive is GL's");
    return d.f.DrawArrays;
}

void GlFinish() {
    if (OnOwner()) g_gl->f.Finish();
}

GlCallCounts GlGetCallCounts() {
    return g_gl ? g_gl->counts : GlCallCounts{};
}

void GlResetCallCounts() {
    if (g_gl) g_gl->counts = {};
}

void GlTestFailOpen(int n) {
    g_failOpen = n;
}

void GlTestBreakShader(int on) {
    g_breakShader = on;
}

void GlTestNoBgra(int on) {
    g_noBgra = on;
}

void GlTestPresentHidden(int on) {
    g_presentHidden = on;
}

int64_t GlTestReadDrawingBuffer(int x, int y) {
    if (!OnOwner()) return -1;
    GlDevice& d = *g_gl;
    int w = 0, h = 0;
    if (GlContextDrawingBuffer(&w, &h) < 0 || x < 0 || y < 0 || x >= w || y >= h) return -1;
    d.f.BindFramebuffer(GL_FRAMEBUFFER, 0);
    uint8_t rgba[4] = {};
    d.f.ReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    BindTarget(d.target);
    return static_cast<int64_t>(rgba[0]) << 16 | rgba[1] << 8 | rgba[2];
}

void GlTestLoseDevice() {
    if (!OnOwner()) return;
    GlDevice& d = *g_gl;
    // Every texture and every target filled with a colour no draw makes.
    std::vector<uint32_t> garbage;
    for (size_t tex = 0; tex < d.sizes.size(); ++tex) {
        if (!d.sizes[tex]) continue;
        const GLsizei w = static_cast<GLsizei>(d.sizes[tex] >> 16);
        const GLsizei h = static_cast<GLsizei>(d.sizes[tex] & 0xFFFF);
        garbage.assign(static_cast<size_t>(w) * h, 0xFFFF00FFu);
        BindWork(static_cast<GLuint>(tex));
        d.f.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(d.texFormat), w, h, 0, d.texPixels,
                       d.texType, garbage.data());
    }
    d.f.Disable(GL_SCISSOR_TEST);
    d.f.ClearColor(1, 0, 1, 1);
    for (const Target& t : d.targets) {
        if (!t.fbo) continue;
        d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        d.f.Clear(GL_COLOR_BUFFER_BIT);
    }
    if (d.scissorOn == 1) d.f.Enable(GL_SCISSOR_TEST);
    BindTarget(d.target);
    d.lost = 1;
}

void GlTestSetLimits(int maxTextureSize, int minTextureSize, int squareOnly) {
    g_testMax = maxTextureSize;
    g_testMin = minTextureSize;
    g_testSquare = squareOnly;
    if (g_gl) {
        if (maxTextureSize) g_gl->caps.maxTextureSize = maxTextureSize;
        g_gl->caps.minTextureSize = minTextureSize ? minTextureSize : 1;
        g_gl->caps.squareOnly = squareOnly;
    }
}
