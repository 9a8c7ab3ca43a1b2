/*
 * Drives the mixer by hand and checks its output sample by sample, then checks what its buffers
 * and generators cost in memory. Mixer tests open the engine's audio in manual mode, fill buffers
 * through a lock, start them and pull device frames with AudioAdvance, so no timing or sound
 * hardware is involved. Two device tests go through SDL instead. The memory tests compare the
 * tracker's counts before and after, swap allocators while buffers are alive, and make allocations
 * fail. The audio state and the installed allocator are shared by the whole process, so each test
 * that opens the audio closes it again.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "support/failing_allocator.h"

namespace {

// Opens the audio in manual mode around each test. The tests that don't set a device format count
// on the one it opens with, 44100 Hz stereo: they read out[i * 2] as the left sample of frame i.
class Mixer : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(AudioOpen(1), 0); }
    void TearDown() override {
        // Closing also gives back the buffers a test left alive, which is why many tests never
        // release theirs. The count is therefore taken after the close.
        AudioClose();
        EXPECT_EQ(AudioBufferCount(), 0);
    }
    // Mixes frames device frames and returns them (device channels interleaved).
    std::vector<int16_t> Run(int frames) {
        // The format is asked for on every call because tests change the device in between, and
        // the channel count decides how many samples a frame takes.
        AudioFormat f;
        AudioGetDeviceFormat(&f);
        std::vector<int16_t> out(static_cast<size_t>(frames) * f.channels);
        EXPECT_EQ(AudioAdvance(frames, out.data()), 0);
        return out;
    }
};

// A buffer holding bytes, written through a whole-buffer lock.
AudioBuffer* MakeBuffer(const AudioFormat& f, const std::vector<unsigned char>& bytes) {
    AudioBuffer* b = AudioBufferCreate(&f, static_cast<uint32_t>(bytes.size()));
    if (!b) return nullptr;
    void *p1, *p2;
    uint32_t n1, n2;
    // A lock that starts at 0 can't wrap, so all the bytes lie in the first region and the second
    // is ignored. The size is asked of the buffer because creation rounds it down to whole frames;
    // n1 then never exceeds what bytes holds.
    if (AudioBufferLock(b, 0, AudioBufferSize(b), &p1, &n1, &p2, &n2) != 0) return nullptr;
    memcpy(p1, bytes.data(), n1);
    AudioBufferUnlock(b, p1, n1, p2, n2);
    return b;
}

std::vector<unsigned char> Pcm16(const std::vector<int16_t>& s) {
    std::vector<unsigned char> b(s.size() * 2);
    memcpy(b.data(), s.data(), b.size());
    return b;
}

// Renders no frames and leaves the output alone. It serves tests that only create and release a
// generator.
int SilentVoice(void*, int16_t*, int) {
    return 0;
}

// The first sample of a 16-bit buffer, read through a lock.
int16_t FirstSample(AudioBuffer* b) {
    void *p1, *p2;
    uint32_t n1, n2;
    // The -1 of a failed lock differs from the samples the callers expect, 1234 and 77, so a
    // failure shows up as a mismatch.
    if (AudioBufferLock(b, 0, 2, &p1, &n1, &p2, &n2) != 0) return -1;
    int16_t v;
    memcpy(&v, p1, 2);
    AudioBufferUnlock(b, p1, n1, p2, n2);
    return v;
}

}  // namespace

TEST_F(Mixer, LockGivesTwoRegionsWhenTheRangeWraps) {
    const AudioFormat f{1, 44100, 16};
    AudioBuffer* b = AudioBufferCreate(&f, 17);  // rounded down to 8 frames
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AudioBufferSize(b), 16u);
    void *p1, *p2, *base, *unused;
    uint32_t n1, n2, nb, nu;
    // Locking the whole buffer gives its base address, against which the regions of the next lock
    // are measured.
    ASSERT_EQ(AudioBufferLock(b, 0, 16, &base, &nb, &unused, &nu), 0);
    EXPECT_EQ(nb, 16u);
    EXPECT_EQ(unused, nullptr);
    EXPECT_EQ(nu, 0u);
    // Of the 8 bytes from offset 12 in a 16-byte buffer, 4 fit before the end (12 to 15) and the
    // other 4 continue at the base.
    ASSERT_EQ(AudioBufferLock(b, 12, 8, &p1, &n1, &p2, &n2), 0);
    EXPECT_EQ(p1, static_cast<char*>(base) + 12);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(p2, base);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(AudioBufferUnlock(b, p1, n1, p2, n2), 0);
    // A region of 8 bytes from offset 12 would end at 20, past the 16 bytes of the buffer, so the
    // unlock refuses it.
    EXPECT_EQ(AudioBufferUnlock(b, static_cast<char*>(base) + 12, 8, nullptr, 0), -1);

    // Refused in turn: an empty range, one longer than the buffer, and one that starts at the end.
    // An offset has to be below the size even though ranges may wrap.
    EXPECT_EQ(AudioBufferLock(b, 0, 0, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(AudioBufferLock(b, 0, 17, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(AudioBufferLock(b, 16, 1, &p1, &n1, &p2, &n2), -1);
    // Each entry has one bad field: the channels in the first two, then the bits, then a rate too
    // low and one too high.
    const AudioFormat bad[] = {
        {3, 44100, 16}, {0, 44100, 16}, {1, 44100, 24}, {1, 99, 8}, {2, 200001, 16}};
    for (const AudioFormat& f : bad) EXPECT_EQ(AudioBufferCreate(&f, 64), nullptr);
    // The outer f is meant again here, 16-bit mono. One byte is less than its 2-byte frame, so
    // rounding down leaves no frames and creation fails.
    EXPECT_EQ(AudioBufferCreate(&f, 1), nullptr);
}

TEST_F(Mixer, EveryFormatReachesBothDeviceLayouts) {
    struct Case {
        AudioFormat format;
        std::vector<unsigned char> frame;  // one frame of the source
        int16_t stereo[2];                 // expected on a stereo device
        int16_t mono;                      // expected on a mono device
    };
    // 8-bit samples are unsigned around 128 and 16-bit ones are little-endian: 0x90 is 144, and
    // (144 - 128) * 256 = 4096. A mono device gets the average of both channels, (-4096 + 8192) /
    // 2 = 2048. The last case pins the rounding: (-32768 + 32767) / 2 is -0.5 and has to come out
    // as -1, not 0.
    const Case cases[] = {
        {{1, 44100, 8}, {0x90}, {4096, 4096}, 4096},
        {{2, 44100, 8}, {0x70, 0xA0}, {-4096, 8192}, 2048},
        {{1, 44100, 16}, {0x34, 0x12}, {0x1234, 0x1234}, 0x1234},
        {{2, 44100, 16}, {0x00, 0x80, 0xFF, 0x7F}, {-32768, 32767}, -1},
    };
    for (int deviceChannels : {2, 1}) {
        const AudioFormat dev{deviceChannels, 44100, 16};
        ASSERT_EQ(AudioSetDeviceFormat(&dev), 0);
        for (const Case& c : cases) {
            std::vector<unsigned char> bytes;
            // Ten equal frames are played and twelve mixed, so the last two show that silence
            // follows the end of the data.
            for (int i = 0; i < 10; ++i) bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
            AudioBuffer* b = MakeBuffer(c.format, bytes);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(AudioBufferPlay(b, 0), 0);
            const std::vector<int16_t> out = Run(12);
            for (int i = 0; i < 12; ++i) {
                for (int ch = 0; ch < deviceChannels; ++ch) {
                    const int16_t want =
                        i >= 10 ? 0 : (deviceChannels == 2 ? c.stereo[ch] : c.mono);
                    ASSERT_EQ(out[i * deviceChannels + ch], want)
                        << "bits " << c.format.bits << " channels " << c.format.channels
                        << " device " << deviceChannels << " frame " << i;
                }
            }
            EXPECT_EQ(AudioBufferStatus(b), 0) << "a one-shot buffer stops at its end";
            AudioBufferRelease(b);
        }
    }
}

TEST_F(Mixer, VoicesAddUpAndClip) {
    const AudioFormat f{1, 44100, 16};
    AudioBuffer* a = MakeBuffer(f, Pcm16({30000, -30000, 1000, 100}));
    AudioBuffer* b = MakeBuffer(f, Pcm16({30000, -30000, -3000, 0}));
    AudioBufferPlay(a, 0);
    AudioBufferPlay(b, 0);
    const std::vector<int16_t> out = Run(4);
    // The sums are 60000, -60000, -2000 and 100. The first two are clipped to the 16-bit limits
    // rather than wrapping round, and each value appears twice because a mono source feeds both
    // channels.
    const int16_t want[] = {32767, 32767, -32768, -32768, -2000, -2000, 100, 100};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST_F(Mixer, RatesAreConvertedToTheDeviceRate) {
    // A 22050 Hz ramp on a 44100 Hz device: every source frame lasts two
    // output frames, the second one halfway to the next frame.
    const AudioFormat half{1, 22050, 16};
    AudioBuffer* b = MakeBuffer(half, Pcm16({0, 1000, 2000, 3000}));
    AudioBufferPlay(b, 0);
    std::vector<int16_t> out = Run(10);
    // The last source frame has no successor in a one-shot, so 3000 is held for its second output
    // frame instead of sliding towards 0. Four source frames fill eight output frames, and the
    // rest is silence.
    const int16_t want[] = {0, 500, 1000, 1500, 2000, 2500, 3000, 3000, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i * 2], want[i]) << i;
    EXPECT_EQ(AudioBufferStatus(b), 0);

    // 88200 Hz: every other source frame is heard; looping carries on at the start.
    const AudioFormat dbl{1, 88200, 16};
    AudioBuffer* c = MakeBuffer(dbl, Pcm16({10, 20, 30, 40, 50, 60}));
    AudioBufferPlay(c, 1);
    out = Run(6);
    const int16_t loop[] = {10, 30, 50, 10, 30, 50};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i * 2], loop[i]) << i;
    EXPECT_EQ(AudioBufferStatus(c), kAudioPlaying | kAudioLooping);

    // A device at another rate hears the same sound in its own rate.
    const AudioFormat dev{2, 22050, 16};
    ASSERT_EQ(AudioSetDeviceFormat(&dev), 0);
    AudioBufferStop(c);
    AudioBufferSetPosition(c, 0);
    AudioBufferPlay(c, 0);
    out = Run(4);
    // From 88200 to 22050 Hz the step is four source frames: frame 0 gives 10, frame 4 gives 50,
    // and frame 8 lies past the six stored, so the voice ends.
    const int16_t slow[] = {10, 50, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i * 2], slow[i]) << i;
}

TEST_F(Mixer, CursorsStopPositionAndLooping) {
    const AudioFormat f{2, 44100, 16};
    std::vector<int16_t> src;
    for (int i = 0; i < 100; ++i) src.insert(src.end(), {static_cast<int16_t>(i), 0});
    AudioBuffer* b = MakeBuffer(f, Pcm16(src));
    uint32_t play = 99, write = 99;
    AudioBufferGetPosition(b, &play, &write);
    EXPECT_EQ(play, 0u);

    AudioBufferPlay(b, 1);
    Run(30);
    AudioBufferGetPosition(b, &play, &write);
    // Cursors count bytes of the source: 30 frames of 4 bytes make 120. Under manual advance the
    // write cursor is expected to equal the play cursor.
    EXPECT_EQ(play, 120u);
    EXPECT_EQ(write, 120u);
    AudioBufferStop(b);
    Run(10);
    AudioBufferGetPosition(b, &play, nullptr);
    EXPECT_EQ(play, 120u) << "stop keeps the cursor";
    EXPECT_EQ(AudioBufferStatus(b), 0);

    // Looping output is the source repeated, without a seam.
    AudioBufferPlay(b, 1);
    std::vector<int16_t> out = Run(250);
    // The run resumes at frame 30, where the stop left it, and 250 frames pass the end of the
    // 100-frame buffer twice.
    for (int i = 0; i < 250; ++i) ASSERT_EQ(out[i * 2], (30 + i) % 100) << i;

    // The buffer has 400 bytes, so 401 is out of range, while 399 / 4 gives frame 99.
    EXPECT_EQ(AudioBufferSetPosition(b, 401), -1);
    EXPECT_EQ(AudioBufferSetPosition(b, 399), 0);  // rounded down to frame 99
    AudioBufferStop(b);
    AudioBufferPlay(b, 0);
    out = Run(3);
    EXPECT_EQ(out[0], 99);
    EXPECT_EQ(out[2], 0);
    AudioBufferGetPosition(b, &play, nullptr);
    EXPECT_EQ(play, 0u) << "a one-shot that ran out is back at the start";
}

TEST_F(Mixer, DuplicatesShareDataButNotCursors) {
    const AudioFormat f{1, 44100, 16};
    AudioBuffer* a = MakeBuffer(f, Pcm16({1, 2, 3, 4, 5, 6, 7, 8}));
    AudioBuffer* d = AudioBufferDuplicate(a);
    ASSERT_NE(d, nullptr);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(AudioBufferLock(a, 0, 2, &p1, &n1, &p2, &n2), 0);
    const int16_t hundred = 100;
    memcpy(p1, &hundred, 2);
    // Byte 8 is frame 4, so a starts at the value 5 while d starts at 0. d hears the 100 written
    // through a's lock, which gives 5 + 100 and then 6 + 2.
    AudioBufferSetPosition(a, 8);
    AudioBufferPlay(a, 0);
    AudioBufferPlay(d, 0);
    const std::vector<int16_t> out = Run(2);
    EXPECT_EQ(out[0], 5 + 100);
    EXPECT_EQ(out[2], 6 + 2);
    AudioBufferRelease(a);  // the duplicate keeps the data alive
    // The duplicate has played two frames, so its third sample now sounds alone.
    EXPECT_EQ(Run(1)[0], 3);
    AudioBufferRelease(d);
}

TEST_F(Mixer, FormatAndVolumeChanges) {
    const AudioFormat mono16{1, 44100, 16};
    AudioBuffer* b = MakeBuffer(mono16, {0x00, 0x10, 0x00, 0x20});
    const AudioFormat mono8{1, 44100, 8};
    ASSERT_EQ(AudioBufferSetFormat(b, &mono8), 0);
    AudioBufferPlay(b, 0);
    std::vector<int16_t> out = Run(4);
    // The same four bytes are now four 8-bit frames instead of two 16-bit ones; 0x10 becomes (16 -
    // 128) * 256 = -28672.
    const int16_t bytes[] = {-32768, (0x10 - 128) << 8, -32768, (0x20 - 128) << 8};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i * 2], bytes[i]) << i;

    ASSERT_EQ(AudioBufferSetFormat(b, &mono16), 0);
    EXPECT_EQ(AudioBufferSetVolume(b, -600), 0);  // -6 dB: about half
    AudioBufferPlay(b, 0);
    out = Run(1);
    // Volume is in hundredths of a decibel. -6 dB is a factor of about 0.501, so 4096 becomes
    // about 2053, within the 81 allowed around 2048.
    EXPECT_NEAR(out[0], 0x1000 / 2, 0x1000 / 50);
    EXPECT_EQ(AudioBufferSetVolume(b, 1), -1);
    // The one frame played above leaves the cursor on 0x2000, so the 0 expected next comes from
    // the volume and not from the data.
    AudioBufferSetVolume(b, -10000);
    AudioBufferPlay(b, 0);
    EXPECT_EQ(Run(1)[0], 0);
}

TEST(AudioDevice, OpensTheSdlDeviceAndCleansUp) {
    ASSERT_EQ(AudioOpen(0), 0);  // SDL_AUDIODRIVER=dummy under ctest
    EXPECT_EQ(AudioIsManual(), 0);
    EXPECT_EQ(AudioOpen(0), -1);
    EXPECT_EQ(AudioAdvance(10, nullptr), -1) << "no manual advance on a real device";
    const AudioFormat f{2, 22050, 8};
    AudioBuffer* b = AudioBufferCreate(&f, 4096);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AudioBufferPlay(b, 1), 0);
    const AudioFormat dev{1, 48000, 8};
    EXPECT_EQ(AudioSetDeviceFormat(&dev), 0);
    AudioFormat now;
    AudioGetDeviceFormat(&now);
    EXPECT_EQ(now.rate, 48000);
    EXPECT_EQ(AudioBufferStatus(b), kAudioPlaying | kAudioLooping);
    AudioClose();
    EXPECT_EQ(AudioBufferCount(), 0);
    EXPECT_EQ(AudioIsOpen(), 0);
}

TEST(AudioDevice, NoDeviceMeansNoBuffers) {
    // The variable stays set for the rest of the process. The tests below open in manual mode, so
    // they don't depend on it.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(AudioOpen(0), -1);
    EXPECT_EQ(AudioIsOpen(), 0);
    const AudioFormat f{1, 44100, 16};
    EXPECT_EQ(AudioBufferCreate(&f, 64), nullptr);
}

TEST(AudioMemory, BuffersAndVoicesAreTrackerBlocksGivenBackOnRelease) {
    MemInstallPlatformAllocator();
    // The baseline is taken before the audio opens. The counts are back at it further down while
    // the audio is still open, so opening itself may keep no tracked block.
    const int baseCount = g_mem.count;
    const int64_t baseBytes = g_mem.totalBytes;
    ASSERT_EQ(AudioOpen(1), 0);
    const AudioFormat f{1, 44100, 16};
    AudioBuffer* a = MakeBuffer(f, Pcm16({1234, 1, 2, 3}));
    ASSERT_NE(a, nullptr);
    EXPECT_GT(g_mem.count, baseCount);
    EXPECT_GE(g_mem.totalBytes - baseBytes, 8) << "the sample bytes are tracked";
    EXPECT_STREQ(g_mem.newest->f.source, "QvSound");

    const int countOne = g_mem.count;
    const int64_t bytesOne = g_mem.totalBytes;
    AudioBuffer* d = AudioBufferDuplicate(a);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(g_mem.count, countOne);
    // A duplicate has to cost fewer bytes than the original did, which was a record plus its
    // samples.
    EXPECT_LT(g_mem.totalBytes - bytesOne, bytesOne - baseBytes) << "duplicates share the data";
    AudioGenerator* g = AudioGeneratorCreate(SilentVoice, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g_mem.newest->f.source, "QvSound");

    AudioBufferRelease(a);
    EXPECT_EQ(FirstSample(d), 1234) << "the duplicate keeps the data";
    AudioGeneratorRelease(g);
    AudioBufferRelease(d);
    EXPECT_EQ(g_mem.count, baseCount);
    EXPECT_EQ(g_mem.totalBytes, baseBytes);

    // Closing gives back whatever is still alive; afterwards nothing is
    // made, and what a refused call had allocated is given back too.
    a = AudioBufferCreate(&f, 64);
    ASSERT_NE(AudioBufferDuplicate(a), nullptr);
    ASSERT_NE(AudioGeneratorCreate(SilentVoice, nullptr), nullptr);
    AudioClose();
    EXPECT_EQ(g_mem.count, baseCount);
    EXPECT_EQ(AudioBufferCreate(&f, 64), nullptr);
    EXPECT_EQ(AudioGeneratorCreate(SilentVoice, nullptr), nullptr);
    EXPECT_EQ(g_mem.count, baseCount);
    EXPECT_EQ(g_mem.totalBytes, baseBytes);
    // Puts the default allocator back, so that later tests don't allocate through the tracker.
    SysSetAllocator({});
}

// Blocks go back to the allocator that made them, even when another one
// has been installed since (AddressSanitizer reports any mismatch).
TEST(AudioMemory, BuffersOutliveAChangeOfAllocator) {
    // The audio is opened and the first buffer made before the tracker is installed, so that
    // blocks of both allocators are alive at once.
    ASSERT_EQ(AudioOpen(1), 0);
    const AudioFormat f{1, 44100, 16};
    AudioBuffer* plain = MakeBuffer(f, Pcm16({77, 0}));  // malloc'd record and data
    ASSERT_NE(plain, nullptr);

    MemInstallPlatformAllocator();
    const int baseCount = g_mem.count;
    AudioBuffer* dup = AudioBufferDuplicate(plain);  // tracked record, malloc'd data
    AudioBuffer* tracked = AudioBufferCreate(&f, 64);
    ASSERT_NE(dup, nullptr);
    ASSERT_NE(tracked, nullptr);
    EXPECT_GT(g_mem.count, baseCount);
    AudioBufferRelease(plain);
    EXPECT_EQ(FirstSample(dup), 77);

    SysSetAllocator({});
    AudioBufferRelease(dup);  // the last user frees the malloc'd data
    AudioBuffer* plainAgain = AudioBufferCreate(&f, 64);
    ASSERT_NE(plainAgain, nullptr);
    AudioClose();  // tracked and plain blocks alike
    EXPECT_EQ(g_mem.count, baseCount);
    EXPECT_EQ(AudioBufferCount(), 0);
}

// Every allocation a call makes is made to fail in turn: the call gives its
// failure value, gives back what it had, and the mixer goes on as before.
TEST(AudioMemory, AFailedAllocationGivesNullAndLeavesNothing) {
    ASSERT_EQ(AudioOpen(1), 0);
    const AudioFormat mono{1, 44100, 16};
    AudioBuffer* source = MakeBuffer(mono, Pcm16({500, 500, 500, 500}));
    ASSERT_NE(source, nullptr);
    // The source is made before any failing allocator exists and keeps looping, so it is the one
    // buffer counted below and a voice the failed calls must not disturb.
    ASSERT_EQ(AudioBufferPlay(source, 1), 0);
    const auto release = [](void* p) { AudioBufferRelease(static_cast<AudioBuffer*>(p)); };
    struct Case {
        const char* call;
        void* (*make)(AudioBuffer* source);
        void (*drop)(void* made);
    };
    const Case cases[] = {
        {"AudioBufferCreate",
         [](AudioBuffer*) -> void* {
             const AudioFormat f{2, 22050, 8};
             return AudioBufferCreate(&f, 4000);
         },
         release},
        {"AudioBufferDuplicate", [](AudioBuffer* s) -> void* { return AudioBufferDuplicate(s); },
         release},
        {"AudioGeneratorCreate",
         [](AudioBuffer*) -> void* { return AudioGeneratorCreate(SilentVoice, nullptr); },
         [](void* p) { AudioGeneratorRelease(static_cast<AudioGenerator*>(p)); }},
    };
    for (const Case& c : cases) {
        int refused = 0;
        // Each round lets one more allocation succeed before the failures begin. A call that needs
        // two, say, is refused at 1 and 2 and succeeds at 3, which ends its loop.
        for (int failFrom = 1; failFrom < 20; ++failFrom) {
            FailingAllocator alloc(failFrom);
            void* made = c.make(source);
            if (!alloc.Failed()) {
                ASSERT_NE(made, nullptr) << c.call;
                c.drop(made);
                EXPECT_EQ(alloc.Live(), 0) << c.call;
                break;
            }
            EXPECT_EQ(made, nullptr) << c.call << " failing from allocation " << failFrom;
            EXPECT_EQ(alloc.Live(), 0) << c.call << " failing from allocation " << failFrom;
            // Only the source may be left: a half-made buffer must not stay on the mixer's list.
            EXPECT_EQ(AudioBufferCount(), 1) << c.call;
            ++refused;
        }
        // Without this, a call that never used the allocator would pass on its first round with
        // nothing tested.
        EXPECT_GT(refused, 0) << c.call << " made nothing to refuse";
    }
    int16_t out[2];
    ASSERT_EQ(AudioAdvance(1, out), 0);
    // All the source's samples are 500, so the result doesn't depend on where its cursor stands.
    EXPECT_EQ(out[0], 500) << "the mixer plays on";
    AudioClose();
}
