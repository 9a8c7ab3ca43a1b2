#include "platform/font_raster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system.h"

// Faces opened for characters the family lacks: the language's face first,
// then whatever font fontconfig finds for a character, each kept for the
// face's life and asked again before fontconfig is.
inline constexpr int kMaxFallbacks = 16;

struct FontFace {
    FT_Face face;
    FT_Face fallbacks[kMaxFallbacks];
    int fallbackCount;
    int fallbackTried;                    // the language's face was looked for
    int lang, pixelSize, weight, italic;  // the request, for the fallback
    int embolden;                         // the face is lighter than asked: strokes are thickened
    int slant;  // the face is upright but italic was asked: outlines are sheared
    FontFaceMetrics metrics;
    char file[512];
    char family[256];        // the family of the face opened
    int familyFound;         // the face is of the family asked for (or none was asked for)
    void (*release)(void*);  // the free of the allocator that made the record
};

namespace {

// One face of a font file the game registered; the file's bytes are the
// caller's and outlive the entry.
struct RegisteredFace {
    const void* data;
    size_t size;
    int index;         // face in a collection
    char family[256];  // as the face names it
    int weight;        // 100..900
    int italic;
    char label[512];  // where it came from, for the log
};

// One FreeType library for every face; fontconfig's configuration is loaded
// once as well. Both stay for the life of the process; fontconfig's caches
// are handed back at exit, so that leak checkers see only the engine's own
// blocks.
struct RasterState {
    std::mutex lock;
    FT_Library library = nullptr;
    int fcReady = 0;
    int failRenders = 0;                     // test hook: renderings left to refuse
    std::vector<RegisteredFace> registered;  // faces of the game's own font files
    std::mutex warmLock;                     // guards warm
    std::thread warm;                        // the configuration loading ahead of the first face
    ~RasterState() {
        if (warm.joinable()) warm.join();
        if (fcReady) FcFini();
    }
};
RasterState g_raster;

// The first face waits for the loading begun ahead of it.
void AwaitWarmUp() {
    std::lock_guard<std::mutex> guard(g_raster.warmLock);
    if (g_raster.warm.joinable()) g_raster.warm.join();
}

// The FreeType library, made on first use; under the raster lock.
bool LibraryReady() {
    if (!g_raster.library && FT_Init_FreeType(&g_raster.library) != 0) g_raster.library = nullptr;
    return g_raster.library != nullptr;
}

int Ceil26(FT_Pos v) {
    return static_cast<int>((v + 63) >> 6);
}

// The file and index fontconfig chooses for the request; 0 or -1.
// Generic names fontconfig turns into its configured families.
bool IsGenericFamily(const char* family) {
    static const char* const kGeneric[] = {"sans-serif", "sans",      "serif",   "monospace",
                                           "mono",       "system-ui", "cursive", "fantasy"};
    for (const char* g : kGeneric)
        if (strcasecmp(family, g) == 0) return true;
    return false;
}

// Whether a match is of the family asked for, and its first family name.
void MatchedFamily(FcPattern* match, const char* family, char* out, int size, int* found) {
    FcChar8* name = nullptr;
    out[0] = '\0';
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        snprintf(out, static_cast<size_t>(size), "%s", reinterpret_cast<const char*>(name));
    if (!found) return;
    *found = !family || !family[0] || IsGenericFamily(family);
    for (int i = 0; !*found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        *found = FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
}

bool FcReady() {
    if (!g_raster.fcReady) {
        if (!FcInit()) return false;
        g_raster.fcReady = 1;
    }
    return true;
}

int FindFontFile(const char* family, int lang, int weight, int italic, uint32_t needed, char* file,
                 int size, int* index, int* embolden, int* slant, char* matched = nullptr,
                 int matchedSize = 0, int* familyFound = nullptr) {
    if (!FcReady()) return -1;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return -1;
    if (family && family[0])
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    else
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (lang == kFontLangJapanese)
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    else if (lang == kFontLangKorean)
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    if (needed) {
        FcCharSet* cs = FcCharSetCreate();
        if (cs) {
            FcCharSetAddChar(cs, needed);
            FcPatternAddCharSet(pat, FC_CHARSET, cs);
            FcCharSetDestroy(cs);
        }
    }
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return -1;
    int r = -1;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path &&
        strlen(reinterpret_cast<const char*>(path)) < static_cast<size_t>(size)) {
        strcpy(file, reinterpret_cast<const char*>(path));
        int idx = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &idx);
        *index = idx;
        FcBool bold = FcFalse;
        FcPatternGetBool(match, FC_EMBOLDEN, 0, &bold);
        *embolden = bold ? 1 : 0;
        int got = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_SLANT, 0, &got);
        *slant = italic && got == FC_SLANT_ROMAN ? 1 : 0;
        if (matched) MatchedFamily(match, family, matched, matchedSize, familyFound);
        r = 0;
    }
    FcPatternDestroy(match);
    return r;
}

// A font file fontconfig knows that has the character, other than those
// the face already has open: fontconfig's sorted list for the request,
// narrowed to fonts whose character set holds it. 0 or -1.
int FindCoveringFile(const FontFace* f, uint32_t cp, char* file, int size, int* index) {
    if (!FcReady()) return -1;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return -1;
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(f->weight));
    FcPatternAddInteger(pat, FC_SLANT, f->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    if (FcCharSet* cs = FcCharSetCreate()) {
        FcCharSetAddChar(cs, cp);
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
        FcCharSetDestroy(cs);
    }
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pat, FcTrue, nullptr, &result);
    FcPatternDestroy(pat);
    if (!set) return -1;
    int r = -1;
    for (int i = 0; i < set->nfont && r != 0; ++i) {
        FcCharSet* cs = nullptr;
        FcChar8* path = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch ||
            !FcCharSetHasChar(cs, cp) ||
            FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch || !path ||
            strlen(reinterpret_cast<const char*>(path)) >= static_cast<size_t>(size))
            continue;
        int idx = 0;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &idx);
        // A font already open lacked the character once; its set says
        // otherwise only when its cmap and fontconfig disagree.
        bool open = strcmp(f->file, reinterpret_cast<const char*>(path)) == 0;
        for (int k = 0; k < f->fallbackCount && !open; ++k)
            open = f->fallbacks[k]->face_index == idx && f->fallbacks[k]->stream &&
                   f->fallbacks[k]->stream->pathname.pointer &&
                   strcmp(static_cast<const char*>(f->fallbacks[k]->stream->pathname.pointer),
                          reinterpret_cast<const char*>(path)) == 0;
        if (open) continue;
        strcpy(file, reinterpret_cast<const char*>(path));
        *index = idx;
        r = 0;
    }
    FcFontSetDestroy(set);
    return r;
}

// Opens a fallback face at the face's size and keeps it; under the raster lock.
FT_Face AddFallback(FontFace* f, const char* file, int index) {
    if (f->fallbackCount >= kMaxFallbacks) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(g_raster.library, file, index, &face) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(f->pixelSize)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    f->fallbacks[f->fallbackCount++] = face;
    return face;
}

// The face and glyph index that draw cp: the face itself, a fallback face
// already open, the language's face, or a font fontconfig finds for it.
// Index 0 (the face's missing-glyph box) when no font has it.
FT_Face FaceFor(FontFace* f, uint32_t cp, FT_UInt* index) {
    *index = FT_Get_Char_Index(f->face, cp);
    if (*index != 0 || cp <= 0x20) return f->face;
    for (int k = 0; k < f->fallbackCount; ++k)
        if ((*index = FT_Get_Char_Index(f->fallbacks[k], cp)) != 0) return f->fallbacks[k];
    char file[512];
    int fi = 0;
    if (!f->fallbackTried) {
        // Families often cover one script only; the language's face (the
        // font-linking of other platforms) draws what this one lacks.
        f->fallbackTried = 1;
        int bold = 0, slant = 0;
        const int lang = f->lang == kFontLangAny ? kFontLangJapanese : f->lang;
        FT_Face face = nullptr;
        if (FindFontFile(nullptr, lang, f->weight, f->italic, cp, file, sizeof file, &fi, &bold,
                         &slant) == 0)
            face = AddFallback(f, file, fi);
        if (face && (*index = FT_Get_Char_Index(face, cp)) != 0) return face;
    }
    if (FindCoveringFile(f, cp, file, sizeof file, &fi) == 0) {
        FT_Face face = AddFallback(f, file, fi);
        if (face && (*index = FT_Get_Char_Index(face, cp)) != 0) return face;
    }
    *index = 0;
    return f->face;
}

// The registered face of the family closest to weight and italic, or null.
const RegisteredFace* FindRegistered(const char* family, int weight, int italic) {
    const RegisteredFace* best = nullptr;
    int bestScore = 0;
    for (const RegisteredFace& r : g_raster.registered) {
        if (strcasecmp(r.family, family) != 0) continue;
        const int score = (r.weight > weight ? r.weight - weight : weight - r.weight) +
                          (r.italic != italic ? 10000 : 0);
        if (!best || score < bestScore) best = &r, bestScore = score;
    }
    return best;
}

// The OS/2 weight of a face (400 or 700 by its style bits without one).
int FaceWeight(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
        return os2->usWeightClass;
    return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

}  // namespace

void FontRasterPrepare(int lang) {
    std::lock_guard<std::mutex> warmGuard(g_raster.warmLock);
    if (g_raster.warm.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(g_raster.lock);
        if (g_raster.fcReady) return;
    }
    try {
        g_raster.warm = std::thread([lang] {
            std::lock_guard<std::mutex> guard(g_raster.lock);
            LibraryReady();
            // A match loads the configuration and maps the font caches.
            char file[512];
            int index = 0, embolden = 0, slant = 0;
            FindFontFile(nullptr, lang, 400, 0, 0, file, sizeof file, &index, &embolden, &slant);
        });
    } catch (...) {
        // No thread: the first face loads the configuration itself.
    }
}

int FontRasterRegister(const void* data, size_t size, const char* label) {
    if (!data || size == 0 || size > 0x7FFFFFFF) return -1;
    std::lock_guard<std::mutex> guard(g_raster.lock);
    if (!LibraryReady()) return -1;
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(g_raster.library, static_cast<const FT_Byte*>(data),
                           static_cast<FT_Long>(size), -1, &probe) != 0)
        return -1;
    const long faces = probe->num_faces;
    FT_Done_Face(probe);
    int added = 0;
    for (long i = 0; i < faces && i < 256; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(g_raster.library, static_cast<const FT_Byte*>(data),
                               static_cast<FT_Long>(size), i, &face) != 0)
            continue;
        // Only outline faces with a name can be asked for by family.
        if (face->family_name && face->family_name[0] && FT_IS_SCALABLE(face)) {
            RegisteredFace r{};
            r.data = data;
            r.size = size;
            r.index = static_cast<int>(i);
            snprintf(r.family, sizeof r.family, "%s", face->family_name);
            r.weight = FaceWeight(face);
            r.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
            snprintf(r.label, sizeof r.label, "%s", label ? label : "");
            try {
                g_raster.registered.push_back(r);
                ++added;
            } catch (...) {
            }
        }
        FT_Done_Face(face);
    }
    return added > 0 ? added : -1;
}

const char* FontRasterRegisteredFamily(const void* data) {
    std::lock_guard<std::mutex> guard(g_raster.lock);
    for (const RegisteredFace& r : g_raster.registered)
        if (r.data == data) return r.family;
    return nullptr;
}

void FontRasterUnregister(const void* data) {
    std::lock_guard<std::mutex> guard(g_raster.lock);
    auto& v = g_raster.registered;
    for (size_t i = v.size(); i-- > 0;)
        if (v[i].data == data) v.erase(v.begin() + static_cast<ptrdiff_t>(i));
}

FontFace* FontFaceOpen(const char* family, int lang, int pixelSize, int weight, int italic) {
    if (pixelSize <= 0 || pixelSize > 2048) return nullptr;
    if (weight < 1) weight = 1;
    if (weight > 1000) weight = 1000;
    AwaitWarmUp();
    std::lock_guard<std::mutex> guard(g_raster.lock);
    if (!LibraryReady()) return nullptr;
    const SysAllocator a = g_sysAllocator;
    auto* f = static_cast<FontFace*>(a.allocZero(sizeof(FontFace), "QvFont", __LINE__));
    if (!f) return nullptr;
    f->release = a.free;
    int index = 0;
    f->lang = lang;
    f->pixelSize = pixelSize;
    f->weight = weight;
    f->italic = italic;
    // The game's own fonts come before the installed ones. Their synthetic
    // bold and slant follow fontconfig's rules, so that a registered copy of
    // an installed font draws as the installed one does.
    const RegisteredFace* r =
        family && family[0] ? FindRegistered(family, weight, italic) : nullptr;
    int opened;
    if (r) {
        snprintf(f->file, sizeof f->file, "%s", r->label);
        snprintf(f->family, sizeof f->family, "%s", r->family);
        f->familyFound = 1;
        f->embolden = FcWeightFromOpenType(weight) >= FC_WEIGHT_BOLD &&
                      FcWeightFromOpenType(r->weight) <= FC_WEIGHT_MEDIUM;
        f->slant = italic && !r->italic;
        opened = FT_New_Memory_Face(g_raster.library, static_cast<const FT_Byte*>(r->data),
                                    static_cast<FT_Long>(r->size), r->index, &f->face) == 0;
    } else {
        opened = FindFontFile(family, lang, weight, italic, 0, f->file, sizeof f->file, &index,
                              &f->embolden, &f->slant, f->family, sizeof f->family,
                              &f->familyFound) == 0 &&
                 FT_New_Face(g_raster.library, f->file, index, &f->face) == 0;
    }
    if (!opened) {
        f->release(f);
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        FT_Done_Face(f->face);
        f->release(f);
        return nullptr;
    }
    const FT_Size_Metrics& m = f->face->size->metrics;
    f->metrics.ascent = Ceil26(m.ascender);
    f->metrics.height = f->metrics.ascent + Ceil26(-m.descender);
    f->metrics.maxAdvance = Ceil26(m.max_advance);
    if (f->embolden) f->metrics.maxAdvance += 1 + pixelSize / 24;
    if (f->slant) f->metrics.maxAdvance += f->metrics.ascent / 4;
    return f;
}

void FontFaceClose(FontFace* f) {
    if (!f) return;
    std::lock_guard<std::mutex> guard(g_raster.lock);
    for (int k = 0; k < f->fallbackCount; ++k) FT_Done_Face(f->fallbacks[k]);
    FT_Done_Face(f->face);
    f->release(f);
}

void FontFaceGetMetrics(const FontFace* f, FontFaceMetrics* out) {
    *out = f->metrics;
}

const char* FontFaceFile(const FontFace* f) {
    return f->file;
}

const char* FontFaceFamily(const FontFace* f) {
    return f->family;
}

int FontFaceFamilyFound(const FontFace* f) {
    return f->familyFound;
}

int FontFaceRenderGlyph(FontFace* f, uint32_t codepoint, int levels, uint8_t* out, int outSize,
                        FontGlyph* info) {
    *info = {};
    std::lock_guard<std::mutex> guard(g_raster.lock);
    if (g_raster.failRenders > 0) {
        --g_raster.failRenders;
        return -1;
    }
    FT_UInt index = 0;
    FT_Face face = FaceFor(f, codepoint, &index);
    const bool mono = levels <= 2;
    if (f->slant || (f->italic && face != f->face)) {
        // A 12-degree shear, as synthetic italics are usually made.
        FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
        FT_Set_Transform(face, &shear, nullptr);
    } else {
        FT_Set_Transform(face, nullptr, nullptr);
    }
    const FT_Int32 load =
        FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, index, load) != 0) return -1;
    FT_GlyphSlot slot = face->glyph;
    if (f->embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return -1;
    const FT_Bitmap& b = slot->bitmap;
    info->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    info->originX = slot->bitmap_left;
    info->originY = slot->bitmap_top;
    const int w = static_cast<int>(b.width);
    int h = static_cast<int>(b.rows);
    if (w <= 0 || h <= 0) return 0;
    if (static_cast<int64_t>(w) * h > outSize) h = w > 0 ? outSize / w : 0;
    info->width = w;
    info->height = h;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * w;
        if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < w; ++x) {
                const int on = (row[x >> 3] >> (7 - (x & 7))) & 1;
                o[x] = static_cast<uint8_t>(mono ? on : on * 16);
            }
        } else {
            for (int x = 0; x < w; ++x) {
                const int v = row[x];
                o[x] = static_cast<uint8_t>(mono ? (v >= 128) : (v * 16 + 127) / 255);
            }
        }
    }
    return 0;
}

void FontTestFailRender(int count) {
    std::lock_guard<std::mutex> guard(g_raster.lock);
    g_raster.failRenders = count;
}
