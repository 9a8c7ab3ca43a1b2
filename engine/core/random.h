// The engine's own Mersenne Twister (MT19937). Seeded at window creation;
// nothing in the game draws from it (the game uses the C library's).
#pragma once

#include <cstdint>

struct RandomState {
    uint32_t state[624];  // the generator's words
    uint32_t block[624];  // the current block of tempered outputs
    int next;             // index of the next output in block
};

inline RandomState g_random{};

// Seeds the generator and generates its first block of 624 outputs at once.
void RandomSeed(uint32_t seed);
// The next output; a new block is made when the current one is used up.
uint32_t RandomNext();
