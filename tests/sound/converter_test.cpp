/*
 * Opens sound files held in memory through the converter and compares the PCM it gives with
 * reference decodes, values worked out by hand, or an expected refusal. Most tests load bytes with
 * Fixture or build them from FormatBody, Chunk and Riff, pass them to Decode, and inspect the
 * Decoded it returns. Decode closes the converter before the stream and compares the count in
 * g_mem before and after, so a leaked block fails whichever test caused it. Tests that need
 * converter fields, seeks or calls after closing open the converter themselves and must keep the
 * same closing order.
 */
#include "sound/converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "sound/codec.h"
#include "support/failing_allocator.h"
#include "support/temp_dir.h"

namespace {

// An empty file is reported but does not stop the test, so the caller goes on with an empty
// string.
std::string Fixture(const std::string& name) {
    std::string bytes = ReadFileBytes(std::string(QV_TESTDATA_DIR) + "/sound/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Copies the bytes in the host's order; the division drops an odd last byte.
std::vector<int16_t> Samples(const std::string& raw) {
    std::vector<int16_t> s(raw.size() / 2);
    memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Shifts put the lowest byte first whatever the host's order: 1038 (0x40E) becomes 0E 04 00 00.
std::string Le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}
// Keeps only the low 16 bits of v, so 0x1234 becomes 34 12.
std::string Le16(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}
// The size field counts the body without its pad byte, while the next chunk starts at an even
// offset. "abc" gives a size of 3 but takes 4 + 4 + 3 + 1 = 12 bytes.
std::string Chunk(const std::string& id, const std::string& body, bool pad = true) {
    std::string c = id + Le32(static_cast<uint32_t>(body.size())) + body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}
// Gives the 16-byte form of the chunk; callers append Le16(0) or codec fields for longer ones. The
// byte rate is derived from align, so a false align makes both fields false: 8000 Hz with align 7
// states 56000.
std::string FormatBody(int tag, int channels, int rate, int align, int bits) {
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}
// The added 4 is for "WAVE", which the RIFF size counts; the "RIFF" id and the size field itself
// are not counted.
std::string Riff(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// The two -1 defaults show how far a decode got. A kind of -1 means the converter never opened; a
// real kind with result -1 means it opened but the conversion failed.
struct Decoded {
    int result = -1;
    SoundFormat format{};
    std::vector<unsigned char> pcm;
    int kind = -1;
    int64_t size = 0;
};

// Converts bytes whole and checks that nothing stays allocated.
Decoded Decode(const std::string& bytes) {
    // Taken before anything is opened, so blocks the caller already holds appear on both sides of
    // the final comparison.
    const int blocks = g_mem.count;
    Decoded d;
    ReaderStream r;
    EXPECT_EQ(ReaderStreamOpenMemory(&r, bytes.data(), static_cast<int64_t>(bytes.size())), 0);
    SoundConverter c;
    // After a failed open nothing is closed here except the stream, so the count check also
    // requires a refusing open to release its own blocks.
    if (OpenSoundConverter(&r, &c) == 0) {
        d.kind = c.kind;
        // Asked before converting, so this is the size the converter predicts; tests compare it
        // with the number of bytes really produced.
        d.size = GetSoundConverterSize(&c);
        unsigned char* data = nullptr;
        int size = 0;
        d.result = ConvertSoundToPcm(&c, &d.format, &data, &size);
        // On success the buffer belongs to the caller and goes back through EngineFree. On failure
        // nothing is freed here, so a buffer left behind shows up in the count.
        if (d.result == 0) {
            d.pcm.assign(data, data + size);
            EngineFree(data);
        }
        EXPECT_EQ(CloseSoundConverter(&c), 0);
    }
    ReaderStreamClose(&r);
    EXPECT_EQ(g_mem.count, blocks) << "blocks left allocated";
    return d;
}

// Compares the largest difference of any sample with tolerance; 0 demands identical samples. The
// size assertion comes first because the copy and loop rely on equal lengths, and it leaves only
// this helper, not the calling test.
void ExpectClose(const std::vector<unsigned char>& pcm, const std::string& refRaw, int tolerance,
                 const char* what) {
    const std::vector<int16_t> ref = Samples(refRaw);
    ASSERT_EQ(pcm.size(), ref.size() * 2) << what;
    std::vector<int16_t> ours(ref.size());
    memcpy(ours.data(), pcm.data(), pcm.size());
    int worst = 0;
    // The samples are promoted to int before the subtraction, so even -32768 against 32767 gives
    // 65535 without overflow.
    for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(ours[i] - ref[i]));
    EXPECT_LE(worst, tolerance) << what;
}

// An ID3v2.4 tag with a footer around body, sizes in 7-bit bytes.
std::string Id3v24WithFooter(const std::string& body) {
    // Each size byte carries 7 bits, highest first, so 200 becomes 0, 0, 1, 72. The value covers
    // the body only, not the 10-byte header or the 10-byte footer.
    const uint32_t n = static_cast<uint32_t>(body.size());
    const std::string size{static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
                           static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
    // The explicit length of 6 keeps the zero byte, at which a plain C string would end.
    return std::string("ID3\x04\x00\x10", 6) + size + body + std::string("3DI\x04\x00\x10", 6) +
           size;
}

}  // namespace

TEST(Converter, CompressedWavsMatchSoxDecode) {
    // Files made by sox from an 8000 Hz stereo source; references decoded by sox.
    for (const char* name : {"ima-adpcm", "ms-adpcm", "u-law", "a-law"}) {
        const Decoded d = Decode(Fixture(std::string(name) + ".wav"));
        ASSERT_EQ(d.result, 0) << name;
        EXPECT_EQ(d.kind, kConverterAcm);
        EXPECT_EQ(d.format.formatTag, 1);
        EXPECT_EQ(d.format.channels, 2);
        EXPECT_EQ(d.format.samplesPerSec, 8000u);
        EXPECT_EQ(d.format.bitsPerSample, 16);
        // Two channels of 2 bytes make 4 bytes a frame, and 8000 frames a second make 32000 bytes.
        EXPECT_EQ(d.format.blockAlign, 4);
        EXPECT_EQ(d.format.avgBytesPerSec, 32000u);
        EXPECT_EQ(d.size, static_cast<int64_t>(d.pcm.size())) << name;
        ExpectClose(d.pcm, Fixture(std::string(name) + ".ref.raw"), 0, name);
    }
}

TEST(Converter, Mp3WithId3v24FooterAndTrailerMatchesMpg123) {
    const std::string audio = Fixture("tone44.mp3");
    const std::string tag = Id3v24WithFooter(std::string(40, '\0'));
    // 3 + 125 bytes make the 128 bytes of an ID3v1 tag, which sits at the very end of a file.
    const std::string trailer = "TAG" + std::string(125, 'x');
    const std::string file = tag + audio + trailer;

    ReaderStream r;
    // Opened by hand because Decode does not hand back dataPosition, dataSize or the acm fields
    // checked below.
    ASSERT_EQ(ReaderStreamOpenMemory(&r, file.data(), static_cast<int64_t>(file.size())), 0);
    SoundConverter c;
    ASSERT_EQ(OpenSoundConverter(&r, &c), 0);
    EXPECT_EQ(c.kind, kConverterAcm);
    EXPECT_EQ(c.dataPosition, 40 + 20) << "a version-4 tag with a footer is 20 bytes longer";
    EXPECT_EQ(c.dataSize, static_cast<int>(audio.size())) << "the trailer is not audio";
    // 128 kbit/s at 44100 Hz: frames of 417 or 418 bytes, 1152 samples each.
    int frames = 0;
    // Steps from header to header by the decoded frame length. A wrong length would land off a
    // header and fail the assertion, so the walk also proves that the frames adjoin.
    for (size_t at = 0; at + 4 <= audio.size(); ++frames) {
        MpegFrameInfo m;
        ASSERT_EQ(MpegDecodeFrameHeader(reinterpret_cast<const unsigned char*>(&audio[at]), &m), 0);
        // 144 * 128000 / 44100 is 417.96, cut to 417; the padding bit adds one byte in some frames
        // to keep the average rate.
        EXPECT_EQ(m.frameLength, 417 + m.padding);
        EXPECT_EQ(m.samples, 1152);
        at += m.frameLength;
    }
    // The first frame is the encoder's info frame: neither it nor the delay
    // and padding it names are counted, so the size is what mpg123's
    // gapless decode gives.
    const int64_t decoded = static_cast<int64_t>(Fixture("tone44.mp3.ref.raw").size() / 4);
    EXPECT_EQ(decoded, 8820) << "0.2 s at 44100 Hz";
    // Leaving out the info frame alone would give (frames - 1) * 1152, so a smaller count shows
    // that delay and padding were trimmed too.
    EXPECT_LT(decoded, (frames - 1) * 1152);
    EXPECT_EQ(c.acm.frameSamples, decoded);
    EXPECT_EQ(GetSoundConverterSize(&c), decoded * 4);
    CloseSoundConverter(&c);
    ReaderStreamClose(&r);

    const Decoded d = Decode(file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.format.channels, 2);
    EXPECT_EQ(d.format.samplesPerSec, 44100u);
    // One step of difference is allowed for rounding between decoders; the length must still match
    // exactly.
    ExpectClose(d.pcm, Fixture("tone44.mp3.ref.raw"), 1, "tone44.mp3");

    const Decoded mono = Decode(Fixture("tone22.mp3"));  // MPEG-2, 576 samples a frame
    ASSERT_EQ(mono.result, 0);
    EXPECT_EQ(mono.format.channels, 1);
    EXPECT_EQ(mono.format.samplesPerSec, 22050u);
    ExpectClose(mono.pcm, Fixture("tone22.mp3.ref.raw"), 1, "tone22.mp3");
}

TEST(Converter, OggMatchesOggdec) {
    const Decoded d = Decode(Fixture("tone44.ogg"));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.kind, kConverterOgg);
    EXPECT_EQ(d.format.channels, 2);
    EXPECT_EQ(d.format.samplesPerSec, 44100u);
    EXPECT_EQ(d.format.blockAlign, 4);
    EXPECT_EQ(d.format.avgBytesPerSec, 176400u);
    EXPECT_EQ(d.size, static_cast<int64_t>(d.pcm.size()));
    ExpectClose(d.pcm, Fixture("tone44.ogg.ref.raw"), 1, "tone44.ogg");
}

// The platform decoders' records come from the tracker, and a decoder that
// cannot get one refuses the file without leaving anything behind.
TEST(Converter, DecodersWithoutMemoryRefuseTheirFiles) {
    MemInstallPlatformAllocator();
    for (const char* name : {"tone44.ogg", "tone22.mp3"}) {
        const std::string bytes = Fixture(name);
        int refused = 0;
        // Each round moves the first failure one allocation later, so every early step of opening
        // gets its turn to fail. The loop stops at the first round in which no request was
        // refused.
        for (int failFrom = 1; failFrom < 10; ++failFrom) {
            FailingAllocator alloc(failFrom);
            const Decoded d = Decode(bytes);  // also checks the tracker's count
            // Checked after refusals as well as successes: platform blocks obtained before the
            // failing one must have been given back.
            EXPECT_EQ(alloc.Live(), 0) << name << " failing from allocation " << failFrom;
            if (!alloc.Failed()) {
                EXPECT_EQ(d.result, 0) << name;
                break;
            }
            EXPECT_EQ(d.kind, -1) << name << " opened without its decoder";
            ++refused;
        }
        // Without a single refusal the decoder never asked this allocator for memory, and the loop
        // would have proved nothing.
        EXPECT_GT(refused, 0) << name << " decoded without a platform block";
    }
    SysSetAllocator({});
}

TEST(Converter, MpegFrameHeaders) {
    // The zero defaults let a refused row give just its header bytes and 0.
    struct Case {
        unsigned char h[4];
        int valid = 0, version = 0, layer = 0, rate = 0, bitrate = 0, length = 0, samples = 0,
            channels = 0;
    };
    // Lengths follow from bitrate and rate, rounded down. Layer 3 of version 2 has half the
    // samples, so 72 * 32000 / 22050 gives 104. Layer 1 counts in 4-byte slots: 12 * 256000 /
    // 16000 = 192 slots, or 768 bytes. The second row differs from the first by its padding bit,
    // hence 418, and by its mono mode.
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, 1, 1, 3, 44100, 128, 417, 1152, 2},
        {{0xFF, 0xFB, 0x92, 0xC4}, 1, 1, 3, 44100, 128, 418, 1152, 1},
        {{0xFF, 0xF3, 0x40, 0xC4}, 1, 2, 3, 22050, 32, 104, 576, 1},
        {{0xFF, 0xFD, 0x14, 0x00}, 1, 1, 2, 48000, 32, 96, 1152, 2},
        {{0xFF, 0xFF, 0x14, 0x00}, 1, 1, 1, 48000, 32, 32, 384, 2},
        {{0xFF, 0xF7, 0xE8, 0x00}, 1, 2, 1, 16000, 256, 768, 384, 2},
        {{0xFF, 0xFB, 0xF0, 0x00}, 0},  // bitrate index 15
        {{0xFF, 0xFB, 0x00, 0x00}, 0},  // free format
        {{0xFF, 0xFB, 0x9C, 0x00}, 0},  // sample-rate index 3
        {{0xFF, 0xF9, 0x90, 0x00}, 0},  // layer bits 00
        {{0xFF, 0xEB, 0x90, 0x00}, 0},  // no sync
    };
    for (const Case& c : cases) {
        MpegFrameInfo m;
        const int r = MpegDecodeFrameHeader(c.h, &m);
        ASSERT_EQ(r, c.valid ? 0 : -1) << std::hex << int(c.h[1]) << int(c.h[2]);
        // The fields of m are compared only for accepted headers.
        if (!c.valid) continue;
        EXPECT_EQ(m.version, c.version);
        EXPECT_EQ(m.layer, c.layer);
        EXPECT_EQ(m.rate, c.rate);
        EXPECT_EQ(m.bitrate, c.bitrate);
        EXPECT_EQ(m.frameLength, c.length);
        EXPECT_EQ(m.samples, c.samples);
        EXPECT_EQ(m.channels, c.channels);
    }
}

TEST(Converter, PcmWavLayouts) {
    std::string pcm;
    for (int i = 0; i < 400; ++i) pcm += static_cast<char>(i * 7);
    // A 16-byte format chunk says 2 channels and block align 4: 16 bits,
    // whatever its bits field says; an odd LIST chunk is skipped with its pad.
    const std::string wav = Riff(Chunk("fmt ", FormatBody(1, 2, 11025, 4, 8)) +
                                 Chunk("LIST", "abc") + Chunk("data", pcm));
    Decoded d = Decode(wav);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.kind, kConverterPcm);
    // Block align 4 over 2 channels leaves 2 bytes a sample, which overrides the 8 in the header.
    EXPECT_EQ(d.format.bitsPerSample, 16);
    EXPECT_EQ(d.format.extraSize, 0);
    EXPECT_EQ(d.format.avgBytesPerSec, 44100u);
    EXPECT_EQ(std::string(d.pcm.begin(), d.pcm.end()), pcm);

    // An 18-byte chunk with lying block fields: they are recomputed.
    const std::string lying = Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 7, 8) + Le16(0)) +
                                   Chunk("data", pcm.substr(0, 99)));
    d = Decode(lying);
    ASSERT_EQ(d.result, 0);
    // One channel of 8 bits makes 1 byte a frame, so the stated 7 and the byte rate of 56000 built
    // from it are both replaced.
    EXPECT_EQ(d.format.blockAlign, 1);
    EXPECT_EQ(d.format.avgBytesPerSec, 8000u);
    // The odd length is kept: the pad byte after the chunk is not sound.
    EXPECT_EQ(d.pcm.size(), 99u);

    // A data size past the end of the file is clamped to the file.
    std::string clamped = Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 2, 16)) + "data" +
                               Le32(100000) + pcm.substr(0, 40));
    d = Decode(clamped);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.pcm.size(), 40u);
}

TEST(Converter, HostileWavsAreRefused) {
    // These two chunks are well formed, so a row that uses one of them fails for the fault it
    // names and not for another.
    const std::string fmt = Chunk("fmt ", FormatBody(1, 1, 8000, 2, 16));
    const std::string data = Chunk("data", std::string(64, '\x10'));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // 0xFFFFFFF8 plus the 8-byte chunk header wraps to 0 in 32 bits, so a walk that added them
    // that way would stay on the same chunk for ever. In the row with too many coefficients, 7
    // pairs would need 28 bytes, but the extra size of 8 leaves room for one pair of 4.
    const Case cases[] = {
        {"no data chunk", Riff(fmt + Chunk("LIST", "abcd"))},
        {"chunk size 0xFFFFFFF8 must end the walk", Riff(fmt + "junk" + Le32(0xFFFFFFF8) + data)},
        {"chunk size past the end", Riff(fmt + "junk" + Le32(0x7FFFFFF0) + data)},
        {"format chunk under 16 bytes", Riff(Chunk("fmt ", std::string(14, '\1')) + data)},
        {"format chunk larger than the file",
         Riff("fmt " + Le32(1000) + FormatBody(1, 1, 8000, 2, 16))},
        {"no channels", Riff(Chunk("fmt ", FormatBody(1, 0, 8000, 2, 16)) + data)},
        {"three channels", Riff(Chunk("fmt ", FormatBody(1, 3, 8000, 6, 16) + Le16(0)) + data)},
        {"24 bits", Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 3, 24) + Le16(0)) + data)},
        {"rate 0", Riff(Chunk("fmt ", FormatBody(1, 1, 0, 2, 16)) + data)},
        {"fmt not first", Riff(Chunk("LIST", "ab") + fmt + data)},
        {"unknown codec", Riff(Chunk("fmt ", FormatBody(0x1234, 1, 8000, 2, 16) + Le16(0)) + data)},
        {"IMA with block align 0",
         Riff(Chunk("fmt ", FormatBody(0x11, 1, 8000, 0, 4) + Le16(2) + Le16(505)) + data)},
        {"MS ADPCM without coefficients",
         Riff(Chunk("fmt ", FormatBody(2, 1, 8000, 256, 4) + Le16(0)) + data)},
        {"MS ADPCM with more coefficients than bytes",
         Riff(Chunk("fmt ",
                    FormatBody(2, 1, 8000, 256, 4) + Le16(8) + Le16(500) + Le16(7) + Le32(256)) +
              data)},
        {"ADPCM with 9 channels",
         Riff(Chunk("fmt ", FormatBody(0x11, 9, 8000, 36 * 9, 4) + Le16(2) + Le16(65)) + data)},
        {"empty file", ""},
        {"RIFF header only", std::string("RIFF\x04\0\0\0WAVE", 12)},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.result, -1) << c.what;
        // Checking kind as well as result pins the refusal to the open, before any conversion is
        // tried.
        EXPECT_EQ(d.kind, -1) << c.what << ": no reader should accept it";
    }
    // An empty data chunk opens but converts to nothing.
    const Decoded empty = Decode(Riff(fmt + Chunk("data", "")));
    EXPECT_EQ(empty.kind, kConverterPcm);
    EXPECT_EQ(empty.result, -1);
}

TEST(Converter, HostileMp3sAreRefused) {
    const std::string audio = Fixture("tone44.mp3");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badSecond = audio;
    // The first frame is 417 bytes long, so the second header starts at offset 417 and its third
    // byte, with the bitrate index in the high half, is at 419.
    badSecond[417 + 2] = static_cast<char>(0xF0);  // bitrate index 15 in the second header
    // The oversized tag overwrites the four size bytes at offset 6 with the largest 28-bit value,
    // 268435455. The lone sync is 2 bytes, too short for a 4-byte header.
    const Case cases[] = {
        {"invalid header after a sync", badSecond},
        {"only a sync", std::string("\xFF\xFB", 2)},
        {"tag larger than the file",
         Id3v24WithFooter(std::string(10, '\0')).replace(6, 4, "\x7F\x7F\x7F\x7F") + audio},
        {"zeros", std::string(5000, '\0')},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes).kind, -1) << c.what;
}

TEST(Converter, AdpcmBlockLargerThanAChunkAndShortLastBlock) {
    // One mono IMA block of 4096 bytes: 8185 frames, more than one 2048-byte step.
    std::string block = Le16(1000) + std::string("\x10\x00", 2) + std::string(4092, '\x77');
    // The 4-byte block header holds the first sample and the other 4092 bytes hold two samples
    // each: 1 + 4092 * 2 = 8185.
    const std::string big =
        Riff(Chunk("fmt ", FormatBody(0x11, 1, 8000, 4096, 4) + Le16(2) + Le16(8185)) +
             Chunk("data", block));
    Decoded d = Decode(big);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.pcm.size(), 8185u * 2);
    int16_t first;
    memcpy(&first, d.pcm.data(), 2);
    // The first frame out is the starting value stored in the block header, not a decoded step.
    EXPECT_EQ(first, 1000);

    // The sox IMA file cut inside its last block: complete groups still decode.
    std::string ima = Fixture("ima-adpcm.wav");
    const std::string ref = Fixture("ima-adpcm.ref.raw");
    const size_t cut = ima.size() - 100;
    ima.resize(cut);
    d = Decode(ima);
    ASSERT_EQ(d.result, 0);
    ASSERT_LT(d.pcm.size(), ref.size());
    // Each lost byte holds two 4-bit samples, or 4 bytes of PCM, so the cut costs about 400 bytes
    // plus an incomplete group. A loss of 1024 or more would mean that the whole block was
    // dropped.
    ASSERT_GT(d.pcm.size(), ref.size() - 1024);
    EXPECT_EQ(memcmp(d.pcm.data(), ref.data(), d.pcm.size()), 0);
}

TEST(Converter, ReadsPastTheEndAndSeeks) {
    for (const char* name : {"ms-adpcm.wav", "tone44.ogg", "tone22.mp3"}) {
        const std::string file = Fixture(name);
        const Decoded whole = Decode(file);
        ASSERT_EQ(whole.result, 0);
        // Counted after the whole decode, so only this converter and stream are measured.
        const int blocks = g_mem.count;
        ReaderStream r;
        ASSERT_EQ(ReaderStreamOpenMemory(&r, file.data(), static_cast<int64_t>(file.size())), 0);
        SoundConverter c;
        ASSERT_EQ(OpenSoundConverter(&r, &c), 0);
        const int align = c.outFormat.blockAlign;
        std::vector<unsigned char> buf(whole.pcm.size() + 1000);
        // Asking for more than there is gives the remainder and sets at end.
        EXPECT_EQ(ReadSoundConverter(&c, buf.data(), static_cast<int>(buf.size())),
                  static_cast<int>(whole.pcm.size()))
            << name;
        EXPECT_EQ(c.atEnd, 1);
        // Reading at the end gives 0, which differs from the -1 of a closed converter below.
        EXPECT_EQ(ReadSoundConverter(&c, buf.data(), 10), 0);
        // Back to the start: the same bytes again.
        EXPECT_EQ(SeekSoundConverter(&c, 0), 0);
        EXPECT_EQ(c.atEnd, 0);
        ASSERT_EQ(ReadSoundConverter(&c, buf.data(), 4000), 4000);
        EXPECT_EQ(memcmp(buf.data(), whole.pcm.data(), 4000), 0) << name;
        // Forward and backward jumps land on the same bytes as a whole decode.
        for (int frame : {1500, 1200, 1203, 5}) {
            SeekSoundConverter(&c, frame);
            // The position is in bytes and is read back because a seek may land near the requested
            // frame instead of on it. The comparison uses the real landing point, and the check
            // below keeps it within 16 bytes of the request. After the 64-byte read at 1200 the
            // converter is already past 1203, so that jump is a short step back.
            const int at = static_cast<int>(c.position);
            ASSERT_EQ(ReadSoundConverter(&c, buf.data(), 64), 64) << name << " " << frame;
            EXPECT_EQ(memcmp(buf.data(), whole.pcm.data() + at, 64), 0) << name << " " << frame;
            EXPECT_LT(std::abs(at - frame * align), 16) << name;
        }
        EXPECT_EQ(CloseSoundConverter(&c), 0);
        // A second close and a read after closing must both report -1, so the closed state has to
        // stay recognisable in c.
        EXPECT_EQ(CloseSoundConverter(&c), -1);
        EXPECT_EQ(ReadSoundConverter(&c, buf.data(), 4), -1);
        ReaderStreamClose(&r);
        EXPECT_EQ(g_mem.count, blocks);
    }
}

TEST(Converter, BuildWavImageReadsBack) {
    std::string pcm(1000, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 13);
    const SoundFormat f = PcmFormat(2, 22050, 16);
    unsigned char* image = nullptr;
    int size = 0;
    ASSERT_EQ(BuildWavImage(&f, pcm.data(), 1000, &image, &size), 0);
    // The header takes 12 bytes for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the data
    // chunk's header: 46 in all.
    EXPECT_EQ(size, 1046);
    // The length is passed because the image holds zero bytes; the copy lets the image be freed
    // before the checks.
    const std::string bytes(reinterpret_cast<char*>(image), size);
    EngineFree(image);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 1046 - 8.
    EXPECT_EQ(bytes.substr(4, 4), Le32(1038));
    EXPECT_EQ(bytes.substr(16, 4), Le32(18));
    const Decoded d = Decode(bytes);
    ASSERT_EQ(d.result, 0);
    EXPECT_TRUE(SoundFormatEqual(d.format, f));
    EXPECT_EQ(std::string(d.pcm.begin(), d.pcm.end()), pcm);
}
