// The title scene and the score panel.
#include "game/game.h"
#include "qv.h"

// Draws the scrolling title and starts play on a fresh press of Space, and draws the score panel
// that PlayFrame asks for last.
int titleScrollX = -200;
int titleScrollY = -200;
int titleStepCounter = 0;

void TitleFrame() {
    if (sceneChanged == 1) titleStepCounter = 0;
    titleStepCounter += 1;
    if (titleStepCounter >= 1) {
        titleStepCounter = 0;
        titleScrollX += 1;
        titleScrollY += 1;
        // Keeps the offset within -199 to 0, so the 5 by 4 tiles of 200 pixels leave no gap at the
        // left or top.
        if (titleScrollX > 0) titleScrollX -= 200;
        if (titleScrollY > 0) titleScrollY -= 200;
    }
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            DrawGraphAt(200 * i + titleScrollX, 200 * j + titleScrollY, graphTitle, 1);
    DrawGraphRegion(177, 333, 0, 100, 285, 14, graphCommon, 1, 0);

    // A press that left the game-over panel starts nothing until Space has
    // been seen released here.
    const int space = CheckKeyDown(kKeySpace);
    if (space != 1) {
        spaceLatch = 0;
    } else if (spaceLatch == 0) {
        scene = SCENE_PLAY;
    }
}

// Draws from the last digit leftwards: 305 puts 5 at 556, 0 at 540 and 3 at 524. value must not be
// negative, as its remainder indexes graphDigits.
void DrawNumber(int value, int y) {
    int n = 0;
    for (int v = value; v >= 10; v /= 10) ++n;
    int x = 524 + 16 * n;
    for (int i = 0; i <= n; ++i) {
        DrawGraphAt(x, y, graphDigits[value % 10], 1);
        x -= 16;
        value /= 10;
    }
}

void ScorePanelDraw() {
    DrawGraphRegion(440, 397, 0, 0, 82, 51, graphCommon, 1, 0);
    if (shownScore < score) shownScore += 1;
    DrawNumber(shownScore, 397);
    DrawNumber(level, 414);
    DrawNumber(bestScore, 431);
}
