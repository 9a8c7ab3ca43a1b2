// The game's frame loop with every thread the engine has busy at once: the
// background pump, a file-access worker reading ahead, and a second thread
// of the program making public calls (loads, draws, sound plays, key and
// clock reads) between the game's own. Also built under ThreadSanitizer,
// which is where a race shows. QV_MT_GAME_FRAMES sets the passes (the long
// form runs 2000).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/call_lock.h"
#include "core/memory.h"
#include "file/file.h"
#include "game/game_env.h"

namespace {

int Frames() {
    const char* v = getenv("QV_MT_GAME_FRAMES");
    return v && atoi(v) > 0 ? atoi(v) : 240;
}

class GameLoopThreads : public GameEnv {
  protected:
    // The second thread: public calls over and over until told to stop,
    // and a threaded stream read a block at a time (the worker reads ahead).
    void Caller() {
        FileHandle stream = 0;
        {
            CallLockGuard lock;
            stream = FileOpen("data/mp3_main.mp3", 1, 0);
        }
        std::vector<char> block(4096);
        while (!stop_.load()) {
            const int g = LoadGraphFromFile("data/img_imo.bmp");
            if (g == -1 || DrawGraphAt(300, 200, g, 1) != 0 || DeleteGraph(g) != 0) ++failures_;
            const int s = LoadSoundFromFile("data/wav_get.wav", 1);
            if (s == -1 || PlaySoundHandle(s, PLAY_BACKGROUND, 1) != 0) ++failures_;
            DeleteSoundHandle(s);
            PlaySoundHandle(soundDead, PLAY_BACKGROUND, 1);
            CheckKeyDown(kKeySpace);
            GetTickCountMs(0);
            if (stream) {
                CallLockGuard lock;
                if (FileRead(block.data(), 1, block.size(), stream) == 0 || FileEof(stream))
                    FileSeek(stream, 0, SEEK_SET);
            }
            ++rounds_;
        }
        if (stream) {
            CallLockGuard lock;
            FileClose(stream);
        }
        if (!stream) ++failures_;
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::atomic<int> failures_{0};
};

}  // namespace

TEST_F(GameLoopThreads, GameLoopBesideTheGameThreadsAndASecondCaller) {
    const int frames = Frames();
    std::thread caller;
    PassScript script;
    // Short presses: the title is left at once and the bird flies in the play
    // scene, so its draws, sounds and deaths all happen.
    script.space = [](int pass) { return pass % 40 < 14; };
    script.before = [&](int pass) {
        if (pass == 2) caller = std::thread([this] { Caller(); });
        if (pass == frames) {
            stop_ = true;
            caller.join();
        }
    };
    ASSERT_EQ(RunGame(frames, script), 0);
    if (caller.joinable()) caller.join();
    EXPECT_GT(rounds_.load(), 0);
    EXPECT_EQ(failures_.load(), 0);
    EXPECT_GT(At(frames - 1).scene, 0);
    // EngineEnd freed every block, those of the second thread too.
    EXPECT_EQ(g_mem.count, 0);
}
