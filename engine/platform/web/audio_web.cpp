// The audio service of the browser build: the native mixer as it is, with
// an output that mixes as the performance clock moves, on each look at the
// message queue. Under node the mixed sound goes nowhere; a page hands it
// to Web Audio. There is one thread, so the lock never waits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "platform/audio.h"
#include "platform/system.h"
#include "platform/web/audio_out_web.h"
#include "platform/web/window_web.h"

// Every record here comes from the platform allocator record (the engine's
// tracker once it is installed) and is plain data: it is set up by
// assignment and given back with the free function it keeps, never through
// constructors or destructors.

namespace {

// The block a buffer and its duplicates play: this header, then the bytes.
struct alignas(16) AudioData {
    void (*free)(void*);  // gives this block back to the allocator that made it
    uint32_t size;        // bytes after the header
    int users;            // buffers reading it; changed under the mixer's lock
};
static_assert(sizeof(AudioData) % 16 == 0, "the bytes keep the block's alignment");

unsigned char* Bytes(AudioData* d) {
    return reinterpret_cast<unsigned char*>(d + 1);
}

}  // namespace

struct AudioBuffer {
    AudioData* data;      // shared with duplicates
    AudioFormat format;   // how the bytes are read
    uint32_t frames;      // whole frames in the data
    uint64_t position;    // play position in frames, 32.32 fixed point
    int playing;          // 1 while the mixer reads it
    int looping;          // 1 to go on at the start after the end
    int gain;             // 0..65536, from the volume
    int pan;              // hundredths of a decibel off the other side: -10000 (left) ..10000
    int sideGain[2];      // 0..65536, left and right: gain with the pan applied
    AudioBuffer* next;    // the mixer's list
    void (*free)(void*);  // gives this record back
};

struct AudioGenerator {
    int (*render)(void* user, int16_t* out, int frames);
    void* user;
    AudioGenerator* next;  // the mixer's list
    void (*free)(void*);   // gives this record back
};

static_assert(std::is_trivially_destructible_v<AudioBuffer> &&
              std::is_trivially_destructible_v<AudioGenerator>);

namespace {

constexpr int kMixBlock = 1024;  // frames mixed per accumulator pass

// The mixer's working blocks are part of the state rather than allocated:
// the pump mixes under the lock and must never fail in an allocator (the
// tracker may even write its log there).
struct AudioState {
    std::mutex lock;                   // guards every field and every buffer
    int open;                          // 1 between AudioOpen and AudioClose
    int manual;                        // 1 when AudioAdvance drives the mixer
    int device;                        // 1 while the output runs, 0 without one
    double mixedUntilMs;               // performance time the output has mixed up to
    AudioFormat deviceFormat;          // the output format
    AudioBuffer* buffers;              // every live buffer, newest first
    int bufferCount;                   // their number
    AudioGenerator* generators;        // voices rendered while mixing
    int16_t generated[kMixBlock * 2];  // one block of a generator's output
    int32_t mix[kMixBlock * 2];        // accumulator of one mixing block
    int16_t out16[kMixBlock * 2];      // 16-bit output for an 8-bit device
};

AudioState g_audio;

// Lists are kept newest first: voices are summed before anything is
// clipped, so the order they are mixed in changes nothing.
template <typename T>
void LinkFirst(T** list, T* item) {
    item->next = *list;
    *list = item;
}

// Takes item out of list: false when it is not there (already given back
// by AudioClose). item is only compared, never read, until it is found.
template <typename T>
bool Unlink(T** list, T* item) {
    for (T** link = list; *link; link = &(*link)->next) {
        if (*link == item) {
            *link = item->next;
            return true;
        }
    }
    return false;
}

// Gives back a buffer taken out of the mixer, and its data when it was the
// last user. Runs outside the lock: the users count was settled under it.
void FreeBuffer(AudioBuffer* b, bool lastUser) {
    if (lastUser) b->data->free(b->data);
    b->free(b);
}

bool FormatValid(const AudioFormat* f) {
    return f && (f->channels == 1 || f->channels == 2) && (f->bits == 8 || f->bits == 16) &&
           f->rate >= kAudioMinRate && f->rate <= kAudioMaxRate;
}

uint32_t FrameBytes(const AudioFormat& f) {
    return static_cast<uint32_t>(f.channels * f.bits / 8);
}

// One sample of channel ch at frame i, as a signed 16-bit value.
template <int Bits, int Channels>
inline int32_t Sample(const unsigned char* p, uint32_t i, int ch) {
    if constexpr (Bits == 8) {
        return (static_cast<int32_t>(p[i * Channels + ch]) - 128) << 8;
    } else {
        int16_t v;
        memcpy(&v, p + (static_cast<size_t>(i) * Channels + ch) * 2, 2);
        return v;
    }
}

// Adds up to frames output frames of buffer b into acc (DevChannels
// interleaved), converting its rate with linear interpolation. Returns 0
// once a one-shot buffer has reached its end (it is then stopped at 0).
template <int Bits, int Channels, int DevChannels>
void MixVoice(AudioBuffer* b, int32_t* acc, int frames, uint64_t step) {
    const unsigned char* p = Bytes(b->data);
    const uint32_t n = b->frames;
    uint64_t pos = b->position;
    const int32_t gainL = b->sideGain[0], gainR = b->sideGain[1];
    const bool plain = gainL == 65536 && gainR == 65536;
    auto scale = [](int32_t v, int32_t g) {
        return static_cast<int32_t>((static_cast<int64_t>(v) * g) >> 16);
    };
    for (int o = 0; o < frames; ++o) {
        const uint32_t i = static_cast<uint32_t>(pos >> 32);
        const int32_t frac = static_cast<int32_t>((pos >> 17) & 0x7FFF);  // 15 bits
        uint32_t j = i + 1;
        if (j >= n) j = b->looping ? 0 : i;
        int32_t v[2];
        for (int c = 0; c < Channels; ++c) {
            const int32_t s0 = Sample<Bits, Channels>(p, i, c);
            const int32_t s1 = Sample<Bits, Channels>(p, j, c);
            v[c] = s0 + (((s1 - s0) * frac) >> 15);
        }
        if constexpr (DevChannels == 2) {
            if (plain) {
                acc[o * 2] += v[0];
                acc[o * 2 + 1] += v[Channels - 1];
            } else {
                acc[o * 2] += scale(v[0], gainL);
                acc[o * 2 + 1] += scale(v[Channels - 1], gainR);
            }
        } else {
            // One output channel: the pan has no side to favour.
            const int32_t g = b->gain;
            const int32_t a = g == 65536 ? v[0] : scale(v[0], g);
            if constexpr (Channels == 2)
                acc[o] += (a + (g == 65536 ? v[1] : scale(v[1], g))) >> 1;
            else
                acc[o] += a;
        }
        pos += step;
        if ((pos >> 32) >= n) {
            if (b->looping) {
                pos %= static_cast<uint64_t>(n) << 32;  // a step may pass a short buffer
            } else {
                b->playing = 0;
                b->position = 0;
                return;
            }
        }
    }
    b->position = pos;
}

template <int DevChannels>
void MixOne(AudioBuffer* b, int32_t* acc, int frames, int deviceRate) {
    const uint64_t step = (static_cast<uint64_t>(b->format.rate) << 32) / deviceRate;
    const int kind = (b->format.bits == 16 ? 2 : 0) + (b->format.channels - 1);
    switch (kind) {  // chosen once per block, never per sample
        case 0:
            MixVoice<8, 1, DevChannels>(b, acc, frames, step);
            break;
        case 1:
            MixVoice<8, 2, DevChannels>(b, acc, frames, step);
            break;
        case 2:
            MixVoice<16, 1, DevChannels>(b, acc, frames, step);
            break;
        default:
            MixVoice<16, 2, DevChannels>(b, acc, frames, step);
            break;
    }
}

// Mixes frames device frames of every playing buffer into out (16-bit,
// clipped). The caller holds the lock.
void MixLocked(int frames, int16_t* out) {
    const int dch = g_audio.deviceFormat.channels;
    const int rate = g_audio.deviceFormat.rate;
    for (int done = 0; done < frames;) {
        const int n = std::min(kMixBlock, frames - done);
        int32_t* acc = g_audio.mix;
        std::fill(acc, acc + n * dch, 0);
        for (AudioBuffer* b = g_audio.buffers; b; b = b->next) {
            if (!b->playing || b->frames == 0) continue;
            if (dch == 2)
                MixOne<2>(b, acc, n, rate);
            else
                MixOne<1>(b, acc, n, rate);
        }
        for (AudioGenerator* g = g_audio.generators; g; g = g->next) {
            int16_t* s = g_audio.generated;
            const int made = std::clamp(g->render(g->user, s, n), 0, n);
            for (int k = 0; k < made; ++k) {
                if (dch == 2) {
                    acc[2 * k] += s[2 * k];
                    acc[2 * k + 1] += s[2 * k + 1];
                } else {
                    acc[k] += (s[2 * k] + s[2 * k + 1]) >> 1;
                }
            }
        }
        if (out) {
            int16_t* o = out + static_cast<size_t>(done) * dch;
            for (int k = 0; k < n * dch; ++k)
                o[k] = static_cast<int16_t>(std::clamp(acc[k], -32768, 32767));
        }
        done += n;
    }
}

int Gain(int hundredthsDb) {
    if (hundredthsDb >= 0) return 65536;
    if (hundredthsDb <= -10000) return 0;
    return static_cast<int>(65536.0 * std::pow(10.0, hundredthsDb / 2000.0));
}

// The volume on each side: a pan towards one side lowers the other by its
// amount. Under the mixer's lock.
void SetSideGains(AudioBuffer* b) {
    const int64_t left = Gain(b->pan > 0 ? -b->pan : 0);
    const int64_t right = Gain(b->pan < 0 ? b->pan : 0);
    b->sideGain[0] = static_cast<int>(b->gain * left >> 16);
    b->sideGain[1] = static_cast<int>(b->gain * right >> 16);
}

// The format the device is opened in: 16-bit stereo at 44.1 kHz.
constexpr AudioFormat kStartFormat{2, 44100, 16};

}  // namespace

// The output starts at once here: there is nothing to open ahead.
void AudioPrepare() {}
void AudioPrepareWait() {}

int AudioOpen(int manual) {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    if (g_audio.open) return -1;
    g_audio.deviceFormat = kStartFormat;
    g_audio.device = manual ? 0 : 1;
    g_audio.mixedUntilMs = SysPerfCounter() / 1e6;
    g_audio.open = 1;
    g_audio.manual = manual ? 1 : 0;
    return 0;
}

void AudioClose() {
    AudioBuffer* buffers;
    AudioGenerator* generators;
    {
        std::lock_guard<std::mutex> guard(g_audio.lock);
        if (!g_audio.open) return;
        buffers = g_audio.buffers;
        generators = g_audio.generators;
        g_audio.buffers = nullptr;
        g_audio.bufferCount = 0;
        g_audio.generators = nullptr;
        g_audio.device = 0;
        g_audio.open = 0;
        g_audio.manual = 0;
    }
    // Out of every list now, so no other call reaches these records.
    while (AudioBuffer* b = buffers) {
        buffers = b->next;
        FreeBuffer(b, --b->data->users == 0);
    }
    while (AudioGenerator* g = generators) {
        generators = g->next;
        g->free(g);
    }
}

int AudioIsOpen() {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    return g_audio.open;
}

int AudioIsManual() {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    return g_audio.manual;
}

void AudioDescribe(char* driver, int driverSize, char* device, int deviceSize) {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    snprintf(driver, static_cast<size_t>(driverSize), "%s", g_audio.manual ? "manual" : "web");
    snprintf(device, static_cast<size_t>(deviceSize), "%s",
             g_audio.manual ? "manual mixer (tests)" : "default output device");
}

void AudioGetCaps(AudioCaps* out) {
    *out = AudioCaps{1, 1, 1, 1, 1, 1, 1, 1, kAudioMinRate, kAudioMaxRate, 0, 0};
}

int AudioSetDeviceFormat(const AudioFormat* format) {
    if (!FormatValid(format)) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    if (!g_audio.open) return -1;
    g_audio.deviceFormat = *format;
    return 0;
}

void AudioGetDeviceFormat(AudioFormat* out) {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    *out = g_audio.deviceFormat;
}

AudioBuffer* AudioBufferCreate(const AudioFormat* format, uint32_t bytes) {
    if (!FormatValid(format)) return nullptr;
    const uint32_t fb = FrameBytes(*format);
    const uint32_t size = bytes / fb * fb;
    if (size == 0) return nullptr;
    // Allocated before the lock is taken: the allocator may be slow or log.
    const SysAllocator a = g_sysAllocator;
    auto* data = static_cast<AudioData*>(a.alloc(sizeof(AudioData) + size, "QvSound", __LINE__));
    if (!data) return nullptr;
    auto* b = static_cast<AudioBuffer*>(a.alloc(sizeof(AudioBuffer), "QvSound", __LINE__));
    if (!b) {
        a.free(data);
        return nullptr;
    }
    *data = AudioData{a.free, size, 1};
    memset(Bytes(data), format->bits == 8 ? 0x80 : 0, size);
    *b = AudioBuffer{data, *format, size / fb, 0, 0, 0, 65536, 0, {65536, 65536}, nullptr, a.free};
    {
        std::lock_guard<std::mutex> guard(g_audio.lock);
        if (g_audio.open) {
            LinkFirst(&g_audio.buffers, b);
            g_audio.bufferCount += 1;
            return b;
        }
    }
    FreeBuffer(b, true);
    return nullptr;
}

AudioBuffer* AudioBufferDuplicate(AudioBuffer* source) {
    if (!source) return nullptr;
    const SysAllocator a = g_sysAllocator;
    auto* b = static_cast<AudioBuffer*>(a.alloc(sizeof(AudioBuffer), "QvSound", __LINE__));
    if (!b) return nullptr;
    {
        std::lock_guard<std::mutex> guard(g_audio.lock);
        if (g_audio.open) {
            // The source's data, layout and volume, stopped at the start.
            *b = *source;
            b->position = 0;
            b->playing = 0;
            b->looping = 0;
            b->next = nullptr;
            b->free = a.free;
            source->data->users += 1;
            LinkFirst(&g_audio.buffers, b);
            g_audio.bufferCount += 1;
            return b;
        }
    }
    a.free(b);
    return nullptr;
}

void AudioBufferRelease(AudioBuffer* buffer) {
    if (!buffer) return;
    bool lastUser;
    {
        std::lock_guard<std::mutex> guard(g_audio.lock);
        if (!Unlink(&g_audio.buffers, buffer)) return;  // already gone with AudioClose
        g_audio.bufferCount -= 1;
        lastUser = --buffer->data->users == 0;
    }
    FreeBuffer(buffer, lastUser);
}

int AudioBufferLock(AudioBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1,
                    uint32_t* size1, void** region2, uint32_t* size2) {
    if (!buffer) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    const uint32_t size = buffer->data->size;
    if (bytes == 0 || bytes > size || offset >= size) return -1;
    unsigned char* p = Bytes(buffer->data);
    const uint32_t first = std::min(bytes, size - offset);
    *region1 = p + offset;
    *size1 = first;
    if (region2) *region2 = first < bytes ? p : nullptr;
    if (size2) *size2 = bytes - first;
    if (first < bytes && (!region2 || !size2)) return -1;
    return 0;
}

int AudioBufferUnlock(AudioBuffer* buffer, void* region1, uint32_t size1, void* region2,
                      uint32_t size2) {
    if (!buffer) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    const unsigned char* p = Bytes(buffer->data);
    const auto inside = [&](void* r, uint32_t n) {
        const auto* c = static_cast<const unsigned char*>(r);
        return c >= p && n <= buffer->data->size &&
               static_cast<uint32_t>(c - p) <= buffer->data->size - n;
    };
    if (!region1 || !inside(region1, size1)) return -1;
    if (region2 && !inside(region2, size2)) return -1;
    return 0;
}

int AudioBufferPlay(AudioBuffer* buffer, int looping) {
    if (!buffer) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    buffer->playing = 1;
    buffer->looping = looping ? 1 : 0;
    return 0;
}

int AudioBufferStop(AudioBuffer* buffer) {
    if (!buffer) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    buffer->playing = 0;
    return 0;
}

int AudioBufferStatus(AudioBuffer* buffer) {
    if (!buffer) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    if (!buffer->playing) return 0;
    return kAudioPlaying | (buffer->looping ? kAudioLooping : 0);
}

int AudioBufferGetPosition(AudioBuffer* buffer, uint32_t* play, uint32_t* write) {
    if (!buffer) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    const uint32_t pos = static_cast<uint32_t>(buffer->position >> 32) * FrameBytes(buffer->format);
    if (play) *play = pos;
    if (write) *write = pos;
    return 0;
}

int AudioBufferSetPosition(AudioBuffer* buffer, uint32_t offset) {
    if (!buffer) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    if (offset >= buffer->data->size) return -1;
    const uint32_t frame = offset / FrameBytes(buffer->format);
    if (frame >= buffer->frames) return -1;
    buffer->position = static_cast<uint64_t>(frame) << 32;
    return 0;
}

int AudioBufferSetFormat(AudioBuffer* buffer, const AudioFormat* format) {
    if (!buffer || !FormatValid(format)) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    const uint32_t fb = FrameBytes(*format);
    const uint32_t frames = buffer->data->size / fb;
    if (frames == 0) return -1;
    const uint64_t byte = (buffer->position >> 32) * FrameBytes(buffer->format);
    buffer->format = *format;
    buffer->frames = frames;
    buffer->position = std::min<uint64_t>(byte / fb, frames - 1) << 32;
    return 0;
}

void AudioBufferGetFormat(AudioBuffer* buffer, AudioFormat* out) {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    *out = buffer->format;
}

uint32_t AudioBufferSize(AudioBuffer* buffer) {
    return buffer ? buffer->data->size : 0;
}

int AudioBufferSetVolume(AudioBuffer* buffer, int hundredthsDb) {
    if (!buffer || hundredthsDb > 0 || hundredthsDb < -10000) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    buffer->gain = Gain(hundredthsDb);
    SetSideGains(buffer);
    return 0;
}

int AudioBufferSetPan(AudioBuffer* buffer, int hundredthsDb) {
    if (!buffer || hundredthsDb < -10000 || hundredthsDb > 10000) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    buffer->pan = hundredthsDb;
    SetSideGains(buffer);
    return 0;
}

int AudioBufferSetRate(AudioBuffer* buffer, int rate) {
    if (!buffer || rate < kAudioMinRate || rate > kAudioMaxRate) return -1;
    std::lock_guard<std::mutex> guard(g_audio.lock);
    buffer->format.rate = rate;
    return 0;
}

int AudioBufferCount() {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    return g_audio.bufferCount;
}

AudioGenerator* AudioGeneratorCreate(int (*render)(void* user, int16_t* out, int frames),
                                     void* user) {
    if (!render) return nullptr;
    const SysAllocator a = g_sysAllocator;
    auto* g = static_cast<AudioGenerator*>(a.alloc(sizeof(AudioGenerator), "QvSound", __LINE__));
    if (!g) return nullptr;
    *g = AudioGenerator{render, user, nullptr, a.free};
    {
        std::lock_guard<std::mutex> guard(g_audio.lock);
        if (g_audio.open) {
            LinkFirst(&g_audio.generators, g);
            return g;
        }
    }
    a.free(g);
    return nullptr;
}

void AudioGeneratorRelease(AudioGenerator* generator) {
    if (!generator) return;
    {
        std::lock_guard<std::mutex> guard(g_audio.lock);
        if (!Unlink(&g_audio.generators, generator)) return;  // already gone with AudioClose
    }
    generator->free(generator);
}

int AudioAdvance(int frames, int16_t* out) {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    if (!g_audio.open || !g_audio.manual || frames < 0) return -1;
    MixLocked(frames, out);
    return 0;
}

// Mixes what the output has played since the last look, at most a quarter
// of a second of it (a page in the background is not caught up with), into
// a block nobody hears yet.
void AudioWebPump() {
    std::lock_guard<std::mutex> guard(g_audio.lock);
    if (!g_audio.open || !g_audio.device) return;
    const double now = SysPerfCounter() / 1e6;
    const int rate = g_audio.deviceFormat.rate;
    double ms = now - g_audio.mixedUntilMs;
    if (ms > 250) {
        g_audio.mixedUntilMs = now - 250;
        ms = 250;
    }
    const int frames = static_cast<int>(ms * rate / 1000);
    if (frames <= 0) return;
    g_audio.mixedUntilMs += frames * 1000.0 / rate;
    for (int done = 0; done < frames; done += kMixBlock) {
        const int n = std::min(kMixBlock, frames - done);
        MixLocked(n, g_audio.out16);
        AudioOutWebFeed(g_audio.out16, n, g_audio.deviceFormat.channels, rate);
    }
}
