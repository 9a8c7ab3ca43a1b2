// Archives: the member decompressor against zlib's inflate on the same mixed
// game data, and reading every member of a packed data folder against reading
// the same files plainly, both through FileOpen.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file/archive.h"
#include "file/file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Amount of raw data to generate: 1 MiB when QV_BENCH_SMALL begins with '1', otherwise 16 MiB,
// also when it is unset or empty.
size_t InputSize() {
    const char* small = getenv("QV_BENCH_SMALL");
    return (small && small[0] == '1') ? (1u << 20) : (16u << 20);
}

// Sprite-like 24-bit pixels: a flat background, filled shapes with gradients
// and a little noise, as uncompressed bitmaps hold them.
void AppendImage(Bytes* out, std::mt19937& rng, int w, int h) {
    const unsigned char bg[3] = {static_cast<unsigned char>(rng()),
                                 static_cast<unsigned char>(rng()),
                                 static_cast<unsigned char>(rng())};
    // The disc's radius is a third of the shorter side, so it fits inside the picture: 256x64
    // gives r = 21 around (128, 32).
    const int cx = w / 2, cy = h / 2, r = std::min(w, h) / 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < r * r) {
                // The two gradients run along x and y and stay below 255: with w = 64 the last
                // column gives 63 * 255 / 64 = 251. The third byte is the noisy one, 120 to 127.
                out->push_back(static_cast<unsigned char>(x * 255 / w));
                out->push_back(static_cast<unsigned char>(y * 255 / h));
                out->push_back(static_cast<unsigned char>((rng() & 7) + 120));
            } else {
                out->insert(out->end(), bg, bg + 3);
            }
        }
    }
}

// 16-bit PCM: decaying tones with a little noise.
void AppendSound(Bytes* out, std::mt19937& rng, int samples) {
    const double f1 = 110.0 * (1 + rng() % 8), f2 = f1 * 1.5;
    for (int i = 0; i < samples; ++i) {
        const double t = i / 22050.0;
        const double env = std::exp(-3.0 * t);
        // The tones peak below 14000 and the noise adds -32 to 31, so the sum fits 16 bits. The
        // cast to int comes before the subtraction because rng() is unsigned and would wrap below
        // zero.
        const double v =
            env * (std::sin(2 * M_PI * f1 * t) * 9000 + std::sin(2 * M_PI * f2 * t) * 5000) +
            static_cast<int>(rng() % 64) - 32;
        const int16_t s = static_cast<int16_t>(v);
        out->push_back(static_cast<unsigned char>(s));
        out->push_back(static_cast<unsigned char>(s >> 8));
    }
}

// The game data: images, sounds and already-compressed media (random bytes)
// as separate files, about InputSize() bytes in all.
const std::vector<Bytes>& GameFiles() {
    static const std::vector<Bytes> files = [] {
        std::vector<Bytes> f;
        std::mt19937 rng(2024);
        size_t total = 0;
        // The total is checked before a file is made and the last file is kept whole, so the sum
        // can pass InputSize(). Joined() cuts the excess off.
        for (int k = 0; total < InputSize(); ++k) {
            Bytes b;
            // Out of every seven files four are images, two are sounds and one is random bytes: k
            // = 0 to 3, 4 and 5, then 6.
            const int kind = k % 7;
            if (kind < 4) {
                AppendImage(&b, rng, 64 << (rng() % 3), 64 << (rng() % 3));
            } else if (kind < 6) {
                // 22050 / 4 is integer division, 5512 samples, so a sound has 5512 to 33072
                // samples at two bytes each.
                AppendSound(&b, rng, 22050 / 4 * (1 + rng() % 6));
            } else {
                b.resize(20000 + rng() % 60000);
                for (auto& c : b) c = static_cast<unsigned char>(rng());
            }
            total += b.size();
            f.push_back(std::move(b));
        }
        return f;
    }();
    return files;
}

// The files end to end, cut to exactly InputSize() bytes, as the one input of both decompressors.
// It is built on first use and kept, so both work on identical data.
const Bytes& Joined() {
    static const Bytes all = [] {
        Bytes j;
        for (const Bytes& b : GameFiles()) j.insert(j.end(), b.begin(), b.end());
        j.resize(std::min(j.size(), InputSize()));
        return j;
    }();
    return all;
}

void DecompressOurs(benchmark::State& state) {
    const Bytes& in = Joined();
    Bytes block;
    ArchiveCompress(in.data(), in.size(), &block);
    Bytes out(in.size());
    // One untimed round trip checks the returned size and each byte first, so a wrong result is
    // reported as an error and not as a speed.
    if (Decompress(block.data(), block.size(), out.data(), out.size()) !=
            static_cast<int64_t>(in.size()) ||
        out != in) {
        state.SkipWithError("round trip failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decompress(block.data(), block.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    // The rate counts unpacked bytes, as in DecompressZlib, so the two compare directly even
    // though their packed sizes differ. The ratio is packed over unpacked, so smaller means
    // tighter.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * in.size());
    state.counters["ratio"] = static_cast<double>(block.size()) / in.size();
}
BENCHMARK(DecompressOurs)->Name("decompress/ours")->UseRealTime();

void DecompressZlib(benchmark::State& state) {
    const Bytes& in = Joined();
    // compressBound gives the worst-case size, so compress2 cannot run out of room. compress2 then
    // overwrites packedSize with the real length, and from there on packedSize, not block.size(),
    // tells how much of block is valid.
    uLongf packedSize = compressBound(in.size());
    Bytes block(packedSize);
    if (compress2(block.data(), &packedSize, in.data(), in.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
        state.SkipWithError("compress2 failed");
        return;
    }
    Bytes out(in.size());
    uLongf outSize = out.size();
    if (uncompress(out.data(), &outSize, block.data(), packedSize) != Z_OK || out != in) {
        state.SkipWithError("round trip failed");
        return;
    }
    for (auto _ : state) {
        // uncompress takes the room in outSize and leaves the length written there, so it is set
        // again before each call.
        outSize = out.size();
        benchmark::DoNotOptimize(uncompress(out.data(), &outSize, block.data(), packedSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * in.size());
    state.counters["ratio"] = static_cast<double>(packedSize) / in.size();
}
BENCHMARK(DecompressZlib)->Name("decompress/zlib")->UseRealTime();

// A folder with the game files plainly, the same packed stored (DATA.QVA) and
// compressed (PACKED.QVA); the benchmark's current directory is that folder.
struct Folder {
    std::string dir;
    // Sum of the plain file sizes, which ReadFolder uses both as the expected total and for the
    // rate.
    size_t bytes = 0;
};

// Never destroyed: the clean-up at exit still needs its name.
const Folder& DataFolder() {
    static const Folder* f = new Folder([] {
        Folder r;
        const char* tmp = getenv("TMPDIR");
        // mkdtemp replaces the six X's in place, so the template has to be a writable string, and
        // afterwards it holds the real folder name.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvbenchXXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        r.dir = tmpl;
        const std::string plain = r.dir + "/plain";
        std::filesystem::create_directories(plain);
        const auto& files = GameFiles();
        for (size_t i = 0; i < files.size(); ++i) {
            char name[32];
            // ReadFolder builds the same names from the same index, so file i on disk must stay
            // GameFiles()[i].
            snprintf(name, sizeof name, "/f%03zu.bin", i);
            FILE* out = fopen((plain + name).c_str(), "wb");
            if (!out) abort();
            fwrite(files[i].data(), 1, files[i].size(), out);
            fclose(out);
            r.bytes += files[i].size();
        }
        // Both archives are packed from the same plain folder, first stored, then compressed. No
        // folder called data or packed is created beside them, unlike plain.
        for (int compress = 0; compress <= 1; ++compress) {
            ArchivePackOptions opt;
            opt.compress = compress;
            Bytes image;
            std::string error;
            if (ArchivePackFolder(plain.c_str(), opt, &image, &error) != 0) abort();
            FILE* out = fopen((r.dir + (compress ? "/PACKED.QVA" : "/DATA.QVA")).c_str(), "wb");
            fwrite(image.data(), 1, image.size(), out);
            fclose(out);
        }
        // ReadFolder's paths are relative and depend on this. It changes the current directory of
        // the whole process, so relative paths used later resolve here too.
        if (chdir(r.dir.c_str()) != 0) abort();
        // atexit takes a plain function without captures, so the handler asks DataFolder() for the
        // name. That is fine at exit, when the initialiser running here has long finished.
        atexit([] { std::filesystem::remove_all(DataFolder().dir); });
        return r;
    }());
    return *f;
}

void ReadFolder(benchmark::State& state, const char* folder) {
    const Folder& f = DataFolder();
    const size_t count = GameFiles().size();
    Bytes buf(65536);
    // Reads each file to its end and returns the bytes read, or 0 when one fails to open or, with
    // check set, differs. 0 cannot be mistaken for success because f.bytes is never 0.
    auto readAll = [&](bool check) {
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            char path[64];
            snprintf(path, sizeof path, "%s/f%03zu.bin", folder, i);
            const FileHandle h = FileOpen(path, 0, 0);
            if (!h) return size_t{0};
            size_t n, at = 0;
            // Only a read of 0 bytes ends a file: a 256x256 image is 196608 bytes, three full
            // buffers and then one empty read.
            while ((n = FileRead(buf.data(), 1, buf.size(), h)) > 0) {
                if (check && memcmp(buf.data(), GameFiles()[i].data() + at, n) != 0)
                    return size_t{0};
                at += n;
                total += n;
            }
            FileClose(h);
        }
        return total;
    };
    if (readAll(true) != f.bytes) {
        state.SkipWithError("read back different bytes");
        return;
    }
    // The timed passes skip the comparison but include opening and closing each file, which is
    // part of the cost of reading many small members.
    for (auto _ : state) benchmark::DoNotOptimize(readAll(false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.bytes);
}

}  // namespace

// The string is the folder part of the paths, so the three runs differ only in where the same
// files come from. Real time is used so that waiting for the disk counts.
BENCHMARK_CAPTURE(ReadFolder, stored, "data")->Name("archive_read_all/ours")->UseRealTime();
BENCHMARK_CAPTURE(ReadFolder, packed, "packed")
    ->Name("archive_read_all/ours_compressed")
    ->UseRealTime();
BENCHMARK_CAPTURE(ReadFolder, plain, "plain")->Name("archive_read_all/plain")->UseRealTime();
