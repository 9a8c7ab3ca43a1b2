// The mixer's state changes from two threads while the device's own thread
// mixes (the dummy driver plays in real time).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/memory.h"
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

namespace {

int Hum(void* user, int16_t* out, int frames) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < 2 * frames; ++i) out[i] = 100;
    return frames;
}

}  // namespace

// Buffers, duplicates and voices are made and given back through the
// tracker on one thread while another plays the shared data and the device
// mixes it: the mixer's lists and the data's users change only under the
// lock, and the device thread never allocates (the tracker has no lock of
// its own, so an allocation there would race with this thread's).
TEST(AudioThreads, BuffersComeAndGoWhileTheDeviceMixes) {
    MemInstallPlatformAllocator();
    const int baseCount = g_mem.count;
    ASSERT_EQ(AudioOpen(0), 0);
    const AudioFormat f{1, 22050, 8};
    AudioBuffer* first = AudioBufferCreate(&f, 4096);
    ASSERT_NE(first, nullptr);
    AudioBuffer* player = AudioBufferDuplicate(first);
    ASSERT_NE(player, nullptr);
    std::atomic<int> rendered{0};
    std::atomic<int> stop{0};
    std::thread other([&] {
        while (!stop.load()) {
            AudioBufferPlay(player, 1);
            AudioBufferSetPosition(player, 100);
            AudioBufferStop(player);
            AudioBufferPlay(player, 1);
        }
    });
    AudioBufferRelease(first);  // the player keeps the data alive
    for (int i = 0; i < 3000; ++i) {
        AudioBuffer* b = AudioBufferCreate(&f, 512 + i % 7);
        AudioBuffer* d = AudioBufferDuplicate(i % 2 ? b : player);
        AudioGenerator* g = AudioGeneratorCreate(Hum, &rendered);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(g, nullptr);
        AudioBufferPlay(b, 1);
        AudioBufferPlay(d, 0);
        if (i % 500 == 0) {
            // Now and then the device gets to mix these voices.
            const int seen = rendered.load();
            for (int ms = 0; ms < 2000 && rendered.load() == seen; ++ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        AudioBufferRelease(b);
        AudioGeneratorRelease(g);
        AudioBufferRelease(d);
    }
    stop.store(1);
    other.join();
    EXPECT_GE(rendered.load(), 6) << "the device mixed while voices came and went";
    AudioClose();
    EXPECT_EQ(AudioBufferCount(), 0);
    EXPECT_EQ(g_mem.count, baseCount);
}
