#include "core/random.h"

namespace {

// Twists the whole state and tempers it into the output block. One plain
// path serves every processor: the results are the same either way.
void GenerateBlock() {
    uint32_t* mt = g_random.state;
    constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu, kMatrix = 0x9908B0DFu;
    for (int i = 0; i < 624; ++i) {
        const uint32_t y = (mt[i] & kUpper) | (mt[(i + 1) % 624] & kLower);
        mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    for (int i = 0; i < 624; ++i) {
        uint32_t y = mt[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        g_random.block[i] = y;
    }
    g_random.next = 0;
}

}  // namespace

void RandomSeed(uint32_t seed) {
    uint32_t* mt = g_random.state;
    mt[0] = seed;
    for (uint32_t i = 1; i < 624; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    GenerateBlock();
}

uint32_t RandomNext() {
    if (g_random.next >= 624) GenerateBlock();
    return g_random.block[g_random.next++];
}
