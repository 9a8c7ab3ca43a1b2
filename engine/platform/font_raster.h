// Fonts found by family name and glyphs rasterised at a pixel size, through
// fontconfig and FreeType. The engine's font handles (font/) keep one face
// each and ask it for one glyph at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct FontFace;

// Which script a face must cover: the family is matched for that language.
inline constexpr int kFontLangAny = 0;
inline constexpr int kFontLangJapanese = 1;
inline constexpr int kFontLangKorean = 2;

struct FontFaceMetrics {
    int height;      // ascent + descent in pixels
    int ascent;      // pixels above the baseline
    int maxAdvance;  // widest advance of the face in pixels
};

// One rasterised glyph. The coverage rows are width bytes each, top row
// first; origin is the black box's top-left corner relative to the pen
// position on the baseline (y upwards, as the outline gives it).
struct FontGlyph {
    int width, height;     // black box
    int originX, originY;  // left bearing, top above the baseline
    int advance;           // pixels the pen moves on
};

// Loads the font configuration and finds the default face of lang on a
// thread of its own, so that a start-up can go on meanwhile; the first
// FontFaceOpen waits for it. Called again, or once the configuration is
// loaded, it does nothing.
void FontRasterPrepare(int lang);

// Registers the faces of a font file image (TrueType, OpenType, or every
// face of a collection) under their family names; FontFaceOpen finds them
// before the installed fonts. The bytes are read in place: the caller keeps
// them until FontRasterUnregister. label says where they came from (the
// log). The number of faces registered, or -1 when the data is no font.
int FontRasterRegister(const void* data, size_t size, const char* label);
// The family of the first face registered from data, or null.
const char* FontRasterRegisteredFamily(const void* data);
// Forgets the faces of data; the faces opened from them must be closed first.
void FontRasterUnregister(const void* data);

// Opens the face that best matches family (null or empty: the default sans
// face of the language) at pixelSize, with weight 100..900 and italic.
// Family names are UTF-8. Null when no face can be found or opened.
FontFace* FontFaceOpen(const char* family, int lang, int pixelSize, int weight, int italic);
void FontFaceClose(FontFace* face);
void FontFaceGetMetrics(const FontFace* face, FontFaceMetrics* out);
// The file the face was opened from (for the log).
const char* FontFaceFile(const FontFace* face);
// The family of the face opened (UTF-8), and 1 when it is the family asked
// for (or a generic name such as "serif", or none), 0 when fontconfig put
// another in its place.
const char* FontFaceFamily(const FontFace* face);
int FontFaceFamilyFound(const FontFace* face);
// Rasterises a Unicode character, from a fallback face that has it when
// the face lacks it (the face's missing-glyph box when no font has it):
// levels 2 gives coverage 0 or 1, levels 17
// gives 0..16. The coverage goes to out (outSize bytes; a glyph larger than
// that is cut to the rows that fit). 0, or -1 when the face cannot render
// the character (info then describes an empty glyph).
int FontFaceRenderGlyph(FontFace* face, uint32_t codepoint, int levels, uint8_t* out, int outSize,
                        FontGlyph* info);

// Test hook: the next `count` renderings fail.
void FontTestFailRender(int count);
