// qvtool font: text drawn by the engine's own string drawing.
//   font render --family NAME --size N [--type T] [--colour RRGGBB]
//               [--edge-colour RRGGBB] [--background RRGGBB] --text TEXT OUT.png
// TEXT is UTF-8 and is converted to Shift-JIS, the engine's character set.
// The string is drawn onto a graph of its width and the font's line height,
// cleared to the background first, and that graph is written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/screen.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "graphics/surface2d.h"
#include "memimg/memimg.h"
#include "platform/charset.h"
#include "platform/png_codec.h"
#include "tools/qvtool/qvtool.h"

namespace {

int Fail(const char* message) {
    fprintf(stderr, "qvtool font: %s\n", message);
    return 1;
}

// Takes six characters with nothing left over after the hex digits, or returns false with *out
// untouched. "FF8000" gives 0xFF8000: red in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
bool ParseColour(const char* s, uint32_t* out) {
    if (!s || strlen(s) != 6) return false;
    char* end = nullptr;
    const unsigned long v = strtoul(s, &end, 16);
    if (*end) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int TypeFlags(const char* s) {
    if (!strcmp(s, "normal")) return 0;
    if (!strcmp(s, "edge")) return kFontFlagEdge;
    if (!strcmp(s, "antialias")) return kFontFlagAntialias;
    if (!strcmp(s, "antialias-edge")) return kFontFlagEdge | kFontFlagAntialias;
    return -1;
}

// The null pointers and size 0 stand for "not given", and Render refuses them before RenderText
// runs. The strings are pointers into argv, not copies.
struct Options {
    const char* family = nullptr;
    int size = 0;
    int flags = 0;
    uint32_t colour = 0xFFFFFF, edgeColour = 0x000000, background = 0x404040;
    const char* text = nullptr;
    const char* out = nullptr;
};

// The graph's pixels as 8-bit RGBA rows.
int ReadGraph(int graph, int w, int h, std::vector<uint8_t>* rgba) {
    const GraphRecord* g = FindGraphRecord(graph);
    const Surface2D* s = g && g->surfaceCount > 0 ? FindSurface2D(g->surfaces[0]) : nullptr;
    MEMIMG view;
    const MEMIMG* m = s ? Surface2DMemImg(s, &view) : nullptr;
    // The loop below reads four bytes a pixel, so a graph without a surface or in another pixel
    // format is refused here.
    if (!m || m->pixelKind != KIND_COLOR32) return -1;
    rgba->assign(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            // memcpy reads the pixel without needing its address aligned. pitch is the byte step
            // between rows, multiplied as ptrdiff_t so that a big picture does not overflow int.
            memcpy(&v,
                   static_cast<const uint8_t*>(m->pixels) + static_cast<ptrdiff_t>(y) * m->pitch +
                       x * 4,
                   4);
            uint8_t* p = &(*rgba)[(static_cast<size_t>(y) * w + x) * 4];
            // Red is in bits 16 to 23, so 0x00FF8000 becomes the bytes 255, 128, 0. The top byte
            // is not used: the PNG is opaque throughout.
            p[0] = static_cast<uint8_t>(v >> 16);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v);
            p[3] = 255;
        }
    return 0;
}

int RenderText(const Options& o) {
    char text[4096];
    if (CharsetFromUtf8(kCodePageShiftJis, o.text, text, sizeof text) < 0)
        return Fail("the text cannot be written in Shift-JIS");
    // ReadGraph accepts 32-bit pixels only, hence the depths. The mode has to be complete before
    // the screens are made.
    g_screenMode.softwareRender = 1;
    g_screenMode.colorDepth = 32;
    g_screenMode.memImgDepth = 32;
    // Graph targets are drawn in software, which needs screens; small ones do.
    g_screenMode.width = 16;
    g_screenMode.height = 16;
    BuildBlendTables();
    if (CreateScreenSurfaces() != 0) return Fail("the screens cannot be made");
    GraphicsInit();
    // Stays 1 unless the PNG is written. From here on failures call Fail only for its message and
    // drop its return value, so that control still reaches the teardown at the end.
    int result = 1;
    const int font = CreateFontToHandle(o.family, o.size, -1, o.flags, -1, -1, 0, -1, -1);
    int graph = -1;
    if (font == -1) {
        Fail("the font cannot be made");
    } else {
        const int w = MeasureStringWithFont(text, -1, font);
        const int h = FindFont(font)->cellHeight;
        // The flag is raised for this one creation, because the graph is to be a drawing target,
        // and lowered again even when the creation fails.
        g_graphics.run.drawValidCreate = 1;
        graph = w > 0 ? CreateSizedGraph(w, h, 0, 0, 0) : -1;
        g_graphics.run.drawValidCreate = 0;
        std::vector<uint8_t> rgba;
        // The chain runs in order and stops at the first failure: make the graph the target, fill
        // it with the background (0x404040 is 64, 64, 64), draw the string over it, read the
        // pixels back, write the PNG.
        if (graph == -1) {
            Fail(w > 0 ? "the picture cannot be made" : "the text has no width");
        } else if (SetTargetScreenInternal(graph) != 0 ||
                   FillGraphSurfaces(FindGraphRecord(graph), o.background >> 16 & 0xFF,
                                     o.background >> 8 & 0xFF, o.background & 0xFF, 255) != 0 ||
                   DrawStringWithFont(0, 0, text, -1, o.colour, font, o.edgeColour) != 0 ||
                   ReadGraph(graph, w, h, &rgba) != 0) {
            Fail("the text cannot be drawn");
        } else if (PngWriteRgba(o.out, rgba.data(), w, h) != 0) {
            Fail("the picture cannot be written");
        } else {
            result = 0;
        }
        DeleteFont(font);
    }
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    return result;
}

int Render(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // v is null on the last argument, so an option without its value matches no branch and
        // ends as "unknown or incomplete".
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(a, "--family") && v) {
            o.family = v;
        } else if (!strcmp(a, "--size") && v) {
            o.size = atoi(v);
        } else if (!strcmp(a, "--type") && v) {
            o.flags = TypeFlags(v);
            if (o.flags < 0) return Fail("the type is normal, edge, antialias or antialias-edge");
        } else if (!strcmp(a, "--colour") && v) {
            if (!ParseColour(v, &o.colour)) return Fail("a colour is six hex digits RRGGBB");
        } else if (!strcmp(a, "--edge-colour") && v) {
            if (!ParseColour(v, &o.edgeColour)) return Fail("a colour is six hex digits RRGGBB");
        } else if (!strcmp(a, "--background") && v) {
            if (!ParseColour(v, &o.background)) return Fail("a colour is six hex digits RRGGBB");
        } else if (!strcmp(a, "--text") && v) {
            o.text = v;
        } else if (a[0] != '-' && !o.out) {
            // The output name takes one argument, so it skips the extra ++i below that steps over
            // an option's value. A second plain argument is refused because o.out is already set.
            o.out = a;
            continue;
        } else {
            return Fail((std::string("unknown or incomplete option ") + a).c_str());
        }
        ++i;
    }
    if (!o.family || !o.text || !o.out) return Fail("--family, --text and OUT.png are required");
    // atoi gives 0 for text that is not a number, which this range refuses too.
    if (o.size <= 0 || o.size > kFontMaxSize) return Fail("the size is 1 to 1024 pixels");
    return RenderText(o);
}

int Run(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "render")) return Render(argc, argv);
    return Fail(
        "usage: qvtool font render --family NAME --size N [--type T] [--colour RRGGBB] "
        "--text TEXT OUT.png");
}

}  // namespace

QVTOOL_COMMAND(
    "font",
    "  font render --family NAME --size N [--type normal|edge|antialias|antialias-edge]\n"
    "              [--colour RRGGBB] [--edge-colour RRGGBB] [--background RRGGBB]\n"
    "              --text TEXT OUT.png   text drawn by the engine into a PNG\n",
    Run);
