// qvtool movie: what the engine makes of a movie file.
//   movie info FILE                                  size, frame rate, length, streams
//   movie frames FILE --out DIR [--every K] [--max N]
//                                                    decoded frames as PNG files
// The frames go the engine's own way: the file is loaded as a movie graph
// with the software screens at 32 bits (so no screen format rounds the
// colours), played on the manual clock one frame time at a time, and each
// frame is read from the graph's own pixels.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/screen.h"
#include "file/file.h"
#include "graphics/graphics.h"
#include "graphics/surface2d.h"
#include "memimg/memimg.h"
#include "movie/movie.h"
#include "platform/media.h"
#include "platform/png_codec.h"
#include "platform/system.h"
#include "runtime/runtime.h"
#include "tools/qvtool/qvtool.h"

namespace {

// One present per frame written, as a program that draws the movie once a
// frame: the movie then refreshes for every frame, however short.
uint64_t g_presents = 0;

int Info(const char* path) {
    ReaderStream s{};
    if (ReaderStreamOpenFile(&s, path) != 0) {
        fprintf(stderr, "qvtool movie: cannot open %s\n", path);
        return 1;
    }
    MediaOpenParams p{};
    p.pixels = kMediaPixelsXrgb32;
    GetImageLimits(&p.maxSide, &p.maxBytes);
    int error = 0;
    MediaMovie* m = MediaOpen(&s, &p, &error);
    if (!m) {
        ReaderStreamClose(&s);
        fprintf(stderr, "qvtool movie: %s is no movie this engine plays (error %d)\n", path, error);
        return 1;
    }
    const MediaInfo* in = MediaGetInfo(m);
    printf("container: %s\n", in->container);
    printf("width: %d\nheight: %d\n", in->width, in->height);
    if (in->frameRateNum > 0)
        printf("frame rate: %d/%d (%.3f)\n", in->frameRateNum, in->frameRateDen,
               double(in->frameRateNum) / in->frameRateDen);
    else
        printf("frame rate: unknown\n");
    if (in->durationUs >= 0)
        printf("duration: %.3f s\n", in->durationUs / 1e6);
    else
        printf("duration: unknown\n");
    for (int i = 0; i < in->streamCount; ++i) {
        const MediaStreamInfo& st = in->streams[i];
        if (st.video)
            printf("stream %d: video %s %dx%d\n", i, st.codec, st.width, st.height);
        else
            printf("stream %d: sound %s %d Hz %d channels\n", i, st.codec, st.rate, st.channels);
    }
    MediaClose(m);
    return 0;
}

// The graph's pixels as 8-bit RGBA.
bool GraphRgba(int graph, std::vector<uint8_t>* rgba, int w, int h) {
    const GraphRecord* g = FindGraphRecord(graph);
    const Surface2D* part = g && g->surfaceCount > 0 ? FindSurface2D(g->surfaces[0]) : nullptr;
    MEMIMG view{};
    const MEMIMG* img = part ? Surface2DMemImg(part, &view) : nullptr;
    if (!img || img->pixelKind != KIND_COLOR32 || img->width < w || img->height < h) return false;
    rgba->resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(img->pixels) + ptrdiff_t(y) * img->pitch;
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            memcpy(&v, row + 4 * x, 4);
            uint8_t* o = rgba->data() + (size_t(y) * w + x) * 4;
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
            o[3] = 255;
        }
    }
    return true;
}

int Frames(const char* path, const char* outDir, int every, int max) {
    if (mkdir(outDir, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "qvtool movie: cannot make %s\n", outDir);
        return 1;
    }
    // Software screens at 32 bits, the graph tables, no window.
    g_screenMode.softwareRender = 1;
    g_screenMode.colorDepth = 32;
    g_screenMode.memImgDepth = 32;
    BuildBlendTables();
    ConnectSubsystems();
    g_movieImports.presentCount = [] { return g_presents; };
    SysClockSetManual(1, 0);
    if (CreateScreenSurfaces() != 0 || GraphicsInit() != 0) {
        fprintf(stderr, "qvtool movie: cannot start the graphics\n");
        return 1;
    }
    int result = 1;
    const int graph = LoadGraphFile(path, 0, 0);
    MovieFacts facts{};
    if (graph == -1 || GetMovieGraphFacts(graph, &facts) != 0) {
        fprintf(stderr, "qvtool movie: %s is no movie this engine plays\n", path);
    } else {
        ResumeMovieGraph(graph);
        std::vector<uint8_t> rgba;
        int written = 0;
        result = 0;
        // Frame n at n frame times; the picture is refreshed as a draw would.
        for (int n = 0; MovieGraphPlaying(graph) == 1 && (max <= 0 || written < max); ++n) {
            g_presents += 1;
            UpdateMovieFrame(graph);
            if (MovieGraphPlaying(graph) != 1) break;
            if (n % every == 0) {
                char name[64];
                snprintf(name, sizeof name, "/frame%05d.png", n);
                const std::string file = std::string(outDir) + name;
                if (!GraphRgba(graph, &rgba, facts.width, facts.height) ||
                    PngWriteRgba(file.c_str(), rgba.data(), facts.width, facts.height) != 0) {
                    fprintf(stderr, "qvtool movie: cannot write %s\n", file.c_str());
                    result = 1;
                    break;
                }
                ++written;
            }
            // The next frame time, on the millisecond clock (rounded up so
            // that a frame never falls just short of its time).
            const int64_t next = (n + 1) * facts.frameTimeUs;
            const int64_t nowMs = SysTickMs();
            SysClockAdvance(uint32_t((next + 999) / 1000 - nowMs));
        }
        if (result == 0) printf("%d frames written to %s\n", written, outDir);
        DestroyGraph(graph);
    }
    GraphicsEnd();
    DeleteAllSurfaces2D();
    DestroyScreenSurfaces();
    SysClockSetManual(0, 0);
    return result;
}

int Usage() {
    fprintf(stderr,
            "usage: qvtool movie info FILE | qvtool movie frames FILE --out DIR [--every K] "
            "[--max N]\n");
    return 1;
}

int Run(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[1], "info")) return Info(argv[2]);
    if (argc >= 3 && !strcmp(argv[1], "frames")) {
        const char* out = nullptr;
        int every = 1, max = 0;
        for (int i = 3; i < argc; ++i) {
            const bool hasValue = i + 1 < argc;
            if (!strcmp(argv[i], "--out") && hasValue)
                out = argv[++i];
            else if (!strcmp(argv[i], "--every") && hasValue)
                every = atoi(argv[++i]);
            else if (!strcmp(argv[i], "--max") && hasValue)
                max = atoi(argv[++i]);
            else
                return Usage();
        }
        if (!out || every < 1 || max < 0) return Usage();
        return Frames(argv[2], out, every, max);
    }
    return Usage();
}

}  // namespace

QVTOOL_COMMAND("movie",
               "  movie info FILE              size, frame rate, duration and streams\n"
               "  movie frames FILE --out DIR [--every K] [--max N]\n"
               "                               decoded frames as PNG (frameNNNNN.png)\n",
               Run);
