// Sequential reading of one large file: the engine's file stream against the
// C library's buffered fread, and the threaded stream, in large and small
// pieces.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file/file.h"
#include "platform/system.h"

namespace {

struct BenchFile {
    std::string dir;
    std::string path;
    size_t size = 0;
    uint64_t hash = 0;
};

// FNV-1a, with the running hash passed in and returned. Hashing a file piece by piece therefore
// gives the same value as hashing it in one go, whatever the piece size.
uint64_t Fnv(uint64_t h, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The input, written once per run into a temporary folder (64 MB, or 1 MB
// with QV_BENCH_SMALL=1) and removed at exit.
// Never destroyed: the clean-up at exit still needs its name.
const BenchFile& Input() {
    static const BenchFile* f = new BenchFile([] {
        BenchFile b;
        const char* small = getenv("QV_BENCH_SMALL");
        b.size = (small && small[0] == '1') ? (1u << 20) : (64u << 20);
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvbenchXXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        b.dir = tmpl;
        b.path = b.dir + "/seq.bin";
        std::vector<unsigned char> data(b.size);
        // A xorshift generator, of which the low byte is kept. The start value must not be zero,
        // since zero would stay zero and fill the file with it.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < b.size; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            data[i] = static_cast<unsigned char>(x);
        }
        FILE* out = fopen(b.path.c_str(), "wb");
        // A short write aborts, because the size and hash recorded here are what each later read
        // is judged by.
        if (!out || fwrite(data.data(), 1, b.size, out) != b.size) abort();
        fclose(out);
        b.hash = Fnv(14695981039346656037ull, data.data(), b.size);
        // The file goes first, since rmdir removes only an empty folder.
        atexit([] {
            unlink(Input().path.c_str());
            rmdir(Input().dir.c_str());
        });
        return b;
    }());
    return *f;
}

// Reads the whole file in pieces of n bytes; read(buf, n) returns bytes read.
template <typename Open, typename Read, typename Close>
uint64_t ReadAll(size_t piece, Open open, Read read, Close close, bool hash) {
    std::vector<unsigned char> buf(piece);
    auto h = open();
    // Must be the start value Input() hashes with, or equal contents would not compare equal.
    uint64_t fnv = 14695981039346656037ull;
    size_t total = 0;
    for (;;) {
        // Short reads are fine, as the loop goes on until a read returns 0. A failed open also
        // shows up as 0 at once, leaving the start hash or a total of 0, which Run reports as an
        // error.
        const size_t got = read(h, buf.data(), piece);
        if (got == 0) break;
        if (hash) fnv = Fnv(fnv, buf.data(), got);
        benchmark::DoNotOptimize(buf.data());
        total += got;
    }
    close(h);
    // The result has two meanings: the hash of the contents when hash is set, otherwise the number
    // of bytes read.
    return hash ? fnv : total;
}

// Checks the contents once by hash, untimed, then times passes that only count bytes, so hashing
// does not weigh on the figures. Each timed pass covers the buffer's allocation, the open, all
// reads and the close.
template <typename Open, typename Read, typename Close>
void Run(benchmark::State& state, size_t piece, Open open, Read read, Close close) {
    const BenchFile& in = Input();
    if (ReadAll(piece, open, read, close, true) != in.hash) {
        state.SkipWithError("read back different bytes");
        return;
    }
    for (auto _ : state) {
        if (ReadAll(piece, open, read, close, false) != in.size) {
            state.SkipWithError("short read");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * in.size);
}

// The engine's side, read through its table of stream functions. useThread goes straight to
// FileOpen and is the only difference between the plain and threaded runs.
void Ours(benchmark::State& state, size_t piece, int useThread) {
    Run(
        state, piece,
        [&] {
            // Zeroed so that after a failed open the read pointer is null, which the read lambda
            // below tests for and answers with 0 bytes.
            ReaderStream r{};
            const FileHandle h = FileOpen(Input().path.c_str(), useThread, 0);
            if (h) {
                r.table = *FileStreamTable();
                r.handle = h;
            }
            return r;
        },
        [](ReaderStream& r, unsigned char* buf, size_t n) {
            // The element size is 1, so the count returned is in bytes, as ReadAll expects.
            return r.table.read ? r.table.read(buf, 1, n, r.handle) : 0;
        },
        [](ReaderStream& r) { ReaderStreamClose(&r); });
}

void Fread(benchmark::State& state, size_t piece) {
    Run(
        state, piece, [] { return fopen(Input().path.c_str(), "rb"); },
        [](FILE* f, unsigned char* buf, size_t n) { return f ? fread(buf, 1, n, f) : 0; },
        [](FILE* f) {
            if (f) fclose(f);
        });
}

}  // namespace

// The arguments after the label are the piece size and, for Ours, useThread. The part of the name
// before the slash groups the runs to compare.
BENCHMARK_CAPTURE(Ours, 64k, 65536, 0)->Name("file_read_seq_64k/ours")->UseRealTime();
BENCHMARK_CAPTURE(Fread, 64k, 65536)->Name("file_read_seq_64k/fread")->UseRealTime();
BENCHMARK_CAPTURE(Ours, 64k_threaded, 65536, 1)->Name("file_read_seq_64k/threaded")->UseRealTime();
BENCHMARK_CAPTURE(Ours, 4k, 4096, 0)->Name("file_read_seq_4k/ours")->UseRealTime();
BENCHMARK_CAPTURE(Fread, 4k, 4096)->Name("file_read_seq_4k/fread")->UseRealTime();
BENCHMARK_CAPTURE(Ours, 4k_threaded, 4096, 1)->Name("file_read_seq_4k/threaded")->UseRealTime();
// With 16-byte pieces the 64 MB file takes 4194304 reads a pass, against 1024 at 64k, so this
// mostly shows the cost of a call.
BENCHMARK_CAPTURE(Ours, 16, 16, 0)->Name("file_read_seq_16b/ours")->UseRealTime();
BENCHMARK_CAPTURE(Fread, 16, 16)->Name("file_read_seq_16b/fread")->UseRealTime();
