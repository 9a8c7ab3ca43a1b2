/*
 * Turns IMA and MS ADPCM, G.711 and MPEG sound into 16-bit PCM, piece by piece. The source
 * format's bytes are checked once, when a stream is opened, and the record made from them steers
 * all later sizing and conversion. G.711 samples go straight from source to destination, ADPCM
 * blocks pass through a buffer kept in the stream, and MPEG bytes go through the platform decoder.
 * A caller converts repeatedly, moving its source on by the count reported as used, and finally
 * closes the stream. The MPEG header readers work on raw bytes and need no stream.
 */
#include "sound/codec.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "platform/mpeg_audio.h"
#include "sound/decoders.h"

namespace {

enum class CodecKind { kIma, kMs, kMuLaw, kALaw, kMpeg };

// The bitrates (kbit/s) of indexes 1..14.
constexpr int kBitrates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 Layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 Layer III
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 Layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 Layers II, III
};
constexpr int kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

// What a source format says, checked.
struct SourceInfo {
    CodecKind kind;
    int channels;
    uint32_t rate;
    // Never 0 after a successful parse, since CodecPcmSize and CodecConvert divide by it.
    uint32_t blockAlign;  // bytes per block (ADPCM), per frame (G.711), 1 (MPEG)
    int framesPerBlock;   // ADPCM: sample frames of a whole block
    int numCoef;          // MS ADPCM predictor pairs
};

// Bounds the fixed table in CodecStream; a format that declares more pairs is refused, not cut
// short.
constexpr int kMaxCoefs = 256;

// Returns 0 or -1. On failure the record may be partly filled, so callers use it only after 0.
int ParseSource(const unsigned char* fmt, int size, SourceInfo* info) {
    if (!fmt || size < 16) return -1;
    const SoundFormat f = SoundFormatFromBytes(fmt, size);
    if (f.channels < 1 || f.channels > 2) return -1;
    if (f.samplesPerSec < kSoundMinRate || f.samplesPerSec > kSoundMaxRate) return -1;
    *info = SourceInfo{CodecKind::kMpeg, f.channels, f.samplesPerSec, f.blockAlign, 0, 0};
    // Takes the smaller of the declared extra size and the bytes really present, so later reads
    // stay inside fmt: with 20 bytes given and 32 declared, extra is 2.
    const int extra = size >= 18 ? std::min<int>(f.extraSize, size - 18) : 0;
    const auto u16 = [&](int o) { return fmt[o] | fmt[o + 1] << 8; };
    // A declared samples-per-block only ever shortens a block.
    const int declared = extra >= 2 ? u16(18) : 0;
    switch (f.formatTag) {
        case kFormatImaAdpcm: {
            if (f.bitsPerSample != 4) return -1;
            info->kind = CodecKind::kIma;
            info->framesPerBlock = ImaAdpcmFramesInBlock(f.blockAlign, f.channels);
            // Each channel has a 4-byte block header and its data come in 4-byte groups. In stereo
            // a block of 8 holds no data and 20 is uneven, so both are refused, while 16 passes.
            if (f.blockAlign <= 4u * f.channels || f.blockAlign % (4u * f.channels)) return -1;
            break;
        }
        case kFormatMsAdpcm: {
            info->kind = CodecKind::kMs;
            info->framesPerBlock = MsAdpcmFramesInBlock(f.blockAlign, f.channels);
            // A block starts with 7 header bytes per channel, and the extra bytes must at least
            // hold the samples per block and the pair count.
            if (f.blockAlign < 7u * f.channels || extra < 4) return -1;
            info->numCoef = u16(20);
            // Each pair takes 4 bytes after those first 4, so 7 pairs need 32 extra bytes.
            // CodecOpen relies on this check when it copies the pairs.
            if (info->numCoef < 1 || info->numCoef > kMaxCoefs || extra < 4 + 4 * info->numCoef)
                return -1;
            break;
        }
        case kFormatMuLaw:
        case kFormatALaw:
            if (f.bitsPerSample != 8) return -1;
            info->kind = f.formatTag == kFormatMuLaw ? CodecKind::kMuLaw : CodecKind::kALaw;
            // One byte per channel, whatever block size the format declares.
            info->blockAlign = static_cast<uint32_t>(f.channels);
            return 0;
        case kFormatMpeg:
        case kFormatMpegLayer3:
            info->kind = CodecKind::kMpeg;
            info->blockAlign = 1;
            return 0;
        default:
            return -1;
    }
    if (declared > 0) info->framesPerBlock = std::min(info->framesPerBlock, declared);
    return info->framesPerBlock > 0 ? 0 : -1;
}

}  // namespace

struct CodecStream {
    SourceInfo info;
    int16_t coefs[kMaxCoefs][2];  // MS ADPCM predictor pairs
    // Owned by the stream; null for G.711 and MPEG.
    unsigned char* pending;       // ADPCM: one decoded block
    uint32_t pendingSize;         // its capacity in bytes
    uint32_t pendingBytes;        // decoded bytes not handed out yet
    uint32_t pendingOffset;       // offset of the first of them
    MpegDecoder* mpeg;            // MPEG: the platform decoder
};

// Worked example: FF FB 90 00 is MPEG-1 Layer III with bitrate index 9 (128 kbit/s) at 44100 Hz,
// stereo, unpadded, so the frame is 144000 * 128 / 44100 = 417 bytes long. On -1, out is left
// untouched.
int MpegDecodeFrameHeader(const unsigned char h[4], MpegFrameInfo* out) {
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return -1;
    MpegFrameInfo m{};
    m.version = h[1] & 8 ? 1 : 2;
    const int layerIndex = 3 - ((h[1] >> 1) & 3);
    if (layerIndex == 3) return -1;
    m.layer = layerIndex + 1;
    m.bitrateIndex = h[2] >> 4;
    m.rateIndex = (h[2] >> 2) & 3;
    // Index 0 names no bitrate, so no length could be computed; 15 and rate index 3 are reserved.
    // Refusing them also keeps the table lookups below in range.
    if (m.bitrateIndex == 0 || m.bitrateIndex == 15 || m.rateIndex == 3) return -1;
    m.padding = (h[2] >> 1) & 1;
    m.channels = (h[3] >> 6) == 3 ? 1 : 2;
    const int table = m.version == 1 ? layerIndex : (m.layer == 1 ? 3 : 4);
    m.bitrate = kBitrates[table][m.bitrateIndex - 1];
    m.rate = kRates[m.version - 1][m.rateIndex];
    if (m.layer == 1) {
        m.frameLength = (12000 * m.bitrate / m.rate + m.padding) * 4;
        m.samples = 384;
    } else if (m.version == 1) {
        m.frameLength = 144000 * m.bitrate / m.rate + m.padding;
        m.samples = 1152;
    } else {
        m.frameLength = 72000 * m.bitrate / m.rate + m.padding;
        m.samples = 576;
    }
    *out = m;
    return 0;
}

// Returns 0 when the frame carries the header, even if no delay and padding were found; hasGap
// tells that apart. m must be the decoded header of this same frame.
int MpegReadInfoFrame(const unsigned char* frame, int size, const MpegFrameInfo& m,
                      MpegInfoFrame* out) {
    if (!frame || size < 4 || m.layer != 3) return -1;
    // The header sits where the side information of a sound frame would.
    int at = 4 + (m.version == 1 ? (m.channels == 1 ? 17 : 32) : (m.channels == 1 ? 9 : 17));
    if (!(frame[1] & 1)) at += 2;  // a CRC follows the header
    // Stops at the frame's own end, so bytes of the next frame are never taken for header fields.
    const int end = std::min(size, m.frameLength);
    if (at + 8 > end) return -1;
    if (memcmp(frame + at, "Xing", 4) != 0 && memcmp(frame + at, "Info", 4) != 0) return -1;
    // The flags are a big-endian 32-bit value after the 4-byte tag, and the bits needed are in its
    // last byte. Optional fields are stored in bit order without gaps, so each one present shifts
    // what follows.
    const unsigned flags = frame[at + 7];
    at += 8;
    if (flags & 1) at += 4;    // frame count
    if (flags & 2) at += 4;    // byte count
    if (flags & 4) at += 100;  // seek table
    if (flags & 8) at += 4;    // quality
    *out = MpegInfoFrame{};
    // The extension: a 9-byte encoder name, 12 bytes of levels and
    // settings, then delay and padding in 12 bits each.
    if (at + 24 <= end) {
        const unsigned char* g = frame + at + 21;
        // Bytes 24 04 80 (hex) give a delay of 0x240 = 576 and a padding of 0x480 = 1152.
        const int delay = g[0] << 4 | g[1] >> 4;
        const int padding = (g[1] & 15) << 8 | g[2];
        // An encoder that wrote no extension leaves zeros or text here.
        if (frame[at] >= 'A' && frame[at] <= 'Z' && delay + padding > 0) {
            out->hasGap = 1;
            out->delay = delay;
            out->padding = padding;
        }
    }
    return 0;
}

// Only the sample format changes: the channel count and rate are those of the source, so no
// resampling or mixing is implied.
int CodecSuggest(const unsigned char* srcFormat, int size, SoundFormat* pcm) {
    SourceInfo info;
    if (ParseSource(srcFormat, size, &info) != 0) return -1;
    *pcm = PcmFormat(info.channels, info.rate, 16);
    return 0;
}

// Returns null for a refused format or a failed allocation, after freeing what was already made.
// The caller releases the stream with CodecClose. The predictor pairs are copied, so srcFormat
// need not outlive the call.
CodecStream* CodecOpen(const unsigned char* srcFormat, int size) {
    SourceInfo info;
    if (ParseSource(srcFormat, size, &info) != 0) return nullptr;
    auto* c = static_cast<CodecStream*>(EngineAllocZero(sizeof(CodecStream), "QvSound", __LINE__));
    if (!c) return nullptr;
    c->info = info;
    if (info.kind == CodecKind::kIma || info.kind == CodecKind::kMs) {
        // Room for one whole decoded block: 505 stereo frames take 505 * 2 * 2 = 2020 bytes.
        c->pendingSize = static_cast<uint32_t>(info.framesPerBlock) * info.channels * 2;
        c->pending = static_cast<unsigned char*>(EngineAlloc(c->pendingSize, "QvSound", __LINE__));
        if (!c->pending) {
            EngineFree(c);
            return nullptr;
        }
        // The pairs start at 22: 18 bytes of format, 2 of samples per block, 2 of pair count. IMA
        // has numCoef 0 and skips the loop.
        for (int i = 0; i < info.numCoef; ++i) {
            const unsigned char* p = srcFormat + 22 + 4 * i;
            c->coefs[i][0] = static_cast<int16_t>(p[0] | p[1] << 8);
            c->coefs[i][1] = static_cast<int16_t>(p[2] | p[3] << 8);
        }
    } else if (info.kind == CodecKind::kMpeg) {
        c->mpeg = MpegDecoderOpen(static_cast<int>(info.rate), info.channels);
        if (!c->mpeg) {
            EngineFree(c);
            return nullptr;
        }
    }
    return c;
}

void CodecClose(CodecStream* codec) {
    if (!codec) return;
    MpegDecoderClose(codec->mpeg);
    EngineFree(codec->pending);
    EngineFree(codec);
}

// CodecConvert takes a lone partial block for the end of the sound, so a chunk must hold at least
// one whole block.
uint32_t CodecChunkSize(const CodecStream* codec) {
    const SourceInfo& i = codec->info;
    if (i.kind == CodecKind::kIma || i.kind == CodecKind::kMs)
        return std::max(kCodecChunk, i.blockAlign);  // a block larger than a chunk still decodes
    return kCodecChunk;
}

int64_t CodecPcmSize(const CodecStream* codec, const unsigned char* src, uint32_t size) {
    const SourceInfo& i = codec->info;
    switch (i.kind) {
        case CodecKind::kIma:
        case CodecKind::kMs: {
            const int64_t whole = size / i.blockAlign;
            const uint32_t rest = size % i.blockAlign;
            int64_t frames = whole * i.framesPerBlock;
            if (rest) {
                const int last = i.kind == CodecKind::kIma ? ImaAdpcmFramesInBlock(rest, i.channels)
                                                           : MsAdpcmFramesInBlock(rest, i.channels);
                // The declared block length caps the short last block too, as it does when
                // CodecConvert decodes it.
                frames += std::min(last, i.framesPerBlock);
            }
            return frames * i.channels * 2;
        }
        case CodecKind::kMuLaw:
        case CodecKind::kALaw:
            // An incomplete last sample frame is dropped, as in CodecConvert: 5 stereo bytes count
            // as 4 and give 8 bytes of PCM.
            return static_cast<int64_t>(size / i.blockAlign) * i.blockAlign * 2;
        case CodecKind::kMpeg: {
            // MPEG data in a WAV: count the samples of the frames found in it.
            int64_t samples = 0;
            for (uint32_t at = 0; at + 4 <= size;) {
                MpegFrameInfo m;
                if (MpegDecodeFrameHeader(src + at, &m) == 0) {
                    samples += m.samples;
                    at += static_cast<uint32_t>(m.frameLength);
                } else {
                    // No header here, so the search moves on one byte until it finds the next
                    // frame.
                    ++at;
                }
            }
            return samples * i.channels * 2;
        }
    }
    return 0;
}

// Returns 0, or -1 when the MPEG decoder fails. Source bytes not counted in used must be offered
// again, and output can still come with srcLen 0 while decoded data is waiting.
int CodecConvert(CodecStream* codec, const unsigned char* src, uint32_t srcLen, unsigned char* dst,
                 uint32_t dstSize, uint32_t* used, uint32_t* produced) {
    const SourceInfo& i = codec->info;
    *used = 0;
    *produced = 0;
    if (i.kind == CodecKind::kMuLaw || i.kind == CodecKind::kALaw) {
        // Limited by source and destination, then rounded down to whole sample frames: in stereo,
        // 7 source bytes and room for 10 give min(7, 5) = 5, so 4 are used and 8 bytes produced.
        const uint32_t n = std::min(srcLen, dstSize / 2) / i.blockAlign * i.blockAlign;
        const bool mu = i.kind == CodecKind::kMuLaw;
        for (uint32_t k = 0; k < n; ++k) {
            const int16_t v = mu ? MuLawToLinear(src[k]) : ALawToLinear(src[k]);
            memcpy(dst + 2 * k, &v, 2);
        }
        *used = n;
        *produced = 2 * n;
        return 0;
    }
    if (i.kind == CodecKind::kMpeg) {
        // Output already waiting in the decoder is drained first. New input is fed only when there
        // is none, and then all of it at once, so used is either 0 or srcLen.
        long got = MpegDecoderRead(codec->mpeg, dst, dstSize);
        if (got == 0 && srcLen > 0) {
            if (MpegDecoderFeed(codec->mpeg, src, srcLen) != 0) return -1;
            *used = srcLen;
            got = MpegDecoderRead(codec->mpeg, dst, dstSize);
        }
        if (got < 0) return -1;
        *produced = static_cast<uint32_t>(got);
        return 0;
    }
    // ADPCM: blocks are decoded whole into the pending buffer and handed out
    // from there, so a block larger than the destination still gets through.
    while (*produced < dstSize) {
        // If a block decodes to 2020 bytes and the destination takes 1500, the other 520 stay
        // pending and open the next call's output before any source is read.
        if (codec->pendingBytes > 0) {
            const uint32_t n = std::min(codec->pendingBytes, dstSize - *produced);
            memcpy(dst + *produced, codec->pending + codec->pendingOffset, n);
            codec->pendingOffset += n;
            codec->pendingBytes -= n;
            *produced += n;
            continue;
        }
        // With 512-byte blocks and 1300 source bytes, two blocks are used and 276 bytes are left
        // for the caller to offer again, joined by more data. Offered alone, they are decoded as
        // the last block.
        const uint32_t left = srcLen - *used;
        if (left == 0) break;
        // A short block is the last one: decode it only when it is all there is.
        if (left<i.blockAlign&& * used> 0) break;
        const uint32_t len = std::min(left, i.blockAlign);
        // The decoders get framesPerBlock as their limit, the same count that sized this buffer.
        auto* out = reinterpret_cast<int16_t*>(codec->pending);
        const int frames =
            i.kind == CodecKind::kIma
                ? ImaAdpcmDecodeBlock(src + *used, len, i.channels, out, i.framesPerBlock)
                : MsAdpcmDecodeBlock(src + *used, len, i.channels, codec->coefs, i.numCoef, out,
                                     i.framesPerBlock);
        *used += len;
        codec->pendingOffset = 0;
        // If a block yields no frames, nothing is pending and the loop goes on to the next one;
        // used has already advanced, so it still ends.
        codec->pendingBytes = static_cast<uint32_t>(frames) * i.channels * 2;
    }
    return 0;
}
