// Movie decoding into graph pixels against plain libavcodec + sws_scale:
// the same 720p H.264 clip (made with the ffmpeg command on first use),
// every frame decoded and converted into 32-bit pixels. Ours goes the whole
// engine way: a movie graph on the manual clock, refreshed one frame time
// at a time, each frame ending in the graph's image surface.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/screen.h"
#include "graphics/graphics.h"
#include "graphics/surface2d.h"
#include "memimg/memimg.h"
#include "movie/movie.h"
#include "platform/system.h"
#include "runtime/runtime.h"

namespace {

// Decodes one generated clip first through the engine's movie graph and then with the libraries
// directly. Clip finds or makes the file for both. BM_MovieDecodeOurs steps a graph on a manual
// clock and leaves its final picture in g_oursLast; BM_MovieDecodeFfmpeg converts its frames into
// one buffer and compares what is left there with g_oursLast. That comparison takes place when our
// benchmark ran earlier in the same process, so the order of registration at the end matters.
bool Small() {
    return getenv("QV_BENCH_SMALL") != nullptr;
}

// Frames of the clip: 2 s at 25 fps (a few frames at a small size in the
// quick check of ctest).
int ClipFrames() {
    return Small() ? 5 : 50;
}

// The clip's path, made on first use; empty when the ffmpeg command fails.
const std::string& Clip() {
    // The outcome is kept for the whole process, failure included: tried is set before the work,
    // so a failing command is not started again by the next caller.
    static std::string path;
    static bool tried = false;
    if (tried) return path;
    tried = true;
    const std::string dir = QV_BENCH_CLIPS_DIR;
    mkdir(dir.c_str(), 0755);
    // Separate names keep the small and the full clip apart. An existing file is used as it is, so
    // after a change to the command or to ClipFrames the old one has to be deleted.
    const std::string file = dir + (Small() ? "/movie_small.mp4" : "/movie_720p.mp4");
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        const std::string size = Small() ? "320x180" : "1280x720";
        const std::string cmd =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" + size +
            ":rate=25 -frames:v " + std::to_string(ClipFrames()) +
            " -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p " + file;
        if (system(cmd.c_str()) != 0) return path;
    }
    path = file;
    return path;
}

// ------------------------------------------------------------------ ours

uint64_t g_presents = 0;

// The setup runs once, with the screen mode filled in before the surfaces are created. The manual
// clock is switched on at each call, because the benchmark switches it off when it ends.
int StartGraphics() {
    static int started = 0;
    if (!started) {
        g_screenMode.softwareRender = 1;
        g_screenMode.colorDepth = 32;
        g_screenMode.memImgDepth = 32;
        BuildBlendTables();
        ConnectSubsystems();
        g_movieImports.presentCount = [] { return g_presents; };
        CreateScreenSurfaces();
        GraphicsInit();
        started = 1;
    }
    SysClockSetManual(1, 0);
    return 0;
}

// The last frame each side made, as 0x00RRGGBB; the peer checks that both
// agree (the same decoder and the same conversion give the same pixels).
std::vector<uint32_t> g_oursLast;

// The result is empty when the graph has no surface or its pixels are not 32-bit, and the peer
// then skips its comparison. view lives as long as img, which may point at it.
std::vector<uint32_t> GraphPixels(int graph) {
    std::vector<uint32_t> out;
    const GraphRecord* g = FindGraphRecord(graph);
    const Surface2D* part = g && g->surfaceCount > 0 ? FindSurface2D(g->surfaces[0]) : nullptr;
    MEMIMG view{};
    const MEMIMG* img = part ? Surface2DMemImg(part, &view) : nullptr;
    if (!img || img->pixelKind != KIND_COLOR32) return out;
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            uint32_t v;
            memcpy(&v, static_cast<const uint8_t*>(img->pixels) + ptrdiff_t(y) * img->pitch + 4 * x,
                   4);
            out.push_back(v & 0xFFFFFF);
        }
    return out;
}

void BM_MovieDecodeOurs(benchmark::State& state) {
    if (Clip().empty()) {
        state.SkipWithError("no clip (the ffmpeg command is missing)");
        return;
    }
    StartGraphics();
    const int graph = LoadGraphFile(Clip().c_str(), 0, 0);
    if (graph == -1) {
        state.SkipWithError("the clip does not open");
        return;
    }
    MovieFacts facts{};
    GetMovieGraphFacts(graph, &facts);
    int64_t frames = 0;
    for (auto _ : state) {
        PauseMovieGraph(graph);
        SeekMovieGraph(graph, 0);
        ResumeMovieGraph(graph);
        for (int n = 0; n < ClipFrames(); ++n) {
            // The present count and the clock move by hand, so the pace does not depend on the
            // machine. The clock advances after the update: counted from the restart, at 25 fps
            // the first of 50 updates comes at 0 ms and the last at 49 * 40 = 1960 ms.
            g_presents += 1;
            UpdateMovieFrame(graph);
            SysClockAdvance(uint32_t(facts.frameTimeUs / 1000));
        }
        frames += ClipFrames();
    }
    state.SetItemsProcessed(frames);
    g_oursLast = GraphPixels(graph);
    DestroyGraph(graph);
    SysClockSetManual(0, 0);
}

// ------------------------------------------------------------------ peer

void BM_MovieDecodeFfmpeg(benchmark::State& state) {
    if (Clip().empty()) {
        state.SkipWithError("no clip (the ffmpeg command is missing)");
        return;
    }
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, Clip().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(fmt, nullptr) < 0) {
        state.SkipWithError("the clip does not open");
        return;
    }
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* st = fmt->streams[vi];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, st->codecpar);
    avcodec_open2(c, codec, nullptr);
    const int w = st->codecpar->width, h = st->codecpar->height;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    SwsContext* sws = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t frames = 0;
    // Takes out the frames that are ready, which may be none after a given packet, as a decoder
    // can hold frames back for reordering. They share one buffer, so the last frame stays in it
    // for the comparison.
    auto take = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGR0,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
            int pitches[4] = {w * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            ++frames;
            av_frame_unref(frame);
        }
    };
    for (auto _ : state) {
        av_seek_frame(fmt, vi, 0, AVSEEK_FLAG_BACKWARD);
        // The previous pass ended by draining the decoder, which accepts no new packets until it
        // is flushed.
        avcodec_flush_buffers(c);
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vi) {
                avcodec_send_packet(c, pkt);
                take();
            }
            av_packet_unref(pkt);
        }
        // A null packet marks the end and releases the frames still held back; without it they
        // would be missing from the count and the final picture could be an earlier one.
        avcodec_send_packet(c, nullptr);
        take();
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(frames);
    if (!g_oursLast.empty()) {
        size_t differ = 0;
        for (size_t i = 0; i < g_oursLast.size() && i * 4 + 3 < pixels.size(); ++i) {
            // BGR0 bytes read as a little-endian word give 0x00RRGGBB, the form g_oursLast holds.
            uint32_t v;
            memcpy(&v, &pixels[i * 4], 4);
            if ((v & 0xFFFFFF) != g_oursLast[i]) ++differ;
        }
        // The loop stops at the shorter picture, so a difference in size is tested separately.
        if (differ != 0 || g_oursLast.size() * 4 != pixels.size())
            state.SkipWithError("ours and the peer made different last frames");
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    sws_freeContext(sws);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
}

}  // namespace

BENCHMARK(BM_MovieDecodeOurs)->Name("movie_decode_720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieDecodeFfmpeg)->Name("movie_decode_720p/ffmpeg")->Unit(benchmark::kMillisecond);
