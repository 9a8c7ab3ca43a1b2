// Decompress on arbitrary blocks, and a round trip through the compressor:
// whatever it packs must unpack to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int64_t n = Decompress(data, size, nullptr, 0);
    if (n >= 0 && n <= (1 << 22)) {
        std::vector<unsigned char> out(static_cast<size_t>(n));
        Decompress(data, size, out.data(), out.size());
        // A destination one byte short must be refused, never overrun.
        if (n > 1) {  // (an empty destination would be a size query)
            std::vector<unsigned char> small(static_cast<size_t>(n) - 1);
            if (Decompress(data, size, small.data(), small.size()) != -1) abort();
        }
    }

    std::vector<unsigned char> block;
    ArchiveCompress(data, size, &block);
    std::vector<unsigned char> back(size);
    if (Decompress(block.data(), block.size(), back.data(), back.size()) !=
            static_cast<int64_t>(size) ||
        (size && memcmp(back.data(), data, size) != 0))
        abort();
    return 0;
}
