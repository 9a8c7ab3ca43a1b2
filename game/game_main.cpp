// Entry, asset loading and the frame loop.
#include <cstdlib>
#include <ctime>

#include "game/game.h"
#include "qv.h"

int scene = 0;
int sceneChanged = 0;
int frameMarkMs = 0;
int spaceLatch = 0;
int bestScore = 0;

int graphCommon = -1, graphTitle = -1, graphPlayer = -1, graphPotato = -1, graphPotatoGet = -1,
    graphWall = -1;
int graphDigits[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int graphEnemy[3] = {-1, -1, -1};
int soundGet = -1, soundDead = -1;

// The C library's rand() here yields 31 bits; the game was designed for a
// generator of 15 bits (0..32767), so it takes the top 15 of them and its
// chances stay as intended.
int GameRand() {
    return (rand() >> 16) & 0x7FFF;
}

int GameEntry(const GameHooks* hooks) {
    srand(hooks && hooks->fixedSeed ? hooks->seed : static_cast<unsigned>(time(nullptr)));
    SetMainWindowCaption("Pomikan");
    ChangeWindowMode(1);
    SetLogOutputFlag(hooks && hooks->logOn ? 1 : 0);
    const bool recording = hooks && hooks->recordPath;
    const bool replaying = hooks && hooks->replayPath;
    if (recording && StartInputRecording(hooks->recordPath) != 0) {
        fprintf(stderr, "pomikan: cannot record into %s\n", hooks->recordPath);
        return -1;
    }
    if (replaying && StartInputPlayback(hooks->replayPath) != 0) {
        fprintf(stderr, "pomikan: %s is not a recording of the game's input\n", hooks->replayPath);
        return -1;
    }
    if (EngineInit() == -1) return -1;
    // A recorded run draws its random numbers from the seed the recording
    // keeps, so that its replay meets the same potatoes and enemies.
    if (recording || replaying) srand(static_cast<unsigned>(GetRandomNumber(0x7FFFFFFE)));
    GameMain(hooks);
    EngineEnd();
    return 0;
}

void GameTraceHeader(FILE* f) {
    fprintf(f,
            "frame,scene,sceneChanged,playState,playerY,playerVY,score,shownScore,level,"
            "scrollSpeed,bestScore,gameOverShown,potatoes,effects,enemies\n");
}

namespace {

int CountActive(const auto& pool) {
    int n = 0;
    for (const auto& o : pool) n += o.active ? 1 : 0;
    return n;
}

}  // namespace

void GameTraceLine(FILE* f, int pass) {
    fprintf(f, "%d,%d,%d,%d,%.4f,%.4f,%d,%d,%d,%.4f,%d,%d,%d,%d,%d\n", pass, scene, sceneChanged,
            playState, playerY, playerVY, score, shownScore, level, scrollSpeed, bestScore,
            gameOverShown, CountActive(potatoes), CountActive(effects), CountActive(enemies));
}

int GameMain(const GameHooks* hooks) {
    SetTargetScreen(SCREEN_BACK);
    SetVSyncWaitFlag(0);
    SetTransparentColor(0, 255, 0);
    SetCursorVisibleFlag(1);
    scene = SCENE_TITLE;

    graphCommon = LoadGraphFromFile("data/img_common.bmp");
    graphTitle = LoadGraphFromFile("data/img_title.jpg");
    graphPlayer = LoadGraphFromFile("data/img_main.bmp");
    graphPotato = LoadGraphFromFile("data/img_imo.bmp");
    graphPotatoGet = LoadGraphFromFile("data/img_imoget.bmp");
    // A failed load leaves -1 in every cell.
    if (LoadDividedGraphFromFile("data/img_number.bmp", 10, 10, 1, 16, 16, graphDigits) == -1)
        for (int& h : graphDigits) h = -1;
    graphWall = LoadGraphFromFile("data/img_wall.bmp");
    graphEnemy[0] = LoadGraphFromFile("data/img_enemy00.bmp");
    graphEnemy[1] = LoadGraphFromFile("data/img_enemy01.bmp");
    graphEnemy[2] = LoadGraphFromFile("data/img_enemy02.bmp");
    soundGet = LoadSoundFromFile("data/wav_get.wav", 3);
    soundDead = LoadSoundFromFile("data/wav_dead.wav", 3);

    frameMarkMs = GetTickCountMs(0);

    int previousScene = 0;  // so the first pass counts as a scene change
    for (int pass = 1;; ++pass) {
        if (hooks && hooks->beforePass && hooks->beforePass(pass) != 0) break;
        if (ProcessMessage() != 0) break;
        // A replay ends with its recording.
        if (hooks && hooks->replayPath && !CheckInputPlayback()) break;
        if (CheckKeyDown(kKeyEscape) != 0) break;
        ClearTargetScreen();

        // Busy-wait until 16 ms have passed since the previous frame; the
        // mark is read again after the wait so its last call is not carried.
        // The tick wraps at 2^32: compare the difference as unsigned.
        while (static_cast<unsigned>(GetTickCountMs(0)) - static_cast<unsigned>(frameMarkMs) <
               16u) {
        }
        frameMarkMs = GetTickCountMs(0);

        if (scene == previousScene) {
            sceneChanged = 0;
        } else {
            previousScene = scene;
            sceneChanged = 1;
        }

        switch (scene) {
            case SCENE_TITLE:
                TitleFrame();
                break;
            case SCENE_PLAY:
                PlayFrame();
                break;
            default:
                break;
        }
        if (hooks && hooks->afterScene) hooks->afterScene(pass);

        PresentScreen();
        if (hooks && hooks->afterPresent) hooks->afterPresent(pass);
    }
    return 0;
}
