// Pausing music on the manual mixer: a paused piece makes no sound and does
// not move, and the piece played with a pause in the middle, the pause cut
// out, is the same sound as the piece played straight through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/midi.h"
#include "sound/sound.h"
#include "support/sound_fixture.h"

namespace {

constexpr int kPass = 4410;  // frames of one pump pass (0.1 s at 44100 Hz)

// One pump pass: what was mixed (stereo frames), then the refills and
// music notices the message pump would run.
std::vector<int16_t> Pass() {
    std::vector<int16_t> out(2 * kPass);
    AudioAdvance(kPass, out.data());
    RefillAllStreamSounds();
    UpdateMusic();
    return out;
}

bool Silent(const std::vector<int16_t>& v) {
    for (int16_t s : v)
        if (s != 0) return false;
    return true;
}

// Three notes in a row, each held for 96 ticks (half a second), so a pause
// falls in the middle of a held note.
std::string ThreeNoteMidi() {
    std::string track("\x00\xC0\x00", 3);
    for (char key : {'\x3C', '\x40', '\x43'})
        track += std::string("\x00\x90", 2) + key + "\x64" + std::string("\x60\x80", 2) + key +
                 std::string("\x00", 1);
    track += std::string("\x00\xFF\x2F\x00", 4);
    return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk" +
           std::string("\x00\x00\x00", 3) + static_cast<char>(track.size()) + track;
}

// Nine seconds of a sawtooth that never repeats within a pass, at the
// mixer's own rate so that the ring's bytes reach the output unchanged. Longer
// than the stream's six-second ring, so the refills after the resume count.
std::string LongWav() {
    std::vector<int16_t> s(44100 * 9);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 20011 - 10000);
    return MonoWav(s, 44100);
}

class MusicPause : public SoundFixture {
  protected:
    // The piece played for `passes` passes; with pauseAt >= 0 it is paused
    // after that many passes for `held` passes, whose output goes to heldOut.
    std::vector<int16_t> Play(const std::string& path, int passes, int pauseAt, int held,
                              std::vector<int16_t>* heldOut = nullptr) {
        EXPECT_EQ(PlayMusicFileInternal(path.c_str(), PLAY_BACKGROUND), 0);
        std::vector<int16_t> all;
        for (int i = 0; i < passes; ++i) {
            if (i == pauseAt) {
                EXPECT_EQ(PauseMusicFileInternal(), 0);
                for (int k = 0; k < held; ++k) {
                    const auto v = Pass();
                    if (heldOut) heldOut->insert(heldOut->end(), v.begin(), v.end());
                    EXPECT_EQ(CheckMusicFileInternal(), 1) << "paused music has not ended";
                }
                EXPECT_EQ(ResumeMusicFileInternal(), 0);
            }
            const auto v = Pass();
            all.insert(all.end(), v.begin(), v.end());
        }
        EXPECT_EQ(StopMusicFileInternal(), 0);
        return all;
    }
};

}  // namespace

TEST_F(MusicPause, AStreamGoesOnFromTheSampleItWasHeldAt) {
    const std::string wav = dir.Write("long.wav", LongWav());
    const auto straight = Play(wav, 80, -1, 0);
    ASSERT_FALSE(Silent(straight));
    std::vector<int16_t> held;
    const auto paused = Play(wav, 80, 23, 15, &held);
    EXPECT_TRUE(Silent(held));
    EXPECT_TRUE(paused == straight) << "the same sound once the pause is cut out";

    // While held the ring's cursor stands still and nothing is refilled.
    ASSERT_EQ(PlayMusicFileInternal(wav.c_str(), PLAY_LOOP), 0);
    for (int i = 0; i < 5; ++i) Pass();
    ASSERT_EQ(PauseMusicFileInternal(), 0);
    SoundRecord* r = SoundRecordOf(g_sound.music.current);
    ASSERT_NE(r, nullptr);
    uint32_t before = 0, after = 0;
    AudioBufferGetPosition(r->buffers[0], &before, nullptr);
    const int written = r->stream.writePosition;
    for (int i = 0; i < 40; ++i) Pass();
    AudioBufferGetPosition(r->buffers[0], &after, nullptr);
    EXPECT_EQ(after, before);
    EXPECT_EQ(r->stream.writePosition, written);
    EXPECT_EQ(StopMusicFileInternal(), 0);
}

TEST_F(MusicPause, MidiGoesOnFromTheTickItWasHeldAtWithItsNotes) {
    if (!MidiSoundfontPath()) GTEST_SKIP() << "no soundfont installed";
    const std::string midi = dir.Write("three.mid", ThreeNoteMidi());
    const auto straight = Play(midi, 20, -1, 0);
    ASSERT_FALSE(Silent(straight));
    std::vector<int16_t> held;
    // Pass 7 is 0.7 s in: the second note is sounding.
    const auto paused = Play(midi, 20, 7, 12, &held);
    EXPECT_TRUE(Silent(held)) << "no note hangs on while paused";
    EXPECT_TRUE(paused == straight) << "the held note sounds on where it stopped";

    ASSERT_EQ(PlayMusicFileInternal(midi.c_str(), PLAY_LOOP), 0);
    for (int i = 0; i < 3; ++i) Pass();
    ASSERT_EQ(PauseMusicFileInternal(), 0);
    const int tick = MidiCurrentTick(g_sound.music.player);
    EXPECT_GT(tick, 0);
    for (int i = 0; i < 30; ++i) Pass();
    EXPECT_EQ(MidiCurrentTick(g_sound.music.player), tick);
    EXPECT_EQ(g_sound.music.midiPlaying, 1) << "no completion while held";
    ASSERT_EQ(ResumeMusicFileInternal(), 0);
    Pass();
    EXPECT_GT(MidiCurrentTick(g_sound.music.player), tick);
    EXPECT_EQ(StopMusicFileInternal(), 0);
}

TEST_F(MusicPause, PauseAndResumeWithoutMusicOrTwice) {
    EXPECT_EQ(PauseMusicFileInternal(), -1);
    EXPECT_EQ(ResumeMusicFileInternal(), -1);
    EXPECT_NE(Log().find("PauseMusicFile: "), std::string::npos);
    EXPECT_NE(Log().find("ResumeMusicFile: "), std::string::npos);

    const std::string wav = dir.Write("long.wav", LongWav());
    ASSERT_EQ(PlayMusicFileInternal(wav.c_str(), PLAY_LOOP), 0);
    EXPECT_EQ(ResumeMusicFileInternal(), 0) << "not paused: nothing to do";
    EXPECT_FALSE(Silent(Pass()));
    EXPECT_EQ(PauseMusicFileInternal(), 0);
    EXPECT_EQ(PauseMusicFileInternal(), 0) << "paused already";
    EXPECT_TRUE(Silent(Pass()));
    EXPECT_EQ(ResumeMusicFileInternal(), 0);
    EXPECT_FALSE(Silent(Pass()));

    // Stopping forgets the pause: the next piece plays at once.
    EXPECT_EQ(PauseMusicFileInternal(), 0);
    EXPECT_EQ(StopMusicFileInternal(), 0);
    EXPECT_EQ(PauseMusicFileInternal(), -1);
    EXPECT_EQ(CheckMusicFileInternal(), 0);
    ASSERT_EQ(PlayMusicFileInternal(wav.c_str(), PLAY_LOOP), 0);
    EXPECT_EQ(g_sound.music.paused, 0);
    EXPECT_FALSE(Silent(Pass()));
    EXPECT_EQ(StopMusicFileInternal(), 0);

    // A piece that has ended is not held, and a resume does not start it again.
    const std::string shortWav =
        dir.Write("short.wav", MonoWav(std::vector<int16_t>(4410, 3000), 44100));
    ASSERT_EQ(PlayMusicFileInternal(shortWav.c_str(), PLAY_BACKGROUND), 0);
    for (int i = 0; i < 80 && CheckMusicFileInternal() == 1; ++i) Pass();
    ASSERT_EQ(CheckMusicFileInternal(), 0);
    EXPECT_EQ(PauseMusicFileInternal(), 0);
    EXPECT_EQ(ResumeMusicFileInternal(), 0);
    EXPECT_EQ(CheckMusicFileInternal(), 0);
    EXPECT_TRUE(Silent(Pass()));
    EXPECT_EQ(StopMusicFileInternal(), 0);
}
