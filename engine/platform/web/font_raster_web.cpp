// Fonts in the browser build, through stb_truetype. The installed faces
// are the files packed into the fonts/ folder beside the program (DejaVu
// Sans, regular and bold, and IPAGothic for Japanese), plus the font images
// the program registers. A family is matched by name, case aside; a
// character a face lacks comes from another face that has it.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/font_raster.h"
#include "platform/system.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace {

// A face's bytes and stb_truetype's view of them.
struct FaceSource {
    std::string family;          // UTF-8
    std::string file;            // where it came from (the log)
    const void* owner;           // the registered image, or null for an installed file
    std::vector<uint8_t> bytes;  // installed files: the file's bytes
    const uint8_t* data;
    int offset;  // of the face within a collection
    int bold;    // 1 for a bold face
    stbtt_fontinfo info;
    int loaded;  // 1 once info is set up
};

// Installed faces: file name under fonts/, family, bold.
struct InstalledFace {
    const char* file;
    const char* family;
    int bold;
};
constexpr InstalledFace kInstalled[] = {
    {"DejaVuSans.ttf", "DejaVu Sans", 0},
    {"DejaVuSans-Bold.ttf", "DejaVu Sans", 1},
    {"ipag.ttf", "IPAGothic", 0},
};

struct FontState {
    std::vector<FaceSource*> faces;  // registered first, then installed
    int installedLoaded;
    int failRender;  // test hook
};
FontState g_font;

std::string FontsFolder() {
    char exe[4096];
    if (SysExecutablePath(exe, sizeof exe) != 0) return "/fonts/";
    std::string path = exe;
    return path.substr(0, path.rfind('/') + 1) + "fonts/";
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) out->insert(out->end(), block, block + n);
    fclose(f);
    return !out->empty();
}

// The installed faces, read once; a missing file is left out.
void LoadInstalled() {
    if (g_font.installedLoaded) return;
    g_font.installedLoaded = 1;
    const std::string folder = FontsFolder();
    for (const InstalledFace& i : kInstalled) {
        auto* s = new FaceSource{};
        s->file = folder + i.file;
        if (!ReadFile(s->file, &s->bytes) || !stbtt_InitFont(&s->info, s->bytes.data(), 0)) {
            delete s;
            continue;
        }
        s->data = s->bytes.data();
        s->family = i.family;
        s->bold = i.bold;
        s->loaded = 1;
        g_font.faces.push_back(s);
    }
}

// The family name of a face (name 1, Windows Unicode, US English first).
std::string FamilyName(const stbtt_fontinfo* info) {
    int length = 0;
    const char* name = stbtt_GetFontNameString(info, &length, STBTT_PLATFORM_ID_MICROSOFT,
                                               STBTT_MS_EID_UNICODE_BMP, STBTT_MS_LANG_ENGLISH, 1);
    std::string out;
    if (!name) return out;
    // UTF-16 big-endian to UTF-8 (the BMP is enough for family names).
    for (int i = 0; i + 1 < length; i += 2) {
        const unsigned c =
            (static_cast<unsigned char>(name[i]) << 8) | static_cast<unsigned char>(name[i + 1]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool IsGeneric(const char* family) {
    for (const char* g : {"sans-serif", "sans", "serif", "monospace"})
        if (!strcasecmp(family, g)) return true;
    return false;
}

}  // namespace

struct FontFace {
    FaceSource* source;
    int pixelSize;
    float scale;
    int found;  // the family asked for (or none)
    FontFaceMetrics metrics;
};

void FontRasterPrepare(int) {
    LoadInstalled();
}

int FontRasterRegister(const void* data, size_t size, const char* label) {
    if (!data || size < 12 || size > 0x7FFFFFFF) return -1;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int count = stbtt_GetNumberOfFonts(bytes);
    int added = 0;
    for (int i = 0; i < count; ++i) {
        const int offset = stbtt_GetFontOffsetForIndex(bytes, i);
        if (offset < 0 || static_cast<size_t>(offset) >= size) continue;
        auto* s = new FaceSource{};
        if (!stbtt_InitFont(&s->info, bytes, offset)) {
            delete s;
            continue;
        }
        s->owner = data;
        s->data = bytes;
        s->offset = offset;
        s->file = label ? label : "";
        s->family = FamilyName(&s->info);
        s->loaded = 1;
        // Registered faces are found before the installed ones.
        g_font.faces.insert(g_font.faces.begin() + added, s);
        ++added;
    }
    return added ? added : -1;
}

const char* FontRasterRegisteredFamily(const void* data) {
    for (FaceSource* s : g_font.faces)
        if (s->owner == data && data) return s->family.c_str();
    return nullptr;
}

void FontRasterUnregister(const void* data) {
    if (!data) return;
    for (size_t i = 0; i < g_font.faces.size();) {
        if (g_font.faces[i]->owner == data) {
            delete g_font.faces[i];
            g_font.faces.erase(g_font.faces.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

FontFace* FontFaceOpen(const char* family, int lang, int pixelSize, int weight, int) {
    LoadInstalled();
    if (pixelSize <= 0) return nullptr;
    const bool wantBold = weight >= 600;
    const bool named = family && *family && !IsGeneric(family);
    FaceSource* best = nullptr;
    int found = 1;
    auto pick = [&](const char* name) {
        FaceSource* match = nullptr;
        for (FaceSource* s : g_font.faces) {
            if (strcasecmp(s->family.c_str(), name) != 0) continue;
            if (!match || ((s->bold != 0) == wantBold && (match->bold != 0) != wantBold)) match = s;
        }
        return match;
    };
    if (named) best = pick(family);
    if (!best) {
        found = named ? 0 : 1;
        best = pick(lang == kFontLangJapanese ? "IPAGothic" : "DejaVu Sans");
        if (!best && !g_font.faces.empty()) best = g_font.faces.back();
    }
    if (!best) return nullptr;
    auto* f = new (std::nothrow) FontFace{};
    if (!f) return nullptr;
    f->source = best;
    f->pixelSize = pixelSize;
    f->found = found;
    f->scale = stbtt_ScaleForMappingEmToPixels(&best->info, static_cast<float>(pixelSize));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&best->info, &ascent, &descent, &gap);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetFontBoundingBox(&best->info, &x0, &y0, &x1, &y1);
    f->metrics.ascent = static_cast<int>(std::ceil(ascent * f->scale));
    f->metrics.height = f->metrics.ascent + static_cast<int>(std::ceil(-descent * f->scale));
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&best->info, 'M', &advance, &bearing);
    const int widest = static_cast<int>(std::ceil((x1 - x0) * f->scale));
    f->metrics.maxAdvance = widest > 0 ? widest : static_cast<int>(std::lround(advance * f->scale));
    return f;
}

void FontFaceClose(FontFace* face) {
    delete face;
}

void FontFaceGetMetrics(const FontFace* face, FontFaceMetrics* out) {
    *out = face->metrics;
}

const char* FontFaceFile(const FontFace* face) {
    return face->source->file.c_str();
}

const char* FontFaceFamily(const FontFace* face) {
    return face->source->family.c_str();
}

int FontFaceFamilyFound(const FontFace* face) {
    return face->found;
}

int FontFaceRenderGlyph(FontFace* face, uint32_t codepoint, int levels, uint8_t* out, int outSize,
                        FontGlyph* info) {
    *info = {};
    if (g_font.failRender > 0) {
        --g_font.failRender;
        return -1;
    }
    if (levels < 2) return -1;
    // The face itself, else the first face that has the character, else the
    // face's own missing-glyph box.
    const stbtt_fontinfo* font = &face->source->info;
    float scale = face->scale;
    if (codepoint && !stbtt_FindGlyphIndex(font, static_cast<int>(codepoint))) {
        for (FaceSource* s : g_font.faces) {
            if (stbtt_FindGlyphIndex(&s->info, static_cast<int>(codepoint))) {
                font = &s->info;
                scale = stbtt_ScaleForMappingEmToPixels(font, static_cast<float>(face->pixelSize));
                break;
            }
        }
    }
    const int glyph = stbtt_FindGlyphIndex(font, static_cast<int>(codepoint));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(font, glyph, &advance, &bearing);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(font, glyph, scale, scale, &x0, &y0, &x1, &y1);
    info->advance = static_cast<int>(std::lround(advance * scale));
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return 0;  // a blank, such as a space
    info->width = w;
    info->height = h;
    info->originX = x0;
    info->originY = -y0;
    std::vector<uint8_t> coverage(static_cast<size_t>(w) * h);
    stbtt_MakeGlyphBitmap(font, coverage.data(), w, h, w, scale, scale, glyph);
    const int rows = outSize / w < h ? outSize / w : h;
    for (int i = 0; i < rows * w; ++i)
        out[i] = static_cast<uint8_t>((coverage[i] * (levels - 1) + 127) / 255);
    return 0;
}

void FontTestFailRender(int count) {
    g_font.failRender = count;
}
