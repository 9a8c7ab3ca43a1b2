// qv-assetgen [--out DIR] [--preview DIR] [--music-wav FILE]
// Writes every file of the game's data folder; the same build always writes
// the same bytes (fixed seeds, no dates). With --preview it also writes mock
// frames of the game as PNG for looking at the art; --music-wav keeps the
// music's PCM before encoding, to compare a decoder's output with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assetgen.h"

using namespace assetgen;

namespace {

bool Check(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "qv-assetgen: %s\n", what.c_str());
    return ok;
}

bool HasKey(const Image& img, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (img.Get(x, y) == kKey) return true;
    return false;
}

// Mean colour step between neighbouring columns (or rows) a and b.
double MeanStep(const Image& img, int a, int b, bool columns) {
    double sum = 0;
    int n = columns ? img.h : img.w;
    for (int i = 0; i < n; ++i) {
        Rgb p = columns ? img.Get(a, i) : img.Get(i, a),
            q = columns ? img.Get(b, i) : img.Get(i, b);
        sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
    return sum / n;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = QV_DATA_DIR, preview, musicWav;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--preview") && i + 1 < argc)
            preview = argv[++i];
        else if (!std::strcmp(argv[i], "--music-wav") && i + 1 < argc)
            musicWav = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: qv-assetgen [--out DIR] [--preview DIR] [--music-wav FILE]\n");
            return 2;
        }
    }
    const ArtSet art = MakeArt();
    bool ok = true;
    const std::pair<const char*, const Image*> bmps[] = {
        {"img_common.bmp", &art.common},  {"img_main.bmp", &art.player},
        {"img_imo.bmp", &art.potato},     {"img_imoget.bmp", &art.potatoGet},
        {"img_number.bmp", &art.digits},  {"img_wall.bmp", &art.wall},
        {"img_enemy00.bmp", &art.enemy0}, {"img_enemy01.bmp", &art.enemy1},
        {"img_enemy02.bmp", &art.enemy2},
    };
    for (const auto& [name, img] : bmps)
        ok &= Check(WriteBmp24(out + "/" + name, *img), std::string("cannot write ") + name);

    // The background is drawn over everything else: it must be fully opaque.
    ok &= Check(!HasKey(art.wall, 0, 64, 32, 32), "background tile has key pixels");
    ok &= Check(!HasKey(art.title, 0, 0, 200, 200), "title picture has key pixels");

    const std::string titlePath = out + "/img_title.jpg";
    Image titleDecoded;
    ok &= Check(WriteJpeg(titlePath, art.title, 92), "cannot write img_title.jpg");
    ok &=
        Check(ReadJpeg(titlePath, &titleDecoded) && titleDecoded.w == 200 && titleDecoded.h == 200,
              "cannot read back img_title.jpg");
    ok &= Check(!HasKey(titleDecoded, 0, 0, titleDecoded.w, titleDecoded.h),
                "img_title.jpg decodes to key pixels");
    if (ok) {
        // The wrap of a seamless tile steps no more than its inside does.
        double inside = 0;
        for (int i = 1; i < 199; ++i)
            inside +=
                MeanStep(titleDecoded, i, i + 1, true) + MeanStep(titleDecoded, i, i + 1, false);
        std::printf(
            "qv-assetgen: title steps across the wrap %.1f (x) %.1f (y), inside %.1f on average\n",
            MeanStep(titleDecoded, 199, 0, true), MeanStep(titleDecoded, 199, 0, false),
            inside / 396);
    }

    ok &= Check(WriteWav(out + "/wav_get.wav", MakeGetSound()), "cannot write wav_get.wav");
    ok &= Check(WriteWav(out + "/wav_dead.wav", MakeDeadSound()), "cannot write wav_dead.wav");
    const Pcm music = MakeMusic();
    ok &= Check(WriteMp3(out + "/mp3_main.mp3", music, 128), "cannot write mp3_main.mp3");
    if (!musicWav.empty()) ok &= Check(WriteWav(musicWav, music), "cannot write " + musicWav);

    if (!preview.empty()) {
        for (const Preview& p : MakePreviews(art, titleDecoded))
            ok &= Check(WritePng(preview + "/" + p.name, p.image), "cannot write " + p.name);
    }
    if (ok) std::printf("qv-assetgen: wrote the game's files to %s\n", out.c_str());
    return ok ? 0 : 1;
}
