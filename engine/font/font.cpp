// Font handles: creation and deletion, the glyph cache, string drawing.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "file/file.h"
#include "font/font_local.h"
#include "graphics/graphics.h"
#include "platform/charset.h"
#include "platform/font_raster.h"

namespace {

constexpr int kDefaultSize = 16;
constexpr int kDefaultCharset = 1;  // Japanese (Shift-JIS)
constexpr int kDefaultThickness = 6;
constexpr int kCollectMax = 256;

// Outline stamps for edge sizes 1 to 4: the set pixels of each row of the
// (2 x size + 1) square, centred. Larger sizes use the whole square.
constexpr int kEdgeRows1[] = {1, 3, 1};
constexpr int kEdgeRows2[] = {3, 5, 5, 5, 3};
constexpr int kEdgeRows3[] = {1, 5, 5, 7, 5, 5, 1};
constexpr int kEdgeRows4[] = {5, 7, 9, 9, 9, 9, 9, 7, 5};
constexpr const int* kEdgeRows[] = {nullptr, kEdgeRows1, kEdgeRows2, kEdgeRows3, kEdgeRows4};

int RoundUp8(int v) {
    return (v + 7) & ~7;
}

int FontLang(int charsetIndex) {
    return charsetIndex == 1   ? kFontLangJapanese
           : charsetIndex == 2 ? kFontLangKorean
                               : kFontLangAny;
}

// Coverage levels of a font's glyphs: 2 (mono) or 17.
int Levels(const FontRecord* f) {
    return (f->flags & kFontFlagAntialias) ? 17 : 2;
}

int FirstFreeSlot() {
    for (int i = 0; i < kFontTableSize; ++i)
        if (!g_font.run.fonts.records[i]) return i;
    return -1;
}

void InsertFont(FontRecord* f, int slot, int check) {
    auto& t = g_font.run.fonts;
    if (check < 0) {
        check = t.nextCheck;
        t.nextCheck = t.nextCheck >= kHandleCheckMax ? 0 : t.nextCheck + 1;
    }
    f->check = check;
    f->handle = HandleMake(HANDLE_FONT, check, slot);
    t.records[slot] = f;
    t.count += 1;
    if (slot >= t.usedEnd) t.usedEnd = slot + 1;
}

void ResetCache(FontRecord* f) {
    f->keyEncoding = TextEncoding();
    memset(f->charMap, 0xFF, sizeof f->charMap);
    memset(f->slots, 0, sizeof f->slots);
    for (int i = 0; i < f->slotCount; ++i) f->slots[i].cell = i;
    f->nextSlot = 0;
}

void DestroyCacheGraphs(FontRecord* f) {
    if (!f->lost) {
        if (f->edgeCacheGraph != -1) DestroyGraph(f->edgeCacheGraph);
        SetGraphDeleteNotify(f->cacheGraph, nullptr);
        DestroyGraph(f->cacheGraph);
    }
    f->cacheGraph = -1;
    f->edgeCacheGraph = -1;
    f->lost = 1;
}

// The cache graph (glyphs left, outlines right): white at alpha 0, made with
// the settings a glyph cache needs and the caller's put back afterwards.
int MakeCacheGraphs(FontRecord* f) {
    GraphicsRun& g = g_graphics.run;
    const int oldAlpha = g.defaultAlphaFlag, oldTest = g.alphaTestDefault,
              oldDepth = g.newGraphDepth, oldTexture = g.useTextureGraphs,
              oldDrawValid = g.drawValidCreate;
    const uint32_t oldKey = g.transparentColor;
    // Coverage is kept as alpha in every mode, so that the draw blends the
    // glyph's edges the same way whatever the screen depth; the key is black,
    // which no glyph pixel (white) can match. The texture cache is a 32-bit
    // graph: the device keeps every texture at 8 bits a channel, and a 16-bit
    // one would only cut the glyphs' white to 5 and 6 bits on the way there.
    g.defaultAlphaFlag = 1;
    g.alphaTestDefault = (f->flags & kFontFlagAntialias) ? 0 : 1;
    g.newGraphDepth = f->textureCache ? 32 : 0;
    g.useTextureGraphs = f->textureCache;
    g.drawValidCreate = 0;
    g.transparentColor = 0;
    const int edge = (f->flags & kFontFlagEdge) != 0;
    f->cacheGraph = CreateWorkGraph(f->cacheWidth * (edge ? 2 : 1), f->cacheHeight);
    f->edgeCacheGraph = -1;
    g.defaultAlphaFlag = oldAlpha;
    g.alphaTestDefault = oldTest;
    g.newGraphDepth = oldDepth;
    g.useTextureGraphs = oldTexture;
    g.drawValidCreate = oldDrawValid;
    g.transparentColor = oldKey;
    if (f->cacheGraph == -1) return -1;
    if (edge) {
        f->edgeCacheGraph =
            DeriveGraph(f->cacheWidth, 0, f->cacheWidth, f->cacheHeight, f->cacheGraph);
        if (f->edgeCacheGraph == -1) {
            DestroyGraph(f->cacheGraph);
            f->cacheGraph = -1;
            return -1;
        }
    }
    SetGraphDeleteNotify(f->cacheGraph, &f->lost);
    f->lost = 0;
    ResetCache(f);
    return 0;
}

// The layout of the cache: a square texture of cells, or one column.
// Small faces get at least ten cells (twenty in a column); a large face
// gets fewer, down to two, so that its cache stays near 4M pixels instead
// of growing with the square of its size (twenty cells of a 1000-pixel
// face with an outline were a quarter of a gigabyte).
void ChooseLayout(FontRecord* f) {
    const int side = f->cellSide;
    const int fitting = (1 << 22) / (side * side);
    if (f->textureCache) {
        const int least = std::clamp(fitting, 2, 10);
        int w = 512, h = 512;
        while ((w / side) * (h / side) < least) {
            if (w <= h)
                w *= 2;
            else
                h *= 2;
        }
        f->cacheWidth = w;
        f->cacheHeight = h;
        f->cellsPerLine = w / side;
        f->slotCount = std::min((w / side) * (h / side), kFontMaxSlots);
    } else {
        f->slotCount = std::clamp(0x50000 / (side * side), std::clamp(fitting, 2, 20), kFontMaxSlots);
        f->cacheWidth = side;
        f->cacheHeight = side * f->slotCount;
        f->cellsPerLine = 1;
    }
}

void FreeFontRecord(FontRecord* f) {
    if (f->face) FontFaceClose(f->face);
    EngineFree(f->coverage);
    EngineFree(f->edgeCoverage);
    EngineFree(f->cellPixels);
    EngineFree(f);
}

// Code of the character at s: its first byte, and its second byte above.
int CharCode(const uint8_t* s, int n) {
    return n == 2 ? s[0] | s[1] << 8 : s[0];
}

// The character at s (remaining bytes left) and its bytes. Its cache key is
// the Shift-JIS code in Shift-JIS mode and the code point in UTF-8 mode
// (U+FFFD for bytes that are no character).
int NextChar(const FontRecord* f, const uint8_t* s, int remaining, int* key) {
    if (TextIsUtf8()) {
        uint32_t cp;
        const int n = Utf8Decode(s, static_cast<size_t>(remaining), &cp);
        *key = static_cast<int>(cp);
        return n;
    }
    const int n = FontCharLength(s, remaining, f->charsetIndex);
    *key = CharCode(s, n);
    return n;
}

// The slot caching a key, or -1. Keys above 16 bits (characters outside
// the basic plane) have no place in the character map and are looked for
// among the slots.
int FindSlot(const FontRecord* f, int key) {
    if (key < 65536) return f->charMap[key];
    for (int i = 0; i < f->slotCount; ++i)
        if (f->slots[i].inUse && f->slots[i].code == key) return i;
    return -1;
}

bool IsSpaceCode(int code, int charsetIndex) {
    if (code == 0x20) return true;
    if (TextIsUtf8()) return code == 0x3000;
    // The full-width space of the page.
    return charsetIndex == 2 ? code == (0xA1 | 0xA1 << 8) : code == (0x81 | 0x40 << 8);
}

// Stamps the outline of a glyph's coverage (box w x h at (e, e) of a
// side x side cell) into out.
void StampEdge(const FontRecord* f, const uint8_t* glyph, int gw, int gh, int pitch, uint8_t* out) {
    const int side = f->cellSide, e = f->edgeSize;
    const bool aa = (f->flags & kFontFlagAntialias) != 0;
    memset(out, 0, static_cast<size_t>(side) * side);
    const int* rows = e <= 4 ? kEdgeRows[e] : nullptr;
    for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < gw; ++x) {
            const int v = glyph[static_cast<ptrdiff_t>(y) * pitch + x];
            if (!v) continue;
            for (int dy = -e; dy <= e; ++dy) {
                const int ty = y + e + dy;
                if (ty < 0 || ty >= side) continue;
                const int half = rows ? rows[dy + e] / 2 : e;
                for (int dx = -half; dx <= half; ++dx) {
                    const int tx = x + e + dx;
                    if (tx < 0 || tx >= side) continue;
                    uint8_t& o = out[static_cast<ptrdiff_t>(ty) * side + tx];
                    if (aa)
                        o = static_cast<uint8_t>((256 - (16 - o) * (16 - v)) >> 4);
                    else
                        o = 1;
                }
            }
        }
    }
}

// Writes a w x h box of coverage (pitch bytes a row) as white pixels with
// alpha into the cache graph at (x, y).
int WriteCoverage(FontRecord* f, int graph, const uint8_t* cov, int pitch, int w, int h, int x,
                  int y) {
    if (w <= 0 || h <= 0) return 0;
    const int max = Levels(f) - 1;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint32_t a = cov[static_cast<ptrdiff_t>(j) * pitch + i] * 255u / max;
            f->cellPixels[static_cast<ptrdiff_t>(j) * w + i] = a << 24 | 0xFFFFFFu;
        }
    GraphImage img;
    memset(&img, 0, sizeof img);
    SetArgb32Format(&img.format);
    img.width = w;
    img.height = h;
    img.pitch = w * 4;
    img.pixels = f->cellPixels;
    return WriteImageToGraph(graph, &img, x, y);
}

// Renders one character into the slot at nextSlot.
void RenderGlyph(FontRecord* f, int code) {
    GlyphSlot& s = f->slots[f->nextSlot];
    if (s.inUse && s.code >= 0 && s.code < 65536 && f->charMap[s.code] == f->nextSlot)
        f->charMap[s.code] = -1;
    s.inUse = 1;
    s.code = code;
    if (code < 65536) f->charMap[code] = static_cast<int16_t>(f->nextSlot);
    s.width = s.height = s.originX = s.originY = s.advance = 0;

    uint32_t cp = static_cast<uint32_t>(code);
    if (!TextIsUtf8()) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(code & 0xFF),
                                  static_cast<uint8_t>(code >> 8)};
        cp = CharsetToUnicode(FontCodePage(f->charsetIndex), bytes, code > 0xFF ? 2 : 1);
    }
    FontGlyph g;
    const int e = (f->flags & kFontFlagEdge) ? f->edgeSize : 0;
    if (FontFaceRenderGlyph(f->face, cp, Levels(f), f->coverage, f->coverageSize, &g) != 0) {
        // A character the face cannot render is drawn as an empty glyph.
        LogAdd(kGlyphFailText);
        g = {};
        g.advance = f->size / 2;
    }
    s.advance = static_cast<int16_t>(g.advance + 2 * e);
    if (IsSpaceCode(code, f->charsetIndex)) g.width = g.height = 0;
    // Every copy is cut to the cell: glyphs larger than the face's metrics
    // promise (swashes, synthetic slant) lose what overhangs.
    const int side = f->cellSide;
    const int gw = std::min(g.width, side - 2 * e), gh = std::min(g.height, side - 2 * e);
    if (gw > 0 && gh > 0) {
        int cx, cy;
        FontCellPos(f, s.cell, &cx, &cy);
        const int bw = gw + 2 * e, bh = gh + 2 * e;
        if (!e) {
            WriteCoverage(f, f->cacheGraph, f->coverage, g.width, gw, gh, cx, cy);
        } else {
            // The glyph sits e pixels inside its box, which is written whole
            // so that nothing of the cell's previous glyph shows around it.
            memset(f->edgeCoverage, 0, static_cast<size_t>(side) * side);
            for (int y = 0; y < gh; ++y)
                memcpy(f->edgeCoverage + static_cast<ptrdiff_t>(y + e) * side + e,
                       f->coverage + static_cast<ptrdiff_t>(y) * g.width, gw);
            WriteCoverage(f, f->cacheGraph, f->edgeCoverage, side, bw, bh, cx, cy);
            StampEdge(f, f->coverage, gw, gh, g.width, f->edgeCoverage);
            WriteCoverage(f, f->edgeCacheGraph, f->edgeCoverage, side, bw, bh, cx, cy);
        }
        s.width = static_cast<int16_t>(bw);
        s.height = static_cast<int16_t>(bh);
        s.originX = static_cast<int16_t>(g.originX);
        s.originY = static_cast<int16_t>(f->ascent - g.originY);
    }
    f->nextSlot = f->nextSlot + 1 >= f->slotCount ? 0 : f->nextSlot + 1;
}

int StringLength(const char* s, int length) {
    if (length < 0) return static_cast<int>(strnlen(s, 1 << 30));
    // A given length never reaches past a terminator.
    return static_cast<int>(strnlen(s, static_cast<size_t>(length)));
}

// A font whose cache graph was destroyed under it (a screen-mode change or
// a restore) gets a new one before it is used.
int EnsureCache(FontRecord* f) {
    // Keys of the other encoding mean other characters.
    if (!f->lost && f->keyEncoding != TextEncoding()) ResetCache(f);
    if (!f->lost) return 0;
    f->cacheGraph = -1;
    f->edgeCacheGraph = -1;
    return MakeCacheGraphs(f);
}

// Draws cached glyphs of one run of characters, outlines first. Only glyphs
// that reach into the draw area are drawn; false once the pen has gone past
// its right edge, where nothing later in the string can show.
bool DrawRun(FontRecord* f, const uint8_t* s, int from, int to, int x, int y, uint32_t colour,
             uint32_t edgeColour, int* pen) {
    const QvRect& area = g_graphics.run.draw.drawArea;
    const int64_t side = f->cellSide;
    const int passes = (f->flags & kFontFlagEdge) ? 2 : 1;
    const int start = *pen;
    bool past = false;
    for (int pass = 0; pass < passes; ++pass) {
        const bool edgePass = passes == 2 && pass == 0;
        const uint32_t c = edgePass ? edgeColour : colour;
        SetBrightRgb(static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                     static_cast<int>(c & 0xFF));
        const int graph = edgePass ? f->edgeCacheGraph : f->cacheGraph;
        int px = start;
        for (int i = from; i < to;) {
            int key;
            const int n = NextChar(f, s + i, to - i, &key);
            const GlyphSlot& g = f->slots[FindSlot(f, key)];
            // Places are worked out in 64 bits: a pen far off the target
            // must not wrap around into it.
            const int64_t penX = static_cast<int64_t>(x) + px;
            if (penX - side >= area.right) {
                past = true;
                break;
            }
            if (g.width > 0) {
                const int64_t dx = penX + g.originX, dy = static_cast<int64_t>(y) + g.originY;
                if (dx + g.width > area.left && dx < area.right && dy + g.height > area.top &&
                    dy < area.bottom) {
                    int cx, cy;
                    FontCellPos(f, g.cell, &cx, &cy);
                    const int ix = static_cast<int>(dx), iy = static_cast<int>(dy);
                    DrawGraphRegionStretchedInternal(ix, iy, ix + g.width, iy + g.height, cx, cy,
                                                     g.width, g.height, graph, 1);
                }
            }
            px += g.advance;
            i += n;
        }
        *pen = px;
    }
    return !past;
}

// Walks the string in runs of cached characters, rendering what is missing
// before each run; `draw` false only adds up the advances. A string with
// more characters than the cache holds is drawn in pieces, so a glyph is
// never evicted between its rendering and its drawing.
int WalkString(FontRecord* f, const char* text, int length, bool draw, int x, int y,
               uint32_t colour, uint32_t edgeColour) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    int pen = 0;
    for (int i = 0; i < length;) {
        int j = i;
        while (j < length) {
            int key;
            const int n = NextChar(f, s + j, length - j, &key);
            if (FindSlot(f, key) < 0) break;
            j += n;
        }
        if (j == i) {
            // A drawn string caches only as far as it can still show: the
            // characters that fit in the rest of the draw area (a glyph may
            // reach a cell back) at a quarter of a cell each; a narrower
            // run just takes another round.
            int chunk = length - i;
            if (draw) {
                const int64_t room = static_cast<int64_t>(g_graphics.run.draw.drawArea.right) +
                                     f->cellSide - x - pen;
                if (room <= 0) return pen;
                const int64_t chars = room / std::max(1, f->cellWidth / 4) + 2;
                int k = i;
                for (int64_t c = 0; c < chars && k < length; ++c) {
                    int key;
                    k += NextChar(f, s + k, length - k, &key);
                }
                chunk = k - i;
            }
            CacheStringGlyphs(f, text + i, chunk);
            int key;
            NextChar(f, s + i, length - i, &key);
            if (FindSlot(f, key) < 0) return -1;
            continue;
        }
        if (draw) {
            if (!DrawRun(f, s, i, j, x, y, colour, edgeColour, &pen)) return pen;
        } else {
            for (int k = i; k < j;) {
                int key;
                const int n = NextChar(f, s + k, j - k, &key);
                pen += f->slots[FindSlot(f, key)].advance;
                k += n;
            }
        }
        i = j;
    }
    return pen;
}

// A family that is neither loaded nor installed: fontconfig put another in
// its place, and the log says which (in the log's encoding).
void LogFamilyReplaced(const char* asked, const FontFace* face) {
    char family[512];
    if (TextIsUtf8() ||
        CharsetFromUtf8(kCodePageShiftJis, FontFaceFamily(face), family, sizeof family) < 0)
        snprintf(family, sizeof family, "%s", FontFaceFamily(face));
    LogAddFormat("フォント %s が見つからないため %s (%s) を使います", asked, family,
                 FontFaceFile(face));
}

}  // namespace

int FontCodePage(int charsetIndex) {
    return charsetIndex == 2 ? kCodePageKorean : kCodePageShiftJis;
}

int IsLeadByte(uint8_t c, int charsetIndex) {
    if (charsetIndex == 2) return (c & 0x80) != 0;
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int FontCharLength(const uint8_t* s, int remaining, int charsetIndex) {
    if (TextIsUtf8()) {
        uint32_t cp;
        return remaining > 0 ? Utf8Decode(s, static_cast<size_t>(remaining), &cp) : 1;
    }
    if (remaining < 2 || !IsLeadByte(s[0], charsetIndex)) return 1;
    const uint8_t t = s[1];
    const bool trail = charsetIndex == 2 ? (t >= 0x41 && t <= 0xFE && t != 0x7F)
                                         : ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC));
    return trail ? 2 : 1;
}

FontRecord* FindFont(int handle) {
    return HandleTableFind(g_font.run.fonts, HANDLE_FONT, handle);
}

int CreateFontToHandle(const char* faceName, int size, int thickness, int flags, int charsetIndex,
                       int edgeSize, int italic, int slot, int check) {
    if (slot < -1 || slot >= kFontTableSize) return LogAdd("フォントハンドルの番号が異常です\n");
    if (check < -1 || check > kHandleCheckMax)
        return LogAdd("フォントハンドルのチェック番号が異常です\n");
    if (charsetIndex < -1 || charsetIndex >= kFontCharsetCount)
        return LogAdd("フォントの文字セットの指定が異常です\n");
    if (size == -1) size = kDefaultSize;
    if (thickness == -1) thickness = kDefaultThickness;
    if (flags == -1) flags = 0;
    if (size <= 0 || size > kFontMaxSize || thickness < 0 || thickness > 10 || flags < 0 ||
        flags > (kFontFlagEdge | kFontFlagAntialias) || edgeSize < -1 || edgeSize > kFontMaxEdge ||
        (faceName && strlen(faceName) >= kFontFaceNameSize))
        return LogAdd("フォントの作成に失敗しました\n");
    if (charsetIndex == -1) charsetIndex = kDefaultCharset;
    if (edgeSize > 0) flags |= kFontFlagEdge;
    if (edgeSize <= 0) edgeSize = 1;

    if (slot == -1) {
        slot = FirstFreeSlot();
        if (slot == -1) {
            LogAddFormat("作成できるフォントハンドル数 %d の限界を超えました", kFontTableSize);
            return -1;
        }
    } else if (g_font.run.fonts.records[slot]) {
        return LogAdd("指定のフォントハンドルは既に使用されています\n");
    }

    auto* f = static_cast<FontRecord*>(EngineAllocZero(sizeof(FontRecord), "QvGraphics", __LINE__));
    if (!f) return LogAdd("フォント管理用メモリ領域の確保に失敗しました\n");
    f->cacheGraph = -1;
    f->edgeCacheGraph = -1;
    f->lost = 1;
    if (g_screenMode.memImgDepth == 8) flags &= ~kFontFlagAntialias;
    f->size = size;
    f->thickness = thickness;
    f->flags = flags;
    f->edgeSize = edgeSize;
    f->italic = italic ? 1 : 0;
    f->charsetIndex = charsetIndex;
    if (faceName) strcpy(f->faceName, faceName);
    const GraphicsRun& g = g_graphics.run;
    f->textureCache = g.useTextureGraphs && g.d3dAvailable && !g_screenMode.softwareRender;

    // The face: with a family name, the language of the charset, then any,
    // then Japanese; without one, the charset's default face, then any.
    // Family names go to fontconfig as UTF-8.
    const int weight = thickness > 0 ? thickness * 100 : 400;
    const int lang = FontLang(charsetIndex);
    if (f->faceName[0]) {
        char family[kFontFaceNameSize * 3 / 2 + 4];
        if (TextIsUtf8() || CharsetToUtf8(kCodePageShiftJis, f->faceName, strlen(f->faceName),
                                          family, sizeof family) < 0)
            snprintf(family, sizeof family, "%s", f->faceName);
        f->face = FontFaceOpen(family, lang, size, weight, f->italic);
        if (!f->face) f->face = FontFaceOpen(family, kFontLangAny, size, weight, f->italic);
        if (!f->face) f->face = FontFaceOpen(family, kFontLangJapanese, size, weight, f->italic);
        if (!f->face) {
            FreeFontRecord(f);
            return LogAdd("指定のフォントの作成に失敗しました\n");
        }
        if (!FontFaceFamilyFound(f->face)) LogFamilyReplaced(f->faceName, f->face);
    } else {
        f->face = FontFaceOpen(nullptr, lang, size, weight, f->italic);
        if (!f->face) f->face = FontFaceOpen(nullptr, kFontLangAny, size, weight, f->italic);
        if (!f->face) {
            FreeFontRecord(f);
            return LogAdd("フォントの作成に失敗しました\n");
        }
    }

    FontFaceMetrics m;
    FontFaceGetMetrics(f->face, &m);
    const int e = (flags & kFontFlagEdge) ? edgeSize : 0;
    f->ascent = m.ascent;
    f->lineHeight = m.height + 2 * e;
    f->cellHeight = (m.height + 2 * e + 1) & ~1;
    f->cellWidth = RoundUp8(m.maxAdvance + 2 * e);
    // A cell is square; its side holds the tallest glyph as well as the
    // widest, since faces are often taller than their widest advance.
    f->cellSide = RoundUp8(std::max(f->cellWidth, f->cellHeight));
    // The rasteriser may give a glyph larger than the cell; it gets room
    // for twice the side, and the copy into the cell is cut.
    const int room = f->cellSide * 2;
    f->coverageSize = room * room;
    f->coverage = static_cast<uint8_t*>(EngineAlloc(f->coverageSize, "QvGraphics", __LINE__));
    f->edgeCoverage = static_cast<uint8_t*>(
        EngineAlloc(static_cast<size_t>(f->cellSide) * f->cellSide, "QvGraphics", __LINE__));
    f->cellPixels = static_cast<uint32_t*>(
        EngineAlloc(static_cast<size_t>(f->cellSide) * f->cellSide * 4, "QvGraphics", __LINE__));
    if (!f->coverage || !f->edgeCoverage || !f->cellPixels) {
        FreeFontRecord(f);
        return LogAdd("文字キャッシュ処理用メモリの確保に失敗しました\n");
    }

    ChooseLayout(f);
    if (f->textureCache && MakeCacheGraphs(f) != 0) {
        LogAdd("テクスチャ文字キャッシュの作成に失敗しました\n");
        f->textureCache = 0;
        ChooseLayout(f);
    }
    if (!f->textureCache) {
        if (f->cacheHeight > 32767 || MakeCacheGraphs(f) != 0) {
            FreeFontRecord(f);
            return LogAdd("フォント用描画スクリーンの作成に失敗しました\n");
        }
    }
    InsertFont(f, slot, check);
    return f->handle;
}

int DeleteFont(int handle) {
    FontRecord* f = FindFont(handle);
    if (!f) return -1;
    DestroyCacheGraphs(f);
    if (f->deleteNotify) *f->deleteNotify = 1;
    HandleTableRemove(g_font.run.fonts, HandleIndex(handle));
    if (g_font.run.defaultFont == handle) g_font.run.defaultFont = -1;
    FreeFontRecord(f);
    return 0;
}

int SetFontDeleteNotify(int handle, int* flag) {
    FontRecord* f = FindFont(handle);
    if (!f) return -1;
    f->deleteNotify = flag;
    if (flag) *flag = 0;
    return 0;
}

void FontRememberDefault() {
    const FontRecord* f = FindFont(g_font.run.defaultFont);
    if (!f) return;
    FontSettings& s = g_font.settings;
    s.remembered = 1;
    memcpy(s.faceName, f->faceName, sizeof s.faceName);
    s.size = f->size;
    s.thickness = f->thickness;
    s.flags = f->flags;
}

namespace {

void DeleteAllFonts() {
    auto& t = g_font.run.fonts;
    for (int i = 0; i < kFontTableSize; ++i)
        if (FontRecord* f = t.records[i]) DeleteFont(f->handle);
}

}  // namespace

void FontPrepare() {
    // The default font is made with the default character set.
    FontRasterPrepare(FontLang(kDefaultCharset));
}

int FontInit() {
    LogAdd("フォントの初期化を行います\n");
    LogIndent();
    FontRememberDefault();
    DeleteAllFonts();
    const FontSettings& s = g_font.settings;
    if (s.remembered)
        g_font.run.defaultFont = CreateFontToHandle(s.faceName[0] ? s.faceName : nullptr, s.size,
                                                    s.thickness, s.flags, -1, -1, 0, -1, -1);
    else
        g_font.run.defaultFont =
            CreateFontToHandle(nullptr, kDefaultSize, kDefaultThickness, -1, -1, -1, 0, -1, -1);
    LogUnindent();
    LogAdd("フォントの初期化は正常に終了しました\n");
    return 0;
}

int FontEnd() {
    FontInit();
    DeleteFont(g_font.run.defaultFont);
    g_font.run.defaultFont = -1;
    return 0;
}

int RecreateAllFonts() {
    auto& t = g_font.run.fonts;
    for (int i = 0; i < kFontTableSize; ++i) {
        FontRecord* f = t.records[i];
        if (!f) continue;
        char name[kFontFaceNameSize];
        memcpy(name, f->faceName, sizeof name);
        const int size = f->size, thickness = f->thickness, flags = f->flags,
                  charset = f->charsetIndex, italic = f->italic, check = f->check;
        const int edge = (flags & kFontFlagEdge) ? f->edgeSize : 0;
        const int handle = f->handle;
        const bool wasDefault = g_font.run.defaultFont == handle;
        // The owner keeps its font: its notify moves over to the new record
        // without being raised.
        int* notify = f->deleteNotify;
        f->deleteNotify = nullptr;
        DeleteFont(handle);
        const int again =
            CreateFontToHandle(name[0] ? name : nullptr, size, thickness, flags & ~kFontFlagEdge,
                               charset, edge, italic, i, check);
        if (again == -1) {
            if (notify) *notify = 1;
            continue;
        }
        FindFont(again)->deleteNotify = notify;
        if (wasDefault) g_font.run.defaultFont = again;
    }
    return 0;
}

int ReplaceDefaultFont(const char* faceName, int size, int thickness, int flags) {
    const int h = CreateFontToHandle(faceName, size, thickness, flags, -1, -1, 0, -1, -1);
    if (h == -1) return -1;
    DeleteFont(g_font.run.defaultFont);
    g_font.run.defaultFont = h;
    FontRememberDefault();
    return 0;
}

int CacheStringGlyphs(FontRecord* f, const char* text, int length) {
    if (!f || !text) return -1;
    if (EnsureCache(f) != 0) return -1;
    length = StringLength(text, length);
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    int codes[kCollectMax];
    int count = 0;
    const int limit = std::min(kCollectMax, f->slotCount);
    for (int i = 0; i < length && count < limit;) {
        int code;
        i += NextChar(f, s + i, length - i, &code);
        if (FindSlot(f, code) >= 0) continue;
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k) seen = codes[k] == code;
        if (!seen) codes[count++] = code;
    }
    for (int k = 0; k < count; ++k) RenderGlyph(f, codes[k]);
    return count;
}

int DrawStringWithFont(int x, int y, const char* s, int length, uint32_t colour, int handle,
                       uint32_t edgeColour) {
    if (!s || !s[0] || length == 0) return 0;
    DrawContext& d = g_graphics.run.draw;
    if (d.drawAreaEmpty) return 0;
    FontRecord* f = FindFont(handle);
    if (!f) return LogAdd("フォントハンドル値が異常です\n");
    g_graphicsImports.waitWhileInactive();
    if (x >= d.drawArea.right) return 0;
    if (EnsureCache(f) != 0) return -1;
    // A line wholly above or below the draw area shows nothing (a glyph's
    // box stays within a cell of the line's top).
    const int64_t side = f->cellSide;
    if (static_cast<int64_t>(y) + 2 * side <= d.drawArea.top ||
        static_cast<int64_t>(y) - side >= d.drawArea.bottom)
        return 0;
    length = StringLength(s, length);
    uint8_t bright[3];
    memcpy(bright, d.drawBright, sizeof bright);
    const int r = WalkString(f, s, length, true, x, y, colour & 0xFFFFFF, edgeColour & 0xFFFFFF);
    memcpy(d.drawBright, bright, sizeof bright);
    return r < 0 ? -1 : 0;
}

int MeasureStringWithFont(const char* s, int length, int handle) {
    FontRecord* f = FindFont(handle);
    if (!f) return LogAdd("フォントハンドル値が異常です\n");
    if (!s) return -1;
    if (EnsureCache(f) != 0) return -1;
    return WalkString(f, s, StringLength(s, length), false, 0, 0, 0, 0);
}

int MeasureTextLines(const char* s, int handle, int* width, int* height) {
    FontRecord* f = FindFont(handle);
    if (!f) return LogAdd("フォントハンドル値が異常です\n");
    if (!s) return -1;
    if (EnsureCache(f) != 0) return -1;
    // A line feed is never part of a longer character in either encoding,
    // so lines are cut at its byte.
    int widest = 0, lines = 0;
    const char* line = s;
    for (;;) {
        const char* end = strchr(line, '\n');
        const int len = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
        const int w = WalkString(f, line, len, false, 0, 0, 0, 0);
        if (w < 0) return -1;
        widest = std::max(widest, w);
        ++lines;
        if (!end) break;
        line = end + 1;
    }
    if (width) *width = widest;
    if (height) *height = lines * f->lineHeight;
    return 0;
}

int DrawTextLines(int x, int y, const char* s, uint32_t colour, int handle, uint32_t edgeColour) {
    const FontRecord* f = FindFont(handle);
    if (!f) return LogAdd("フォントハンドル値が異常です\n");
    if (!s) return -1;
    const int step = f->lineHeight;
    // Lines below the draw area show nothing; the line's place is kept in
    // 64 bits so that one far down does not wrap around to the top.
    const int bottom = g_graphics.run.draw.drawArea.bottom;
    for (int64_t ly = y;; ly += step) {
        if (ly >= bottom) return 0;
        const char* end = strchr(s, '\n');
        const int len = end ? static_cast<int>(end - s) : static_cast<int>(strlen(s));
        if (len > 0 &&
            DrawStringWithFont(x, static_cast<int>(ly), s, len, colour, handle, edgeColour) != 0)
            return -1;
        if (!end) return 0;
        s = end + 1;
    }
}

namespace {

// Hands a font file image (an EngineAlloc block, owned from here on) to the
// rasteriser and keeps it until the engine ends. 0, or -1 with the block freed.
int RegisterFontBlock(void* data, int size, const char* label) {
    FontFiles& t = g_font.files;
    int slot = 0;
    while (slot < kFontFileMax && t.data[slot]) ++slot;
    if (slot == kFontFileMax) {
        EngineFree(data);
        LogAddFormat("読み込めるフォントファイル数 %d の限界を超えました", kFontFileMax);
        return -1;
    }
    if (FontRasterRegister(data, static_cast<size_t>(size), label) <= 0) {
        EngineFree(data);
        LogAddFormat("%s はフォントファイルではありません", label);
        return -1;
    }
    t.data[slot] = data;
    t.count += 1;
    return 0;
}

}  // namespace

int FontLoadFile(const char* path) {
    if (!path || !path[0]) return LogAdd("フォントファイルのパスがありません\n");
    const FileHandle file = FileOpen(path, 0, 0);
    if (!file) return LogAddFormat("フォントファイル %s を開けませんでした", path);
    FileSeek(file, 0, kSeekEnd);
    const int64_t size = FileTell(file);
    FileSeek(file, 0, kSeekSet);
    if (size <= 0 || size > INT32_MAX) {
        FileClose(file);
        return LogAddFormat("フォントファイル %s の大きさが異常です", path);
    }
    void* data = EngineAlloc(static_cast<size_t>(size), "QvGraphics", __LINE__);
    if (!data) {
        FileClose(file);
        return LogAddFormat("フォントファイル %s を読み込むメモリの確保に失敗しました", path);
    }
    const size_t got = FileRead(data, 1, static_cast<size_t>(size), file);
    FileClose(file);
    if (got != static_cast<size_t>(size)) {
        EngineFree(data);
        return LogAddFormat("フォントファイル %s の読み込みに失敗しました", path);
    }
    return RegisterFontBlock(data, static_cast<int>(size), path);
}

int FontLoadMemory(const void* data, int size) {
    if (!data || size <= 0) return LogAdd("フォントのデータがありません\n");
    // FreeType reads the faces from the bytes as long as they are used: the
    // caller's buffer is copied, so it may go at once.
    void* copy = EngineAlloc(static_cast<size_t>(size), "QvGraphics", __LINE__);
    if (!copy) return LogAdd("フォントのデータを置くメモリの確保に失敗しました\n");
    memcpy(copy, data, static_cast<size_t>(size));
    return RegisterFontBlock(copy, size, "(memory)");
}

void FontUnloadFiles() {
    FontFiles& t = g_font.files;
    for (void*& d : t.data) {
        if (!d) continue;
        FontRasterUnregister(d);
        EngineFree(d);
        d = nullptr;
    }
    t.count = 0;
}

int FontNameIsPath(const char* name) {
    if (!name) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    const size_t len = strlen(name);
    for (size_t i = 0; i < len;) {
        if (s[i] == '/' || s[i] == '\\') return 1;
        i += static_cast<size_t>(TextCharLength(s + i, len - i));
    }
    static const char* const kExtensions[] = {".ttf", ".otf", ".ttc", ".otc"};
    for (const char* e : kExtensions)
        if (len >= 4 && strncasecmp(name + len - 4, e, 4) == 0) return 1;
    return 0;
}
