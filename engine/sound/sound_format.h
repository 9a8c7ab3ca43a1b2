// The sound format record: the 18-byte little-endian layout every PCM format
// of the sound module is stored and compared in.
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr int kSoundFormatBytes = 18;
inline constexpr uint16_t kFormatPcm = 1;

// Limits a playable format must keep.
inline constexpr uint32_t kSoundMinRate = 100;
inline constexpr uint32_t kSoundMaxRate = 200000;

struct SoundFormat {
    uint16_t formatTag;       // 1 = PCM
    uint16_t channels;        // interleaved channels
    uint32_t samplesPerSec;   // frames per second
    uint32_t avgBytesPerSec;  // block align x rate for PCM
    uint16_t blockAlign;      // bytes of one frame over all channels
    uint16_t bitsPerSample;   // 8 or 16 for PCM
    uint16_t extraSize;       // codec bytes that follow; 0 for PCM
};

// Reads 18 bytes (fewer when size is smaller; the rest counts as 0).
inline SoundFormat SoundFormatFromBytes(const unsigned char* p, int size) {
    unsigned char b[kSoundFormatBytes] = {};
    memcpy(b, p, size < kSoundFormatBytes ? size : kSoundFormatBytes);
    const auto u16 = [&](int o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); };
    const auto u32 = [&](int o) {
        return static_cast<uint32_t>(b[o] | b[o + 1] << 8 | b[o + 2] << 16) |
               static_cast<uint32_t>(b[o + 3]) << 24;
    };
    return SoundFormat{u16(0), u16(2), u32(4), u32(8), u16(12), u16(14), u16(16)};
}

inline void SoundFormatToBytes(const SoundFormat& f, unsigned char* p) {
    const auto w16 = [&](int o, uint32_t v) {
        p[o] = static_cast<unsigned char>(v);
        p[o + 1] = static_cast<unsigned char>(v >> 8);
    };
    w16(0, f.formatTag);
    w16(2, f.channels);
    w16(4, f.samplesPerSec);
    w16(6, f.samplesPerSec >> 16);
    w16(8, f.avgBytesPerSec);
    w16(10, f.avgBytesPerSec >> 16);
    w16(12, f.blockAlign);
    w16(14, f.bitsPerSample);
    w16(16, f.extraSize);
}

inline bool SoundFormatEqual(const SoundFormat& a, const SoundFormat& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels &&
           a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
           a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample &&
           a.extraSize == b.extraSize;
}

// A PCM format with its block fields filled in from channels, rate and bits.
inline SoundFormat PcmFormat(int channels, uint32_t rate, int bits) {
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return SoundFormat{kFormatPcm, static_cast<uint16_t>(channels), rate, align * rate,
                       align,      static_cast<uint16_t>(bits),     0};
}
