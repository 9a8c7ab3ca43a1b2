/*
 * Decodes single blocks of IMA and MS ADPCM and single mu-law and A-law bytes to 16-bit samples.
 * Both block decoders first ask their frame-count function how many frames the block holds, cap
 * that by the caller's limit, load the per-channel state from the block header and then apply one
 * 4-bit code after another. Each block carries its own starting state, so nothing is kept between
 * calls. Output is interleaved by channel.
 */
#include "sound/decoders.h"

#include <algorithm>

namespace {

constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Codes with a small size lower the step index by one, larger ones raise it by 2 to 8. The second
// half repeats the first, because bit 8 is just the sign.
constexpr int8_t kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Factors in 256ths for the next delta, indexed by the raw nibble: 230 shrinks it, 768 triples it.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                              768, 614, 512, 409, 307, 230, 230, 230};

int16_t Le16(const unsigned char* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

struct ImaChannel {
    int predictor;
    int index;
    // Adds up fractions of the step chosen by the nibble's bits. From predictor 0 and index 0
    // (step 7), nibble 7 gives 0 + 7 + 3 + 1 = 11 and moves the index to 8.
    int16_t Next(int nibble) {
        const int step = kImaSteps[index];
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kImaIndexStep[nibble], 0, 88);
        return static_cast<int16_t>(predictor);
    }
};

}  // namespace

const int16_t kMsAdpcmStandardCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                             {240, 0}, {460, -208}, {392, -232}};

int ImaAdpcmFramesInBlock(uint32_t size, int channels) {
    const uint32_t header = 4u * channels;
    if (channels < 1 || size < header) return 0;
    // The header itself holds one frame, and incomplete groups are dropped. A mono block of 256
    // bytes gives 1 + 252 / 4 * 8 = 505.
    return static_cast<int>(1 + (size - header) / (4u * channels) * 8);
}

int ImaAdpcmDecodeBlock(const unsigned char* block, uint32_t size, int channels, int16_t* out,
                        int maxFrames) {
    const int frames = std::min(ImaAdpcmFramesInBlock(size, channels), maxFrames);
    if (frames <= 0) return 0;
    // Room for two channels, so callers must not pass more.
    ImaChannel state[2];
    for (int c = 0; c < channels; ++c) {
        // A damaged header's step index is clamped, never used to index past the table.
        state[c] = ImaChannel{Le16(block + 4 * c), std::clamp<int>(block[4 * c + 2], 0, 88)};
        out[c] = static_cast<int16_t>(state[c].predictor);
    }
    const unsigned char* p = block + 4 * channels;
    // After the header, each channel in turn gives 4 bytes: 8 samples, low nibble first.
    for (int group = 0; 1 + group * 8 < frames; ++group) {
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < 8; ++k) {
                const int frame = 1 + group * 8 + k;
                const int nibble = (p[k / 2] >> (k & 1 ? 4 : 0)) & 15;
                const int16_t v = state[c].Next(nibble);
                // A group is decoded whole even when the limit falls inside it; the surplus
                // samples are not written.
                if (frame < frames) out[frame * channels + c] = v;
            }
            p += 4;
        }
    }
    return frames;
}

int MsAdpcmFramesInBlock(uint32_t size, int channels) {
    const uint32_t header = 7u * channels;
    if (channels < 1 || size < header) return 0;
    // Each channel's 7 header bytes hold two samples, and every later byte holds two codes. A mono
    // block of 256 bytes gives 2 + 249 * 2 = 500.
    return static_cast<int>(2 + (size - header) * 2 / channels);
}

int MsAdpcmDecodeBlock(const unsigned char* block, uint32_t size, int channels,
                       const int16_t (*coefs)[2], int numCoef, int16_t* out, int maxFrames) {
    const int frames = std::min(MsAdpcmFramesInBlock(size, channels), maxFrames);
    if (frames <= 0) return 0;
    int c1[2], c2[2], delta[2], s1[2], s2[2];
    for (int c = 0; c < channels; ++c) {
        // A predictor number past the table uses the last entry; numCoef must be at least 1.
        const int pred = std::min<int>(block[c], numCoef - 1);
        c1[c] = coefs[pred][0];
        c2[c] = coefs[pred][1];
        // The header is grouped by field, not by channel: in stereo the deltas lie at 2 and 4, the
        // newer samples at 6 and 8, the older at 10 and 12.
        delta[c] = Le16(block + channels + 2 * c);
        s1[c] = Le16(block + 3 * channels + 2 * c);
        s2[c] = Le16(block + 5 * channels + 2 * c);
        out[c] = static_cast<int16_t>(s2[c]);  // the older sample plays first
        if (frames > 1) out[channels + c] = static_cast<int16_t>(s1[c]);
    }
    const unsigned char* p = block + 7 * channels;
    const int total = (frames - 2) * channels;
    for (int i = 0; i < total; ++i) {
        const int nibble = i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4;  // high nibble first
        const int c = i % channels;
        const int signedNibble = nibble & 8 ? nibble - 16 : nibble;
        // Coefficients are in 256ths. With 512 and -256, samples 100 and 90 predict 110; nibble 15
        // (-1) and delta 16 then give 94.
        const int predicted = (s1[c] * c1[c] + s2[c] * c2[c]) >> 8;
        const int v = std::clamp(predicted + signedNibble * delta[c], -32768, 32767);
        // Capped so that a hostile block cannot grow it into an overflow.
        delta[c] = std::clamp((kMsAdapt[nibble] * delta[c]) >> 8, 16, 0x7FFFFFFF / 768);
        s2[c] = s1[c];
        s1[c] = v;
        out[2 * channels + i] = static_cast<int16_t>(v);
    }
    return frames;
}

int16_t MuLawToLinear(unsigned char u) {
    // Mu-law bytes are stored inverted: 0xFF decodes to 0 and 0x00 to -32124.
    u = static_cast<unsigned char>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>(u & 0x80 ? 0x84 - t : t - 0x84);
}

int16_t ALawToLinear(unsigned char a) {
    // Undoes the inversion of every other bit. 0xD5 then gives 8 and 0x55 gives -8, so no code
    // decodes to 0.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>(a & 0x80 ? t : -t);
}
