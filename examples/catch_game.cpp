// A small complete game, the one docs/tutorial.md builds step by step:
// potatoes fall, the basket (arrow keys or the mouse) catches them, three
// missed end the game, and the best score is kept in the player's save
// folder. Run it from the repository's root folder, where it finds the files
// of data/; an optional argument ends it after that many frames (Escape ends
// it at any time).
//
// Build, with the engine installed under PREFIX:
//   c++ -std=c++20 examples/catch_game.cpp $(pkg-config --cflags --libs qv) -o catch_game
// (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig), or through CMake: examples/CMakeLists.txt.
#include <qv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kBasketW = 80, kBasketH = 16, kBasketY = 440;
constexpr int kPotatoSize = 32;
constexpr int kMaxPotatoes = 16;

struct Potato {
    int x, y, speed;
    bool falling;
};

// A small burst of rings where a potato was caught.
struct Burst {
    int x, y, age;
};

// The best score lives in "best.txt" of the game's save folder.
int LoadBest(const char* folder) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/best.txt", folder);
    int size = 0;
    char* text = static_cast<char*>(LoadFileToMemory(path, &size));
    if (!text) return 0;  // the first run has no file yet
    const int best = std::atoi(text);
    FreeLoadedFile(text);
    return best;
}

void SaveBest(const char* folder, int best) {
    char path[1024], text[32];
    std::snprintf(path, sizeof path, "%s/best.txt", folder);
    const int n = std::snprintf(text, sizeof text, "%d\n", best);
    // Written whole or not at all: a crash never leaves half a file.
    if (SaveFileAtomic(path, text, n) != 0)
        std::fprintf(stderr, "catch_game: %s\n", GetLastErrorText());
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;

    // Settings made before EngineInit take effect when the window opens.
    SetLogOutputFlag(0);
    SetLogLanguage(QV_LOG_EN);
    SetTextEncoding(QV_TEXT_UTF8);
    ChangeWindowMode(1);
    SetMainWindowCaption("QV example: catch the potatoes");
    if (EngineInit() != 0) {
        std::fprintf(stderr, "catch_game: the engine did not start: %s\n", GetLastErrorText());
        return 1;
    }
    SetTargetFrameRate(60);
    SetBackgroundColour(24, 40, 72);

    SetTransparentColor(0, 255, 0);
    const int potatoGraph = LoadGraphFromFile("data/img_imo.bmp");
    const int catchSound = LoadSoundFromFile("data/wav_get.wav", 4);
    const int missSound = LoadSoundFromFile("data/wav_dead.wav", 1);
    if (potatoGraph == -1 || catchSound == -1 || missSound == -1)
        std::fprintf(stderr, "catch_game: %s (run from the repository root)\n", GetLastErrorText());
    PlayMusicFile("data/mp3_main.mp3", PLAY_LOOP);

    char saveFolder[1024] = "";
    if (GetSaveFolder("qv-catch-game", saveFolder, sizeof saveFolder) < 0)
        std::fprintf(stderr, "catch_game: no save folder: %s\n", GetLastErrorText());
    int best = saveFolder[0] ? LoadBest(saveFolder) : 0;

    Potato potatoes[kMaxPotatoes] = {};
    Burst bursts[kMaxPotatoes] = {};
    int basketX = (kScreenW - kBasketW) / 2;
    int score = 0, missed = 0, spawnTimer = 0;
    bool over = false, paused = false;
    SetRandomSeed(12345);

    SetTargetScreen(SCREEN_BACK);
    for (long frame = 0; frames < 0 || frame < frames; ++frame) {
        if (ProcessMessage() != 0 || CheckKeyDown(KEY_ESCAPE)) break;

        // P pauses the game and its music; Enter starts a new game once over.
        if (CheckKeyPressed(KEY_P) == 1) {
            paused = !paused;
            paused ? PauseMusicFile() : ResumeMusicFile();
        }
        if (over && CheckKeyPressed(KEY_RETURN) == 1) {
            std::memset(potatoes, 0, sizeof potatoes);
            score = missed = 0;
            over = false;
        }

        if (!over && !paused) {
            // The basket follows the keys, or the mouse while it moves.
            basketX += 6 * (CheckKeyDown(KEY_RIGHT) - CheckKeyDown(KEY_LEFT));
            static int lastMouseX = -1;
            int mouseX = 0;
            GetMousePoint(&mouseX, nullptr);
            if (mouseX != lastMouseX && lastMouseX != -1) basketX = mouseX - kBasketW / 2;
            lastMouseX = mouseX;
            if (basketX < 0) basketX = 0;
            if (basketX > kScreenW - kBasketW) basketX = kScreenW - kBasketW;

            // A new potato now and then, sooner as the score grows.
            if (--spawnTimer <= 0) {
                for (Potato& p : potatoes) {
                    if (p.falling) continue;
                    p = {GetRandomNumber(kScreenW - kPotatoSize), -kPotatoSize,
                         2 + GetRandomNumber(2 + score / 10), true};
                    break;
                }
                spawnTimer = 40 - (score < 30 ? score : 30);
            }

            for (Potato& p : potatoes) {
                if (!p.falling) continue;
                p.y += p.speed;
                const bool overBasket = p.x + kPotatoSize > basketX && p.x < basketX + kBasketW;
                if (p.y + kPotatoSize >= kBasketY && p.y + kPotatoSize < kBasketY + kBasketH &&
                    overBasket) {
                    p.falling = false;
                    score += 1;
                    PlaySoundHandle(catchSound, PLAY_BACKGROUND, 1);
                    for (Burst& b : bursts) {
                        if (b.age > 0) continue;
                        b = {p.x + kPotatoSize / 2, kBasketY, 1};
                        break;
                    }
                } else if (p.y > kScreenH) {
                    p.falling = false;
                    missed += 1;
                    PlaySoundHandle(missSound, PLAY_BACKGROUND, 1);
                    if (missed >= 3) {
                        over = true;
                        if (score > best) {
                            best = score;
                            if (saveFolder[0]) SaveBest(saveFolder, best);
                        }
                    }
                }
            }
        }

        ClearTargetScreen();  // to the background colour
        for (const Potato& p : potatoes)
            if (p.falling) DrawGraphAt(p.x, p.y, potatoGraph, 1);
        for (Burst& b : bursts) {
            if (b.age <= 0) continue;
            SetDrawBlendMode(BLEND_ADD, 255 - b.age * 12);
            DrawCircle(b.x, b.y, b.age * 2, 0xFFE080, 0);
            SetDrawBlendMode(BLEND_NONE, 0);
            if (!paused && ++b.age > 20) b.age = 0;
        }
        DrawBox(basketX, kBasketY, basketX + kBasketW, kBasketY + kBasketH, 0xC08040, 1);
        DrawBox(basketX, kBasketY, basketX + kBasketW, kBasketY + kBasketH, 0xFFFFFF, 0);
        DrawFormattedText(8, 8, 0xFFFFFF, "Score %d   Best %d   Missed %d/3", score, best, missed);
        if (paused) DrawText(280, 220, "Paused", 0xFFFF00);
        if (over) DrawText(200, 220, "Game over - Enter plays again", 0xFF8080);
        PresentScreen();  // waits for the next 1/60 s
    }

    EngineEnd();
    return 0;
}
