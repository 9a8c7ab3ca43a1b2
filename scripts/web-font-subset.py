#!/usr/bin/env python3
"""Cuts the faces the browser build packs into its page down to the
characters the engine's texts and the game can show there, so that the
download stays small: the Latin faces keep Latin, Greek, Cyrillic and common
symbols; the Japanese face keeps ASCII, Latin-1, half-width kana and every
character of JIS X 0208 (kana, symbols and both levels of kanji: what
Shift-JIS text can hold). Hinting goes: the page's rasteriser does not read it.

usage: web-font-subset.py OUTDIR FONT...
"""
import os
import sys

from fontTools import subset

LATIN = [(0x20, 0x7E), (0xA0, 0x24F), (0x370, 0x3FF), (0x400, 0x4FF), (0x2000, 0x206F),
         (0x20A0, 0x20CF), (0x2100, 0x214F), (0x2190, 0x21FF), (0x2200, 0x22FF),
         (0x25A0, 0x25FF), (0xFFFD, 0xFFFD)]
JAPANESE_EXTRA = [(0x20, 0x7E), (0xA0, 0xFF), (0xFF61, 0xFF9F)]


def jis_x_0208():
    """Every character of the JIS X 0208 rows (EUC-JP's two-byte codes)."""
    out = set()
    for hi in range(0xA1, 0xFF):
        for lo in range(0xA1, 0xFF):
            try:
                out.add(ord(bytes([hi, lo]).decode('euc_jp')))
            except (UnicodeDecodeError, TypeError):
                pass
    return out


def codepoints(ranges):
    return {c for lo, hi in ranges for c in range(lo, hi + 1)}


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for path in sys.argv[2:]:
        font = subset.load_font(path, subset.Options())
        cmap = font.getBestCmap()
        japanese = any(0x3042 == c for c in cmap)  # has hiragana
        wanted = (jis_x_0208() | codepoints(JAPANESE_EXTRA)) if japanese else codepoints(LATIN)
        options = subset.Options()
        options.hinting = False
        options.notdef_outline = True
        options.name_IDs = ['*']
        options.name_languages = ['*']
        options.layout_features = ['*']
        s = subset.Subsetter(options)
        s.populate(unicodes=sorted(wanted & set(cmap)))
        s.subset(font)
        out = os.path.join(outdir, os.path.basename(path))
        subset.save_font(font, out, options)
    return 0


if __name__ == '__main__':
    sys.exit(main())
