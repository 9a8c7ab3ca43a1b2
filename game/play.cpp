// The play scene: walls, the player, potatoes, pick-up effects, enemies,
// scoring and levels. Everything counts frames; positions are 32-bit floats
// truncated towards zero when drawn.
#include "game/game.h"
#include "qv.h"

// Each PlayFrame call advances the play scene by one frame, drawing walls first and then the
// player, effects, potatoes and enemies, so later ones cover earlier ones. playState links them:
// objects move, spawn and collide only while it is PLAYING, and StartDying freezes them while the
// death animation runs. Potatoes, effects and enemies sit in fixed pools reused round robin.
// PlayFrame calls PlayReset when sceneChanged is 1, before anything reads the old state.
int playState = PLAYING;
float playerX = 64.0f, playerY = 224.0f, playerVY = 0.0f;
int playerAnimCounter = 0, playerFrame = 0;
float scrollSpeed = 1.0f;
int level = 0, score = 0, shownScore = 0, newBestFlag = 0, gameOverShown = 0, levelTimer = 0,
    secondTimer = 0;

Potato potatoes[kPoolSize];
int potatoNext = 0;
GetEffect effects[kPoolSize];
int effectNext = 0;
Enemy enemies[kPoolSize];
int enemyNext = 0;
WallRow wallRows[kWallRows];

namespace {

// Added to or taken from playerVY each frame. With Space untouched, a player starting at 224
// passes 416 on the 62nd frame (0.05 * 62 * 63 = 195.3 pixels).
constexpr float PLAYER_ACCEL = 0.1f;
constexpr float kLevelSpeedStep = 0.2f;

// Every draw of the play scene: keyed, never mirrored.
void DrawCell(float x, float y, int sx, int sy, int w, int h, int graph) {
    DrawGraphRegion(static_cast<int>(x), static_cast<int>(y), sx, sy, w, h, graph, 1, 0);
}

// Both callers run only while PLAYING, so a game gets here once. The flight animation's counters
// are reused by the death animation and must restart at 0.
void StartDying() {
    playState = DYING;
    playerAnimCounter = 0;
    playerFrame = 0;
    StopMusicFile();
    PlaySoundHandle(soundDead, PLAY_BACKGROUND, 1);
}

void PlayerUpdate() {
    if (playerAnimCounter > 5) {
        playerAnimCounter = 0;
        playerFrame = (playerFrame + 1) % 2;
    }
    if (CheckKeyDown(kKeySpace) == 1) {
        playerVY -= PLAYER_ACCEL;
        playerAnimCounter += 1;
    } else {
        playerVY += PLAYER_ACCEL;
    }
    playerY += playerVY;
    DrawCell(playerX, playerY, 32 * playerFrame, 0, 32, 32, graphPlayer);
    // The player is 32 high and the bottom wall starts at 448, so 416 is the lowest free position;
    // the top wall ends at 32.
    if (playerY < 32.0f || playerY > 416.0f) StartDying();
}

// Advances one picture every 4 calls, so the tenth step comes on call 40. Setting gameOverShown
// stops PlayFrame calling this again, so the best score is compared once, after scoring has ended.
void PlayerDeathAnimation() {
    playerAnimCounter += 1;
    if (playerAnimCounter > 3) {
        playerAnimCounter = 0;
        playerFrame += 1;
        if (playerFrame == 10) {
            gameOverShown = 1;
            if (score > bestScore) {
                bestScore = score;
                newBestFlag = 1;
            }
        }
    }
    DrawCell(playerX, playerY, 32 * playerFrame, 32, 32, 32, graphPlayer);
}

// Takes the next slot without checking it: the 101st spawn reuses the first slot even if that
// effect is still active.
void EffectSpawn(float x, float y) {
    GetEffect& e = effects[effectNext];
    e.x = x;
    e.y = y;
    e.animCounter = 0;
    e.animFrame = 0;
    e.active = 1;
    effectNext = (effectNext + 1) % kPoolSize;
}

void EffectsUpdate() {
    for (GetEffect& e : effects) {
        if (!e.active) continue;
        if (playState == PLAYING) e.x -= 1.0f;
        e.animCounter += 1;
        if (e.animCounter > 3) {
            e.animCounter = 0;
            e.animFrame += 1;
            if (e.animFrame == 5) e.active = 0;
        }
        DrawCell(e.x, e.y, 32 * e.animFrame, 0, 32, 32, graphPotatoGet);
    }
}

void PotatoSpawn() {
    Potato& p = potatoes[potatoNext];
    const int r1 = GameRand();
    const int r2 = GameRand();
    const int r3 = GameRand();
    const int r4 = GameRand();
    p.x = 640.0f;
    // Ranges: y 32 to 415, vx 1.00 to 4.99, vy -2.00 to 1.99, kind 1 to 4.
    p.y = static_cast<float>(r1 % 384 + 32);
    p.vx = static_cast<float>(r2 % 400 + 100) * 0.01f;
    p.vy = static_cast<float>(r3 % 400 - 200) * 0.01f;
    p.kind = r4 % 4 + 1;
    p.spare = 0;
    p.animCounter = 0;
    p.animFrame = 0;
    p.active = 1;
    potatoNext = (potatoNext + 1) % kPoolSize;
}

void PotatoesUpdate() {
    if (playState == PLAYING) {
        const int r = GameRand();
        // GameRand gives 0 to 32767, so the mask changes nothing and the chance is out of 32768:
        // 500 at level 0, about one potato in 66 frames.
        if ((r & 65535) < 500 + 100 * level) PotatoSpawn();
    }
    for (Potato& p : potatoes) {
        if (!p.active) continue;
        if (playState == PLAYING) {
            p.animCounter += 1;
            if (p.animCounter > 30) {
                p.animCounter = 0;
                p.animFrame = 0;
            }
            switch (p.kind) {
                case 1:
                    p.x -= scrollSpeed;
                    break;
                case 2:
                    p.x -= scrollSpeed + p.vx;
                    break;
                case 3:
                    p.x -= scrollSpeed;
                    p.y += p.vy;
                    break;
                case 4:
                    p.x -= scrollSpeed + p.vx;
                    p.y += p.vy;
                    break;
                default:
                    p.x -= scrollSpeed;
                    break;
            }
            // Turning vy round makes the next step undo the one that crossed the edge.
            if (p.y < 32.0f || p.y > 416.0f) p.vy = -p.vy;
            if (p.x < -32.0f) p.active = 0;
            const float dx = p.x - playerX;
            const float dy = p.y - playerY;
            // Two 32 by 32 boxes overlap when both offsets are under 32; edges that merely touch
            // do not count.
            if (dx < 32.0f && dx > -32.0f && dy < 32.0f && dy > -32.0f) {
                p.active = 0;
                score += level + 10;
                EffectSpawn(p.x, p.y);
                PlaySoundHandle(soundGet, PLAY_BACKGROUND, 1);
            }
        }
        DrawCell(p.x, p.y, 32 * p.animFrame, 0, 32, 32, graphPotato);
    }
}

void EnemySpawn() {
    Enemy& e = enemies[enemyNext];
    const int k = GameRand() % 10000;
    // 32768 is no multiple of 10000, so k below 2768 comes up 4 times in 32768 and the rest 3
    // times. The kinds get about 24, 14 and 61 percent.
    e.kind = k < 2000 ? 0 : (k < 3300 ? 1 : 2);
    switch (e.kind) {
        case 0:
            e.width = 64;
            e.height = 64;
            e.extraVX = 0.0f;
            e.vy = 0.0f;
            e.frameDelay = 0;
            e.frameCount = 1;
            break;
        case 1:
            e.width = 836;
            e.height = 32;
            e.extraVX = 3.0f;
            e.vy = 0.0f;
            e.frameDelay = 0;
            e.frameCount = 1;
            break;
        default:
            e.width = 32;
            e.height = 32;
            e.extraVX = 1.0f;
            e.vy = static_cast<float>(GameRand() % 200 - 100) * 0.01f;
            e.frameDelay = 2;
            e.frameCount = 20;
            break;
    }
    e.x = 640.0f;
    // Height 64 gives y from 64 to 351, height 32 gives 32 to 383, so an enemy starts clear of
    // both walls.
    e.y = static_cast<float>(GameRand() % (416 - 2 * e.height) + e.height);
    e.sourceRow = 0;
    e.spare = 1;
    e.animCounter = 0;
    e.animFrame = 0;
    e.active = 1;
    enemyNext = (enemyNext + 1) % kPoolSize;
}

void EnemiesUpdate() {
    if (playState == PLAYING) {
        const int r = GameRand();
        if ((r & 65535) < 50 + 50 * level) EnemySpawn();
    }
    for (Enemy& e : enemies) {
        if (!e.active) continue;
        // Tested per enemy: once one kills the player, the rest stand still.
        if (playState == PLAYING) {
            e.animCounter += 1;
            if (e.animCounter > e.frameDelay) {
                e.animCounter = 0;
                // EnemySpawn must set frameCount to at least 1 for every kind, or this divides by
                // zero.
                e.animFrame = (e.animFrame + 1) % e.frameCount;
            }
            switch (e.kind) {
                case 0:
                case 2:
                    e.x -= scrollSpeed + e.extraVX;
                    e.y += e.vy;
                    break;
                case 1:
                    e.x -= scrollSpeed + e.extraVX;
                    break;
                default:
                    e.x -= scrollSpeed;
                    break;
            }
            if (e.y < 32.0f || e.y > static_cast<float>(448 - e.height)) e.vy = -e.vy;
            if (e.x < static_cast<float>(-e.width)) e.active = 0;
            const float dx = e.x - playerX;
            const float dy = e.y - playerY;
            // The player's 32 by 32 box against the enemy's own size, measured from their top left
            // corners, so kind 1 stays deadly along all 836 pixels.
            if (dx < 32.0f && dx > static_cast<float>(-e.width) && dy < 32.0f &&
                dy > static_cast<float>(-e.height))
                StartDying();
        }
        if (e.kind >= 0 && e.kind < 3)
            DrawCell(e.x, e.y, e.animFrame * e.width, e.sourceRow * e.height, e.width, e.height,
                     graphEnemy[e.kind]);
    }
}

}  // namespace

// Expects d to be negative. The overshoot is dropped: at speed 1.2 the 27th step reaches -32.4 and
// x becomes 0, not -0.4.
void WallRow::Scroll(float d) {
    x += d;
    if (x <= -32.0f) x = 0.0f;
}

void WallRow::Draw() const {
    // 21 cells span 672 pixels, so 640 stay covered while x is above -32.
    for (int i = 0; i < 21; ++i)
        DrawGraphRegion(static_cast<int>(x) + 32 * i, static_cast<int>(y), 0, 32 * row, 32, 32,
                        graphWall, 1, 0);
}

void PlayReset() {
    playState = PLAYING;
    playerX = 64.0f;
    playerY = 224.0f;
    playerVY = 0.0f;
    playerAnimCounter = 0;
    playerFrame = 0;
    scrollSpeed = 1.0f;
    level = 0;
    score = 0;
    shownScore = 0;
    newBestFlag = 0;
    gameOverShown = 0;
    levelTimer = 0;
    secondTimer = 0;
    for (Potato& p : potatoes) p = Potato{};
    for (GetEffect& e : effects) e = GetEffect{};
    for (Enemy& e : enemies) e = Enemy{};
    potatoNext = effectNext = enemyNext = 0;
    // Fifteen background rows fill 480 pixels. Rows 15 and 16, the top and bottom walls, must come
    // after them because PlayFrame draws in index order.
    for (int i = 0; i < 15; ++i) {
        wallRows[i].SetX(0.0f);
        wallRows[i].SetY(static_cast<float>(32 * i));
        wallRows[i].SetRow(2);
    }
    wallRows[15].SetX(0.0f);
    wallRows[15].SetY(0.0f);
    wallRows[15].SetRow(0);
    wallRows[16].SetX(0.0f);
    wallRows[16].SetY(448.0f);
    wallRows[16].SetRow(1);
}

void PlayFrame() {
    if (sceneChanged == 1) {
        PlayReset();
        PlayMusicFile("data/mp3_main.mp3", PLAY_LOOP);
    }

    for (WallRow& w : wallRows) {
        if (playState == PLAYING) w.Scroll(-scrollSpeed);
        w.Draw();
    }

    if (playState == PLAYING) {
        PlayerUpdate();
        // The counters advance in this frame even if the player just died.
        levelTimer += 1;
        secondTimer += 1;
        if (secondTimer == 60) {
            secondTimer = 0;
            score += 1;
        }
        // At level 5, after 3000 frames, scrollSpeed is about 2.0.
        if (levelTimer == 600) {
            levelTimer = 0;
            level += 1;
            scrollSpeed += kLevelSpeedStep;
        }
    } else if (playState == DYING && gameOverShown == 0) {
        PlayerDeathAnimation();
    }

    EffectsUpdate();
    PotatoesUpdate();
    EnemiesUpdate();

    if (gameOverShown == 1) {
        DrawGraphRegion(201, 226, 0, 55, 237, 27, graphCommon, 1, 0);
        if (newBestFlag == 1) DrawGraphRegion(440, 384, 0, 85, 200, 12, graphCommon, 1, 0);
        if (CheckKeyDown(kKeySpace) == 1) {
            // GameMain switches scenes on its next pass, so this frame is still finished here. The
            // latch keeps the same press from starting a new game at once.
            scene = SCENE_TITLE;
            spaceLatch = 1;
        }
    }

    ScorePanelDraw();
}
