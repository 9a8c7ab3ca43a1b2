// Sound through the public calls of a started engine: the SDL device (the
// dummy driver), the message pump servicing streams and music.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/audio.h"
#include "qv.h"
#include "sound/sound.h"
#include "support/engine_env.h"

namespace {

// Writes the least significant byte first whatever the host's byte order, as RIFF fields require:
// 22050 is 0x5622 and becomes the bytes 22 56 00 00.
std::string Le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// A mono 16-bit 22050 Hz WAV of frames samples of a square wave.
std::string Wav(int frames) {
    std::string pcm(static_cast<size_t>(frames) * 2, '\0');
    for (int i = 0; i < frames; ++i) {
        // The sign flips every 25 samples, so one period is 50 samples, or 441 Hz at 22050 Hz.
        const int16_t v = (i / 25) % 2 ? 8000 : -8000;
        memcpy(&pcm[static_cast<size_t>(i) * 2], &v, 2);
    }
    // The second number is the byte rate, 22050 frames of 2 bytes each. It has to change together
    // with the sample rate and the sample size.
    const std::string fmt = std::string("\x01\x00\x01\x00", 4) + Le32(22050) + Le32(44100) +
                            std::string("\x02\x00\x10\x00", 4);
    // The RIFF size leaves out its own 8-byte header, so the body is built first and then
    // measured: 2205 frames give 4410 bytes of samples and a size of 4446.
    const std::string body = "WAVEfmt " + Le32(16) + fmt + "data" + Le32(pcm.size()) + pcm;
    return "RIFF" + Le32(body.size()) + body;
}

class SoundEngine : public EngineEnv {};

}  // namespace

TEST_F(SoundEngine, TheGamesKindOfSoundsThroughThePublicCalls) {
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    ASSERT_EQ(g_sound.started, 1);
    dir.Write("get.wav", Wav(2205));
    dir.Write("dead.wav", Wav(4410));
    dir.Write("main.mp3", ReadFileBytes(std::string(QV_TESTDATA_DIR) + "/sound/tone22.mp3"));

    const int get = LoadSoundFromFile("get.wav", 3);
    const int dead = LoadSoundFromFile("dead.wav", 3);
    ASSERT_GE(get, 0);
    ASSERT_GE(dead, 0);
    EXPECT_EQ(LoadSoundFromFile("missing.wav", 3), -1);
    // One play more than the sound has buffers, so the last one has to reuse a buffer that was
    // already started.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PlaySoundHandle(get, PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(PlaySoundHandle(dead, PLAY_NORMAL, 1), 0) << "returns once the sound has ended";
    EXPECT_EQ(CheckSoundHandleInternal(dead), 0);

    ASSERT_EQ(PlayMusicFile("main.mp3", PLAY_LOOP), 0);
    EXPECT_EQ(g_sound.music.currentIsSound, 1);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(ProcessMessage(), 0);
        SysSleepMs(10);  // the dummy device plays in real time
    }
    EXPECT_EQ(CheckSoundHandleInternal(g_sound.music.current), 1) << "loops past the file's 0.37 s";
    EXPECT_EQ(StopMusicFile(), 0);
    EXPECT_EQ(StopMusicFile(), 0);
    EXPECT_EQ(EngineEnd(), 0);
    EXPECT_EQ(AudioBufferCount(), 0);
    EXPECT_EQ(g_mem.count, 0);
}

TEST_F(SoundEngine, WithoutAnAudioDeviceTheEngineRunsSilently) {
    // Has to be set before EngineInit, because SDL reads the driver name when its audio starts.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_EQ(g_sound.started, 0);
    dir.Write("get.wav", Wav(100));
    EXPECT_EQ(LoadSoundFromFile("get.wav", 3), -1);
    // Has the form of a sound handle for slot 0 with check number 0, so the call is refused
    // although the value looks like a handle.
    EXPECT_EQ(PlaySoundHandle(2 << 27, PLAY_NORMAL, 1), -1);
    EXPECT_EQ(PlayMusicFile("get.wav", PLAY_LOOP), -1);
    EXPECT_EQ(StopMusicFile(), 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(EngineEnd(), 0);
}
