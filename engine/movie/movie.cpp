// The movie table: opening a movie into a graph, refreshing the graph's
// pixels when it is drawn, pausing and resuming, and the release and
// reopening around a display rebuild.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "core/timer.h"
#include "file/file.h"
#include "graphics/graphics.h"
#include "movie/movie_local.h"
#include "platform/charset.h"
#include "platform/media.h"
#include "platform/system.h"

namespace {

constexpr size_t kCopyBlock = 1048576;  // bytes copied at a time into a temporary file

// The collected message of a failed open; logged once at the end: an
// engine text, or "ファイル:" + path + " が開けませんでした" when path is set.
struct OpenMessage {
    const char* text = "";
    int hasPath = 0;
    char path[1024] = "";
};

void SetFileMessage(OpenMessage* msg, const char* path) {
    msg->hasPath = 1;
    snprintf(msg->path, sizeof msg->path, "%s", path);
}

void SetMessage(OpenMessage* msg, const char* text) {
    msg->text = text;
    msg->hasPath = 0;
}

// A caller's path in the middle of a line: LogAdd takes engine text, so in
// UTF-8 mode the path goes in as the engine's Shift-JIS and comes out as
// the UTF-8 it was.
void LogPathText(const char* path) {
    char sjis[sizeof OpenMessage::path * 2];
    if (TextIsUtf8() && QV_SJIS_TEXTS &&
        CharsetFromUtf8(kCodePageShiftJis, path, sjis, sizeof sjis) >= 0) {
        LogAdd(sjis);
        return;
    }
    LogAdd(path);
}

// The message with no line feed, as the engine's texts leave it; each piece
// is an engine text of its own.
void LogOpenMessage(const OpenMessage& msg) {
    if (!msg.hasPath) {
        LogAdd(msg.text);
        return;
    }
    LogAdd("ファイル:");
    LogPathText(msg.path);
    LogAdd(" が開けませんでした");
}

int MediaFailure(OpenMessage* msg, int error, const char* path) {
    switch (error) {
        case kMediaErrNotMovie:
        case kMediaErrTooLarge:
            SetMessage(msg, "動画ファイルではない可能性があります！");
            break;
        case kMediaErrDecoder:
            SetMessage(msg, "プライマリビデオストリームを追加できませんでした！");
            break;
        case kMediaErrConverter:
            SetMessage(msg, "DirectDrawSurface オブジェクトの作成に失敗しました");
            break;
        case kMediaErrMemory:
            SetMessage(msg, "CLSID_FilterGraph の作成に失敗しました");
            break;
        default:
            SetFileMessage(msg, path);
            break;
    }
    return -1;
}

// The frame buffer's layout: the screen's software format, 16-bit 5-6-5 or
// 32-bit, so that copying a frame into the movie's graph converts nothing.
int FramePixels() {
    return MemImgDepthOrDefault() == 32 ? kMediaPixelsXrgb32 : kMediaPixels565;
}

void PixelsFormat(int pixels, ColorFormat* f) {
    if (pixels == kMediaPixelsXrgb32)
        MakeColorFormat(f, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    else
        MakeColorFormat(f, 16, 0xF800, 0x07E0, 0x001F, 0);
}

// Copies what path names (an archive member, a stream that cannot seek)
// into a new temporary file, whose name goes to tempName. 0, or -1 with
// nothing left behind.
int CopyToTempFile(const char* path, char* tempName, size_t tempSize) {
    ReaderStream in{};
    if (ReaderStreamOpenFile(&in, path) != 0) return -1;
    const int fd = MakeTempFile(tempName, tempSize);
    if (fd < 0) {
        ReaderStreamClose(&in);
        return -1;
    }
    void* block = EngineAlloc(kCopyBlock, "QvGraphics", __LINE__);
    int result = block ? 0 : -1;
    while (result == 0) {
        const size_t n = in.table.read(block, 1, kCopyBlock, in.handle);
        if (n == 0) break;
        // A short write (a full disk) would leave a cut movie behind.
        if (SysFileWrite(fd, block, n) != static_cast<int64_t>(n)) result = -1;
        if (n < kCopyBlock) break;
    }
    if (block) EngineFree(block);
    if (SysFileClose(fd) != 0) result = -1;
    ReaderStreamClose(&in);
    if (result != 0) SysFileRemove(tempName);
    return result;
}

// The temporary copy is a plain file of the system's, read by name and
// not through the file-access table, which need not seek (that is why the
// copy was made).
struct TempStream {
    int fd;
    int64_t position, size;
    int ended;
};

const StreamTable kTempStreamTable = {
    [](StreamHandle h) -> int64_t { return reinterpret_cast<TempStream*>(h)->position; },
    [](StreamHandle h, int64_t offset, int origin) -> int {
        auto* t = reinterpret_cast<TempStream*>(h);
        const int64_t base = origin == kSeekCur ? t->position : origin == kSeekEnd ? t->size : 0;
        const int64_t to = base + offset;
        if (to < 0 || SysFileSeek(t->fd, to) != 0) return -1;
        t->position = to;
        t->ended = 0;
        return 0;
    },
    [](void* buffer, size_t elemSize, size_t count, StreamHandle h) -> size_t {
        auto* t = reinterpret_cast<TempStream*>(h);
        if (elemSize == 0 || count == 0) return 0;
        const int64_t n = SysFileRead(t->fd, buffer, elemSize * count);
        if (n <= 0) {
            t->ended = 1;
            return 0;
        }
        t->position += n;
        if (static_cast<size_t>(n) < elemSize * count) t->ended = 1;
        return static_cast<size_t>(n) / elemSize;
    },
    [](StreamHandle h) -> int { return reinterpret_cast<TempStream*>(h)->ended; },
    [](StreamHandle) -> int { return 1; },
    [](StreamHandle h) -> int {
        auto* t = reinterpret_cast<TempStream*>(h);
        SysFileClose(t->fd);
        EngineFree(t);
        return 0;
    },
};

int OpenTempStream(ReaderStream* out, const char* name) {
    auto* t = static_cast<TempStream*>(EngineAllocZero(sizeof(TempStream), "QvGraphics", __LINE__));
    if (!t) return -1;
    t->fd = SysFileOpenRead(name);
    t->size = t->fd < 0 ? -1 : SysFileSize(t->fd);
    if (t->fd < 0 || t->size < 0) {
        if (t->fd >= 0) SysFileClose(t->fd);
        EngineFree(t);
        return -1;
    }
    out->table = kTempStreamTable;
    out->handle = reinterpret_cast<StreamHandle>(t);
    return 0;
}

// Opens the decoding objects of r from name: kMediaOk, or the media error
// (kMediaErrOpen also when the stream cannot be opened) with r->media null.
int OpenMedia(MovieRecord* r, const char* name, int temp) {
    ReaderStream s{};
    if ((temp ? OpenTempStream(&s, name) : ReaderStreamOpenFile(&s, name)) != 0)
        return kMediaErrOpen;
    MediaOpenParams p{};
    p.pixels = FramePixels();
    GetImageLimits(&p.maxSide, &p.maxBytes);
    p.wantSound = 1;
    int error = 0;
    r->media = MediaOpen(&s, &p, &error);
    if (!r->media) ReaderStreamClose(&s);
    return r->media ? kMediaOk : error;
}

// The opening steps: the decoding objects, the frame buffer and the facts of
// the movie. Everything made is released again on failure.
int OpenMovieObjects(MovieRecord* r, OpenMessage* msg) {
    const char* name = r->tempFile ? r->tempName : r->fileName;
    const int error = OpenMedia(r, name, r->tempFile);
    if (error == kMediaErrSeekable && !r->tempFile) {
        // A stream that cannot seek (a file-access table without seeking)
        // plays from a copy in a temporary file, which can.
        if (CopyToTempFile(r->fileName, r->tempName, sizeof r->tempName) != 0) {
            SetFileMessage(msg, r->fileName);
            return -1;
        }
        const int copied = OpenMedia(r, r->tempName, 1);
        if (copied != kMediaOk) {
            SysFileRemove(r->tempName);
            r->tempName[0] = '\0';
            return MediaFailure(msg, copied, r->fileName);
        }
        r->tempFile = 1;
    } else if (error != kMediaOk) {
        return MediaFailure(msg, error, name);
    }
    const MediaInfo* info = MediaGetInfo(r->media);
    const int pixels = FramePixels();
    // Reopened after a rebuild, the movie must still fit its graph.
    if (r->width != 0 && (info->width != r->width || info->height != r->height)) {
        MediaClose(r->media);
        r->media = nullptr;
        SetMessage(msg, "動画ファイルではない可能性があります！");
        return -1;
    }
    PixelsFormat(pixels, &r->surfaceFormat);
    r->framePitch = info->width * r->surfaceFormat.bytesPerPixel;
    r->frame =
        EngineAllocZero(static_cast<size_t>(r->framePitch) * info->height, "QvGraphics", __LINE__);
    if (!r->frame) {
        MediaClose(r->media);
        r->media = nullptr;
        SetMessage(msg, "ストリームサンプルを作成できませんでした！");
        return -1;
    }
    r->width = info->width;
    r->height = info->height;
    r->frameTimeUs = info->frameTimeUs;
    r->stopUs = info->durationUs;
    r->hasSound = info->hasSound;
    MediaSetVolume(r->media, r->volume);
    r->lastPresentCount = UINT64_MAX;
    r->lastUpdateMs = GetTickCountInternal();
    r->refreshOnce = 1;
    return 0;
}

void ReleaseMovieObjects(MovieRecord* r) {
    if (r->media) MediaClose(r->media);
    r->media = nullptr;
    if (r->frame) EngineFree(r->frame);
    r->frame = nullptr;
}

bool SameFormat(const ColorFormat& a, const ColorFormat& b) {
    return a.bitDepth == b.bitDepth && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

// The movie's position now.
int64_t PositionUs(MovieRecord* r) {
    if (!r->playing || !r->media) return r->savedUs;
    int64_t sound;
    const uint32_t now = GetTickCountInternal();
    if (MediaSoundClock(r->media, &sound)) {
        r->baseUs = sound;
        r->baseTick = now;
        return sound;
    }
    return r->baseUs + static_cast<int64_t>(static_cast<uint32_t>(now - r->baseTick)) * 1000;
}

MovieRecord* MovieOfGraph(int graph) {
    const GraphRecord* g = FindGraphRecord(graph);
    return g ? FindMovieRecord(g->movieHandle) : nullptr;
}

void CloseRecord(MovieRecord* r) {
    ReleaseMovieObjects(r);
    if (r->tempFile) SysFileRemove(r->tempName);
    HandleTableRemove(g_movie.table, HandleIndex(r->handle));
    EngineFree(r);
}

void Resume(MovieRecord* r) {
    if (!r->media || r->playing) return;
    r->baseUs = r->savedUs;
    r->baseTick = GetTickCountInternal();
    MediaSoundRun(r->media, 1);
    r->playing = 1;
}

void Pause(MovieRecord* r) {
    if (!r->playing) return;
    r->savedUs = PositionUs(r);
    if (r->media) MediaSoundRun(r->media, 0);
    r->playing = 0;
}

}  // namespace

MovieRecord* FindMovieRecord(int handle) {
    return HandleTableFind(g_movie.table, HANDLE_MOVIE, handle);
}

int OpenMovieToGraph(const char* path, int* width, int* height, int kind) {
    if (!path) return -1;
    MovieState& s = g_movie;
    int slot = -1;
    for (int i = 0; i < kMovieTableSize; ++i)
        if (!s.table.records[i]) {
            slot = i;
            break;
        }
    if (slot < 0) return -1;
    auto* r =
        static_cast<MovieRecord*>(EngineAllocZero(sizeof(MovieRecord), "QvGraphics", __LINE__));
    if (!r) return LogAdd("メモリの確保に失敗しました in OpenMovieToGraph");
    OpenMessage msg{};
    int opened = -1;
    // The name is kept for reopening; one that does not fit is refused.
    if (strlen(path) >= sizeof r->fileName) {
        SetFileMessage(&msg, path);
    } else {
        memcpy(r->fileName, path, strlen(path) + 1);
        r->kind = kind;
        opened = OpenMovieObjects(r, &msg);
    }
    if (opened != 0) {
        LogOpenMessage(msg);
        // A copy made before a later step failed goes with the record.
        if (r->tempFile) SysFileRemove(r->tempName);
        EngineFree(r);
        return LogAdd("ムービーファイルオープン処理時にエラーが発生しました");
    }
    if (width) *width = r->width;
    if (height) *height = r->height;
    return HandleTableInsert(s.table, HANDLE_MOVIE, slot, r);
}

int CloseMovieHandle(int movie) {
    MovieRecord* r = FindMovieRecord(movie);
    if (!r) return -1;
    CloseRecord(r);
    return 0;
}

void BindMovieToGraph(int movie, int graph) {
    if (MovieRecord* r = FindMovieRecord(movie)) r->ownerGraph = graph;
}

int CloseMovie(int graph) {
    const GraphRecord* g = FindGraphRecord(graph);
    MovieRecord* r = g ? FindMovieRecord(g->movieHandle) : nullptr;
    if (!r) return -1;
    // Cells and other graphs derived from the movie's graph share its
    // handle; one of them going must not stop the movie under the others.
    if (r->ownerGraph != 0 && r->ownerGraph != graph) return 0;
    CloseRecord(r);
    return 0;
}

void CloseAllMovies() {
    for (int i = 0; i < kMovieTableSize; ++i)
        if (MovieRecord* r = g_movie.table.records[i]) CloseRecord(r);
}

int MovieCount() {
    return g_movie.table.count;
}

int UpdateMovieFrame(int graph) {
    const GraphRecord* g = FindGraphRecord(graph);
    MovieRecord* r = g ? FindMovieRecord(g->movieHandle) : nullptr;
    if (!r) return -1;
    if (!r->media || !r->frame || (!r->playing && !r->refreshOnce)) return 0;
    // Refreshed at most once a presented frame, unless 18 ms have passed
    // since the last refresh without a present (a program drawing into a
    // graph target, or presenting rarely, still sees the movie move).
    const uint64_t presents = g_movieImports.presentCount();
    const uint32_t now = GetTickCountInternal();
    if (!r->refreshOnce && presents == r->lastPresentCount &&
        static_cast<uint32_t>(now - r->lastUpdateMs) < kMovieRefreshMs)
        return 0;
    const int64_t at = PositionUs(r);
    // A graph of the movie's size that keeps its pixels in one memory image
    // of the frame's format takes the frame in place; any other (a texture
    // graph, a part of the movie) gets it copied from the frame buffer.
    void* pixels = nullptr;
    int pitch = 0;
    const ColorFormat* f = nullptr;
    const bool direct = g->width == r->width && g->height == r->height && g->sourceX == 0 &&
                        g->sourceY == 0 && LockGraphPixels(graph, &pixels, &pitch, &f) == 0;
    const bool inPlace = direct && SameFormat(*f, r->surfaceFormat);
    void* dst = inPlace ? pixels : r->frame;
    const int dstPitch = inPlace ? pitch : r->framePitch;
    int got = MediaFrameAt(r->media, at, dst, dstPitch);
    // The picture did not move on, but the target's pixels are not the
    // last frame's (lost in a rebuild, or the buffer was passed over).
    if (got == 0 && (r->refreshOnce || (!inPlace && r->frameStale)))
        got = MediaRedraw(r->media, dst, dstPitch) == 0 ? 1 : 0;
    if (direct) UnlockGraphPixels(graph);
    if (got < 0) {
        // The end of the stream: the last frame stays.
        Pause(r);
        r->savedUs = at;
        r->refreshOnce = 0;
        return 0;
    }
    if (got == 1) {
        r->frameStale = inPlace ? 1 : 0;
        if (!inPlace) {
            GraphImage image{};
            image.format = r->surfaceFormat;
            image.width = r->width;
            image.height = r->height;
            image.pitch = r->framePitch;
            image.pixels = r->frame;
            BlitImageToGraph(&image, nullptr, nullptr, g->sourceX, g->sourceY, graph);
        }
        r->lastPresentCount = presents;
        r->lastUpdateMs = now;
        r->refreshOnce = 0;
    }
    return 0;
}

int ResumeMovieGraph(int graph) {
    MovieRecord* r = MovieOfGraph(graph);
    if (!r) return -1;
    r->pausedByWindow = 0;
    Resume(r);
    return 0;
}

int PauseMovieGraph(int graph) {
    MovieRecord* r = MovieOfGraph(graph);
    if (!r) return -1;
    // The program's own pause outlasts the window's return.
    r->pausedByWindow = 0;
    Pause(r);
    return 0;
}

namespace {

template <typename Fn>
void ForEachMovieGraph(Fn fn) {
    const GraphicsRun& g = g_graphics.run;
    if (!g.graphicsReady || g_movie.table.count == 0) return;
    for (int i = 0; i < g.graphs.usedEnd; ++i) {
        const GraphRecord* gr = g.graphs.records[i];
        if (gr && gr->movieHandle != -1) fn(gr->handle);
    }
}

}  // namespace

// The window's return resumes only what its leaving paused: a movie the
// program paused, or never started, stays as it is.
void ResumeAllMovies() {
    ForEachMovieGraph([](int graph) {
        MovieRecord* r = MovieOfGraph(graph);
        if (!r || !r->pausedByWindow) return;
        r->pausedByWindow = 0;
        Resume(r);
    });
}

void PauseAllMovies() {
    ForEachMovieGraph([](int graph) {
        MovieRecord* r = MovieOfGraph(graph);
        if (!r || !r->playing) return;
        Pause(r);
        r->pausedByWindow = 1;
    });
}

int ReleaseAllMovieObjects() {
    for (int i = 0; i < kMovieTableSize; ++i) {
        MovieRecord* r = g_movie.table.records[i];
        if (!r || !r->media) continue;
        r->savedUs = PositionUs(r);
        ReleaseMovieObjects(r);
    }
    return 0;
}

int ReopenAllMovies() {
    int result = 0;
    for (int i = 0; i < kMovieTableSize; ++i) {
        MovieRecord* r = g_movie.table.records[i];
        if (!r || r->media) continue;
        OpenMessage msg{};
        // A movie that cannot be opened again keeps its last picture; the
        // others are still reopened.
        if (OpenMovieObjects(r, &msg) != 0) {
            LogOpenMessage(msg);
            result = -1;
            continue;
        }
        if (r->savedUs > 0) MediaSeek(r->media, r->savedUs);
        r->baseUs = r->savedUs;
        r->baseTick = GetTickCountInternal();
        if (r->playing) MediaSoundRun(r->media, 1);
    }
    return result;
}

void ServiceMovies() {
    for (int i = 0; i < kMovieTableSize; ++i) {
        MovieRecord* r = g_movie.table.records[i];
        if (r && r->media && r->playing && r->hasSound) MediaService(r->media);
    }
}

int SeekMovieGraph(int graph, int64_t ms) {
    MovieRecord* r = MovieOfGraph(graph);
    if (!r || !r->media || ms < 0) return -1;
    const int64_t us = ms * 1000;
    if (MediaSeek(r->media, us) != 0) return -1;
    r->savedUs = r->baseUs = us;
    r->baseTick = GetTickCountInternal();
    r->refreshOnce = 1;
    if (r->playing) MediaSoundRun(r->media, 1);
    return 0;
}

int64_t TellMovieGraph(int graph) {
    MovieRecord* r = MovieOfGraph(graph);
    if (!r) return -1;
    return PositionUs(r) / 1000;
}

int MovieGraphPlaying(int graph) {
    MovieRecord* r = MovieOfGraph(graph);
    if (!r) return -1;
    return r->playing;
}

int SetMovieGraphVolume(int graph, int volume) {
    MovieRecord* r = MovieOfGraph(graph);
    if (!r || volume < -10000 || volume > 0) return -1;
    r->volume = volume;
    if (r->media) MediaSetVolume(r->media, volume);
    return 0;
}

int GetMovieGraphFacts(int graph, MovieFacts* out) {
    MovieRecord* r = MovieOfGraph(graph);
    if (!r || !out) return -1;
    out->width = r->width;
    out->height = r->height;
    out->frameTimeUs = r->frameTimeUs;
    out->durationUs = r->stopUs;
    out->hasSound = r->hasSound;
    out->tempFile = r->tempFile;
    snprintf(out->tempName, sizeof out->tempName, "%s", r->tempFile ? r->tempName : "");
    return 0;
}
