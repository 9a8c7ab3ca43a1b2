// The local header of fonts: what its own files share.
#pragma once

#include "font/font.h"

// Text of the failed-rasterisation line (also used by the tests' hook).
inline constexpr const char* kGlyphFailText = "GetGlyphOutline 関数が失敗しました\n";

// Cell n's top-left pixel in the cache graph.
inline void FontCellPos(const FontRecord* f, int cell, int* x, int* y) {
    *x = (cell % f->cellsPerLine) * f->cellSide;
    *y = (cell / f->cellsPerLine) * f->cellSide;
}

// The code page of a charset index.
int FontCodePage(int charsetIndex);
