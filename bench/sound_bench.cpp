// Sound: decoding through the converter against the plain library loops,
// and the mixer against SDL_mixer on the same 64 voices.
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file/file.h"
#include "platform/audio.h"
#include "sound/converter.h"
#include "sound/sound.h"

namespace {

// Loads encoded sounds whole into memory, so that file access stays outside the timed loops, and
// hands the same bytes to the competing decoders. A decoder returns just the number of PCM bytes
// it produced, and DecodeBench refuses to time one whose count differs from the converter's. The
// mixing pair plays the same VoiceSamples data and reports seconds of audio mixed per second of
// wall time: ours is driven by calls on the benchmark thread, while SDL_mixer runs on SDL's thread
// and is followed through the shared counter g_mixedFrames.
std::string Fixture(const char* name) {
    std::string bytes;
    FILE* f = fopen((std::string(QV_TESTDATA_DIR) + "/sound/" + name).c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    return bytes;
}

// The converter's whole output of a file, read in 4096-byte steps.
size_t DecodeOurs(const std::string& file) {
    ReaderStream r;
    ReaderStreamOpenMemory(&r, file.data(), static_cast<int64_t>(file.size()));
    SoundConverter c;
    // A failed open still has to close the reader; the comma expression does that and returns 0,
    // which DecodeBench treats as failure.
    if (OpenSoundConverter(&r, &c) != 0) return ReaderStreamClose(&r), 0;
    unsigned char buf[4096];
    size_t total = 0;
    // Zero or a negative count ends the loop, so an error midway shows up only as a shorter total.
    for (int n; (n = ReadSoundConverter(&c, buf, sizeof buf)) > 0;) total += static_cast<size_t>(n);
    CloseSoundConverter(&c);
    ReaderStreamClose(&r);
    return total;
}

// The peer reads from memory through its own minimal callbacks.
struct Bytes {
    const std::string* data;
    // Stays within 0..data->size(), which OggSeek enforces and OggRead relies on when it subtracts
    // it from the size.
    size_t position;
};
size_t OggRead(void* p, size_t size, size_t count, void* src) {
    auto* b = static_cast<Bytes*>(src);
    // Whole items only, clipped to what is left: with size 1, count 4096 and 100 bytes remaining,
    // n is 100. At the end it is 0, which vorbisfile takes as end of file.
    const size_t n = std::min(size * count, b->data->size() - b->position) / size;
    memcpy(p, b->data->data() + b->position, n * size);
    b->position += n * size;
    return n;
}
int OggSeek(void* src, ogg_int64_t off, int origin) {
    auto* b = static_cast<Bytes*>(src);
    const int64_t base = origin == SEEK_CUR   ? static_cast<int64_t>(b->position)
                         : origin == SEEK_END ? static_cast<int64_t>(b->data->size())
                                              : 0;
    // The end itself is a valid position, since vorbisfile seeks there to learn the length. A
    // rejected seek leaves the position as it was.
    if (base + off < 0 || base + off > static_cast<int64_t>(b->data->size())) return -1;
    b->position = static_cast<size_t>(base + off);
    return 0;
}
long OggTell(void* src) {
    return static_cast<long>(static_cast<Bytes*>(src)->position);
}

size_t DecodeVorbisfile(const std::string& file) {
    Bytes s{&file, 0};
    OggVorbis_File vf;
    // No close callback: the bytes belong to the caller, so ov_clear has nothing to release here.
    const ov_callbacks cb{OggRead, OggSeek, nullptr, OggTell};
    if (ov_open_callbacks(&s, &vf, nullptr, 0, cb) != 0) return 0;
    char buf[4096];
    size_t total = 0;
    int bitstream = 0;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. Reading carries on
    // across the chained copies, with bitstream receiving the index of the current one.
    for (long n; (n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bitstream)) > 0;)
        total += static_cast<size_t>(n);
    ov_clear(&vf);
    return total;
}

size_t DecodeMpg123(const std::string& file) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // With gapless decoding off, the encoder's delay and padding samples stay in the output and
    // count towards the length compared with ours.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Clearing all formats and then allowing one fixes the output at 44100 Hz stereo 16-bit,
    // whatever the stream holds.
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    unsigned char buf[4096];
    size_t total = 0;
    for (size_t at = 0; at < file.size(); at += 2048) {
        mpg123_feed(h, reinterpret_cast<const unsigned char*>(file.data()) + at,
                    std::min<size_t>(2048, file.size() - at));
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(h, buf, sizeof buf, &done);
            // Added before r is looked at, because a read that ends in MPG123_NEED_MORE can still
            // have delivered bytes.
            total += done;
            // A format notice is not the end of the data, so the same input is read on; any other
            // non-OK result goes back to feed the next 2048 bytes.
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK || done == 0) break;
        }
    }
    mpg123_delete(h);
    return total;
}

void DecodeBench(benchmark::State& state, const char* name, size_t (*decode)(const std::string&)) {
    // Five seconds of sound (the 0.2 s fixture chained 25 times), so that the
    // decoding, not the opening, is measured.
    const std::string one = Fixture(name);
    std::string file;
    for (int i = 0; i < (getenv("QV_BENCH_SMALL") ? 1 : 25); ++i) file += one;
    const size_t expected = DecodeOurs(file);
    if (expected == 0 || decode(file) != expected) {
        state.SkipWithError("the decoders disagree on the output length");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(decode(file));
    // Counts decoded PCM bytes, not compressed input, so the rates of the two decoders of a format
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

void decode_ogg_ours(benchmark::State& s) {
    DecodeBench(s, "tone44.ogg", DecodeOurs);
}
void decode_ogg_vorbisfile(benchmark::State& s) {
    DecodeBench(s, "tone44.ogg", DecodeVorbisfile);
}
void decode_mp3_ours(benchmark::State& s) {
    DecodeBench(s, "tone44.mp3", DecodeOurs);
}
void decode_mp3_mpg123(benchmark::State& s) {
    DecodeBench(s, "tone44.mp3", DecodeMpg123);
}
BENCHMARK(decode_ogg_ours)->Name("decode_ogg/ours");
BENCHMARK(decode_ogg_vorbisfile)->Name("decode_ogg/vorbisfile");
BENCHMARK(decode_mp3_ours)->Name("decode_mp3/ours");
BENCHMARK(decode_mp3_mpg123)->Name("decode_mp3/mpg123");

// ---------------------------------------------------------------- mixing

constexpr int kVoices = 64;
constexpr int kRate = 44100;

// One second of a stereo 16-bit sound per voice, each voice its own tone.
std::vector<int16_t> VoiceSamples(int v) {
    std::vector<int16_t> s(2 * kRate);
    for (int i = 0; i < kRate; ++i) {
        // Values run from -1000 to 999; voice 0 at i = 1 gives 111 - 1000 = -889. At i = 0 every
        // voice is -1000, so 64 aligned voices sum to -64000, beyond the 16-bit range.
        s[2 * i] = static_cast<int16_t>((i * (v + 3) * 37) % 2000 - 1000);
        s[2 * i + 1] = static_cast<int16_t>((i * (v + 5) * 29) % 2000 - 1000);
    }
    return s;
}

int Seconds() {
    return getenv("QV_BENCH_SMALL") ? 1 : 4;
}

void mix_64voices_ours(benchmark::State& state) {
    AudioOpen(1);
    const AudioFormat f{2, kRate, 16};
    std::vector<AudioBuffer*> voices;
    for (int v = 0; v < kVoices; ++v) {
        // 4 bytes per stereo frame, so 4 * kRate bytes hold exactly the one second that
        // VoiceSamples makes.
        AudioBuffer* b = AudioBufferCreate(&f, 4 * kRate);
        void *p1, *p2;
        uint32_t n1, n2;
        AudioBufferLock(b, 0, 4 * kRate, &p1, &n1, &p2, &n2);
        const std::vector<int16_t> s = VoiceSamples(v);
        memcpy(p1, s.data(), n1);
        AudioBufferUnlock(b, p1, n1, p2, n2);
        AudioBufferPlay(b, 1);
        voices.push_back(b);
    }
    std::vector<int16_t> out(2 * kRate);
    for (auto _ : state) {
        for (int k = 0; k < Seconds(); ++k) AudioAdvance(kRate, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides by the elapsed time: 10 iterations of 4 s mixed in half a second report 80.
    state.counters["audio_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * Seconds()), benchmark::Counter::kIsRate);
    AudioClose();
}
BENCHMARK(mix_64voices_ours)
    ->Name("mix_64voices/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

std::atomic<int64_t> g_mixedFrames{0};
void CountMixed(void*, Uint8*, int len) {
    // len is in bytes and a 16-bit stereo frame takes 4, so a 16384-byte block adds 4096 frames.
    // Relaxed order is enough because the count publishes no other data.
    g_mixedFrames.fetch_add(len / 4, std::memory_order_relaxed);
}

// SDL_mixer mixes on SDL's audio thread; the disk driver without delay
// writing to /dev/null makes that thread mix as fast as it can, so the wall
// time per second of audio is the mixing cost.
void mix_64voices_sdl_mixer(benchmark::State& state) {
    // The driver settings must be in the environment before SDL's audio starts and the device
    // opens.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 4096) != 0) {
        state.SkipWithError("SDL_mixer cannot open the disk driver");
        return;
    }
    Mix_Pause(-1);
    Mix_AllocateChannels(kVoices);
    std::vector<std::vector<int16_t>> data;
    std::vector<Mix_Chunk*> chunks;
    for (int v = 0; v < kVoices; ++v) {
        data.push_back(VoiceSamples(v));
        // The chunk points at the samples without copying them, so data must outlive it. Growing
        // data moves the inner vectors but keeps their sample buffers in place.
        chunks.push_back(Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(data.back().data()),
                                           static_cast<Uint32>(data.back().size() * 2)));
        Mix_PlayChannel(v, chunks.back(), -1);
    }
    Mix_SetPostMix(CountMixed, nullptr);
    Mix_Resume(-1);
    for (auto _ : state) {
        // The count advances a block at a time, so a wait overshoots a little: with 4096-frame
        // blocks, 176400 frames take 44 callbacks, or 180224 frames.
        const int64_t until = g_mixedFrames.load() + int64_t{kRate} * Seconds();
        while (g_mixedFrames.load(std::memory_order_relaxed) < until) std::this_thread::yield();
    }
    state.counters["audio_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * Seconds()), benchmark::Counter::kIsRate);
    // Channels stop before their chunks are freed, and the sample vectors go last, when the
    // function returns.
    Mix_HaltChannel(-1);
    Mix_SetPostMix(nullptr, nullptr);
    for (Mix_Chunk* c : chunks) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(mix_64voices_sdl_mixer)
    ->Name("mix_64voices/sdl_mixer")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One message-pump pass of the game's music: 17 ms of mixing and the
// refill of a looping MP3 stream sound. Reported per pass.
void refill_music_ours(benchmark::State& state) {
    std::string mp3;
    for (int i = 0; i < 25; ++i) mp3 += Fixture("tone44.mp3");
    g_sound.settings = SoundSettings{1};
    g_soundImports = SoundImports{};
    if (SoundInit() != 0) {
        state.SkipWithError("no sound");
        return;
    }
    // In force for this one load only; it is put back to 0 right after.
    g_sound.createType = 2;
    const int h = LoadSoundFromMemoryInternal(mp3.data(), static_cast<int>(mp3.size()), 1);
    g_sound.createType = 0;
    // The 25 copies last about 5 s, or some 294 passes of 17 ms, so the sound has to loop to
    // outlast the timing.
    PlaySoundHandleInternal(h, PLAY_LOOP, 1);
    std::vector<int16_t> out(2 * 750);
    for (auto _ : state) {
        AudioAdvance(750, out.data());  // 17 ms at 44100 Hz
        RefillAllStreamSounds();
    }
    // Checked after timing, since passes over a stopped sound would not measure the refill.
    if (CheckSoundHandleInternal(h) != 1) state.SkipWithError("the music stopped");
    state.SetItemsProcessed(state.iterations());
    SoundEnd();
}
BENCHMARK(refill_music_ours)->Name("refill_music/ours");

}  // namespace
