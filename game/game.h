// Pomikan: the game's state and routines. The game reaches the engine only
// through the public calls of qv.h.
#pragma once

#include <cstdio>

inline constexpr int SCENE_TITLE = 1;
inline constexpr int SCENE_PLAY = 2;

inline constexpr int PLAYING = 1;
inline constexpr int DYING = 2;

inline constexpr int kPoolSize = 100;
inline constexpr int kWallRows = 17;

inline constexpr int kKeyEscape = 1;
inline constexpr int kKeySpace = 57;

// ---------------------------------------------------------------- shared state

extern int scene;         // SCENE_TITLE or SCENE_PLAY
extern int sceneChanged;  // 1 in the first frame a scene runs
extern int frameMarkMs;   // tick at which the current frame's logic began
extern int spaceLatch;    // 1 after Space left the game-over panel, until seen released
extern int bestScore;     // best score since the program started

// Asset handles; -1 when loading failed.
extern int graphCommon, graphTitle, graphPlayer, graphPotato, graphPotatoGet, graphWall;
extern int graphDigits[10];
extern int graphEnemy[3];
extern int soundGet, soundDead;

// ---------------------------------------------------------------- play scene

struct Potato {
    float x, y, vx, vy;
    int kind;  // 1..4
    int spare;
    int animCounter;
    int animFrame;
    int active;
};

struct GetEffect {
    float x, y;
    int animCounter;
    int animFrame;
    int active;
};

struct Enemy {
    int kind;  // 0..2
    float x, y;
    float extraVX;
    float vy;
    int width, height;
    int sourceRow;
    int spare;
    int animCounter;
    int frameDelay;
    int animFrame;
    int frameCount;
    int active;
};

class WallRow {
  public:
    void SetX(float v) { x = v; }
    void SetY(float v) { y = v; }
    void SetRow(int v) { row = v; }
    // Moves the row by d; a whole cell scrolled off starts over at 0.
    void Scroll(float d);
    // Draws 21 cells side by side from the row's cell row of the wall image.
    void Draw() const;

    float x = 0.0f;
    float y = 0.0f;
    int row = 0;
};

extern int playState;
extern float playerX, playerY, playerVY;
extern int playerAnimCounter, playerFrame;
extern float scrollSpeed;
extern int level, score, shownScore, newBestFlag, gameOverShown, levelTimer, secondTimer;

extern Potato potatoes[kPoolSize];
extern int potatoNext;
extern GetEffect effects[kPoolSize];
extern int effectNext;
extern Enemy enemies[kPoolSize];
extern int enemyNext;
extern WallRow wallRows[kWallRows];

// ---------------------------------------------------------------- title scene

extern int titleScrollX, titleScrollY;
extern int titleStepCounter;

// ---------------------------------------------------------------- routines

void TitleFrame();
void PlayFrame();
void PlayReset();
void ScorePanelDraw();
void DrawNumber(int value, int y);

// One of the game's random numbers, 0..32767.
int GameRand();

// Hooks for running the real entry and loop under a harness (the replay
// tool); the game itself passes none.
struct GameHooks {
    // Called at the top of every pass of the frame loop, numbered from 1;
    // a non-zero result leaves the loop as if the window had been closed.
    int (*beforePass)(int pass);
    // Called after the scene routine of every pass.
    void (*afterScene)(int pass);
    // Called after every present.
    void (*afterPresent)(int pass);
    // 1: seed the random numbers with `seed` instead of the time.
    int fixedSeed;
    unsigned seed;
    // 1: leave the application log on (the game turns it off).
    int logOn;
    // A file to record the run's input into, or one to play back instead of
    // live input (then the random numbers come from the recording too, and
    // the loop ends when the recording does); null for neither.
    const char* recordPath;
    const char* replayPath;
};

// The per-pass state trace: its header line, and the line of pass.
void GameTraceHeader(FILE* f);
void GameTraceLine(FILE* f, int pass);

// The program entry: sets the engine options, starts the engine, runs the
// game, ends the engine. -1 when the engine failed to start, else 0.
int GameEntry(const GameHooks* hooks);
// Loads the assets and runs the frame loop; 0 when the loop ends.
int GameMain(const GameHooks* hooks);
