#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "sound/sound.h"
#include "support/failing_allocator.h"
#include "support/sjis.h"
#include "support/sound_fixture.h"
#include "support/temp_dir.h"

namespace {

// One note (middle C, piano) held for one beat: half a second at the
// default tempo.
std::string OneNoteMidi() {
    const std::string track(
        "\x00\xC0\x00"       // program 0
        "\x00\x90\x3C\x64"   // note on
        "\x60\x80\x3C\x00"   // 96 ticks later: note off
        "\x00\xFF\x2F\x00",  // end of track
        15);
    return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk" +
           std::string("\x00\x00\x00", 3) + static_cast<char>(track.size()) + track;
}

constexpr int kPass = 4410;  // frames of one pump pass (0.1 s at 44100 Hz)

// One message-pump pass: mixing, stream refills, music notices. Returns the
// loudness of what was mixed.
int64_t Pass() {
    std::vector<int16_t> out(2 * kPass);
    AudioAdvance(kPass, out.data());
    RefillAllStreamSounds();
    UpdateMusic();
    int64_t sum = 0;
    for (int16_t v : out) sum += std::abs(v);
    return sum;
}

int PumpPass() {
    Pass();
    return 0;
}

class Music : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        if (HasFatalFailure()) return;
        midi = dir.Write("tune.mid", OneNoteMidi());
    }
    std::string midi;
};

}  // namespace

TEST_F(Music, OneNoteMidiSoundsAndEnds) {
    ASSERT_EQ(PlayMusicFileInternal(midi.c_str(), PLAY_BACKGROUND), 0);
    EXPECT_EQ(g_sound.music.currentIsSound, 0);
    EXPECT_EQ(CheckMidi(g_sound.music.current), 1);
    EXPECT_GT(Pass() + Pass(), 100000) << "the note sounds";
    int passes = 2;
    while (g_sound.music.midiPlaying && passes < 50) {
        Pass();
        ++passes;
    }
    // The player reports the end once the note's release has died away.
    EXPECT_GE(passes, 5);
    EXPECT_LT(passes, 50);
    EXPECT_EQ(Pass(), 0) << "silent once the player is closed";
    EXPECT_EQ(StopMusicFileInternal(), 0);
    EXPECT_EQ(g_sound.music.current, 0);
}

TEST_F(Music, LoopingMidiRestartsUntilStopped) {
    ASSERT_EQ(PlayMusicFileInternal(midi.c_str(), PLAY_LOOP), 0);
    // Loud while the note is held, quiet as it dies away, loud again after
    // the completion notice restarted the piece.
    std::vector<int64_t> loud;
    for (int i = 0; i < 100; ++i) loud.push_back(Pass());
    EXPECT_EQ(g_sound.music.midiPlaying, 1);
    size_t quiet = 1;
    while (quiet < loud.size() && loud[quiet] > 100000) ++quiet;
    size_t again = quiet;
    while (again < loud.size() && loud[again] <= 100000) ++again;
    EXPECT_LT(quiet, 10u);
    EXPECT_LT(again, 60u) << "the note is heard again";
    EXPECT_EQ(StopMusicFileInternal(), 0);
    EXPECT_EQ(g_sound.music.midiPlaying, 0);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(UpdateMusic(), 0) << "no notice of the closed player";
    EXPECT_EQ(g_sound.music.midiPlaying, 0);
}

TEST_F(Music, PlayNormalWaitsForTheEnd) {
    g_soundImports.pump = PumpPass;
    ASSERT_EQ(PlayMusicFileInternal(midi.c_str(), PLAY_NORMAL), 0);
    EXPECT_EQ(g_sound.music.midiPlaying, 0);
}

TEST_F(Music, NonMidiFallsBackToAStreamSound) {
    const std::string mp3 =
        dir.Write("music.mp3", ReadFileBytes(std::string(QV_TESTDATA_DIR) + "/sound/tone22.mp3"));
    ASSERT_EQ(PlayMusicFileInternal(mp3.c_str(), PLAY_LOOP), 0);
    EXPECT_EQ(g_sound.music.currentIsSound, 1);
    const int first = g_sound.music.current;
    SoundRecord* r = SoundRecordOf(first);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->bufferCount, 1);
    EXPECT_EQ(g_sound.music.handles.count, 0) << "the MIDI attempt left nothing behind";
    for (int i = 0; i < 10; ++i) EXPECT_GT(Pass(), 0);
    EXPECT_EQ(CheckSoundHandleInternal(first), 1) << "loops past the file's 0.37 s";

    // A second piece deletes the first before it starts.
    ASSERT_EQ(PlayMusicFileInternal(midi.c_str(), PLAY_LOOP), 0);
    EXPECT_EQ(SoundRecordOf(first), nullptr);
    EXPECT_EQ(g_sound.music.currentIsSound, 0);
    EXPECT_EQ(StopMusicFileInternal(), 0);
    EXPECT_EQ(StopMusicFileInternal(), 0) << "no music: nothing to do";

    EXPECT_EQ(PlayMusicFileInternal(dir.File("missing.mid").c_str(), PLAY_LOOP), -1);
    EXPECT_EQ(g_sound.music.current, 0);
}

// A MIDI file the player refuses (here one cut short; in the browser build,
// which has no synthesizer, every one) fails with a line that names MIDI,
// not the stream reader's complaint, and leaves no music behind.
TEST_F(Music, ARefusedMidiFileSaysSo) {
    static std::string logged;
    logged.clear();
    g_logScreenMirror = [](const char* text) { logged += text; };
    const std::string cut = dir.Write("cut.mid", OneNoteMidi().substr(0, 10));
    EXPECT_EQ(PlayMusicFileInternal(cut.c_str(), PLAY_LOOP), -1);
    g_logScreenMirror = nullptr;
    EXPECT_NE(logged.find(Sjis("MIDI ファイル ") + cut + Sjis(" を再生できません")), std::string::npos)
        << logged;
    EXPECT_EQ(logged.find(Sjis("ＷＡＶ")), std::string::npos) << logged;
    EXPECT_EQ(g_sound.music.current, 0);
    EXPECT_EQ(g_sound.music.handles.count, 0);
}

// A player that cannot get its memory is refused; nothing of it is left
// (the fixture checks the tracker) and nothing sounds.
TEST_F(Music, AMidiPlayerWithoutMemoryIsRefused) {
    const int music = LoadMusicMem(midi.c_str());
    ASSERT_GE(music, 0);
    int refused = 0;
    for (int failFrom = 1; failFrom < 10; ++failFrom) {
        FailingAllocator alloc(failFrom);
        const int played = PlayMidi(music, PLAY_BACKGROUND);
        if (!alloc.Failed()) {
            ASSERT_EQ(played, 0);
            EXPECT_GT(Pass(), 0);
            EXPECT_EQ(StopMidi(music), 0);
            EXPECT_EQ(alloc.Live(), 0);
            break;
        }
        EXPECT_EQ(played, -1) << "failing from allocation " << failFrom;
        EXPECT_EQ(alloc.Live(), 0) << "failing from allocation " << failFrom;
        EXPECT_EQ(CheckMidi(music), 0);
        EXPECT_EQ(g_sound.music.player, nullptr);
        EXPECT_EQ(Pass(), 0);
        ++refused;
    }
    EXPECT_GE(refused, 2) << "the player and its voice";
    EXPECT_EQ(DeleteMusicData(music), 0);
}

TEST_F(Music, MusicTableLimit) {
    for (int i = 0; i < kMusicMax; ++i) ASSERT_GE(AddMusicData(), 0) << i;
    EXPECT_EQ(AddMusicData(), -1);
    EXPECT_EQ(DeleteAllMusicData(), 0);
    EXPECT_EQ(g_sound.music.handles.count, 0);
}
