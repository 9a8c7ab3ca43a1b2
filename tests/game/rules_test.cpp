// The game's rules, through its real loop where play reaches the case in a
// few seconds, and by setting the state and calling the play routine where
// it does not.
#include <gtest/gtest.h>

#include "game/game_env.h"
#include "platform/display.h"

namespace {

// Leaves the player alone in the field: no potato to pick up, no enemy to
// meet, so that only the player's own movement and the timers count.
void ClearPools() {
    for (Potato& p : potatoes) p.active = 0;
    for (Enemy& e : enemies) e.active = 0;
}

using GameLoop = GameEnv;

}  // namespace

TEST_F(GameLoop, FirstPassIsTheTitleAndASwitchRunsTheNewSceneNextPass) {
    PassScript script;
    script.space = [](int pass) { return pass == 3; };
    ASSERT_EQ(RunGame(4, script), 0);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(At(1).scene, SCENE_TITLE);
    EXPECT_EQ(At(1).sceneChanged, 1);
    EXPECT_EQ(At(1).titleScrollX, -199);
    EXPECT_EQ(At(2).sceneChanged, 0);
    // Pass 3: the title asked for the play scene and still ran its whole
    // frame (its scroll step was taken).
    EXPECT_EQ(At(3).scene, SCENE_PLAY);
    EXPECT_EQ(At(3).sceneChanged, 0);
    EXPECT_EQ(At(3).titleScrollX, -197);
    // Pass 4: the first play frame, the player already one step down.
    EXPECT_EQ(At(4).sceneChanged, 1);
    EXPECT_EQ(At(4).playState, PLAYING);
    EXPECT_FLOAT_EQ(At(4).playerY, 224.1f);
}

// Space starts the run in pass 1, so play frame f is pass f + 1. One run per
// case, each in a process of its own: the game's globals live as long as
// the program.
struct WallDeath {
    bool holdSpace;  // from the first play frame on
    float deathY;
};

class WallDeathLoop : public GameEnv, public testing::WithParamInterface<WallDeath> {};

TEST_P(WallDeathLoop, RunEndsInThe62ndFrameAndTheCaptionFollows40FramesLater) {
    const WallDeath c = GetParam();
    PassScript script;
    script.space = [hold = c.holdSpace](int pass) { return pass == 1 || hold; };
    script.before = [](int) { ClearPools(); };
    ASSERT_EQ(RunGame(104, script), 0);
    const PassState& last = At(62);  // play frame 61
    EXPECT_EQ(last.playState, PLAYING);
    EXPECT_GE(last.playerY, 32.0f);
    EXPECT_LE(last.playerY, 416.0f);
    const PassState& death = At(63);
    EXPECT_EQ(death.playState, DYING);
    EXPECT_NEAR(death.playerY, c.deathY, 0.05f);
    // The time point of frame 60 counted; none comes after the death.
    EXPECT_EQ(death.score, 1);
    EXPECT_EQ(At(102).gameOverShown, 0);
    EXPECT_EQ(At(103).gameOverShown, 1);
    EXPECT_EQ(At(103).newBestFlag, 1);
    EXPECT_EQ(At(103).bestScore, 1);
    EXPECT_EQ(At(104).score, 1);
    EXPECT_FLOAT_EQ(At(104).playerY, death.playerY);
}

INSTANTIATE_TEST_SUITE_P(Keys, WallDeathLoop,
                         testing::Values(WallDeath{true, 28.7f}, WallDeath{false, 419.3f}),
                         [](const testing::TestParamInfo<WallDeath>& info) {
                             return info.param.holdSpace ? "HoldingSpace" : "NeverPressing";
                         });

// Held Space ends the run, leaves the caption at once and is latched: the
// title starts nothing until Space was seen released. The title's offsets
// go on from where the first visit left them.
TEST_F(GameLoop, SpaceLatchAfterGameOverAndTitleOffsetsKeptBetweenVisits) {
    PassScript script;
    script.space = [](int pass) { return pass <= 150 || pass >= 155; };
    script.before = [](int) { ClearPools(); };
    ASSERT_EQ(RunGame(156, script), 0);
    EXPECT_EQ(At(1).titleScrollX, -199);
    EXPECT_EQ(At(103).gameOverShown, 1);
    EXPECT_EQ(At(103).scene, SCENE_TITLE);
    EXPECT_EQ(At(103).spaceLatch, 1);
    const PassState& back = At(104);
    EXPECT_EQ(back.scene, SCENE_TITLE);
    EXPECT_EQ(back.sceneChanged, 1);
    EXPECT_EQ(back.titleScrollX, -198);
    EXPECT_EQ(back.titleScrollY, -198);
    for (int pass = 104; pass <= 150; ++pass) {
        ASSERT_EQ(At(pass).scene, SCENE_TITLE) << pass;
        ASSERT_EQ(At(pass).spaceLatch, 1) << pass;
    }
    EXPECT_EQ(At(151).spaceLatch, 0);
    EXPECT_EQ(At(154).scene, SCENE_TITLE);
    EXPECT_EQ(At(154).titleScrollX, -148);
    EXPECT_EQ(At(155).scene, SCENE_PLAY);
    const PassState& run = At(156);
    EXPECT_EQ(run.sceneChanged, 1);
    EXPECT_EQ(run.playState, PLAYING);
    EXPECT_EQ(run.score, 0);
    EXPECT_EQ(run.bestScore, 1);
}

TEST_F(GameLoop, TitleOffsetsStepEveryFrameAndWrapAfterZero) {
    ASSERT_EQ(RunGame(201, PassScript{}), 0);
    for (auto [pass, offset] : {std::pair{1, -199}, {2, -198}, {199, -1}, {200, 0}, {201, -199}}) {
        EXPECT_EQ(At(pass).titleScrollX, offset) << pass;
        EXPECT_EQ(At(pass).titleScrollY, offset) << pass;
    }
    EXPECT_EQ(At(201).scene, SCENE_TITLE);
}

// A player kept near the middle by the keys alone, with the pools emptied:
// only the timers change the score, level and speed.
TEST_F(GameLoop, TimePointsEvery60FramesAndALevelEvery600) {
    PassScript script;
    script.space = [](int pass) {
        return pass == 1 || (scene == SCENE_PLAY && playerY + 4.0f * playerVY > 224.0f);
    };
    script.before = [](int) { ClearPools(); };
    ASSERT_EQ(RunGame(602, script), 0);
    for (int pass = 2; pass <= 602; ++pass) ASSERT_EQ(At(pass).playState, PLAYING) << pass;
    EXPECT_EQ(At(60).score, 0);   // play frame 59
    EXPECT_EQ(At(61).score, 1);   // play frame 60
    EXPECT_EQ(At(121).score, 2);  // play frame 120
    const PassState& before = At(600);
    EXPECT_EQ(before.level, 0);
    EXPECT_FLOAT_EQ(before.scrollSpeed, 1.0f);
    const PassState& after = At(601);  // play frame 600
    EXPECT_EQ(after.level, 1);
    EXPECT_FLOAT_EQ(after.scrollSpeed, 1.2f);
    EXPECT_EQ(after.score, 10);
    EXPECT_EQ(At(602).level, 1);
}

TEST_F(GameLoop, EscapeHeldAtStartEndsBeforeAnyFrameIsDrawn) {
    PassScript script;
    script.escape = [](int) { return true; };
    int presents = -1;
    script.before = [&presents](int pass) {
        if (pass == 1) presents = DispTestPresentCount();
    };
    EXPECT_EQ(RunGame(10, script), 0);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(DispTestPresentCount(), presents);
}

TEST_F(GameLoop, EngineStartFailureIsMinusOne) {
    WinTestFailCreate(1);
    EXPECT_EQ(RunGame(10, PassScript{}), -1);
    WinTestFailCreate(0);
    EXPECT_TRUE(states.empty());
}

// ---------------------------------------------------------------------------
// States that play reaches only by chance: set directly, then one play frame.

namespace {

class PlayRules : public GameEnv {
  protected:
    void SetUp() override {
        GameEnv::SetUp();
        StartEngine();
        sceneChanged = 0;
        PlayReset();
        // Hovering: with Space released the speed comes back to 0 exactly,
        // so the player stays at y 224 during the frame.
        playerVY = -0.1f;
    }
};

Potato MakePotato(float x, float y) {
    Potato p{};
    p.x = x;
    p.y = y;
    p.kind = 1;  // moves with the scroll only
    p.active = 1;
    return p;
}

Enemy MakeEnemy(int kind, float x, float y) {
    static constexpr struct {
        int w, h;
        float extraVX;
    } kinds[] = {{64, 64, 0.0f}, {836, 32, 3.0f}, {32, 32, 1.0f}};
    Enemy e{};
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.width = kinds[kind].w;
    e.height = kinds[kind].h;
    e.extraVX = kinds[kind].extraVX;
    e.frameCount = 1;
    e.active = 1;
    return e;
}

}  // namespace

// The potato ends its move (1 pixel left) at (dx, dy) from the player.
TEST_F(PlayRules, PickUpOnlyWhenCloserThan32InBothDirections) {
    struct Case {
        float dx, dy;
        int level;
        bool picked;
    } cases[] = {
        {31.9f, 0, 0, true},     {32.0f, 0, 0, false},  {-31.9f, 0, 0, true},
        {-32.0f, 0, 0, false},   {0, 31.9f, 0, true},   {0, 32.0f, 0, false},
        {0, -31.9f, 0, true},    {0, -32.0f, 0, false}, {31.9f, -31.9f, 0, true},
        {20.0f, 10.0f, 3, true}, {0, 0, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " level " << c.level);
        PlayReset();
        playerVY = -0.1f;
        level = c.level;
        potatoNext = 50;  // a spawn in this frame goes elsewhere
        potatoes[0] = MakePotato(playerX + c.dx + 1.0f, 224.0f + c.dy);
        PlayFrame();
        ASSERT_EQ(playState, PLAYING);
        ASSERT_FLOAT_EQ(playerY, 224.0f);
        EXPECT_EQ(potatoes[0].active, c.picked ? 0 : 1);
        EXPECT_EQ(score, c.picked ? 10 + c.level : 0);
        EXPECT_EQ(CountActive(effects), c.picked ? 1 : 0);
        if (c.picked) {
            // The effect starts where the potato was picked up.
            EXPECT_FLOAT_EQ(effects[0].x, potatoes[0].x);
            EXPECT_FLOAT_EQ(effects[0].y, potatoes[0].y);
        }
    }
}

TEST_F(PlayRules, ShownScoreCountsUpOnePerFrame) {
    level = 3;
    potatoNext = 50;
    potatoes[0] = MakePotato(playerX + 1.0f, 224.0f);
    PlayFrame();
    ASSERT_EQ(score, 13);
    EXPECT_EQ(shownScore, 1);
    for (int frame = 2; frame <= 14; ++frame) {
        PlayFrame();
        ASSERT_EQ(playState, PLAYING);
        EXPECT_EQ(shownScore, frame < 13 ? frame : 13) << frame;
    }
}

TEST_F(PlayRules, NewBestOnlyWhenTheScoreIsHigher) {
    struct Case {
        int score, best;
        int flag, bestAfter;
    } cases[] = {{5, 5, 0, 5}, {6, 5, 1, 6}, {4, 5, 0, 5}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.score << " against " << c.best);
        PlayReset();
        // The last frame of the death animation.
        playState = DYING;
        playerFrame = 9;
        playerAnimCounter = 3;
        score = c.score;
        bestScore = c.best;
        PlayFrame();
        EXPECT_EQ(gameOverShown, 1);
        EXPECT_EQ(newBestFlag, c.flag);
        EXPECT_EQ(bestScore, c.bestAfter);
    }
}

// From level 700 on a potato and an enemy spawn in every frame; every slot
// holds a live object far from the player.
TEST_F(PlayRules, ASpawnOverwritesTheSlotOfALiveObject) {
    for (int next : {7, 99}) {
        SCOPED_TRACE(next);
        PlayReset();
        playerVY = -0.1f;
        level = 700;
        for (Potato& p : potatoes) p = MakePotato(300.0f, 100.0f);
        for (Enemy& e : enemies) e = MakeEnemy(0, 400.0f, 100.0f);
        potatoNext = next;
        enemyNext = next;
        PlayFrame();
        ASSERT_EQ(playState, PLAYING);
        EXPECT_EQ(potatoNext, (next + 1) % kPoolSize);
        EXPECT_EQ(enemyNext, (next + 1) % kPoolSize);
        EXPECT_EQ(CountActive(potatoes), kPoolSize);
        EXPECT_EQ(CountActive(enemies), kPoolSize);
        // The fresh objects came in at the right edge and took one step.
        EXPECT_GT(potatoes[next].x, 630.0f);
        EXPECT_GT(enemies[next].x, 630.0f);
        const int other = (next + 2) % kPoolSize;
        EXPECT_FLOAT_EQ(potatoes[other].x, 299.0f);
        EXPECT_FLOAT_EQ(enemies[other].x, 399.0f);
    }
}

// The enemy ends its move at (dx, dy) from the player; touching edges do
// not count.
TEST_F(PlayRules, EnemyContactIsAnOverlapOfTheTwoBoxes) {
    struct Case {
        int kind;
        float dx, dy;
        bool dies;
    } cases[] = {
        {0, 31.9f, 0, true},   {0, 32.0f, 0, false},     {0, -63.9f, 0, true},
        {0, -64.0f, 0, false}, {0, 0, -63.9f, true},     {0, 0, -64.0f, false},
        {0, 0, 32.0f, false},  {1, -835.0f, 0, true},    {1, -836.0f, 0, false},
        {1, 0, -32.0f, false}, {2, -31.9f, 31.9f, true}, {2, 0, 32.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.dx << "," << c.dy);
        PlayReset();
        playerVY = -0.1f;
        enemyNext = 50;
        const Enemy probe = MakeEnemy(c.kind, 0, 0);
        enemies[0] = MakeEnemy(c.kind, playerX + c.dx + 1.0f + probe.extraVX, 224.0f + c.dy);
        PlayFrame();
        EXPECT_EQ(playState, c.dies ? DYING : PLAYING);
    }
}

TEST_F(PlayRules, EnemiesAfterTheFatalOneStandStillInThatFrame) {
    enemyNext = 50;
    enemies[1] = MakeEnemy(0, 400.0f, 100.0f);
    enemies[3] = MakeEnemy(0, playerX + 1.0f, 224.0f);
    enemies[5] = MakeEnemy(0, 400.0f, 100.0f);
    PlayFrame();
    EXPECT_EQ(playState, DYING);
    EXPECT_FLOAT_EQ(enemies[1].x, 399.0f);
    EXPECT_FLOAT_EQ(enemies[5].x, 400.0f);
}

TEST(WallRowScroll, StartsOverOnceAWholeCellHasGone) {
    struct Case {
        float from, d, to;
    } cases[] = {{0.0f, -1.0f, -1.0f},
                 {-30.5f, -1.0f, -31.5f},
                 {-31.0f, -1.0f, 0.0f},
                 {-31.5f, -1.2f, 0.0f},
                 {-10.0f, -22.0f, 0.0f}};
    for (const Case& c : cases) {
        WallRow w;
        w.SetX(c.from);
        w.Scroll(c.d);
        EXPECT_FLOAT_EQ(w.x, c.to) << c.from << " by " << c.d;
    }
}
