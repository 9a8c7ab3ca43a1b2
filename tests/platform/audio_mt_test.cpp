// The mixer's state changes from two threads while the device's own thread
// mixes (the dummy driver plays in real time).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/audio.h"

TEST(AudioThreads, StateChangesWhileTheDeviceMixes) {
    ASSERT_EQ(AudioOpen(0), 0);
    const AudioFormat f{2, 22050, 16};
    AudioBuffer* b = AudioBufferCreate(&f, 8192);
    AudioBuffer* d = AudioBufferDuplicate(b);
    ASSERT_NE(d, nullptr);
    std::atomic<int> stop{0};
    std::thread other([&] {
        while (!stop.load()) {
            AudioBufferPlay(d, 1);
            AudioBufferSetPosition(d, 400);
            AudioBufferStop(d);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        AudioBufferPlay(b, i & 1);
        uint32_t play = 0;
        AudioBufferGetPosition(b, &play, nullptr);
        EXPECT_LT(play, 8192u);
        AudioBufferStatus(b);
        if (i % 100 == 0) AudioBufferRelease(AudioBufferDuplicate(b));
    }
    stop.store(1);
    other.join();
    AudioClose();
    EXPECT_EQ(AudioBufferCount(), 0);
}
