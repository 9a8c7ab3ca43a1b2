/*
 * Plays short generated waves through sound handles and compares the mixed output sample by
 * sample. The tests built on the fixture move time forward themselves: a play call only starts a
 * buffer, and its cursor advances when Mix, the pump or AudioAdvance asks for frames. Expected
 * values therefore follow from how many frames have been mixed so far, and the order of the calls
 * within a test matters. The SoundDevice tests use SDL's device instead and set up the log and
 * sound settings themselves. Sound state, the pump and the memory tracker are globals shared by
 * everything here.
 */
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "support/failing_allocator.h"
#include "support/sound_fixture.h"
#include "support/temp_dir.h"

namespace {

// A mono 16-bit 44100 Hz WAV of the given samples.
std::string Wav(const std::vector<int16_t>& samples) {
    return MonoWav(samples, 44100);
}

// Each sample is its frame index plus 1, so a mixed value tells how far a buffer has played, and
// no sample can be taken for silence. Sums of several buffers stay readable as long as they fit in
// 16 bits.
std::vector<int16_t> Ramp(int n) {
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; ++i) s[i] = static_cast<int16_t>(i + 1);
    return s;
}

// Left channel of frames mixed by the manual device.
std::vector<int16_t> Mix(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(AudioAdvance(frames, out.data()), 0);
    std::vector<int16_t> left(frames);
    // The output is interleaved stereo, so left samples sit at the even indices. A mono source at
    // full volume and centre pan appears there unchanged.
    for (int i = 0; i < frames; ++i) left[i] = out[i * 2];
    return left;
}

int g_pumpCalls = 0;
// Stands in for the message pump while a blocking play waits: each call moves the device on by 16
// frames and discards the mix. Without that progress the wait could not see the sound end.
int AdvancingPump() {
    ++g_pumpCalls;
    return AudioAdvance(16, nullptr);
}

class Sounds : public SoundFixture {
  protected:
    int Load(const std::string& file, int count) {
        return LoadSoundFromMemoryInternal(file.data(), static_cast<int>(file.size()), count);
    }
};

}  // namespace

TEST_F(Sounds, StartUpLogAndTheSilentBuffer) {
    const std::string log = Log();
    EXPECT_NE(
        log.find("DirectSound \x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xcd\x90\xb3\x8f\xed\x82\xc9"
                 "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd"),
        std::string::npos);
    // The refused second start must not create its buffers again, which the count on the next line
    // would show.
    EXPECT_EQ(SoundInit(), -1) << "a second start";
    EXPECT_EQ(AudioBufferCount(), 2) << "the beep and the silent buffer";
    EXPECT_EQ(AudioBufferStatus(g_sound.silent), kAudioPlaying | kAudioLooping);
    for (int16_t v : Mix(300)) ASSERT_EQ(v, 0);
}

// Each play moves to the buffer after the last one played, wrapping at bufferCount. A new sound
// has 0 as its last played buffer, so the first play takes buffer 1.
TEST_F(Sounds, PlayBuffersRotateAndFromTopRestarts) {
    const int h = Load(Wav(Ramp(100)), 3);
    ASSERT_GE(h, 0);
    SoundRecord* r = SoundRecordOf(h);
    ASSERT_EQ(r->bufferCount, 3);
    EXPECT_EQ(r->pcmSize, 200u);
    // Plays 1-3 use buffers 1, 2, 0.
    for (int want : {1, 2, 0}) {
        ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
        EXPECT_EQ(r->lastPlayed, want);
    }
    // All three buffers were started with no mixing in between, so they run in step and the tenth
    // frame is 10 from each.
    EXPECT_EQ(Mix(10)[9], 3 * 10);
    // The fourth restarts buffer 1 from the start while the others go on.
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(r->lastPlayed, 1);
    // Buffers 2 and 0 have played 10 frames and give 11 each, while the restarted buffer 1 gives
    // 1, which makes 23.
    EXPECT_EQ(Mix(1)[0], 11 + 11 + 1);
    // From-top 0 on a playing buffer changes nothing, but the rotation moves on.
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 0), 0);
    EXPECT_EQ(r->lastPlayed, 2);
    // No buffer was rewound: 2 and 0 are at their twelfth sample and buffer 1 at its second. A
    // restart of buffer 2 would give 1 in place of one 12.
    EXPECT_EQ(Mix(1)[0], 12 + 12 + 2);
    EXPECT_EQ(CheckSoundHandleInternal(h), 1);
    Mix(100);
    EXPECT_EQ(CheckSoundHandleInternal(h), 0) << "one-shot plays end by themselves";

    // From-top 0 on a stopped buffer starts where the last played one is.
    PlaySoundHandleInternal(h, PLAY_LOOP, 1);  // buffer 0
    // Leaves the cursor of buffer 0 at frame 40. The later play uses buffer 1, so hearing 41 there
    // proves that the position was carried over from one buffer to the other.
    Mix(40);
    StopSoundHandleInternal(h);
    EXPECT_EQ(CheckSoundHandleInternal(h), 0);
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 0), 0);  // buffer 1 at frame 40
    EXPECT_EQ(Mix(1)[0], 41);
}

TEST_F(Sounds, BufferCounts) {
    const std::string wav = Wav(Ramp(10));
    // Loading from memory refuses a count above 10, whereas loading from a file lowers it to 10,
    // as LoadFromFile checks.
    EXPECT_EQ(Load(wav, 11), -1);
    int h = Load(wav, 10);
    EXPECT_EQ(SoundRecordOf(h)->bufferCount, 10);
    h = Load(wav, 0);
    ASSERT_GE(h, 0) << "a count below 1 is raised to 1";
    EXPECT_EQ(SoundRecordOf(h)->bufferCount, 1);
    EXPECT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    // With a single buffer the rotation always comes back to 0, so the second play restarts the
    // same buffer.
    EXPECT_EQ(SoundRecordOf(h)->lastPlayed, 0);
}

// The play buffers are tracker blocks like the rest of a sound; when the
// heap runs out while the duplicates are made, the sound keeps the buffers
// it got and plays with those.
TEST_F(Sounds, PlayBuffersAreTrackedAndADuplicateMayRunOutOfMemory) {
    const std::string wav = Wav(Ramp(100));
    int perCreate = 0, perDuplicate = 0;
    for (int count : {1, 10}) {
        const int before = g_mem.count;
        int h = Load(wav, count);
        ASSERT_GE(h, 0);
        const int tracked = g_mem.count - before;
        DeleteSoundHandleInternal(h);
        EXPECT_EQ(g_mem.count, before);
        {
            // With the tracker detached, g_mem counts only the blocks the sound code takes itself
            // and the counter sees the platform's. Together they must equal the number tracked in
            // the normal load above.
            SysSetAllocator({});  // the platform's blocks bypass the tracker
            FailingAllocator counter;
            h = Load(wav, count);
            ASSERT_GE(h, 0);
            EXPECT_EQ(g_mem.count - before + counter.Calls(), tracked)
                << "every platform block of a " << count << "-buffer sound is tracked";
            if (count == 1) {
                perCreate = counter.Calls();
            } else {
                // The load with 10 buffers makes one original and 9 duplicates, so what exceeds
                // the single-buffer cost is shared by 9. The check that follows multiplies back,
                // which fails if the division left a remainder.
                perDuplicate = (counter.Calls() - perCreate) / 9;
                EXPECT_EQ(counter.Calls(), perCreate + 9 * perDuplicate);
            }
            DeleteSoundHandleInternal(h);
            EXPECT_EQ(counter.Live(), 0);
        }
        // Done after the inner scope ends, so that the counting allocator is gone before the
        // tracker takes over again, and every block has been released to the allocator it came
        // from.
        MemInstallPlatformAllocator();
        EXPECT_EQ(g_mem.count, before);
    }
    ASSERT_GT(perCreate, 0);
    ASSERT_GT(perDuplicate, 0);

    // The first buffer and one duplicate, then nothing more.
    FailingAllocator exhausted(perCreate + perDuplicate + 1);
    const int h = Load(wav, 10);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(exhausted.Failed());
    SoundRecord* r = SoundRecordOf(h);
    EXPECT_EQ(r->bufferCount, 2);
    // With two buffers the plays use 1, 0 and 1 again. Each buffer then stands at its first
    // sample, so the mix is 2, not 3.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(Mix(1)[0], 1 + 1) << "both buffers play, the third play restarted one";
    DeleteSoundHandleInternal(h);
    EXPECT_EQ(exhausted.Live(), 0);
}

TEST_F(Sounds, HandleTableLimitsAndChecks) {
    std::vector<int> handles;
    for (int i = 0; i < kSoundMax; ++i) {
        const int h = AddSoundData();
        ASSERT_GE(h, 0) << i;
        handles.push_back(h);
    }
    // A handle holds the slot in its low 16 bits, the check number in bits 16 to 26 and the value
    // 2 from bit 27 up. The sixth sound gets slot 5 and check number 5, since both count from 0
    // here.
    EXPECT_EQ(handles[5], 5 | 5 << 16 | 2 << 27);
    EXPECT_EQ(AddSoundData(), -1);
    EXPECT_NE(Log().find("\x83\x54\x83\x45\x83\x93\x83\x68\x82\xcc\x90\x94\x82\xaa\x8b\x96\x97\x65"
                         "\x97\xca\x82\xf0\x89\x7a\x82\xa6\x82\xdc\x82\xb5\x82\xbd\r\n"),
              std::string::npos);
    ASSERT_EQ(DeleteSoundHandleInternal(handles[100]), 0);
    const int again = AddSoundData();
    EXPECT_EQ(again & 0xFFFF, 100) << "the freed slot is taken";
    EXPECT_NE(again, handles[100]) << "with another check number";
    EXPECT_EQ(CheckSoundHandleInternal(handles[100]), -1);
    EXPECT_EQ(DeleteSoundHandleInternal(handles[100]), -1);
    EXPECT_EQ(CheckSoundHandleInternal(again), 0);

    const int h = handles[7];
    // Starting from slot 7 with check number 7, these change the bits from 27 up, set the sign
    // bit, give a check number the slot does not hold, and name a slot beyond the table. The last
    // is the error value that the load calls return.
    for (int bad : {h ^ (1 << 27), h | (1 << 31), (h & ~0x7FF0000) | (9 << 16), h | 0xFFFF, -1}) {
        EXPECT_EQ(PlaySoundHandleInternal(bad, PLAY_BACKGROUND, 1), -1) << std::hex << bad;
        EXPECT_EQ(StopSoundHandleInternal(bad), -1);
        EXPECT_EQ(CheckSoundHandleInternal(bad), -1);
        EXPECT_EQ(DeleteSoundHandleInternal(bad), -1);
    }
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_EQ(g_sound.handles.count, 0);
    EXPECT_EQ(g_sound.handles.usedEnd, 0);
}

TEST_F(Sounds, CheckNumbersWrapAfter2047) {
    // Each sound is deleted before the next is added, so slot 0 is reused while the check number
    // keeps counting. The 2048 rounds use up 0 to 2047, and the next sound starts at 0 again in
    // the 11-bit field.
    for (int i = 0; i < 2048; ++i) DeleteSoundHandleInternal(AddSoundData());
    const int h = AddSoundData();
    EXPECT_EQ((h >> 16) & 0x7FF, 0);
    EXPECT_EQ(h & 0xFFFF, 0);
}

TEST_F(Sounds, PlayNormalPumpsUntilTheEnd) {
    const int h = Load(Wav(Ramp(1000)), 2);
    g_soundImports.pump = AdvancingPump;
    g_pumpCalls = 0;
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_NORMAL, 1), 0);
    EXPECT_EQ(CheckSoundHandleInternal(h), 0);
    // Rounded up, because the sound ends partway through a step: 62 calls cover 992 frames, and
    // the 63rd passes frame 1000.
    EXPECT_EQ(g_pumpCalls, (1000 + 15) / 16);
    // Without a pump the manual device would never advance: no wait at all.
    g_soundImports.pump = SoundDefaultPump;
    EXPECT_EQ(PlaySoundHandleInternal(h, PLAY_NORMAL, 1), 0);
}

TEST_F(Sounds, LoopingPlaysUntilStopped) {
    const int h = Load(Wav(Ramp(50)), 1);
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_LOOP, 1), 0);
    const std::vector<int16_t> out = Mix(175);
    // The length of 175 frames covers three full rounds and half of a fourth. Frame 49 gives 50
    // and frame 50 gives 1 again, with no gap at the seam.
    for (int i = 0; i < 175; ++i) ASSERT_EQ(out[i], i % 50 + 1) << i;
    EXPECT_EQ(CheckSoundHandleInternal(h), 1);
    EXPECT_EQ(StopSoundHandleInternal(h), 0);
    EXPECT_EQ(CheckSoundHandleInternal(h), 0);
    EXPECT_EQ(Mix(1)[0], 0);
}

TEST_F(Sounds, BadDataIsRefusedWithoutLeaks) {
    const int blocks = g_mem.count;
    EXPECT_EQ(Load("not a sound at all", 1), -1);
    EXPECT_NE(Log().find("\x89\xb9\x90\xba\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x82\x6f\x82\x62"
                         "\x82\x6c\x82\xd6\x82\xcc\x95\xcf\x8a\xb7\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
                         "\x82\xdc\x82\xb5\x82\xbd"),
              std::string::npos);
    // An empty data chunk: refused, the program goes on.
    EXPECT_EQ(Load(Wav({}), 1), -1);
    EXPECT_NE(
        Log().find("\x89\xb9\x90\xba\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8a\x69\x94\x5b"),
        std::string::npos);
    EXPECT_EQ(LoadSoundFromMemoryInternal(nullptr, 10, 1), -1);
    EXPECT_EQ(g_sound.handles.count, 0);
    // Both the slots and the memory must be back where they were, whichever step refused the data.
    EXPECT_EQ(g_mem.count, blocks);
}

TEST_F(Sounds, CompressedAndOggSoundsPlay) {
    const std::string ogg = ReadFileBytes(std::string(QV_TESTDATA_DIR) + "/sound/tone44.ogg");
    const int h = Load(ogg, 3);
    ASSERT_GE(h, 0);
    SoundRecord* r = SoundRecordOf(h);
    EXPECT_EQ(r->format.channels, 2);
    // This is 8820 stereo frames of 4 bytes, exactly what is mixed below, so the comparison covers
    // the whole sound.
    EXPECT_EQ(r->pcmSize, 35280u);
    PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1);
    std::vector<int16_t> out(2 * 8820);
    AudioAdvance(8820, out.data());
    const std::string ref =
        ReadFileBytes(std::string(QV_TESTDATA_DIR) + "/sound/tone44.ogg.ref.raw");
    EXPECT_EQ(memcmp(out.data(), ref.data(), out.size() * 2), 0) << "played as decoded";
}

TEST(SoundDevice, WithoutADeviceEverySoundCallFails) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    TempDir dir;
    g_log = LogState{};
    LogSetFolder(dir.path().c_str());
    LogStart();
    g_sound.settings = SoundSettings{0};
    EXPECT_EQ(SoundInit(), -1);
    EXPECT_NE(ReadFileBytes(dir.File("AppLog.txt"))
                  .find("\x44\x69\x72\x65\x63\x74\x53\x6f\x75\x6e\x64\x83\x43\x83\x93\x83\x5e\x81"
                        "\x5b\x83\x74\x83\x46\x81\x5b\x83\x58\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e"
                        "\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd"),
              std::string::npos);
    const std::string wav = Wav(Ramp(10));
    EXPECT_EQ(LoadSoundFromMemoryInternal(wav.data(), static_cast<int>(wav.size()), 1), -1);
    EXPECT_EQ(AddSoundData(), -1);
    // The same form as a first sound's handle, slot 0 with check number 0, so every call gets a
    // plausible handle and still fails because sound never started.
    EXPECT_EQ(PlaySoundHandleInternal(2 << 27, PLAY_NORMAL, 1), -1);
    EXPECT_EQ(StopSoundHandleInternal(2 << 27), -1);
    EXPECT_EQ(CheckSoundHandleInternal(2 << 27), -1);
    EXPECT_EQ(DeleteSoundHandleInternal(2 << 27), -1);
    EXPECT_EQ(DeleteAllSoundHandles(), -1);
    EXPECT_EQ(SoundEnd(), -1);
    g_log = LogState{};
}

TEST(SoundDevice, TheGamesEffectsPlayOnTheSdlDevice) {
    TempDir dir;
    g_log = LogState{};
    LogSetFolder(dir.path().c_str());
    LogStart();
    g_sound.settings = SoundSettings{0};
    ASSERT_EQ(SoundInit(), 0);  // the dummy driver under ctest
    const std::string wav = Wav(Ramp(4410));
    const int h = LoadSoundFromMemoryInternal(wav.data(), static_cast<int>(wav.size()), 3);
    ASSERT_GE(h, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    // This play waits for real time to pass on the device, about 0.1 s for 4410 frames at 44100
    // Hz, so nothing here advances the mixer by hand.
    EXPECT_EQ(PlaySoundHandleInternal(h, PLAY_NORMAL, 1), 0) << "returns once the sound has ended";
    EXPECT_EQ(SoundEnd(), 0);
    EXPECT_EQ(AudioBufferCount(), 0);
    g_log = LogState{};
}

TEST_F(Sounds, LoadFromFile) {
    const std::string path = dir.Write("effect.wav", Wav(Ramp(200)));
    const int h = LoadSoundFromFileInternal(path.c_str(), 11);
    ASSERT_GE(h, 0);
    EXPECT_EQ(SoundRecordOf(h)->bufferCount, 10) << "a count above 10 is taken as 10";
    PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1);
    EXPECT_EQ(Mix(3)[2], 3);

    const int blocks = g_mem.count;
    EXPECT_EQ(LoadSoundFromFileInternal(dir.File("missing.wav").c_str(), 1), -1);
    // "右記のファイルのオープンに失敗しました：" with the path, then the step-1 text.
    EXPECT_NE(Log().find("\x89\x45\x8b\x4c\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x49"
                         "\x81\x5b\x83\x76\x83\x93\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
                         "\x82\xbd\x81\x46" +
                         dir.File("missing.wav")),
              std::string::npos);
    // The file opens and begins like a WAV but has no usable chunks, so it fails in the decoding
    // step and not on opening as the missing file does.
    const std::string junk = dir.Write("junk.wav", "RIFF....WAVEjunk");
    EXPECT_EQ(LoadSoundFromFileInternal(junk.c_str(), 1), -1);
    EXPECT_EQ(g_mem.count, blocks);

    // With a stream create type the file becomes a stream sound.
    g_sound.createType = 2;
    const int stream = LoadSoundFromFileInternal(path.c_str(), 1);
    // The create type is global and applies to each later load, so it is set back before any
    // assertion can leave the test.
    g_sound.createType = 0;
    ASSERT_GE(stream, 0);
    EXPECT_EQ(SoundRecordOf(stream)->kind, 1);
    EXPECT_EQ(SoundRecordOf(stream)->bufferCount, 1);
}

TEST_F(Sounds, VolumePanAndFrequencyShapeWhatIsMixed) {
    // A constant 10000 played looping, read as left and right after each change.
    const int h = Load(Wav(std::vector<int16_t>(4410, 10000)), 1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(PlaySoundHandleInternal(h, 3, 1), 0);
    auto sides = [] {
        std::vector<int16_t> out(64 * 2);
        EXPECT_EQ(AudioAdvance(64, out.data()), 0);
        // Index 100 is the left sample of frame 50 and index 101 the right one. The source is
        // constant, so it does not matter where in the loop the cursor stands.
        return std::pair<int, int>(out[100], out[101]);
    };
    // Volume scales both sides, and pan then lowers only the side it moves away from. In the last
    // case volume 128 gives 5017, and pan -128 keeps the left there while the right drops by the
    // same 0.4983 as in the case before, to 2500.
    const struct {
        int volume, pan;
        int left, right;  // expected, within 1
    } cases[] = {
        {255, 0, 10000, 10000}, {0, 0, 0, 0},           {128, 0, 5017, 5017},
        {255, -255, 10000, 0},  {255, 255, 0, 10000},   {255, 128, 4983, 10000},
        {128, -128, 5017, 2500},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetSoundVolumeInternal(h, c.volume), 0);
        ASSERT_EQ(SetSoundPanInternal(h, c.pan), 0);
        const auto [l, r] = sides();
        EXPECT_NEAR(l, c.left, 1) << c.volume << " " << c.pan;
        EXPECT_NEAR(r, c.right, 1) << c.volume << " " << c.pan;
    }
    // Twice the rate runs through the data twice as fast; 0 goes back.
    ASSERT_EQ(SetSoundVolumeInternal(h, 255), 0);
    ASSERT_EQ(SetSoundPanInternal(h, 0), 0);
    SoundRecord* r = SoundRecordOf(h);
    // Returns the bytes of source data consumed, not device frames. The subtraction holds only
    // while the cursor does not wrap: about 900 of the buffer's 8820 bytes are used before the
    // first call, and the two calls add 600.
    auto advance = [&](int frames) {
        uint32_t before = 0, after = 0;
        AudioBufferGetPosition(r->buffers[0], &before, nullptr);
        AudioAdvance(frames, nullptr);
        AudioBufferGetPosition(r->buffers[0], &after, nullptr);
        return static_cast<int>(after - before);
    };
    ASSERT_EQ(SetSoundFrequencyInternal(h, 88200), 0);
    EXPECT_EQ(advance(100), 400) << "200 frames of 2 bytes";
    ASSERT_EQ(SetSoundFrequencyInternal(h, 0), 0);
    // Rate 0 brings back the sound's own 44100 Hz, which equals the device rate: 100 frames of 2
    // bytes.
    EXPECT_EQ(advance(100), 200);
    DeleteSoundHandleInternal(h);
}
