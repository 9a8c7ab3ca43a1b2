// The 3D device over OpenGL 2.1 fixed function. The engine's render states
// and texture stages are kept here as the engine set them; what GL needs is
// worked out from them when a draw needs it, so a state the engine sets
// costs nothing until something is drawn with it.
//
// The mapping, decided once:
// - pre-transformed vertices: an orthographic projection over the viewport,
//   moved by half a pixel so that GL's pixel centres fall where the
//   engine's (integer) centres are; the filled rectangle, whose edges the
//   engine puts on pixel centres, is moved back by half a pixel by the
//   device (device3d) so that its edges fall between pixels as the
//   top-left fill rule would have them;
// - flat shading takes the colour of the first vertex (provoking vertex);
// - the viewport and the scissor rectangle are kept equal (the scissor test
//   off while it covers the whole target);
// - texture stages are texture-environment combiners; a stage without a
//   texture samples a 1x1 white one (so the specular argument, always
//   white in the engine's vertices, reads as that texture);
// - the colour key is alpha 0 in the texture, killed by an alpha test: the
//   keyed texture's alpha goes into the result's alpha, folded into the
//   first stage where it is the only one, else by an extra combiner stage;
// - filters are set per texture object when a draw uses it; textures clamp
//   to the edge.
#include "platform/gl_device.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct GlFns {
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    void(APIENTRY* ProvokingVertex)(GLenum);
    decltype(&glGetString) GetString;
    decltype(&glGetIntegerv) GetIntegerv;
    decltype(&glEnable) Enable;
    decltype(&glDisable) Disable;
    decltype(&glBlendFunc) BlendFunc;
    decltype(&glAlphaFunc) AlphaFunc;
    decltype(&glViewport) Viewport;
    decltype(&glScissor) Scissor;
    decltype(&glClearColor) ClearColor;
    decltype(&glClear) Clear;
    decltype(&glGenTextures) GenTextures;
    decltype(&glDeleteTextures) DeleteTextures;
    decltype(&glBindTexture) BindTexture;
    decltype(&glTexImage2D) TexImage2D;
    decltype(&glTexSubImage2D) TexSubImage2D;
    decltype(&glTexParameteri) TexParameteri;
    decltype(&glTexEnvi) TexEnvi;
    decltype(&glTexEnvfv) TexEnvfv;
    decltype(&glEnableClientState) EnableClientState;
    decltype(&glDisableClientState) DisableClientState;
    decltype(&glVertexPointer) VertexPointer;
    decltype(&glColorPointer) ColorPointer;
    decltype(&glTexCoordPointer) TexCoordPointer;
    decltype(&glDrawArrays) DrawArrays;
    decltype(&glMatrixMode) MatrixMode;
    decltype(&glLoadIdentity) LoadIdentity;
    decltype(&glOrtho) Ortho;
    decltype(&glShadeModel) ShadeModel;
    decltype(&glReadPixels) ReadPixels;
    decltype(&glPixelStorei) PixelStorei;
    decltype(&glFinish) Finish;
    decltype(&glDepthMask) DepthMask;
    decltype(&glCopyTexSubImage2D) CopyTexSubImage2D;
    decltype(&glGetError) GetError;
    decltype(&glDepthFunc) DepthFunc;
    decltype(&glClearDepth) ClearDepth;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
};

constexpr int kStages = 4;
constexpr int kUnits = kStages + 1;  // one more for the colour key

struct Stage {
    uint32_t state[18];  // by GlStageState value
    uint32_t texture;    // 0: none
};

// Textures and targets are made with the unsized format and BGRA pixels:
// the driver then keeps them in the very layout of the engine's pixels
// (a sized GL_RGBA8 may be stored as RGBA), so uploads and read-backs are
// plain copies, and a software rasteriser takes its fast 2D path only for
// a BGRA target.
constexpr GLint kTextureFormat = GL_RGBA;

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

// What GL has now, so that the mapping sends only changes.
struct UnitNow {
    int enabled;
    GLuint bound;
    int combine[12];  // the combiner's last settings, -1 unknown
    int replace;      // the environment is GL_REPLACE rather than the combiner
    float constant[4];
    int coordPair;  // vertex coordinate pair wanted, -1 none
    int coordSet;   // the pair the unit's array points at, -1 disabled
};

struct GlDevice {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::thread::id owner;
    GlFns f{};
    GlDeviceCaps caps{};
    char error[256] = "";
    GLuint white = 0;
    // The engine's states.
    uint32_t rs[160] = {};
    Stage stages[kStages] = {};
    int vx = 0, vy = 0, vw = 1, vh = 1;
    uint32_t target = 0;  // current target id (index + 1)
    std::vector<Target> targets;
    std::vector<uint8_t> keyed;    // by texture name
    std::vector<uint8_t> filters;  // by texture name: the filter last set
    std::vector<uint32_t> sizes;   // by texture name: width << 16 | height, 0 when none
    int lost = 0;                  // the test hook took every picture away
    float transforms[3][16] = {};  // world, view, projection as last set
    int depthTestOn = -1, depthWriteOn = -1;
    // GL as last set.
    int dirty = 1;  // the combiners and fixed states must be worked out again
    UnitNow units[kUnits] = {};
    int activeUnit = -1, clientUnit = -1;
    int blendOn = -1, alphaTestOn = -1, scissorOn = -1;
    int srcFactor = -1, dstFactor = -1, alphaFunc = -1;
    float alphaRef = -1;
    int lastKind = -1;
    const void* lastPointer = nullptr;
    GlCallCounts counts{};
};

GlDevice* g_gl = nullptr;
int g_failOpen = 0;
int g_testMax = 0, g_testMin = 0, g_testSquare = 0;
char g_lastError[256] = "";

template <typename T>
bool Load(T* slot, const char* name) {
    *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return *slot != nullptr;
}

bool LoadAll(GlFns* f) {
    bool ok = true;
#define QV_GL_LOAD(field, name) ok = Load(&f->field, name) && ok
    QV_GL_LOAD(ActiveTexture, "glActiveTexture");
    QV_GL_LOAD(ClientActiveTexture, "glClientActiveTexture");
    QV_GL_LOAD(GenFramebuffers, "glGenFramebuffers");
    QV_GL_LOAD(DeleteFramebuffers, "glDeleteFramebuffers");
    QV_GL_LOAD(BindFramebuffer, "glBindFramebuffer");
    QV_GL_LOAD(FramebufferTexture2D, "glFramebufferTexture2D");
    QV_GL_LOAD(CheckFramebufferStatus, "glCheckFramebufferStatus");
    QV_GL_LOAD(GetString, "glGetString");
    QV_GL_LOAD(GetIntegerv, "glGetIntegerv");
    QV_GL_LOAD(Enable, "glEnable");
    QV_GL_LOAD(Disable, "glDisable");
    QV_GL_LOAD(BlendFunc, "glBlendFunc");
    QV_GL_LOAD(AlphaFunc, "glAlphaFunc");
    QV_GL_LOAD(Viewport, "glViewport");
    QV_GL_LOAD(Scissor, "glScissor");
    QV_GL_LOAD(ClearColor, "glClearColor");
    QV_GL_LOAD(Clear, "glClear");
    QV_GL_LOAD(GenTextures, "glGenTextures");
    QV_GL_LOAD(DeleteTextures, "glDeleteTextures");
    QV_GL_LOAD(BindTexture, "glBindTexture");
    QV_GL_LOAD(TexImage2D, "glTexImage2D");
    QV_GL_LOAD(TexSubImage2D, "glTexSubImage2D");
    QV_GL_LOAD(TexParameteri, "glTexParameteri");
    QV_GL_LOAD(TexEnvi, "glTexEnvi");
    QV_GL_LOAD(TexEnvfv, "glTexEnvfv");
    QV_GL_LOAD(EnableClientState, "glEnableClientState");
    QV_GL_LOAD(DisableClientState, "glDisableClientState");
    QV_GL_LOAD(VertexPointer, "glVertexPointer");
    QV_GL_LOAD(ColorPointer, "glColorPointer");
    QV_GL_LOAD(TexCoordPointer, "glTexCoordPointer");
    QV_GL_LOAD(DrawArrays, "glDrawArrays");
    QV_GL_LOAD(MatrixMode, "glMatrixMode");
    QV_GL_LOAD(LoadIdentity, "glLoadIdentity");
    QV_GL_LOAD(Ortho, "glOrtho");
    QV_GL_LOAD(ShadeModel, "glShadeModel");
    QV_GL_LOAD(ReadPixels, "glReadPixels");
    QV_GL_LOAD(PixelStorei, "glPixelStorei");
    QV_GL_LOAD(Finish, "glFinish");
    QV_GL_LOAD(DepthMask, "glDepthMask");
    QV_GL_LOAD(CopyTexSubImage2D, "glCopyTexSubImage2D");
    QV_GL_LOAD(GetError, "glGetError");
    QV_GL_LOAD(DepthFunc, "glDepthFunc");
    QV_GL_LOAD(ClearDepth, "glClearDepth");
    QV_GL_LOAD(GenRenderbuffers, "glGenRenderbuffers");
    QV_GL_LOAD(DeleteRenderbuffers, "glDeleteRenderbuffers");
    QV_GL_LOAD(BindRenderbuffer, "glBindRenderbuffer");
    QV_GL_LOAD(RenderbufferStorage, "glRenderbufferStorage");
    QV_GL_LOAD(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
#undef QV_GL_LOAD
    // Flat shading from the first vertex: core since 3.2, an extension
    // before; without it the draws write the colour into every vertex
    // anyway where it matters (the engine writes it into the first only).
    Load(&f->ProvokingVertex, "glProvokingVertex");
    if (!f->ProvokingVertex) Load(&f->ProvokingVertex, "glProvokingVertexEXT");
    return ok;
}

void SetError(const char* what) {
    snprintf(g_lastError, sizeof g_lastError, "%s: %s", what, SDL_GetError());
}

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

void ClientUnit(int u) {
    GlDevice& d = *g_gl;
    if (d.clientUnit == u) return;
    d.f.ClientActiveTexture(GL_TEXTURE0 + u);
    d.clientUnit = u;
    ++d.counts.glCalls;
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

GLenum BlendFactor(uint32_t v) {
    switch (v) {
        case kGlBlendZero:
            return GL_ZERO;
        case kGlBlendOne:
            return GL_ONE;
        case kGlBlendSrcColor:
            return GL_SRC_COLOR;
        case kGlBlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kGlBlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kGlBlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kGlBlendDestAlpha:
            return GL_DST_ALPHA;
        case kGlBlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kGlBlendDestColor:
            return GL_DST_COLOR;
        case kGlBlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        default:
            return GL_ONE;
    }
}

GLenum CompareFunc(uint32_t v) {
    static const GLenum table[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return v < 9 ? table[v] : GL_ALWAYS;
}

void Combine(int u, int slot, GLenum name, int value) {
    UnitNow& n = g_gl->units[u];
    if (n.combine[slot] == value) return;
    ActiveUnit(u);
    g_gl->f.TexEnvi(GL_TEXTURE_ENV, name, value);
    n.combine[slot] = value;
    ++g_gl->counts.glCalls;
}

// The GL source of a stage argument.
GLenum Source(uint32_t arg, int stage) {
    switch (arg & 0xF) {
        case kGlTaDiffuse:
            return GL_PRIMARY_COLOR;
        case kGlTaCurrent:
            return stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
        case kGlTaTFactor:
            return GL_CONSTANT;
        case kGlTaTexture:
        case kGlTaSpecular:  // white: the stage's texture is the white one
        default:
            return GL_TEXTURE;
    }
}

// One half (colour or alpha) of a unit's combiner: slots base .. base + 5
// are mode, source 0, source 1, operand 0, operand 1, scale.
void CombineHalf(int u, int stage, bool alpha, uint32_t op, uint32_t a1, uint32_t a2) {
    const int base = alpha ? 6 : 0;
    GLenum mode = GL_REPLACE, s0 = Source(a1, stage), s1 = Source(a2, stage);
    float scale = 1;
    switch (op) {
        case kGlTopSelectArg1:
            break;
        case kGlTopSelectArg2:
            s0 = s1;
            break;
        case kGlTopModulate:
            mode = GL_MODULATE;
            break;
        case kGlTopModulate2x:
            mode = GL_MODULATE;
            scale = 2;
            break;
        case kGlTopModulate4x:
            mode = GL_MODULATE;
            scale = 4;
            break;
        case kGlTopAdd:
            mode = GL_ADD;
            break;
        case kGlTopSubtract:
            mode = GL_SUBTRACT;
            break;
        default:  // disabled alpha: the previous result goes on
            s0 = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
            break;
    }
    const GLenum operand = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    Combine(u, base + 0, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, static_cast<int>(mode));
    Combine(u, base + 1, alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB, static_cast<int>(s0));
    Combine(u, base + 2, alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB, static_cast<int>(s1));
    Combine(u, base + 3, alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB, static_cast<int>(operand));
    Combine(u, base + 4, alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB, static_cast<int>(operand));
    if (g_gl->units[u].combine[base + 5] != static_cast<int>(scale)) {
        ActiveUnit(u);
        g_gl->f.TexEnvi(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE,
                        static_cast<int>(scale));
        g_gl->units[u].combine[base + 5] = static_cast<int>(scale);
        ++g_gl->counts.glCalls;
    }
}

void EnableUnit(int u, int on) {
    UnitNow& n = g_gl->units[u];
    if (n.enabled == on) return;
    ActiveUnit(u);
    if (on)
        g_gl->f.Enable(GL_TEXTURE_2D);
    else
        g_gl->f.Disable(GL_TEXTURE_2D);
    n.enabled = on;
    ++g_gl->counts.glCalls;
}

void BindUnit(int u, GLuint tex) {
    UnitNow& n = g_gl->units[u];
    if (n.bound == tex) return;
    ActiveUnit(u);
    g_gl->f.BindTexture(GL_TEXTURE_2D, tex);
    n.bound = tex;
    ++g_gl->counts.glCalls;
}

// The texture's filter as the stage asks for it, set on the texture object.
void FilterTexture(int u, GLuint tex, uint32_t filter) {
    GlDevice& d = *g_gl;
    if (tex >= d.filters.size()) d.filters.resize(tex + 64, 0);
    const uint8_t want = filter == kGlFilterLinear ? 2 : 1;
    if (d.filters[tex] == want) return;
    ActiveUnit(u);
    const GLint mode = want == 2 ? GL_LINEAR : GL_NEAREST;
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
    d.filters[tex] = want;
    d.counts.glCalls += 2;
}

bool IsKeyed(uint32_t tex) {
    return tex < g_gl->keyed.size() && g_gl->keyed[tex];
}

// Fills the bound frame-buffer object's depth buffer with value.
void ClearBoundDepth(uint16_t value) {
    GlDevice& d = *g_gl;
    d.f.Disable(GL_SCISSOR_TEST);
    // The mask must allow the write for the clear to reach the buffer.
    d.f.DepthMask(GL_TRUE);
    d.f.ClearDepth(value / 65535.0);
    d.f.Clear(GL_DEPTH_BUFFER_BIT);
    d.f.DepthMask(d.depthWriteOn == 1 ? GL_TRUE : GL_FALSE);
    // Back as the cache has it: off while the rectangle covers the target.
    if (d.scissorOn == 1) d.f.Enable(GL_SCISSOR_TEST);
    d.counts.glCalls += 6;
}

// Puts the target's depth buffer on its frame-buffer object, filled with
// the value it holds until then. The object must be bound.
void AttachDepthNow(Target& t) {
    g_gl->f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                    t.depth);
    t.depthAttached = 1;
    ClearBoundDepth(t.depthValue);
}

// Works the engine's states out into GL: the fixed states, then the
// combiner of each stage in use, the colour-key stage, the units after.
// Returns the number of units in use and fills coordinate pairs.
void ApplyStates() {
    GlDevice& d = *g_gl;
    Toggle(GL_BLEND, d.rs[kGlRsAlphaBlendEnable] ? 1 : 0, &d.blendOn);
    if (d.rs[kGlRsAlphaBlendEnable]) {
        const int src = static_cast<int>(BlendFactor(d.rs[kGlRsSrcBlend]));
        const int dst = static_cast<int>(BlendFactor(d.rs[kGlRsDestBlend]));
        if (src != d.srcFactor || dst != d.dstFactor) {
            d.f.BlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst));
            d.srcFactor = src;
            d.dstFactor = dst;
            ++d.counts.glCalls;
        }
    }
    // The depth test only where the target has a depth buffer; the engine's
    // draws switch it off, and a clear of the depth buffer fills it. The
    // first draw that tests depth puts the buffer on the target (without
    // the test, GL writes no depth either).
    const bool hasDepth = d.target && d.target <= d.targets.size() && d.targets[d.target - 1].depth;
    if (hasDepth && d.rs[kGlRsZEnable] && !d.targets[d.target - 1].depthAttached)
        AttachDepthNow(d.targets[d.target - 1]);
    Toggle(GL_DEPTH_TEST, hasDepth && d.rs[kGlRsZEnable] ? 1 : 0, &d.depthTestOn);
    const int write = hasDepth && d.rs[kGlRsZWriteEnable] ? 1 : 0;
    if (write != d.depthWriteOn) {
        d.f.DepthMask(write ? GL_TRUE : GL_FALSE);
        d.depthWriteOn = write;
        ++d.counts.glCalls;
    }
    // The colour key: the first stage in use whose texture is keyed.
    int keyStage = -1;
    int used = 0;
    for (; used < kStages; ++used) {
        const Stage& s = d.stages[used];
        if (s.state[kGlTssColorOp] == kGlTopDisable) break;
        if (keyStage < 0 && d.rs[kGlRsColorKeyEnable] && s.texture && IsKeyed(s.texture))
            keyStage = used;
    }
    const bool engineTest = d.rs[kGlRsAlphaTestEnable] != 0;
    const bool test = engineTest || keyStage >= 0;
    Toggle(GL_ALPHA_TEST, test ? 1 : 0, &d.alphaTestOn);
    if (test) {
        const int func = engineTest ? static_cast<int>(CompareFunc(d.rs[kGlRsAlphaFunc]))
                                    : static_cast<int>(GL_GREATER);
        const float ref = engineTest ? static_cast<float>(d.rs[kGlRsAlphaRef] & 0xFF) / 255.0f : 0;
        if (func != d.alphaFunc || ref != d.alphaRef) {
            d.f.AlphaFunc(static_cast<GLenum>(func), ref);
            d.alphaFunc = func;
            d.alphaRef = ref;
            ++d.counts.glCalls;
        }
    }
    const uint32_t tf = d.rs[kGlRsTextureFactor];
    const float constant[4] = {((tf >> 16) & 0xFF) / 255.0f, ((tf >> 8) & 0xFF) / 255.0f,
                               (tf & 0xFF) / 255.0f, ((tf >> 24) & 0xFF) / 255.0f};
    // The commonest draw, a texture's colour (and its alpha, or an alpha
    // nobody reads) on one stage, is GL's plain replace: the rasteriser has
    // a fast path for it that a combiner does not get.
    const Stage& s0 = d.stages[0];
    // A keyed texture's alpha is 0 or 1, so on a single stage the key can
    // be folded into the stage's own alpha instead of a unit of its own:
    // an alpha that is the texture's already has it, one that is another
    // argument alone is multiplied by the texture's. With no blending and
    // no test of the engine's the alpha is read by the key's test alone,
    // and the texture's own alpha is exactly what that test needs.
    uint32_t alphaOp = s0.state[kGlTssAlphaOp], alphaArg1 = s0.state[kGlTssAlphaArg1],
             alphaArg2 = s0.state[kGlTssAlphaArg2];
    bool keyFolded = false;
    if (keyStage == 0 && used == 1) {
        const bool t1 = (alphaArg1 & 0xF) == kGlTaTexture, t2 = (alphaArg2 & 0xF) == kGlTaTexture;
        if (!engineTest && !d.rs[kGlRsAlphaBlendEnable]) {
            alphaOp = kGlTopSelectArg1;
            alphaArg1 = kGlTaTexture;
            keyFolded = true;
        } else if ((alphaOp == kGlTopSelectArg1 && t1) || (alphaOp == kGlTopSelectArg2 && t2) ||
                   (alphaOp == kGlTopModulate && (t1 || t2))) {
            keyFolded = true;
        } else if (alphaOp == kGlTopSelectArg1 || alphaOp == kGlTopSelectArg2) {
            alphaArg2 = alphaOp == kGlTopSelectArg1 ? alphaArg1 : alphaArg2;
            alphaArg1 = kGlTaTexture;
            alphaOp = kGlTopModulate;
            keyFolded = true;
        }
    }
    const bool alphaUnread = !d.rs[kGlRsAlphaBlendEnable] && !test;
    const bool replace =
        used == 1 && (keyStage < 0 || keyFolded) && s0.state[kGlTssColorOp] == kGlTopSelectArg1 &&
        s0.state[kGlTssColorArg1] == kGlTaTexture &&
        (alphaUnread || (alphaOp == kGlTopSelectArg1 && alphaArg1 == kGlTaTexture));
    if (replace != (d.units[0].replace != 0)) {
        ActiveUnit(0);
        d.f.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, replace ? GL_REPLACE : GL_COMBINE);
        d.units[0].replace = replace ? 1 : 0;
        ++d.counts.glCalls;
    }
    int u = 0;
    for (; u < used; ++u) {
        const Stage& s = d.stages[u];
        EnableUnit(u, 1);
        BindUnit(u, s.texture ? s.texture : d.white);
        FilterTexture(u, s.texture ? s.texture : d.white, s.state[kGlTssMagFilter]);
        if (u == 0 && replace) {
            d.units[u].coordPair = static_cast<int>(s.state[kGlTssTexCoordIndex] & 1);
            continue;
        }
        CombineHalf(u, u, false, s.state[kGlTssColorOp], s.state[kGlTssColorArg1],
                    s.state[kGlTssColorArg2]);
        if (u == 0)
            CombineHalf(u, u, true, alphaOp, alphaArg1, alphaArg2);
        else
            CombineHalf(u, u, true, s.state[kGlTssAlphaOp], s.state[kGlTssAlphaArg1],
                        s.state[kGlTssAlphaArg2]);
        if (memcmp(d.units[u].constant, constant, sizeof constant) != 0) {
            ActiveUnit(u);
            d.f.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
            memcpy(d.units[u].constant, constant, sizeof constant);
            ++d.counts.glCalls;
        }
        d.units[u].coordPair = static_cast<int>(s.state[kGlTssTexCoordIndex] & 1);
    }
    if (keyStage >= 0 && !keyFolded) {
        // The keyed texture again, its alpha multiplied into the result.
        const Stage& s = d.stages[keyStage];
        EnableUnit(u, 1);
        BindUnit(u, s.texture);
        CombineHalf(u, 1, false, kGlTopSelectArg1, kGlTaCurrent, kGlTaCurrent);
        CombineHalf(u, 1, true, kGlTopModulate, kGlTaTexture, kGlTaCurrent);
        d.units[u].coordPair = static_cast<int>(s.state[kGlTssTexCoordIndex] & 1);
        ++u;
    }
    for (int k = u; k < kUnits; ++k) {
        EnableUnit(k, 0);
        d.units[k].coordPair = -1;
    }
    d.dirty = 0;
}

// Every unit's environment is a combiner from the start.
void InitUnits() {
    GlDevice& d = *g_gl;
    for (int u = 0; u < kUnits; ++u) {
        d.f.ActiveTexture(GL_TEXTURE0 + u);
        d.f.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        d.f.Disable(GL_TEXTURE_2D);
        for (int& c : d.units[u].combine) c = -1;
        d.units[u].replace = 0;
        d.units[u].enabled = 0;
        d.units[u].bound = 0;
        d.units[u].coordPair = -1;
        d.units[u].coordSet = -1;
        memset(d.units[u].constant, 0, sizeof d.units[u].constant);
    }
    d.f.ActiveTexture(GL_TEXTURE0);
    d.activeUnit = 0;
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
    d.f.Viewport(d.vx, d.vy, d.vw, d.vh);
    ScissorTo(d.vx, d.vy, d.vw, d.vh);
    d.f.MatrixMode(GL_PROJECTION);
    d.f.LoadIdentity();
    // Rows top first: y of the engine is y of GL's window coordinates. The
    // half pixel puts the engine's pixel centres on GL's, so a graph drawn
    // at its own size has its edges on pixel boundaries, where no pixel
    // centre lies (and the rasteriser takes whole blocks).
    const double bias = 0.5;
    d.f.Ortho(d.vx - bias, d.vx + d.vw - bias, d.vy - bias, d.vy + d.vh - bias, -1, 1);
    d.counts.glCalls += 5;
}

}  // namespace

int GlDeviceOpen() {
    if (g_gl) return 0;
    if (g_failOpen != 0) {
        if (g_failOpen > 0) --g_failOpen;
        snprintf(g_lastError, sizeof g_lastError, "no GL context (test)");
        return -1;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError("SDL_InitSubSystem(VIDEO)");
        return -1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);
    auto* d = new GlDevice;
    d->window = SDL_CreateWindow("qv-gl", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!d->window) {
        SetError("SDL_CreateWindow(OPENGL)");
        delete d;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return -1;
    }
    d->context = SDL_GL_CreateContext(d->window);
    if (!d->context || !LoadAll(&d->f)) {
        SetError(d->context ? "loading GL functions" : "SDL_GL_CreateContext");
        if (d->context) SDL_GL_DeleteContext(d->context);
        SDL_DestroyWindow(d->window);
        delete d;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return -1;
    }
    d->owner = std::this_thread::get_id();
    g_gl = d;
    GlFns& f = d->f;
    GLint maxSize = 0;
    f.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    GLint units = 0;
    f.GetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    if (units < kUnits) {
        snprintf(g_lastError, sizeof g_lastError, "%d texture units, %d needed", units, kUnits);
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
    // The fixed states of the engine's device: flat shading from the first
    // vertex, no depth, no culling, no dithering, the scissor on.
    f.ShadeModel(GL_FLAT);
    if (f.ProvokingVertex) f.ProvokingVertex(0x8E4D /* GL_FIRST_VERTEX_CONVENTION */);
    f.Disable(GL_DEPTH_TEST);
    f.DepthMask(GL_FALSE);
    f.DepthFunc(GL_LEQUAL);
    d->depthTestOn = 0;
    d->depthWriteOn = 0;
    f.Disable(GL_CULL_FACE);
    f.Disable(GL_DITHER);
    f.Disable(GL_LIGHTING);
    f.Enable(GL_SCISSOR_TEST);
    d->scissorOn = 1;
    f.Disable(GL_BLEND);
    f.Disable(GL_ALPHA_TEST);
    d->blendOn = 0;
    d->alphaTestOn = 0;
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.PixelStorei(GL_PACK_ALIGNMENT, 1);
    f.MatrixMode(GL_MODELVIEW);
    f.LoadIdentity();
    f.EnableClientState(GL_VERTEX_ARRAY);
    f.EnableClientState(GL_COLOR_ARRAY);
    InitUnits();
    // The stage defaults of the engine's device, set here for real so that a
    // cache starting from them is right.
    for (int s = 0; s < kStages; ++s) {
        Stage& st = d->stages[s];
        st.state[kGlTssColorOp] = s == 0 ? kGlTopModulate : kGlTopDisable;
        st.state[kGlTssColorArg1] = kGlTaTexture;
        st.state[kGlTssColorArg2] = kGlTaCurrent;
        st.state[kGlTssAlphaOp] = s == 0 ? kGlTopSelectArg1 : kGlTopDisable;
        st.state[kGlTssAlphaArg1] = kGlTaTexture;
        st.state[kGlTssAlphaArg2] = kGlTaCurrent;
        st.state[kGlTssTexCoordIndex] = 0;
        st.state[kGlTssAddress] = 3;
        st.state[kGlTssMagFilter] = kGlFilterPoint;
        st.state[kGlTssMinFilter] = kGlFilterPoint;
    }
    d->rs[kGlRsAlphaFunc] = kGlCmpAlways;
    d->rs[kGlRsSrcBlend] = kGlBlendOne;
    d->rs[kGlRsDestBlend] = kGlBlendZero;
    d->rs[kGlRsZEnable] = 1;
    d->rs[kGlRsZWriteEnable] = 1;
    d->rs[kGlRsShadeMode] = 2;
    d->rs[kGlRsTextureFactor] = 0xFFFFFFFF;
    // The white texture of stages without one.
    f.GenTextures(1, &d->white);
    f.BindTexture(GL_TEXTURE_2D, d->white);
    const uint32_t white = 0xFFFFFFFF;
    f.TexImage2D(GL_TEXTURE_2D, 0, kTextureFormat, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 &white);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f.BindTexture(GL_TEXTURE_2D, 0);
    d->filters.assign(d->white + 64, 0);
    d->filters[d->white] = 1;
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
        if (d->white) d->f.DeleteTextures(1, &d->white);
        SDL_GL_MakeCurrent(d->window, nullptr);
    }
    SDL_GL_DeleteContext(d->context);
    SDL_DestroyWindow(d->window);
    delete d;
    g_gl = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int GlDeviceIsOpen() {
    return g_gl ? 1 : 0;
}

int GlDeviceMakeCurrent() {
    if (!OnOwner()) return -1;
    if (SDL_GL_GetCurrentContext() == g_gl->context) return 0;
    return SDL_GL_MakeCurrent(g_gl->window, g_gl->context) == 0 ? 0 : -1;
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
    ActiveUnit(0);
    d.f.BindTexture(GL_TEXTURE_2D, tex);
    d.units[0].bound = tex;
    d.f.TexImage2D(GL_TEXTURE_2D, 0, kTextureFormat, width, height, 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    d.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (d.f.GetError() != GL_NO_ERROR) {
        d.f.DeleteTextures(1, &tex);
        d.units[0].bound = 0;
        return 0;
    }
    if (tex >= d.keyed.size()) d.keyed.resize(tex + 64, 0);
    if (tex >= d.filters.size()) d.filters.resize(tex + 64, 0);
    if (tex >= d.sizes.size()) d.sizes.resize(tex + 64, 0);
    d.keyed[tex] = keyed ? 1 : 0;
    d.filters[tex] = 1;
    d.sizes[tex] = static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(height);
    return tex;
}

void GlTextureDelete(uint32_t texture) {
    if (!OnOwner() || !texture) return;
    GlDevice& d = *g_gl;
    GLuint t = texture;
    d.f.DeleteTextures(1, &t);
    if (t < d.sizes.size()) d.sizes[t] = 0;
    for (UnitNow& u : d.units)
        if (u.bound == t) u.bound = 0;
    for (Stage& s : d.stages)
        if (s.texture == t) {
            s.texture = 0;
            d.dirty = 1;
        }
}

int GlTextureUpload(uint32_t texture, int x, int y, int w, int h, const void* pixels, int pitch) {
    if (!OnOwner() || !texture || w <= 0 || h <= 0 || pitch % 4 != 0) return -1;
    GlDevice& d = *g_gl;
    ActiveUnit(0);
    d.f.BindTexture(GL_TEXTURE_2D, texture);
    d.units[0].bound = texture;
    d.f.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    d.f.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    d.f.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

uint32_t GlTargetCreate(int width, int height) {
    if (!OnOwner()) return 0;
    GlDevice& d = *g_gl;
    const uint32_t tex = GlTextureCreate(width, height, 0);
    if (!tex) return 0;
    Target t{0, tex, width, height, 0, 0, 0xFFFF};
    d.f.GenFramebuffers(1, &t.fbo);
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    d.f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const GLenum status = d.f.CheckFramebufferStatus(GL_FRAMEBUFFER);
    // Back to the selected target.
    const uint32_t cur = d.target;
    d.f.BindFramebuffer(GL_FRAMEBUFFER,
                        cur && cur <= d.targets.size() ? d.targets[cur - 1].fbo : 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        d.f.DeleteFramebuffers(1, &t.fbo);
        GlTextureDelete(tex);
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
    d.f.BindFramebuffer(GL_FRAMEBUFFER, target ? d.targets[target - 1].fbo : 0);
    d.target = target;
    d.dirty = 1;  // the depth test follows the target's depth buffer
    ++d.counts.glCalls;
    // The scissor's rectangle means another thing on a target of another size.
    ScissorTo(d.vx, d.vy, d.vw, d.vh);
    return 0;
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
    d.f.BindFramebuffer(GL_FRAMEBUFFER, d.target ? d.targets[d.target - 1].fbo : 0);
    d.dirty = 1;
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
    d.f.BindFramebuffer(GL_FRAMEBUFFER, d.target ? d.targets[d.target - 1].fbo : 0);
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
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    GLushort v = 0;
    d.f.ReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, &v);
    d.f.BindFramebuffer(GL_FRAMEBUFFER, d.target ? d.targets[d.target - 1].fbo : 0);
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
    d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    d.f.PixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    d.f.ReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    d.f.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    d.f.BindFramebuffer(GL_FRAMEBUFFER, d.target ? d.targets[d.target - 1].fbo : 0);
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

int GlCopyTargetToTexture(uint32_t texture, int dx, int dy, int sx, int sy, int w, int h) {
    if (!OnOwner() || !texture || !g_gl->target || w <= 0 || h <= 0) return -1;
    GlDevice& d = *g_gl;
    ActiveUnit(0);
    d.f.BindTexture(GL_TEXTURE_2D, texture);
    d.units[0].bound = texture;
    d.f.CopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, dy, sx, sy, w, h);
    return d.f.GetError() == GL_NO_ERROR ? 0 : -1;
}

void GlSetRenderState(int state, uint32_t value) {
    if (!g_gl || state < 0 || state >= 160) return;
    ++g_gl->counts.renderStates;
    if (g_gl->rs[state] == value) ++g_gl->counts.redundant;
    g_gl->rs[state] = value;
    g_gl->dirty = 1;
}

void GlSetStageState(int stage, int state, uint32_t value) {
    if (!g_gl || stage < 0 || stage >= kStages || state < 0 || state >= 18) return;
    ++g_gl->counts.stageStates;
    if (g_gl->stages[stage].state[state] == value) ++g_gl->counts.redundant;
    g_gl->stages[stage].state[state] = value;
    g_gl->dirty = 1;
}

void GlSetTexture(int stage, uint32_t texture) {
    if (!g_gl || stage < 0 || stage >= kStages) return;
    ++g_gl->counts.textures;
    if (g_gl->stages[stage].texture == texture) ++g_gl->counts.redundant;
    g_gl->stages[stage].texture = texture;
    g_gl->dirty = 1;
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
    ScissorTo(d.vx, d.vy, d.vw, d.vh);
    d.counts.glCalls += 3;
}

void GlDrawTriangles(int kind, const void* vertices, int count) {
    if (!OnOwner() || count <= 0 || kind < 0 || kind > 2) return;
    GlDevice& d = *g_gl;
    ++d.counts.draws;
    if (d.dirty) ApplyStates();
    const int stride = kGlVertexBytes[kind];
    const auto* base = static_cast<const uint8_t*>(vertices);
    const bool moved = kind != d.lastKind || vertices != d.lastPointer;
    if (moved) {
        d.f.VertexPointer(2, GL_FLOAT, stride, base);
        d.f.ColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + 16);
        d.lastKind = kind;
        d.lastPointer = vertices;
        d.counts.glCalls += 2;
    }
    for (int u = 0; u < kUnits; ++u) {
        UnitNow& n = d.units[u];
        const int want = kind == kGlVertexPlain ? -1 : n.coordPair;
        if (want == n.coordSet && !(moved && want >= 0)) continue;
        ClientUnit(u);
        if (want < 0) {
            d.f.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        } else {
            const int offset = kind == kGlVertexTex1 ? 20 : 24 + 8 * want;
            if (n.coordSet < 0) d.f.EnableClientState(GL_TEXTURE_COORD_ARRAY);
            d.f.TexCoordPointer(2, GL_FLOAT, stride, base + offset);
        }
        n.coordSet = want;
        d.counts.glCalls += 1;
    }
    d.f.DrawArrays(GL_TRIANGLES, 0, count);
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

void GlTestLoseDevice() {
    if (!OnOwner()) return;
    GlDevice& d = *g_gl;
    // Every texture and every target filled with a colour no draw makes.
    ActiveUnit(0);
    std::vector<uint32_t> garbage;
    for (size_t tex = 0; tex < d.sizes.size(); ++tex) {
        if (!d.sizes[tex] || tex == d.white) continue;
        const GLsizei w = static_cast<GLsizei>(d.sizes[tex] >> 16);
        const GLsizei h = static_cast<GLsizei>(d.sizes[tex] & 0xFFFF);
        garbage.assign(static_cast<size_t>(w) * h, 0xFFFF00FFu);
        d.f.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        d.f.TexImage2D(GL_TEXTURE_2D, 0, kTextureFormat, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       garbage.data());
    }
    d.f.BindTexture(GL_TEXTURE_2D, d.units[0].bound);
    d.f.Disable(GL_SCISSOR_TEST);
    d.f.ClearColor(1, 0, 1, 1);
    for (const Target& t : d.targets) {
        if (!t.fbo) continue;
        d.f.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        d.f.Clear(GL_COLOR_BUFFER_BIT);
    }
    if (d.scissorOn == 1) d.f.Enable(GL_SCISSOR_TEST);
    d.f.BindFramebuffer(GL_FRAMEBUFFER, d.target ? d.targets[d.target - 1].fbo : 0);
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
