#include "platform/font_raster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/system.h"

struct FontFace {
    FT_Face face;
    FT_Face fallback;  // a face of the language for characters the family lacks
    int fallbackTried;
    int lang, pixelSize, weight, italic;  // the request, for the fallback
    int embolden;                         // the face is lighter than asked: strokes are thickened
    int slant;  // the face is upright but italic was asked: outlines are sheared
    FontFaceMetrics metrics;
    char file[512];
    void (*release)(void*);  // the free of the allocator that made the record
};

namespace {

// One FreeType library for every face; fontconfig's configuration is loaded
// once as well. Both stay for the life of the process; fontconfig's caches
// are handed back at exit, so that leak checkers see only the engine's own
// blocks.
struct RasterState {
    std::mutex lock;
    FT_Library library = nullptr;
    int fcReady = 0;
    int failRenders = 0;  // test hook: renderings left to refuse
    std::mutex warmLock;  // guards warm
    std::thread warm;     // the configuration loading ahead of the first face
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
int FindFontFile(const char* family, int lang, int weight, int italic, uint32_t needed, char* file,
                 int size, int* index, int* embolden, int* slant) {
    if (!g_raster.fcReady) {
        if (!FcInit()) return -1;
        g_raster.fcReady = 1;
    }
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
        r = 0;
    }
    FcPatternDestroy(match);
    return r;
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
    if (FindFontFile(family, lang, weight, italic, 0, f->file, sizeof f->file, &index, &f->embolden,
                     &f->slant) != 0 ||
        FT_New_Face(g_raster.library, f->file, index, &f->face) != 0) {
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
    if (f->fallback) FT_Done_Face(f->fallback);
    FT_Done_Face(f->face);
    f->release(f);
}

void FontFaceGetMetrics(const FontFace* f, FontFaceMetrics* out) {
    *out = f->metrics;
}

const char* FontFaceFile(const FontFace* f) {
    return f->file;
}

int FontFaceRenderGlyph(FontFace* f, uint32_t codepoint, int levels, uint8_t* out, int outSize,
                        FontGlyph* info) {
    *info = {};
    std::lock_guard<std::mutex> guard(g_raster.lock);
    if (g_raster.failRenders > 0) {
        --g_raster.failRenders;
        return -1;
    }
    FT_Face face = f->face;
    FT_UInt index = FT_Get_Char_Index(face, codepoint);
    if (index == 0 && codepoint > 0x20) {
        // Families often cover one script only; the language's face (the
        // font-linking of other platforms) draws what this one lacks.
        if (!f->fallbackTried) {
            f->fallbackTried = 1;
            char file[512];
            int fi = 0, bold = 0, slant = 0;
            const int lang = f->lang == kFontLangAny ? kFontLangJapanese : f->lang;
            if (FindFontFile(nullptr, lang, f->weight, f->italic, codepoint, file, sizeof file, &fi,
                             &bold, &slant) == 0 &&
                FT_New_Face(g_raster.library, file, fi, &f->fallback) == 0 &&
                FT_Set_Pixel_Sizes(f->fallback, 0, static_cast<FT_UInt>(f->pixelSize)) != 0) {
                FT_Done_Face(f->fallback);
                f->fallback = nullptr;
            }
        }
        const FT_UInt other = f->fallback ? FT_Get_Char_Index(f->fallback, codepoint) : 0;
        if (other != 0) {
            face = f->fallback;
            index = other;
        }
    }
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
