#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "sound/sound.h"
#include "support/sound_fixture.h"
#include "support/temp_dir.h"

namespace {

// Distinct values, so that any seam, gap or repeat shows.
std::vector<int16_t> Signal(int n) {
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; ++i) s[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
    return s;
}

constexpr int kRate = 8000;  // the device runs at the sources' rate: frames map one to one

// Mixes frames and runs one refill pass, like one message-pump pass.
std::vector<int16_t> Pass(int frames) {
    std::vector<int16_t> out(frames);
    EXPECT_EQ(AudioAdvance(frames, out.data()), 0);
    RefillAllStreamSounds();
    return out;
}

int PumpPass() {
    Pass(kRate / 10);
    return 0;
}

class Streams : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        if (HasFatalFailure()) return;
        const AudioFormat device{1, kRate, 16};
        ASSERT_EQ(AudioSetDeviceFormat(&device), 0);
        AudioBufferStop(g_sound.silent);
    }
    // A stream sound over the file image, primed, as music playback makes it.
    int LoadStream(const std::string& file) {
        g_sound.createType = 2;
        const int h = LoadSoundFromMemoryInternal(file.data(), static_cast<int>(file.size()), 1);
        g_sound.createType = 0;
        return h;
    }
};

}  // namespace

TEST_F(Streams, LoopingStreamIsTheSourceRepeatedWithoutSeams) {
    const std::vector<int16_t> src = Signal(2 * kRate);
    const int h = LoadStream(MonoWav(src, kRate));
    ASSERT_GE(h, 0);
    SoundRecord* r = SoundRecordOf(h);
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->stream.ringSize, 6 * 2 * kRate);
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_LOOP, 1), 0);
    // Ten seconds in passes of various lengths (none longer than the lead).
    const int passes[] = {800, 133, 2000, 1, 7999, 4000};
    std::vector<int16_t> heard;
    for (int i = 0; heard.size() < 10u * kRate; ++i) {
        const std::vector<int16_t> out = Pass(passes[i % 6]);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], src[i % src.size()]) << "at frame " << i;
    EXPECT_EQ(CheckSoundHandleInternal(h), 1);
    EXPECT_EQ(StopSoundHandleInternal(h), 0);
    EXPECT_EQ(CheckSoundHandleInternal(h), 0);
}

TEST_F(Streams, ShortOneShotStopsAfterItsData) {
    const std::vector<int16_t> src = Signal(2 * kRate);
    const int h = LoadStream(MonoWav(src, kRate));
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    std::vector<int16_t> heard;
    int passes = 0;
    while (CheckSoundHandleInternal(h) == 1 && passes < 100) {
        const std::vector<int16_t> out = Pass(kRate / 10);
        heard.insert(heard.end(), out.begin(), out.end());
        ++passes;
    }
    EXPECT_EQ(passes, 20) << "stops in the pass in which the cursor passed the data";
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i < src.size() ? src[i] : 0) << "at frame " << i;

    // From the top again: the whole sound once more.
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    const std::vector<int16_t> again = Pass(kRate);
    EXPECT_EQ(memcmp(again.data(), src.data(), again.size() * 2), 0);
}

TEST_F(Streams, PlayNormalReturnsAtTheEndEvenForAnEmptyEntry) {
    g_soundImports.pump = PumpPass;
    const int h = LoadStream(MonoWav(Signal(kRate), kRate));
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_NORMAL, 1), 0);
    EXPECT_EQ(CheckSoundHandleInternal(h), 0);

    const int empty = LoadStream(MonoWav({}, kRate));
    ASSERT_GE(empty, 0);
    ASSERT_EQ(PlaySoundHandleInternal(empty, PLAY_NORMAL, 1), 0);
    EXPECT_EQ(CheckSoundHandleInternal(empty), 0);
    // A loop over entries that give nothing stops too.
    ASSERT_EQ(PlaySoundHandleInternal(empty, PLAY_LOOP, 1), 0);
    for (int i = 0; i < 5; ++i) Pass(kRate / 10);
    EXPECT_EQ(CheckSoundHandleInternal(empty), 0);
    EXPECT_LT(SoundRecordOf(empty)->stream.currentEntry, SoundRecordOf(empty)->stream.entryCount);
}

TEST_F(Streams, FromTopZeroAndResume) {
    const std::vector<int16_t> src = Signal(3 * kRate);
    const int h = LoadStream(MonoWav(src, kRate));
    PlaySoundHandleInternal(h, PLAY_LOOP, 1);
    Pass(1000);
    EXPECT_EQ(PlaySoundHandleInternal(h, PLAY_LOOP, 0), 0) << "nothing happens while playing";
    std::vector<int16_t> out = Pass(500);
    EXPECT_EQ(out[0], src[1000]);
    StopSoundHandleInternal(h);
    Pass(300);  // stopped: nothing advances
    PlaySoundHandleInternal(h, PLAY_LOOP, 0);
    out = Pass(10);
    EXPECT_EQ(out[0], src[1500]) << "resumes where it stopped";
}

TEST_F(Streams, EntriesChainAndRefuseOthers) {
    const std::vector<int16_t> a = Signal(kRate / 2), b(kRate / 4, 1234);
    const int h = AddSoundData();
    const std::string first = MonoWav(a, kRate), second = MonoWav(b, kRate);
    ASSERT_EQ(LoadStreamSoundMemory(first.data(), static_cast<int>(first.size()), 0, h, 2), 0);
    ASSERT_EQ(LoadStreamSoundMemory(second.data(), static_cast<int>(second.size()), 1, h, 2),
              0);  // played twice
    const std::string other = MonoWav(b, 11025);
    EXPECT_EQ(LoadStreamSoundMemory(other.data(), static_cast<int>(other.size()), 0, h, 2), -1);
    EXPECT_NE(
        Log().find("\x83\x74\x83\x48\x81\x5b\x83\x7d\x83\x62\x83\x67\x82\xcc\x88\xe1\x82\xa4"),
        std::string::npos)
        << "the different-format text";
    const std::string third = MonoWav(b, kRate);
    EXPECT_EQ(LoadStreamSoundMemory(third.data(), static_cast<int>(third.size()), 0, h, 2), 0);
    EXPECT_EQ(LoadStreamSoundMemory(third.data(), static_cast<int>(third.size()), 0, h, 2), -1);
    EXPECT_NE(Log().find("\x90\xa7\x8c\xe4\x83\x66\x81\x5b\x83\x5e\x97\xcc\x88\xe6\x82\xaa\x82\xa2"
                         "\x82\xc1\x82\xcf\x82\xa2\x82\xc5\x82\xb7"),
              std::string::npos)
        << "the control-area text";

    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1), 0);
    std::vector<int16_t> heard;
    for (int i = 0; i < 20; ++i) {
        const std::vector<int16_t> out = Pass(kRate / 10);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    std::vector<int16_t> want(a);
    for (int k = 0; k < 3; ++k) want.insert(want.end(), b.begin(), b.end());  // b twice, then b
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i < want.size() ? want[i] : 0) << "at frame " << i;
    EXPECT_EQ(CheckSoundHandleInternal(h), 0);
}

TEST_F(Streams, RefillRefusesToOverwriteUnplayedData) {
    const int h = LoadStream(MonoWav(Signal(10 * kRate), kRate));
    PlaySoundHandleInternal(h, PLAY_BACKGROUND, 1);
    SoundRecord* r = SoundRecordOf(h);
    const int w = r->stream.writePosition;
    ASSERT_EQ(w, 4 * 2 * kRate);
    // A cursor one second ahead of the write position.
    AudioBufferSetPosition(r->buffers[0], static_cast<uint32_t>(w + 2 * kRate));
    EXPECT_EQ(RefillStreamSound(h), -1);
    EXPECT_EQ(r->stream.writePosition, w);
    // Two seconds behind it, the refill tops the lead up to three seconds.
    AudioBufferSetPosition(r->buffers[0], static_cast<uint32_t>(w - 2 * 2 * kRate));
    EXPECT_EQ(RefillStreamSound(h), 0);
    EXPECT_EQ(r->stream.writePosition, w + 2 * kRate);
}

TEST_F(Streams, LoopingMp3MatchesItsDecode) {
    const AudioFormat device{1, 22050, 16};
    ASSERT_EQ(AudioSetDeviceFormat(&device), 0);
    const std::string mp3 = ReadFileBytes(std::string(QV_TESTDATA_DIR) + "/sound/tone22.mp3");
    const std::string raw =
        ReadFileBytes(std::string(QV_TESTDATA_DIR) + "/sound/tone22.mp3.ref.raw");
    std::vector<int16_t> ref(raw.size() / 2);
    memcpy(ref.data(), raw.data(), raw.size());
    const int h = LoadStream(mp3);
    ASSERT_GE(h, 0);
    ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_LOOP, 1), 0);
    std::vector<int16_t> heard;
    while (heard.size() < 3 * ref.size()) {
        const std::vector<int16_t> out = Pass(2205);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_NEAR(heard[i], ref[i % ref.size()], 1) << "at frame " << i;
}

namespace {

// Whether a command line ran and ended with status 0 (its messages dropped).
bool Ran(const std::string& command) {
    return system((command + " 2>/dev/null").c_str()) == 0;
}

bool HaveCommand(const char* name) {
    return Ran(std::string("command -v ") + name + " >/dev/null");
}

// Longest run of frames in [from, to) whose every channel is within
// +-level of zero.
int LongestQuiet(const std::vector<int16_t>& pcm, int channels, size_t from, size_t to, int level) {
    int longest = 0, run = 0;
    for (size_t f = from; f < to && (f + 1) * channels <= pcm.size(); ++f) {
        bool quiet = true;
        for (int c = 0; c < channels; ++c)
            if (std::abs(pcm[f * channels + c]) > level) quiet = false;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

// Looping music is the file decoded without the encoder's delay and
// padding, repeated sample for sample: at each loop point no pause longer
// than 1 ms and no step, the sample after the end continuing from the
// start. The clips are tones of whole periods made by ffmpeg; the oracle
// is the decode of an independent command (mpg123 gapless, oggdec).
TEST_F(Streams, EncodedMusicLoopsWithoutASeam) {
    for (const char* tool : {"ffmpeg", "mpg123", "oggdec"})
        if (!HaveCommand(tool)) GTEST_SKIP() << "the " << tool << " command is missing";
    const std::string tone = "-f lavfi -i sine=frequency=441:sample_rate=44100:duration=1.5";
    const struct {
        const char* name;
        std::string make;       // command that makes the clip, "" for a file given
        std::string path;       // the clip
        std::string reference;  // command that decodes it to raw 16-bit PCM on stdout
    } cases[] = {
        {"mp3", "ffmpeg -v error -y " + tone + " -c:a libmp3lame -b:a 128k " + dir.File("t.mp3"),
         dir.File("t.mp3"), "mpg123 -q -s " + dir.File("t.mp3")},
        {"ogg", "ffmpeg -v error -y " + tone + " -c:a libvorbis -q:a 4 " + dir.File("t.ogg"),
         dir.File("t.ogg"), "oggdec -Q --raw -b 16 -e 0 -s 1 -o - " + dir.File("t.ogg")},
        // The game's own music, about 32 s.
        {"game", "", std::string(QV_SOURCE_DIR) + "/data/mp3_main.mp3",
         "mpg123 -q -s " + std::string(QV_SOURCE_DIR) + "/data/mp3_main.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make.empty()) {
            ASSERT_TRUE(Ran(c.make)) << c.make;
        }
        const std::string raw = dir.File(std::string(c.name) + ".raw");
        ASSERT_TRUE(Ran(c.reference + " > " + raw));
        const std::string refBytes = ReadFileBytes(raw);
        std::vector<int16_t> ref(refBytes.size() / 2);
        memcpy(ref.data(), refBytes.data(), ref.size() * 2);

        const int h = LoadStream(ReadFileBytes(c.path));
        ASSERT_GE(h, 0);
        const SoundFormat f = SoundRecordOf(h)->format;
        const int channels = f.channels;
        const AudioFormat device{channels, static_cast<int>(f.samplesPerSec), 16};
        ASSERT_EQ(AudioSetDeviceFormat(&device), 0);
        const size_t length = ref.size() / channels;  // sample frames of one pass
        ASSERT_GT(length, 44100u);
        if (c.make.empty()) {
            // A clip of its own: the decode starts and ends on sound.
            ASSERT_LE(LongestQuiet(ref, channels, 0, 441, 16), 44);
            ASSERT_LE(LongestQuiet(ref, channels, length - 441, length, 16), 44);
        }

        ASSERT_EQ(PlaySoundHandleInternal(h, PLAY_LOOP, 1), 0);
        std::vector<int16_t> heard;
        const size_t wanted = (2 * length + 4410) * channels;  // two loop points and a little
        for (int pass = 0; heard.size() < wanted && pass < 10000; ++pass) {
            std::vector<int16_t> out(4410 * channels);
            ASSERT_EQ(AudioAdvance(4410, out.data()), 0);
            RefillAllStreamSounds();
            heard.insert(heard.end(), out.begin(), out.end());
        }
        ASSERT_GE(heard.size(), wanted);
        for (size_t loop : {length, 2 * length}) {
            // 50 ms either side of the loop point: no pause of more than 1 ms.
            EXPECT_LE(LongestQuiet(heard, channels, loop - 2205, loop + 2205, 16), 44)
                << "at the loop point of frame " << loop;
            // The frames after the loop point are the start again, the ones
            // before it the end: the waveform goes on.
            for (size_t at = (loop - 2205) * channels; at < (loop + 2205) * channels; ++at)
                ASSERT_NEAR(heard[at], ref[at % ref.size()], 2)
                    << "frame " << at / channels << " (loop point " << loop << ")";
        }
        // And everything between, sample for sample.
        size_t differing = 0;
        for (size_t at = 0; at < heard.size(); ++at)
            if (std::abs(heard[at] - ref[at % ref.size()]) > 2) ++differing;
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(DeleteSoundHandleInternal(h), 0);
    }
}
