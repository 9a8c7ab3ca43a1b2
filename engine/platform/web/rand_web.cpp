// rand() and srand() as the native (GNU) C library computes them, in place
// of the wasm C library's own: a program seeded the same draws the same
// numbers in both builds, so a replay's trace is the same everywhere.
// The generator is the additive feedback one of degree 31, separation 3,
// seeded by the minimal-standard multiplier and run 310 steps in.
#include <cstdint>
#include <cstdlib>

namespace {

struct RandState {
    int32_t r[34];  // the last 34 values, a ring
    int at;         // index of the oldest
    bool seeded;
};
RandState g_rand;

void Seed(unsigned seed) {
    int32_t* r = g_rand.r;
    r[0] = static_cast<int32_t>(seed == 0 ? 1 : seed);
    for (int i = 1; i < 31; ++i) {
        // 16807 * r[i-1] mod (2^31 - 1) without overflow (Schrage's method).
        const int32_t hi = r[i - 1] / 127773, lo = r[i - 1] % 127773;
        int32_t word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        r[i] = word;
    }
    for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
    g_rand.at = 0;
    g_rand.seeded = true;
    for (int i = 0; i < 310; ++i) rand();
}

}  // namespace

extern "C" void srand(unsigned seed) {
    Seed(seed);
}

extern "C" int rand() {
    if (!g_rand.seeded) Seed(1);
    // r[n] = r[n-31] + r[n-3]; the ring holds r[n-34] .. r[n-1], oldest at `at`.
    int32_t* r = g_rand.r;
    const int n31 = (g_rand.at + 3) % 34, n3 = (g_rand.at + 31) % 34;
    const uint32_t next = static_cast<uint32_t>(r[n31]) + static_cast<uint32_t>(r[n3]);
    r[g_rand.at] = static_cast<int32_t>(next);
    g_rand.at = (g_rand.at + 1) % 34;
    return static_cast<int>(next >> 1);
}
