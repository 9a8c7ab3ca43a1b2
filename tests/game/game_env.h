// The game in this test process: a private folder with the committed data/
// beside it, the manual clock, a window that counts as active. A test either
// runs the real entry and frame loop (RunGame), with keys and state changes
// given per pass and the state recorded after every scene routine, or starts
// the engine and calls the scene routines itself (StartEngine).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"
#include "support/temp_dir.h"

// The game's state after the scene routine of one pass.
struct PassState {
    int pass;
    int scene, sceneChanged, playState;
    float playerY, playerVY;
    int score, shownScore, level;
    float scrollSpeed;
    int bestScore, newBestFlag, gameOverShown, spaceLatch;
    int titleScrollX, titleScrollY;
    int potatoes, effects, enemies;  // active objects
};

// What a run does in each pass, before the pass's messages are pumped.
struct PassScript {
    std::function<bool(int pass)> space = [](int) { return false; };
    std::function<bool(int pass)> escape = [](int) { return false; };
    // Changes the game's state before the pass runs.
    std::function<void(int pass)> before = [](int) {};
};

template <typename Pool>
int CountActive(const Pool& pool) {
    int n = 0;
    for (const auto& o : pool) n += o.active ? 1 : 0;
    return n;
}

class GameEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(symlink(QV_SOURCE_DIR "/data", dir_.File("data").c_str()), 0);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        SysClockSetManual(1, 100000);
        WinTestForceActive(1);
    }
    void TearDown() override {
        if (engineStarted_) EngineEnd();
        WinTestForceActive(0);
        SysClockSetManual(0, 0);
        if (chdir(oldCwd_) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd_;
    }

    // Runs the game's entry for at most `frames` passes with a fixed seed;
    // the result is the entry's. `states` receives one record per pass whose
    // scene routine ran.
    int RunGame(int frames, const PassScript& script, unsigned seed = 1) {
        current_ = this;
        frames_ = frames;
        script_ = script;
        states.clear();
        GameHooks hooks{};
        hooks.beforePass = [](int pass) { return current_->BeforePass(pass); };
        hooks.afterScene = [](int pass) { current_->AfterScene(pass); };
        hooks.fixedSeed = 1;
        hooks.seed = seed;
        return GameEntry(&hooks);
    }

    // Starts the engine as the entry does, without loading anything: the
    // scene routines then run with every handle at -1 (nothing is drawn or
    // played), which is all a rule needs.
    void StartEngine(unsigned seed = 1) {
        srand(seed);
        ChangeWindowMode(1);
        SetLogOutputFlag(0);
        ASSERT_EQ(EngineInit(), 0);
        engineStarted_ = true;
        SetTargetScreen(SCREEN_BACK);
    }

    // The record of a pass (a failed test when that pass ran no scene).
    const PassState& At(int pass) const {
        for (const PassState& s : states)
            if (s.pass == pass) return s;
        ADD_FAILURE() << "pass " << pass << " ran no scene";
        static PassState none{};
        return none;
    }

    std::vector<PassState> states;

  private:
    int BeforePass(int pass) {
        if (pass > frames_) return 1;
        script_.before(pass);
        SetKey(kKeySpace, script_.space(pass), &space_);
        SetKey(kKeyEscape, script_.escape(pass), &escape_);
        SysClockAdvance(16);
        return 0;
    }
    static void SetKey(int code, bool want, bool* held) {
        if (want != *held) WinTestInjectKey(code, want ? 1 : 0);
        *held = want;
    }
    void AfterScene(int pass) {
        states.push_back({pass, scene, sceneChanged, playState, playerY, playerVY, score,
                          shownScore, level, scrollSpeed, bestScore, newBestFlag, gameOverShown,
                          spaceLatch, titleScrollX, titleScrollY, CountActive(potatoes),
                          CountActive(effects), CountActive(enemies)});
    }

    static inline GameEnv* current_ = nullptr;
    TempDir dir_;
    char oldCwd_[4096];
    bool engineStarted_ = false;
    int frames_ = 0;
    PassScript script_;
    bool space_ = false, escape_ = false;
};
