#include "platform/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/audio.h"
#include "platform/system.h"

namespace {

constexpr int kIoBlock = 64 * 1024;       // bytes the demuxer reads at a time
constexpr int kQueueSize = 1024;          // packets waiting for a decoder, per stream
constexpr int kRingSeconds = 2;           // sound decoded ahead, at most
constexpr int64_t kFillAheadUs = 500000;  // sound the pump keeps decoded ahead
// Containers a movie may come in. Still-image demuxers (single pictures,
// GIF, image pipes) and raw elementary streams are left out: they would take
// pictures and stray bytes the image readers refused as "movies".
constexpr const char* kContainers = "mov,matroska,avi,ogg,mpeg,mpegts,asf,flv";

struct PacketQueue {
    AVPacket* items[kQueueSize];
    int head, count;
};

int QueuePush(PacketQueue* q, AVPacket* p) {
    if (q->count == kQueueSize) return -1;
    q->items[(q->head + q->count) % kQueueSize] = p;
    q->count += 1;
    return 0;
}

AVPacket* QueuePop(PacketQueue* q) {
    if (q->count == 0) return nullptr;
    AVPacket* p = q->items[q->head];
    q->head = (q->head + 1) % kQueueSize;
    q->count -= 1;
    return p;
}

void QueueClear(PacketQueue* q) {
    while (AVPacket* p = QueuePop(q)) av_packet_free(&p);
    q->head = 0;
}

}  // namespace

struct MediaMovie {
    void (*free)(void*);  // gives this record back
    ReaderStream source;
    MediaInfo info;
    int pixels;
    AVIOContext* io;
    AVFormatContext* format;
    int videoIndex, audioIndex;
    AVCodecContext* video;
    AVCodecContext* audio;
    SwsContext* scaler;
    SwrContext* resampler;
    int16_t* converted;   // the resampler's output (stereo frames)
    int convertedFrames;  // its capacity
    uint8_t* paddedFrame;  // the colour conversion's output when the caller's rows are too short
    size_t paddedSize;     // its bytes
    AVPacket* packet;
    AVFrame* current;     // the frame last written
    AVFrame* next;        // decoded ahead: the first frame not yet shown
    int nextValid;        // next holds a frame
    int64_t shownUs;      // time of the frame last written, -1 before the first
    int64_t lastVideoUs;  // time of the frame decoded last (for frames without one)
    int demuxEnded;       // the container has no packet left
    int videoEnded;       // the video decoder has given its last frame
    int audioEnded;       // the sound decoder has given its last samples
    int64_t seekFloorUs;  // frames and samples before this are dropped (after a seek)
    PacketQueue videoQueue, audioQueue;

    // The sound voice. ring* and played are shared with the mixing thread
    // under ringLock; the rest belongs to the caller's thread.
    AudioGenerator* voice;
    int deviceRate;
    std::mutex ringLock;
    int16_t* ring;         // stereo frames at deviceRate
    int ringFrames;        // capacity
    uint64_t ringWritten;  // frames written since the ring's base
    uint64_t ringRead;     // frames the mixer took since the base
    int64_t ringBaseUs;    // time of ring frame 0; -1 until the first samples
    int running;           // the voice takes samples
    int gain;              // 0..65536
    int64_t renderedAtNs;  // the performance counter when the mixer last took samples
    int renderedFrames;    // how many it took then
};

namespace {

int ReadIo(void* opaque, uint8_t* buf, int size) {
    auto* m = static_cast<MediaMovie*>(opaque);
    const size_t n = m->source.table.read(buf, 1, static_cast<size_t>(size), m->source.handle);
    if (n == 0) return AVERROR_EOF;
    return static_cast<int>(n);
}

int64_t SeekIo(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MediaMovie*>(opaque);
    const StreamTable& t = m->source.table;
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        const int64_t at = t.tell(m->source.handle);
        if (at < 0 || t.seek(m->source.handle, 0, kSeekEnd) != 0) return -1;
        const int64_t size = t.tell(m->source.handle);
        if (t.seek(m->source.handle, at, kSeekSet) != 0) return -1;
        return size;
    }
    const int origin = whence == SEEK_CUR ? kSeekCur : whence == SEEK_END ? kSeekEnd : kSeekSet;
    if (t.seek(m->source.handle, offset, origin) != 0) return -1;
    return t.tell(m->source.handle);
}

// The demuxer asks to open a further file (a playlist entry, a reference
// of a container): never.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

int64_t ToUs(int64_t ts, AVRational base) {
    return av_rescale_q(ts, base, AVRational{1, 1000000});
}

int64_t StreamStartUs(const AVStream* s) {
    return s->start_time == AV_NOPTS_VALUE ? 0 : ToUs(s->start_time, s->time_base);
}

// The mixer's voice: takes ring samples while running, silence otherwise.
int Render(void* user, int16_t* out, int frames) {
    auto* m = static_cast<MediaMovie*>(user);
    std::lock_guard<std::mutex> guard(m->ringLock);
    if (!m->running || m->ringBaseUs < 0) return 0;
    const uint64_t avail = m->ringWritten - m->ringRead;
    const int n = static_cast<int>(std::min<uint64_t>(avail, static_cast<uint64_t>(frames)));
    for (int k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>((m->ringRead + k) % m->ringFrames) * 2;
        out[2 * k] = static_cast<int16_t>((m->ring[at] * m->gain) >> 16);
        out[2 * k + 1] = static_cast<int16_t>((m->ring[at + 1] * m->gain) >> 16);
    }
    m->ringRead += n;
    m->renderedAtNs = SysPerfCounter();
    m->renderedFrames = n;
    return n;
}

// Writes samples of the time us into the ring; those before the seek floor
// are dropped, those that do not fit are dropped too (the ring is sized so
// that a well-formed movie never fills it).
void RingWrite(MediaMovie* m, const int16_t* s, int frames, int64_t us) {
    if (us < m->seekFloorUs) {
        const int64_t skip = (m->seekFloorUs - us) * m->deviceRate / 1000000;
        if (skip >= frames) return;
        s += skip * 2;
        frames -= static_cast<int>(skip);
        us = m->seekFloorUs;
    }
    std::lock_guard<std::mutex> guard(m->ringLock);
    if (m->ringBaseUs < 0) {
        m->ringBaseUs = us;
        m->ringWritten = m->ringRead = 0;
    }
    const uint64_t room = m->ringFrames - (m->ringWritten - m->ringRead);
    const int n = static_cast<int>(std::min<uint64_t>(room, static_cast<uint64_t>(frames)));
    for (int k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>((m->ringWritten + k) % m->ringFrames) * 2;
        m->ring[at] = s[2 * k];
        m->ring[at + 1] = s[2 * k + 1];
    }
    m->ringWritten += n;
}

int64_t RingAheadUs(MediaMovie* m) {
    std::lock_guard<std::mutex> guard(m->ringLock);
    return static_cast<int64_t>(m->ringWritten - m->ringRead) * 1000000 / m->deviceRate;
}

int RingFree(MediaMovie* m) {
    std::lock_guard<std::mutex> guard(m->ringLock);
    return static_cast<int>(m->ringFrames - (m->ringWritten - m->ringRead));
}

void RingReset(MediaMovie* m) {
    std::lock_guard<std::mutex> guard(m->ringLock);
    m->ringWritten = m->ringRead = 0;
    m->ringBaseUs = -1;
    m->renderedFrames = 0;
}

// Decodes the frames the sound decoder has ready into the ring.
void DrainAudio(MediaMovie* m, AVFrame* f) {
    for (;;) {
        const int r = avcodec_receive_frame(m->audio, f);
        if (r == AVERROR_EOF) {
            m->audioEnded = 1;
            return;
        }
        if (r < 0) return;
        const AVStream* st = m->format->streams[m->audioIndex];
        int64_t us = -1;
        if (f->pts != AV_NOPTS_VALUE) us = ToUs(f->pts, st->time_base) - StreamStartUs(st);
        if (us < 0) {
            // Without a time of its own the block follows the ring's end.
            std::lock_guard<std::mutex> guard(m->ringLock);
            us = m->ringBaseUs < 0 ? 0
                                   : m->ringBaseUs + static_cast<int64_t>(m->ringWritten) *
                                                         1000000 / m->deviceRate;
        }
        const uint8_t** in = const_cast<const uint8_t**>(f->extended_data);
        // Room for everything this block gives, with what the resampler
        // still holds from the last.
        const int need = swr_get_out_samples(m->resampler, f->nb_samples) + 64;
        if (need > m->convertedFrames) {
            void* grown = av_realloc(m->converted, static_cast<size_t>(need) * 4);
            if (!grown) {
                av_frame_unref(f);
                continue;
            }
            m->converted = static_cast<int16_t*>(grown);
            m->convertedFrames = need;
        }
        uint8_t* outp = reinterpret_cast<uint8_t*>(m->converted);
        const int made = swr_convert(m->resampler, &outp, m->convertedFrames, in, f->nb_samples);
        if (made > 0) RingWrite(m, m->converted, made, us);
        av_frame_unref(f);
    }
}

void DecodeAudioPacket(MediaMovie* m, AVPacket* p) {
    if (!m->audio) return;
    AVFrame* f = av_frame_alloc();
    if (!f) return;
    if (avcodec_send_packet(m->audio, p) == AVERROR(EAGAIN)) {
        DrainAudio(m, f);
        avcodec_send_packet(m->audio, p);
    }
    DrainAudio(m, f);
    av_frame_free(&f);
}

// Reads one packet of the container into the queue of its stream. 0, or -1
// at the end of the container (or when the queue it belongs to is full).
int ReadPacket(MediaMovie* m) {
    if (m->demuxEnded) return -1;
    for (;;) {
        const int r = av_read_frame(m->format, m->packet);
        if (r < 0) {
            m->demuxEnded = 1;
            if (m->audio) {
                avcodec_send_packet(m->audio, nullptr);
                AVFrame* f = av_frame_alloc();
                if (f) DrainAudio(m, f);
                av_frame_free(&f);
            }
            return -1;
        }
        PacketQueue* q = m->packet->stream_index == m->videoIndex   ? &m->videoQueue
                         : m->packet->stream_index == m->audioIndex ? &m->audioQueue
                                                                    : nullptr;
        if (!q) {
            av_packet_unref(m->packet);
            continue;
        }
        // A full queue drops the packet: only the sound's can fill up (while
        // nothing takes its samples); the video queue is read only when
        // it has room.
        if (q->count == kQueueSize) {
            av_packet_unref(m->packet);
            continue;
        }
        AVPacket* copy = av_packet_alloc();
        if (!copy) {
            av_packet_unref(m->packet);
            return -1;
        }
        av_packet_move_ref(copy, m->packet);
        QueuePush(q, copy);
        return 0;
    }
}

// Decodes queued sound until the ring holds target microseconds or nothing
// more can be read without the video queue overflowing.
void FillAudio(MediaMovie* m, int64_t target) {
    if (!m->audio) {
        QueueClear(&m->audioQueue);
        return;
    }
    for (;;) {
        if (RingAheadUs(m) >= target) return;
        if (m->audioQueue.count > 0) {
            // A packet holds at most a few thousand samples; keep room for it.
            if (RingFree(m) < m->deviceRate / 4) return;
            AVPacket* p = QueuePop(&m->audioQueue);
            DecodeAudioPacket(m, p);
            av_packet_free(&p);
            continue;
        }
        if (m->videoQueue.count >= kQueueSize - 1) return;
        if (ReadPacket(m) != 0) return;
    }
}

// The next video frame into m->next. 1, or 0 when the stream has none left.
int DecodeNext(MediaMovie* m) {
    for (;;) {
        if (m->videoEnded) return 0;
        const int r = avcodec_receive_frame(m->video, m->next);
        if (r == 0) {
            const AVStream* st = m->format->streams[m->videoIndex];
            const int64_t ts = m->next->best_effort_timestamp;
            int64_t us = ts == AV_NOPTS_VALUE ? -1 : ToUs(ts, st->time_base) - StreamStartUs(st);
            // A frame without a time follows the one before it.
            if (us < 0) us = m->lastVideoUs < 0 ? 0 : m->lastVideoUs + m->info.frameTimeUs;
            m->lastVideoUs = us;
            m->next->pts = us;
            // Frames before the point a seek went to are passed over.
            if (us + m->info.frameTimeUs <= m->seekFloorUs) {
                av_frame_unref(m->next);
                continue;
            }
            return 1;
        }
        if (r == AVERROR_EOF) {
            m->videoEnded = 1;
            return 0;
        }
        if (r != AVERROR(EAGAIN)) {
            // A broken stream: what decoded so far is all there is.
            m->videoEnded = 1;
            return 0;
        }
        while (m->videoQueue.count == 0) {
            if (ReadPacket(m) != 0) break;
            // Sound read on the way is decoded while there is room for it.
            if (m->audioQueue.count > kQueueSize / 2) FillAudio(m, INT64_MAX);
        }
        AVPacket* p = QueuePop(&m->videoQueue);
        // Errors of single packets are passed over; a damaged stream plays
        // what decodes.
        avcodec_send_packet(m->video, p);
        av_packet_free(&p);
    }
}

void Convert(MediaMovie* m, const AVFrame* f, void* dst, int pitch) {
    const AVPixelFormat out = m->pixels == kMediaPixels565 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGR0;
    // Nothing is scaled; the filter only shapes the colour planes of sizes
    // that the scaler's direct converters do not take (odd ones). Bicubic is
    // what the ffmpeg command uses, so frames match its decode exactly.
    m->scaler = sws_getCachedContext(m->scaler, f->width, f->height,
                                     static_cast<AVPixelFormat>(f->format), m->info.width,
                                     m->info.height, out, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m->scaler) return;
    // The scaler's vector converters work in runs of 8 (or 16) pixels and
    // drop a last short run that would pass the row's pitch: a frame whose
    // width is no multiple of 8 lost its right edge in a tightly packed
    // picture. They get rows padded to whole runs, on aligned addresses,
    // and the picture is copied out of those.
    const int bytes = m->pixels == kMediaPixels565 ? 2 : 4;
    const int rowBytes = m->info.width * bytes;
    const int paddedPitch = FFALIGN(FFALIGN(m->info.width, 16) * bytes, 64);
    const bool fits =
        pitch >= paddedPitch && pitch % 64 == 0 && reinterpret_cast<uintptr_t>(dst) % 64 == 0;
    uint8_t* planes[4] = {static_cast<uint8_t*>(dst), nullptr, nullptr, nullptr};
    int pitches[4] = {pitch, 0, 0, 0};
    if (!fits) {
        const size_t need = static_cast<size_t>(paddedPitch) * m->info.height;
        if (need > m->paddedSize) {
            av_freep(&m->paddedFrame);
            m->paddedSize = 0;
            m->paddedFrame = static_cast<uint8_t*>(av_malloc(need));
            if (!m->paddedFrame) return;
            m->paddedSize = need;
        }
        planes[0] = m->paddedFrame;
        pitches[0] = paddedPitch;
    }
    sws_scale(m->scaler, f->data, f->linesize, 0, f->height, planes, pitches);
    if (fits) return;
    for (int y = 0; y < m->info.height; ++y)
        memcpy(static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y) * pitch,
               m->paddedFrame + static_cast<size_t>(y) * paddedPitch,
               static_cast<size_t>(rowBytes));
}

void FreeAll(MediaMovie* m) {
    if (m->voice) AudioGeneratorRelease(m->voice);
    m->voice = nullptr;
    QueueClear(&m->videoQueue);
    QueueClear(&m->audioQueue);
    av_packet_free(&m->packet);
    av_frame_free(&m->current);
    av_frame_free(&m->next);
    avcodec_free_context(&m->video);
    avcodec_free_context(&m->audio);
    sws_freeContext(m->scaler);
    m->scaler = nullptr;
    swr_free(&m->resampler);
    av_freep(&m->converted);
    av_freep(&m->paddedFrame);
    m->paddedSize = 0;
    avformat_close_input(&m->format);
    if (m->io) av_freep(&m->io->buffer);
    avio_context_free(&m->io);
    if (m->ring) m->free(m->ring);
    m->ring = nullptr;
}

int OpenDecoder(const AVStream* st, AVCodecContext** out) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return -1;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return -1;
    if (avcodec_parameters_to_context(c, st->codecpar) < 0) {
        avcodec_free_context(&c);
        return -1;
    }
    c->pkt_timebase = st->time_base;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return -1;
    }
    *out = c;
    return 0;
}

// The sound decoder, resampler, ring and voice. Failure leaves the movie
// without sound.
void OpenSound(MediaMovie* m) {
    if (m->audioIndex < 0) return;
    const AVStream* st = m->format->streams[m->audioIndex];
    if (OpenDecoder(st, &m->audio) != 0) return;
    AudioFormat device{};
    AudioGetDeviceFormat(&device);
    if (device.rate < kAudioMinRate || device.rate > kAudioMaxRate) goto fail;
    m->deviceRate = device.rate;
    {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout inLayout{};
        if (m->audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            m->audio->ch_layout.nb_channels < 1)
            av_channel_layout_default(&inLayout, std::max(1, m->audio->ch_layout.nb_channels));
        else if (av_channel_layout_copy(&inLayout, &m->audio->ch_layout) < 0)
            goto fail;
        const int r =
            swr_alloc_set_opts2(&m->resampler, &stereo, AV_SAMPLE_FMT_S16, m->deviceRate, &inLayout,
                                m->audio->sample_fmt, m->audio->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || !m->resampler || swr_init(m->resampler) < 0) goto fail;
    }
    m->ringFrames = m->deviceRate * kRingSeconds;
    m->ring = static_cast<int16_t*>(
        g_sysAllocator.allocZero(static_cast<size_t>(m->ringFrames) * 4, "QvGraphics", __LINE__));
    if (!m->ring) goto fail;
    m->ringBaseUs = -1;
    m->voice = AudioGeneratorCreate(Render, m);
    if (!m->voice) goto fail;
    m->info.hasSound = 1;
    return;
fail:
    swr_free(&m->resampler);
    avcodec_free_context(&m->audio);
    if (m->ring) m->free(m->ring);
    m->ring = nullptr;
}

void Describe(MediaMovie* m) {
    MediaInfo& in = m->info;
    snprintf(in.container, sizeof in.container, "%s", m->format->iformat->name);
    const AVStream* vs = m->format->streams[m->videoIndex];
    AVRational rate = vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0 ? vs->avg_frame_rate
                                                                               : vs->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 1};
    in.frameRateNum = rate.num;
    in.frameRateDen = rate.den;
    in.frameTimeUs = rate.num > 0 ? av_rescale(1000000, rate.den, rate.num) : 40000;
    if (in.frameTimeUs <= 0 || in.frameTimeUs > 10000000) in.frameTimeUs = 40000;
    in.durationUs = m->format->duration == AV_NOPTS_VALUE
                        ? -1
                        : av_rescale_q(m->format->duration, AV_TIME_BASE_Q, AVRational{1, 1000000});
    for (unsigned i = 0; i < m->format->nb_streams && in.streamCount < 8; ++i) {
        const AVCodecParameters* p = m->format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        MediaStreamInfo& s = in.streams[in.streamCount++];
        s.video = p->codec_type == AVMEDIA_TYPE_VIDEO;
        const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
        snprintf(s.codec, sizeof s.codec, "%s", d ? d->name : "unknown");
        s.width = p->width;
        s.height = p->height;
        s.rate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
    }
}

// The open proper; each failure leaves the cleaning to the caller.
int OpenSteps(MediaMovie* m, const MediaOpenParams* params) {
    const StreamTable& t = m->source.table;
    // A stream that cannot seek cannot be repositioned or reopened at a time.
    const int64_t start = t.tell(m->source.handle);
    if (start < 0 || t.seek(m->source.handle, 0, kSeekEnd) != 0 ||
        t.seek(m->source.handle, start, kSeekSet) != 0)
        return kMediaErrSeekable;

    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBlock));
    if (!buffer) return kMediaErrMemory;
    m->io = avio_alloc_context(buffer, kIoBlock, 0, m, ReadIo, nullptr, SeekIo);
    if (!m->io) {
        av_free(buffer);
        return kMediaErrMemory;
    }
    m->format = avformat_alloc_context();
    if (!m->format) return kMediaErrMemory;
    m->format->pb = m->io;
    m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m->format->io_open = RefuseOpen;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", kContainers, 0);
    const int r = avformat_open_input(&m->format, nullptr, nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) return kMediaErrOpen;  // the context is freed on failure
    if (avformat_find_stream_info(m->format, nullptr) < 0) return kMediaErrOpen;

    m->videoIndex = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m->videoIndex < 0) return kMediaErrNotMovie;
    const AVStream* vs = m->format->streams[m->videoIndex];
    const int w = vs->codecpar->width, h = vs->codecpar->height;
    if (w <= 0 || h <= 0) return kMediaErrNotMovie;
    if (vs->disposition & AV_DISPOSITION_ATTACHED_PIC) return kMediaErrNotMovie;
    const int bpp = params->pixels == kMediaPixels565 ? 2 : 4;
    if (w > params->maxSide || h > params->maxSide ||
        static_cast<int64_t>(w) * h * bpp > params->maxBytes)
        return kMediaErrTooLarge;
    m->info.width = w;
    m->info.height = h;
    if (OpenDecoder(vs, &m->video) != 0) return kMediaErrDecoder;
    const AVPixelFormat out =
        params->pixels == kMediaPixels565 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGR0;
    if (m->video->pix_fmt != AV_PIX_FMT_NONE && !sws_isSupportedInput(m->video->pix_fmt))
        return kMediaErrConverter;
    if (!sws_isSupportedOutput(out)) return kMediaErrConverter;
    m->packet = av_packet_alloc();
    m->current = av_frame_alloc();
    m->next = av_frame_alloc();
    if (!m->packet || !m->current || !m->next) return kMediaErrMemory;

    m->audioIndex =
        av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, m->videoIndex, nullptr, 0);
    Describe(m);
    if (params->wantSound && AudioIsOpen()) OpenSound(m);
    if (!m->audio) m->audioIndex = -1;
    return kMediaOk;
}

}  // namespace

MediaMovie* MediaOpen(const ReaderStream* source, const MediaOpenParams* params, int* error) {
    *error = kMediaErrMemory;
    av_log_set_level(AV_LOG_QUIET);
    const SysAllocator a = g_sysAllocator;
    void* block = a.allocZero(sizeof(MediaMovie), "QvGraphics", __LINE__);
    if (!block) return nullptr;
    auto* m = new (block) MediaMovie{};
    m->free = a.free;
    m->source = *source;
    m->pixels = params->pixels;
    m->videoIndex = m->audioIndex = -1;
    m->shownUs = m->lastVideoUs = -1;
    m->gain = 65536;
    m->ringBaseUs = -1;
    const int r = OpenSteps(m, params);
    if (r != kMediaOk) {
        FreeAll(m);
        void (*release)(void*) = m->free;
        m->~MediaMovie();
        release(block);
        *error = r;
        return nullptr;
    }
    *error = kMediaOk;
    return m;
}

void MediaClose(MediaMovie* m) {
    if (!m) return;
    FreeAll(m);
    m->source.table.close(m->source.handle);
    void (*release)(void*) = m->free;
    m->~MediaMovie();
    release(m);
}

const MediaInfo* MediaGetInfo(const MediaMovie* m) {
    return &m->info;
}

int MediaFrameAt(MediaMovie* m, int64_t us, void* dst, int pitch) {
    bool advanced = false;
    for (;;) {
        if (!m->nextValid) m->nextValid = DecodeNext(m);
        if (!m->nextValid) break;
        if (m->next->pts > us && m->shownUs >= 0) break;
        // The next frame is due (or nothing was shown yet): it becomes the
        // current one and the frame after it is decoded ahead.
        av_frame_unref(m->current);
        av_frame_move_ref(m->current, m->next);
        m->nextValid = 0;
        m->shownUs = m->current->pts;
        advanced = true;
        if (m->current->pts >= us) break;
    }
    FillAudio(m, kFillAheadUs);
    if (advanced) {
        Convert(m, m->current, dst, pitch);
        return 1;
    }
    return m->nextValid ? 0 : -1;
}

int MediaRedraw(MediaMovie* m, void* dst, int pitch) {
    if (m->shownUs < 0 || !m->current->data[0]) return -1;
    Convert(m, m->current, dst, pitch);
    return 0;
}

int64_t MediaShownTime(const MediaMovie* m) {
    return m->shownUs;
}

int MediaSeek(MediaMovie* m, int64_t us) {
    if (us < 0) us = 0;
    const AVStream* vs = m->format->streams[m->videoIndex];
    const int64_t ts = av_rescale_q(us, AVRational{1, 1000000}, vs->time_base) +
                       (vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time);
    if (av_seek_frame(m->format, m->videoIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m->format, m->videoIndex, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return -1;
    QueueClear(&m->videoQueue);
    QueueClear(&m->audioQueue);
    avcodec_flush_buffers(m->video);
    if (m->audio) avcodec_flush_buffers(m->audio);
    if (m->resampler) swr_init(m->resampler);
    av_frame_unref(m->next);
    m->nextValid = 0;
    m->shownUs = -1;
    m->lastVideoUs = -1;
    m->demuxEnded = m->videoEnded = m->audioEnded = 0;
    m->seekFloorUs = us;
    RingReset(m);
    return 0;
}

void MediaService(MediaMovie* m) {
    if (m && m->audio) FillAudio(m, kFillAheadUs);
}

void MediaSoundRun(MediaMovie* m, int run) {
    if (!m->voice) return;
    std::lock_guard<std::mutex> guard(m->ringLock);
    m->running = run ? 1 : 0;
    m->renderedFrames = 0;
}

int MediaSoundClock(MediaMovie* m, int64_t* us) {
    if (!m->voice) return 0;
    // Asked before the ring's lock: the mixer takes its own lock first.
    const int manual = AudioIsManual();
    std::lock_guard<std::mutex> guard(m->ringLock);
    if (m->ringBaseUs < 0) {
        // Nothing decoded yet: the sound holds the clock at its start only
        // while more may come.
        return 0;
    }
    if (m->ringRead >= m->ringWritten && m->audioEnded) return 0;
    int64_t t = m->ringBaseUs + static_cast<int64_t>(m->ringRead) * 1000000 / m->deviceRate;
    // Between two mixer passes the sound plays on: add the time since the
    // last one, up to the length of what it took (a real device only).
    if (!manual && m->running && m->renderedFrames > 0) {
        const int64_t since = (SysPerfCounter() - m->renderedAtNs) / 1000;
        const int64_t span = static_cast<int64_t>(m->renderedFrames) * 1000000 / m->deviceRate;
        t -= span;
        t += std::clamp<int64_t>(since, 0, span);
    }
    *us = t;
    return 1;
}

void MediaSetVolume(MediaMovie* m, int hundredthsDb) {
    const int db = std::clamp(hundredthsDb, -10000, 0);
    // -10000 is silence; above it the gain follows the decibels.
    const int gain = db <= -10000 ? 0 : static_cast<int>(65536.0 * pow(10.0, db / 2000.0));
    std::lock_guard<std::mutex> guard(m->ringLock);
    m->gain = gain;
}
