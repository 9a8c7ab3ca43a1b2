// The ADPCM and G.711 decoders on arbitrary blocks: the first bytes choose
// the codec, the channels and the block size, the rest is the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int kind = data[0] % 3;
    const int channels = 1 + (data[1] & 1);
    const int16_t coefs[3][2] = {
        {static_cast<int16_t>(data[2] << 7), static_cast<int16_t>(-data[3] << 7)},
        {256, 0},
        {-32768, 32767}};
    const unsigned char* block = data + 4;
    const uint32_t n = static_cast<uint32_t>(size - 4);
    const int frames = kind == 0   ? ImaAdpcmFramesInBlock(n, channels)
                       : kind == 1 ? MsAdpcmFramesInBlock(n, channels)
                                   : static_cast<int>(n);
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels + 1);
    if (kind == 0) {
        if (ImaAdpcmDecodeBlock(block, n, channels, out.data(), frames) != frames) __builtin_trap();
    } else if (kind == 1) {
        if (MsAdpcmDecodeBlock(block, n, channels, coefs, 1 + data[1] % 3, out.data(), frames) !=
            frames)
            __builtin_trap();
    } else {
        for (uint32_t i = 0; i < n; ++i) out[i] = MuLawToLinear(block[i]) ^ ALawToLinear(block[i]);
    }
    return 0;
}
