// The public header of fonts: what other folders may call. A font handle
// names a face at one size together with a cache of rendered glyphs, so that
// each character is rasterised once and then drawn like a small graph. The
// cache is a work graph of square cells; strings are drawn cell by cell
// through the graph draw calls, so every draw path that draws graphs draws
// text. Fonts sit above graphics: the display starts them after the
// graphics subsystem and ends them before it.
#pragma once

#include <cstdint>

#include "core/handle_table.h"

inline constexpr int kFontTableSize = 40;
inline constexpr int kFontMaxSlots = 2024;
inline constexpr int kFontFaceNameSize = 256;
inline constexpr int kFontMaxSize = 1024;  // pixels
inline constexpr int kFontMaxEdge = 16;    // outline pixels

// Font flags (the draw modes of a font).
inline constexpr int kFontFlagEdge = 1;       // an outline is drawn around each glyph
inline constexpr int kFontFlagAntialias = 2;  // 17 coverage levels instead of 2

// Character sets by index: 0 the default (Shift-JIS rules), 1 Shift-JIS,
// 2 Korean.
inline constexpr int kFontCharsetCount = 3;

struct FontFace;

struct GlyphSlot {
    int inUse;      // holds a character
    int code;       // character code it holds (the character map's index)
    int cell;       // cell of the cache
    int16_t width;  // black box, outline included
    int16_t height;
    int16_t originX;  // black box's left edge from the pen
    int16_t originY;  // black box's top edge from the top of the line
    int16_t advance;  // pixels the pen moves on
};

struct FontRecord {
    int check;          // check number of the handle
    int handle;         // own handle
    int* deleteNotify;  // set to 1 when the font is deleted
    GlyphSlot slots[kFontMaxSlots + 1];
    int16_t charMap[65536];            // slot of a character code, -1 when not cached
    int nextSlot;                      // slot filled next (round robin)
    int slotCount;                     // cells of the cache
    char faceName[kFontFaceNameSize];  // requested family, empty for the default
    int thickness;                     // stroke weight; weight = thickness x 100
    int size;                          // character height in pixels
    int cellHeight;                    // face height (+ 2 x edge), even
    int italic;                        // italic asked for
    int cellWidth;                     // widest advance (+ 2 x edge), a multiple of 8
    int cellSide;                      // side of a square cell: cellWidth or cellHeight, the larger
    int ascent;                        // pixels above the baseline
    int lineHeight;                    // face height (+ 2 x edge): one line of text
    int keyEncoding;                   // the text encoding the cache's keys are of
    FontFace* face;                    // the platform's face
    int flags;                         // kFontFlag*
    int charsetIndex;                  // 0..2
    int edgeSize;                      // outline thickness in pixels
    int cacheWidth, cacheHeight;       // size of the glyph half of the cache graph
    int cellsPerLine;                  // cells side by side in the cache
    int cacheGraph;      // work graph holding the cells (and the outlines, right half)
    int edgeCacheGraph;  // the outline half of cacheGraph, -1 without an edge
    int lost;            // the cache graph was destroyed under the font
    int textureCache;    // 1: square texture layout, 0: one column of cells
    uint8_t* coverage;   // the rasteriser's output (coverageSize bytes)
    int coverageSize;
    uint8_t* edgeCoverage;  // one cell of outline coverage
    uint32_t* cellPixels;   // one cell as 32-bit ARGB
};

// What survives the font table: the default font's parameters across a
// screen-mode change.
struct FontSettings {
    int remembered;  // the fields below hold the last default font
    char faceName[kFontFaceNameSize];
    int size, thickness, flags;
};

// Font files the game loaded (LoadFontFile, LoadFontFromMemory): their
// bytes, which the rasteriser reads in place, stay until the engine ends.
inline constexpr int kFontFileMax = 64;
struct FontFiles {
    void* data[kFontFileMax];  // EngineAlloc copies, null when free
    int count;                 // entries in use
};

struct FontRun {
    HandleTable<FontRecord, kFontTableSize> fonts;
    int defaultFont;  // handle of the default font, -1 when none
};

struct FontState {
    FontSettings settings;
    FontFiles files;
    FontRun run;
};
inline FontState g_font{.settings = {}, .files = {}, .run = {.fonts = {}, .defaultFont = -1}};

// Every -1 takes the default: size 16, thickness 6, flags 0, charset 1
// (Shift-JIS), edge size 1, the first free slot, the next check number. An
// edge size above 0 sets the edge flag. A handle, or -1 with a log line.
int CreateFontToHandle(const char* faceName, int size, int thickness, int flags, int charsetIndex,
                       int edgeSize, int italic, int slot, int check);
int DeleteFont(int handle);
FontRecord* FindFont(int handle);
// Registers an int set to 1 when the font is deleted (0 now); null clears.
int SetFontDeleteNotify(int handle, int* flag);
// Remembers the default font's face, size and thickness (a screen-mode
// change is about to delete it).
void FontRememberDefault();
// Begins loading the font configuration on a thread of its own, so that
// the first font (the default one, at the display's start) finds it ready.
void FontPrepare();
// Deletes every font and makes the default font again (with the remembered
// parameters when there are any).
int FontInit();
int FontEnd();
// Deletes and makes again every font under its old handle (graph restore).
int RecreateAllFonts();
// Replaces the default font; the old one stays when the new one cannot be
// made. 0 or -1.
int ReplaceDefaultFont(const char* faceName, int size, int thickness, int flags);

int IsLeadByte(uint8_t byte, int charsetIndex);
// Bytes of the character at s (1 or 2) with `remaining` bytes left: a lead
// byte counts as one byte when no valid trail byte follows inside the string.
int FontCharLength(const uint8_t* s, int remaining, int charsetIndex);
// Renders the characters of the string not cached yet (at most 256, at most
// the slot count). The number rendered, or -1.
int CacheStringGlyphs(FontRecord* font, const char* s, int length);
// Draws the string (length -1: up to its NUL) with its top-left corner at
// (x, y) in colour (0x00RRGGBB), the outline in edgeColour. 0 or -1.
int DrawStringWithFont(int x, int y, const char* s, int length, uint32_t colour, int handle,
                       uint32_t edgeColour);
// Width in pixels of the string drawn with the font, or -1.
int MeasureStringWithFont(const char* s, int length, int handle);
// Size of text drawn as DrawTextLines draws it: the widest line, and the
// number of lines ('\n' separated) x the line height. 0 or -1.
int MeasureTextLines(const char* s, int handle, int* width, int* height);
// Draws text line by line: each '\n' starts a line one line height lower.
int DrawTextLines(int x, int y, const char* s, uint32_t colour, int handle, uint32_t edgeColour);

// Registers a font file's faces under their family names, read through the
// file layer (archives too) or copied from memory; CreateFontToHandle finds
// them before the installed fonts. 0, or -1 with a log line.
int FontLoadFile(const char* path);
int FontLoadMemory(const void* data, int size);
// Forgets the loaded fonts and frees their bytes (engine end, once every
// font handle is deleted).
void FontUnloadFiles();
// 1 when a family name is really a path or a font file's name.
int FontNameIsPath(const char* name);

// The on-screen log: 80 lines of 255 bytes that the present draws over the
// frame with the default font while it is shown.
inline constexpr int kOnScreenLogLines = 80;
inline constexpr int kOnScreenLogLineBytes = 255;
void OnScreenLogPrepare();
void OnScreenLogRelease();
// Shows (1) or hides (0) the log; while shown, every logged text is added.
void OnScreenLogSetVisible(int visible);
// Adds text: line feeds start a new line, tabs become 4 blanks.
void OnScreenLogAdd(const char* text);
// The lines (oldest first) and their number; for the present and tests.
int OnScreenLogLineCount();
const char* OnScreenLogLine(int index);
// Draws the shown log onto the back screen; 0 also when hidden.
int OnScreenLogDraw();
