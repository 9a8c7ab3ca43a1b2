// Shared pieces of the sound tests: little-endian byte strings, a mono 16-bit
// WAV builder, and a fixture that runs the sound subsystem on the manual
// device with a manual clock, checking on tear-down that every buffer and
// every engine block was given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "sound/sound.h"
#include "support/temp_dir.h"

inline std::string Le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}
inline std::string Le16(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

// A mono 16-bit PCM WAV of the given samples at rate.
inline std::string MonoWav(const std::vector<int16_t>& samples, int rate) {
    std::string pcm(samples.size() * 2, '\0');
    if (!samples.empty()) memcpy(pcm.data(), samples.data(), pcm.size());
    const std::string fmt = Le16(1) + Le16(1) + Le32(rate) + Le32(rate * 2) + Le16(2) + Le16(16);
    const std::string body = "WAVEfmt " + Le32(16) + fmt + "data" + Le32(pcm.size()) + pcm;
    return "RIFF" + Le32(body.size()) + body;
}

class SoundFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        SysClockSetManual(1, 0);
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        baseBlocks = g_mem.count;
        g_sound.settings = SoundSettings{1};
        g_soundImports = SoundImports{};
        ASSERT_EQ(SoundInit(), 0);
    }
    void TearDown() override {
        SoundEnd();
        EXPECT_EQ(AudioBufferCount(), 0);
        EXPECT_EQ(g_mem.count, baseBlocks) << "blocks left allocated";
        g_log = LogState{};
        SysClockSetManual(0, 0);
    }
    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    TempDir dir;
    int baseBlocks = 0;
};
