// Shared pieces of the asset generator: an RGB canvas, the file writers and
// the entry points of the art and sound parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour key of every sprite: drawn nowhere else.
inline constexpr Rgb kKey{0, 255, 0};

struct Image {
    int w = 0, h = 0;
    std::vector<Rgb> px;

    Image() = default;
    Image(int width, int height, Rgb fill = kKey)
        : w(width), h(height), px(size_t(width) * height, fill) {}
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    Rgb Get(int x, int y) const { return px[size_t(y) * w + x]; }
    void Set(int x, int y, Rgb c) {
        if (Inside(x, y)) px[size_t(y) * w + x] = c;
    }
    // Copies a w x h region; with keyed set, key-coloured source pixels are skipped (as the game
    // draws).
    void Blit(const Image& src, int sx, int sy, int bw, int bh, int dx, int dy, bool keyed);
};

// Writers. Each returns false on an I/O failure.
bool WriteBmp24(const std::string& path, const Image& img);
bool WritePng(const std::string& path, const Image& img);
bool WriteJpeg(const std::string& path, const Image& img, int quality);
bool ReadJpeg(const std::string& path, Image* out);

// Art: fills every image of data/ (names without folder) and draws the preview.
struct ArtSet {
    Image common, title, player, potato, potatoGet, digits, wall, enemy0, enemy1, enemy2;
};
ArtSet MakeArt();
struct Preview {
    std::string name;
    Image image;
};
// Mock frames of the game drawn from the finished images, for a human to look at.
std::vector<Preview> MakePreviews(const ArtSet& art, const Image& titleDecoded);

// Sound: 16-bit PCM mono effects and the music loop (interleaved stereo).
struct Pcm {
    int rate = 44100;
    int channels = 1;
    std::vector<int16_t> samples;
};
Pcm MakeGetSound();
Pcm MakeDeadSound();
Pcm MakeMusic();
bool WriteWav(const std::string& path, const Pcm& pcm);
bool WriteMp3(const std::string& path, const Pcm& pcm, int kbps);

}  // namespace assetgen
