#include <gtest/gtest.h>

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
    g_sound.settings.pump = PumpPass;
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
