/*
 * Finds out what kind of sound a stream holds by letting four readers try it in turn, then hands
 * out its PCM through one buffer. The reader that accepts the data sets the output format, buffer
 * size and kind. Refill switches on that kind to bring more PCM into outBuffer, and
 * ReadSoundConverter copies from there. Reading and seeking share position, available and
 * readOffset, which must change together; for PCM WAV the stream's own place counts too. Opening
 * must succeed first, as reading, seeking and closing refuse a converter that is not ready.
 * BuildWavImage stands apart and wraps finished PCM in a WAV header.
 */
#include "sound/converter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/memory.h"
#include "platform/vorbis.h"
#include "sound/codec.h"

namespace {

// ---------------------------------------------------------------- stream access

size_t Read(SoundConverter* c, void* buffer, size_t n) {
    // With an element size of 1 the result counts bytes, so callers detect a short read by
    // comparing it with n.
    return c->stream.table.read(buffer, 1, n, c->stream.handle);
}
int64_t Tell(SoundConverter* c) {
    return c->stream.table.tell(c->stream.handle);
}
int Seek(SoundConverter* c, int64_t pos) {
    return c->stream.table.seek(c->stream.handle, pos, kSeekSet);
}
// Bytes in the stream; the position is left at 0.
int64_t Length(SoundConverter* c) {
    // Measures by seeking to the end and asking for the position. The readers rely on the rewind
    // that follows, since they read the file header straight after this call.
    c->stream.table.seek(c->stream.handle, 0, kSeekEnd);
    const int64_t n = Tell(c);
    Seek(c, 0);
    // A failed tell counts as an empty stream, which makes the later size checks refuse the file.
    return n < 0 ? 0 : n;
}

uint32_t Le32(const unsigned char* p) {
    // The top byte is widened to unsigned before its shift, because a value of 128 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
// Stores just the low 16 bits of v, low byte first; Put32 relies on this when it passes the full
// value for its lower half.
void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// ---------------------------------------------------------------- WAV

// The largest "fmt " body worth keeping: the 18-byte record and the most
// codec bytes its 16-bit extra size can announce.
constexpr int64_t kMaxFormatChunk = 18 + 65535;

// Filled completely or not at all: ReadWavChunks sets the fields after both chunks are found. On
// success the caller owns format and must free it.
struct WavChunks {
    unsigned char* format;  // copy of the "fmt " body, at least 18 bytes, zero-padded
    int formatSize;         // bytes kept (the chunk's size, at most kMaxFormatChunk)
    int64_t formatPosition;
    int64_t dataPosition;
    int dataSize;  // clamped to what the file holds
};

// Finds "fmt " (the first chunk) and "data". Every size is checked against
// what remains, and the walk always moves forward, so a lying or wrapping
// chunk size ends it instead of looping or reading past the end.
int ReadWavChunks(SoundConverter* c, WavChunks* w) {
    const int64_t length = Length(c);
    unsigned char h[20];
    // These 20 bytes are the RIFF tag and size, the WAVE tag, then the tag and size of the first
    // chunk. The RIFF size is not checked; the stream's measured length is used instead.
    if (Read(c, h, 20) != 20) return -1;
    if (memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVE", 4) || memcmp(h + 12, "fmt ", 4)) return -1;
    const int64_t n = Le32(h + 16);
    if (n < 16 || n > length - 20) return -1;
    const int keep = static_cast<int>(std::min(n, kMaxFormatChunk));
    // At least 18 zeroed bytes are allocated, so a 16-byte body, which lacks the extra-size field,
    // reads as having no extra bytes.
    auto* fmt = static_cast<unsigned char*>(
        EngineAllocZero(static_cast<size_t>(std::max(keep, 18)), "QvSound", __LINE__));
    if (!fmt) return -1;
    if (Read(c, fmt, static_cast<size_t>(keep)) != static_cast<size_t>(keep)) {
        EngineFree(fmt);
        return -1;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a body of 17 or 18
    // bytes puts the next chunk at 38 either way. The position comes from n, not keep, as a long
    // body may have been read in part.
    for (int64_t pos = 20 + n + (n & 1);;) {
        unsigned char chunk[8];
        if (pos + 8 > length || Seek(c, pos) != 0 || Read(c, chunk, 8) != 8) {
            EngineFree(fmt);
            return -1;
        }
        const int64_t size = Le32(chunk + 4);
        if (!memcmp(chunk, "data", 4)) {
            w->dataPosition = pos + 8;
            // A data chunk announcing 1000 bytes with 600 left in the file gets 600, and a file
            // cut right after the chunk header gets 0.
            w->dataSize = static_cast<int>(std::min<int64_t>({size, length - pos - 8, INT_MAX}));
            break;
        }
        pos += 8 + size + (size & 1);
    }
    w->format = fmt;
    w->formatSize = keep;
    w->formatPosition = 20;
    return 0;
}

// Accepts plain PCM of one or two channels. Any other format tag makes it fail, which gives
// ReadCompressedWav its turn at the same file; the format copy is freed beforehand so no path
// leaks it.
int ReadPcmWav(SoundConverter* c) {
    WavChunks w;
    if (ReadWavChunks(c, &w) != 0) return -1;
    SoundFormat f = SoundFormatFromBytes(w.format, w.formatSize);
    EngineFree(w.format);
    if (f.formatTag != kFormatPcm || f.channels < 1 || f.channels > 2) return -1;
    // A 16-byte body is the short record without a bit depth of its own being relied on, so the
    // depth comes from the block size: 4 bytes over 2 channels gives 2 * 8 = 16 bits.
    if (w.formatSize == 16) f.bitsPerSample = static_cast<uint16_t>(f.blockAlign / f.channels * 8);
    // The mixer plays 8 and 16 bits; the block fields are recomputed, never trusted.
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return -1;
    if (f.samplesPerSec < kSoundMinRate || f.samplesPerSec > kSoundMaxRate) return -1;
    c->outFormat = PcmFormat(f.channels, f.samplesPerSec, f.bitsPerSample);
    c->formatPosition = w.formatPosition;
    c->formatSize = w.formatSize;
    c->dataPosition = w.dataPosition;
    // Drops a partial frame at the end: 1001 bytes of 16-bit stereo become 1000. Seeking and
    // reading can then treat dataSize as a whole number of frames.
    c->dataSize = w.dataSize / c->outFormat.blockAlign * c->outFormat.blockAlign;
    Seek(c, c->dataPosition);
    // The buffer holds one second of PCM.
    c->outBufferSize = static_cast<int>(c->outFormat.avgBytesPerSec);
    c->kind = kConverterPcm;
    return 0;
}

// Frees what the codec readers own and clears the fields, so pointers to freed memory do not stay
// behind.
void ReleaseAcm(SoundConverter* c) {
    CodecClose(c->acm.main);
    EngineFree(c->acm.sourceFormat);
    EngineFree(c->acm.sourceData);
    c->acm = ConverterAcm{};
}

// Sets up the codec readers' conversion from c->acm.sourceFormat over the
// data at c->dataPosition (c->dataSize bytes), read into memory once.
int OpenAcm(SoundConverter* c) {
    // Expects sourceFormat, sourceFormatSize, dataPosition and dataSize to be set. On failure it
    // leaves its allocations in c->acm, and the calling reader must run ReleaseAcm.
    ConverterAcm& a = c->acm;
    if (CodecSuggest(a.sourceFormat, a.sourceFormatSize, &c->outFormat) != 0) return -1;
    a.sourceData = static_cast<unsigned char*>(
        EngineAlloc(static_cast<size_t>(std::max(c->dataSize, 1)), "QvSound", __LINE__));
    if (!a.sourceData) return -1;
    if (Seek(c, c->dataPosition) != 0) return -1;
    // Keeps the count really read, which may be below dataSize; decoding and the size calculation
    // both stop at sourceSize.
    a.sourceSize = static_cast<int>(Read(c, a.sourceData, static_cast<size_t>(c->dataSize)));
    Seek(c, c->dataPosition);
    a.sourceOffset = 0;
    a.main = CodecOpen(a.sourceFormat, a.sourceFormatSize);
    if (!a.main) return -1;
    c->outBufferSize = static_cast<int>(c->outFormat.avgBytesPerSec);
    c->kind = kConverterAcm;
    return 0;
}

int ReadCompressedWav(SoundConverter* c) {
    c->acm = ConverterAcm{};
    // The value -1 tells GetSoundConverterSize to have the codec work out the PCM size, as no
    // frames are counted here.
    c->acm.frameSamples = -1;
    WavChunks w;
    if (ReadWavChunks(c, &w) != 0) return -1;
    // Ownership of the format copy passes to c->acm here, so the ReleaseAcm below frees it when
    // OpenAcm fails.
    c->acm.sourceFormat = w.format;
    c->acm.sourceFormatSize = w.formatSize;
    c->formatPosition = w.formatPosition;
    c->formatSize = w.formatSize;
    c->dataPosition = w.dataPosition;
    c->dataSize = w.dataSize;
    if (OpenAcm(c) != 0) {
        ReleaseAcm(c);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- MPEG audio

// Bytes of a first frame read for its info header (the LAME extension ends
// within the first 200).
constexpr int kMpegInfoBytes = 512;

// Walks the file from frame header to frame header to count samples and find where the sound
// begins and ends. From the first frame it builds a WAV-style format record, so OpenAcm can treat
// the data like a compressed WAV.
int ReadMp3(SoundConverter* c) {
    c->acm = ConverterAcm{};
    const int64_t length = Length(c);
    unsigned char b[10];
    int64_t start = 0;
    if (Read(c, b, 3) == 3 && !memcmp(b, "ID3", 3) && Read(c, b + 3, 7) == 7) {
        // The tag size is stored in four bytes of 7 bits each and leaves out the 10-byte header.
        // Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the search starts at 267.
        start = (int64_t{b[6]} << 21) + (b[7] << 14) + (b[8] << 7) + b[9] + 10;
        if (b[3] == 4 && (b[5] & 0x10)) start += 10;  // the footer repeats the header
    }
    int64_t trailer = 0;
    // An ID3v1 tag fills the last 128 bytes and starts with TAG. It is kept out of the sound data.
    if (length > 128 && Seek(c, length - 128) == 0 && Read(c, b, 3) == 3 && !memcmp(b, "TAG", 3))
        trailer = 128;
    const int64_t end = length - trailer;

    int64_t first = -1, lastEnd = 0, samples = 0;
    MpegFrameInfo firstFrame{};
    for (int64_t pos = start; pos < length;) {
        unsigned char h[4];
        // Seeks on every round because the header reads below move the stream, while pos alone
        // decides where to look next.
        if (Seek(c, pos) != 0 || Read(c, h, 1) != 1) break;
        if (h[0] != 0xFF) {
            ++pos;
            continue;
        }
        if (Read(c, h + 1, 1) != 1) break;
        if ((h[1] & 0xF0) != 0xF0) {
            // A second 0xFF may itself start the sync; anything else is skipped.
            pos += h[1] == 0xFF ? 1 : 2;
            continue;
        }
        if (Read(c, h + 2, 2) != 2) break;
        MpegFrameInfo m;
        // A sync followed by a header that cannot be decoded rejects the whole file, even after
        // good frames, so the size never rests on a guess.
        if (MpegDecodeFrameHeader(h, &m) != 0) return -1;
        if (first < 0) {
            first = pos;
            firstFrame = m;
        }
        samples += m.samples;
        lastEnd = pos + m.frameLength;
        // Stops once a frame reaches the end of the sound, so a trailing tag is not searched for
        // further syncs.
        if (lastEnd >= end) break;
        pos = lastEnd;
    }
    if (first < 0) return -1;
    // The encoder's info frame plays nothing, and the decoder cuts the
    // delay and padding it names: the count is what is really delivered.
    {
        unsigned char frame[kMpegInfoBytes];
        const size_t n = static_cast<size_t>(std::min(firstFrame.frameLength, kMpegInfoBytes));
        MpegInfoFrame info;
        if (Seek(c, first) == 0 && Read(c, frame, n) == n &&
            MpegReadInfoFrame(frame, static_cast<int>(n), firstFrame, &info) == 0) {
            samples -= firstFrame.samples;
            // With 100 frames of 1152 samples, dropping the info frame leaves 114048; a delay of
            // 576 and padding of 1000 then leave 112472. The floor of 0 covers a gap larger than
            // the sound.
            if (info.hasGap) samples = std::max<int64_t>(samples - info.delay - info.padding, 0);
        }
    }
    // Cuts a last frame that runs past the end or into the tag. The factor 4 is the size of a
    // 16-bit stereo frame, the largest delivered here, so the PCM size in bytes fits an int.
    const int64_t size = std::min(lastEnd, end) - first;
    if (size <= 0 || size > INT_MAX || samples * 4 > INT_MAX) return -1;
    c->dataPosition = first;
    c->dataSize = static_cast<int>(size);
    c->acm.frameSamples = samples;

    // The source format of the first frame, with the Layer III extra fields.
    auto* f = static_cast<unsigned char*>(EngineAllocZero(32, "QvSound", __LINE__));
    if (!f) return -1;
    Put16(f, kFormatMpegLayer3);
    Put16(f + 2, static_cast<uint32_t>(firstFrame.channels));
    Put32(f + 4, static_cast<uint32_t>(firstFrame.rate));
    // Bytes per second: 128 kbit/s becomes 16000.
    Put32(f + 8, static_cast<uint32_t>(firstFrame.bitrate * 1000 / 8));
    Put16(f + 12, 1);
    Put16(f + 14, 0);
    // The extra size of 12 bytes follows the 18-byte record, which gives the 30 bytes set as
    // sourceFormatSize.
    Put16(f + 16, 12);
    Put16(f + 18, 1);                                          // id: MPEG
    Put32(f + 20, static_cast<uint32_t>(firstFrame.padding));  // flags
    Put16(f + 24, static_cast<uint32_t>(firstFrame.frameLength));
    Put16(f + 26, 1);    // frames per block
    Put16(f + 28, 700);  // codec delay
    c->acm.sourceFormat = f;
    c->acm.sourceFormatSize = 30;
    if (OpenAcm(c) != 0) {
        ReleaseAcm(c);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- Ogg Vorbis

size_t OggRead(void* buffer, size_t size, size_t count, void* source) {
    auto* s = static_cast<ReaderStream*>(source);
    return s ? s->table.read(buffer, size, count, s->handle) : 0;
}
int OggSeek(void* source, int64_t offset, int origin) {
    auto* s = static_cast<ReaderStream*>(source);
    return s ? s->table.seek(s->handle, offset, origin) : -1;
}
long OggTell(void* source) {
    auto* s = static_cast<ReaderStream*>(source);
    return s ? static_cast<long>(s->table.tell(s->handle)) : -1;
}
// Lets the Vorbis decoder read through the converter's stream. The source pointer given to each
// callback is the ReaderStream passed to VorbisOpen.
constexpr VorbisIo kOggIo{OggRead, OggSeek, OggTell};

void ReleaseOgg(SoundConverter* c) {
    if (c->ogg.opened) VorbisClose(c->ogg.file);
    c->ogg = ConverterOgg{};
}

int ReadOgg(SoundConverter* c) {
    c->ogg = ConverterOgg{};
    // The decoder gets the address of the stream inside the converter, so an open converter must
    // stay at the same place in memory.
    c->ogg.file = VorbisOpen(&kOggIo, &c->stream);
    if (!c->ogg.file) return -1;
    // Set before the checks below, so that ReleaseOgg closes the file when they fail.
    c->ogg.opened = 1;
    int channels = 0, rate = 0;
    VorbisInfo(c->ogg.file, &channels, &rate);
    // The width is read once and stored with the converter; a later change of the global does not
    // affect a sound already open.
    const int width = g_oggSampleWidth;
    if (channels < 1 || channels > 2 || rate < static_cast<int>(kSoundMinRate) ||
        rate > static_cast<int>(kSoundMaxRate) || (width != 1 && width != 2)) {
        ReleaseOgg(c);
        return -1;
    }
    c->ogg.sampleWidth = width;
    c->outFormat = PcmFormat(channels, static_cast<uint32_t>(rate), width * 8);
    c->outBufferSize = 4096;
    c->kind = kConverterOgg;
    return 0;
}

// ---------------------------------------------------------------- delivery

// Fills the output buffer: 0, or -1 at the end of the sound.
int Refill(SoundConverter* c) {
    c->readOffset = 0;
    c->available = 0;
    switch (c->kind) {
        case kConverterPcm: {
            // PCM progress is taken from the stream's position, so whoever moves the stream also
            // decides what is read next. A failed tell gives a negative count and ends the sound.
            const int64_t consumed = Tell(c) - c->dataPosition;
            if (consumed < 0 || consumed >= c->dataSize) return -1;
            const size_t want =
                static_cast<size_t>(std::min<int64_t>(c->dataSize - consumed, c->outBufferSize));
            c->available = static_cast<int>(Read(c, c->outBuffer, want));
            return c->available > 0 ? 0 : -1;
        }
        case kConverterAcm: {
            ConverterAcm& a = c->acm;
            // A step may take source and give nothing yet (a codec still
            // filling its input); go on until PCM comes or nothing moves.
            for (;;) {
                // At the end of the source the chunk is 0, yet the conversion is still called,
                // because the codec may hold PCM left over from earlier steps.
                const uint32_t chunk = std::min<uint32_t>(
                    CodecChunkSize(a.main), static_cast<uint32_t>(a.sourceSize - a.sourceOffset));
                uint32_t used = 0, produced = 0;
                if (CodecConvert(a.main, a.sourceData + a.sourceOffset, chunk, c->outBuffer,
                                 static_cast<uint32_t>(c->outBufferSize), &used, &produced) != 0)
                    produced = used = 0;
                a.sourceOffset += static_cast<int>(used);
                if (produced > 0) {
                    c->available = static_cast<int>(produced);
                    return 0;
                }
                if (used == 0) {
                    // Marks the source as used up, so a later refill does not try the same
                    // undecodable bytes again.
                    a.sourceOffset = a.sourceSize;
                    return -1;
                }
            }
        }
        case kConverterOgg: {
            const long n =
                VorbisRead(c->ogg.file, c->outBuffer, c->outBufferSize, c->ogg.sampleWidth);
            if (n <= 0) return -1;
            c->available = static_cast<int>(n);
            return 0;
        }
    }
    return -1;
}

// Moves forward within PCM already decoded; target must lie between position and position +
// available. From position 1000 with 500 bytes waiting, a target of 1200 adds 200 to readOffset
// and leaves 300.
void SkipInBuffer(SoundConverter* c, int64_t target) {
    const int skip = static_cast<int>(target - c->position);
    c->readOffset += skip;
    c->available -= skip;
    c->position = target;
}

}  // namespace

int OpenSoundConverter(const ReaderStream* stream, SoundConverter* conv) {
    *conv = SoundConverter{};
    conv->stream = *stream;
    // The MPEG reader comes last because its test is the loosest: it skips over bytes until it
    // meets something like a sync, while the others need a proper file start.
    int (*const readers[])(SoundConverter*) = {ReadPcmWav, ReadCompressedWav, ReadOgg, ReadMp3};
    bool found = false;
    for (auto reader : readers) {
        // Each reader expects the stream at 0, and the one before may have left it anywhere.
        Seek(conv, 0);
        if (reader(conv) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        *conv = SoundConverter{};
        return -1;
    }
    conv->outBuffer = static_cast<unsigned char*>(
        EngineAlloc(static_cast<size_t>(conv->outBufferSize), "QvSound", __LINE__));
    if (!conv->outBuffer) {
        // Both releases run whichever reader won; the fields of a reader that failed or was not
        // tried are already empty.
        ReleaseAcm(conv);
        ReleaseOgg(conv);
        *conv = SoundConverter{};
        return -1;
    }
    conv->ready = 1;
    return 0;
}

int ReadSoundConverter(SoundConverter* conv, void* dest, int bytes) {
    if (!conv->ready) return -1;
    // Once a read has come up short, later reads give 0 until a seek clears atEnd.
    if (conv->atEnd) return 0;
    auto* out = static_cast<unsigned char*>(dest);
    int done = 0;
    while (bytes > 0) {
        // One request may need several refills: 10000 bytes from full 4096-byte buffers arrive as
        // 4096, 4096 and 1808. The last refill keeps its other 2288 bytes for the next read.
        if (conv->available == 0 && Refill(conv) != 0) break;
        const int n = std::min(bytes, conv->available);
        memcpy(out + done, conv->outBuffer + conv->readOffset, static_cast<size_t>(n));
        conv->available -= n;
        conv->readOffset += n;
        conv->position += n;
        bytes -= n;
        done += n;
    }
    if (bytes > 0) conv->atEnd = 1;
    return done;
}

int SeekSoundConverter(SoundConverter* conv, int64_t s) {
    if (!conv->ready) return -1;
    s = std::clamp<int64_t>(s, 0, int64_t{1} << 40);  // keeps the byte offset far from overflow
    int64_t target = s * conv->outFormat.blockAlign;
    // PCM has an exact end to clamp to. The other kinds find theirs by decoding or from the Vorbis
    // seek.
    if (conv->kind == kConverterPcm) target = std::min<int64_t>(target, conv->dataSize);
    // Moves of less than 16 bytes are ignored. In 16-bit stereo, 3 frames (12 bytes) leave the
    // position as it is, while 4 frames (16 bytes) cause a real seek.
    if (target - conv->position < 16 && conv->position - target < 16) return 0;
    switch (conv->kind) {
        case kConverterPcm:
            // Refill measures progress from the stream position, so the stream must move together
            // with position, and the old buffer must be dropped.
            Seek(conv, conv->dataPosition + target);
            conv->available = conv->readOffset = 0;
            conv->position = target;
            break;
        case kConverterAcm: {
            // A target inside the PCM already decoded needs no further conversion.
            if (target >= conv->position && target <= conv->position + conv->available) {
                SkipInBuffer(conv, target);
                break;
            }
            ConverterAcm& a = conv->acm;
            if (target < conv->position) {
                // Restart from the beginning with a fresh conversion. It is
                // opened when needed rather than kept ready: opening costs
                // more than a short sound's whole decode.
                CodecStream* fresh = CodecOpen(a.sourceFormat, a.sourceFormatSize);
                if (!fresh) return -1;
                // The old conversion is closed after the new one has opened, so a failed open
                // leaves the converter as it was.
                CodecClose(a.main);
                a.main = fresh;
                a.sourceOffset = 0;
                conv->position = 0;
                conv->available = conv->readOffset = 0;
            }
            // Compressed data is decoded up to the target and the PCM thrown away, so a far seek
            // costs as much as decoding that stretch. The loop stops with the target inside the
            // buffer or at its end.
            while (conv->position + conv->available < target) {
                conv->position += conv->available;
                if (Refill(conv) != 0) {
                    conv->atEnd = 1;
                    conv->available = 0;
                    return 0;
                }
            }
            SkipInBuffer(conv, target);
            break;
        }
        case kConverterOgg:
            conv->available = conv->readOffset = 0;
            conv->position = target;
            // The Vorbis decoder seeks in sample frames, so it gets s and not the byte offset in
            // target.
            if (VorbisSeek(conv->ogg.file, s) != 0) {
                conv->atEnd = 1;  // nothing to deliver from a place the file does not have
                return 0;
            }
            break;
    }
    conv->atEnd = 0;
    return 0;
}

int64_t GetSoundConverterSize(SoundConverter* conv) {
    if (!conv->ready) return 0;
    switch (conv->kind) {
        case kConverterPcm:
            return conv->dataSize;
        case kConverterAcm:
            // MPEG sounds use the frame count from opening; compressed WAV asks the codec to
            // measure the source.
            if (conv->acm.frameSamples != -1)
                return conv->acm.frameSamples * conv->outFormat.blockAlign;
            return CodecPcmSize(conv->acm.main, conv->acm.sourceData,
                                static_cast<uint32_t>(conv->acm.sourceSize));
        case kConverterOgg: {
            const int64_t frames = VorbisTotal(conv->ogg.file);
            // A negative total, meaning the length is not known, is reported as 0, and
            // ConvertSoundToPcm then refuses the sound.
            return frames < 0 ? 0 : frames * conv->outFormat.blockAlign;
        }
    }
    return 0;
}

SoundFormat GetSoundConverterFormat(const SoundConverter* conv) {
    return conv->outFormat;
}

int CloseSoundConverter(SoundConverter* conv) {
    if (!conv->ready) return -1;
    EngineFree(conv->outBuffer);
    conv->outBuffer = nullptr;
    if (conv->kind == kConverterAcm) ReleaseAcm(conv);
    if (conv->kind == kConverterOgg) ReleaseOgg(conv);
    // Makes a second close return -1 instead of freeing again.
    conv->ready = 0;
    return 0;
}

int ConvertSoundToPcm(SoundConverter* conv, SoundFormat* format, unsigned char** data, int* size) {
    if (!conv->ready) return -1;
    const int64_t total = GetSoundConverterSize(conv);
    if (total <= 0 || total > INT_MAX) return -1;
    SeekSoundConverter(conv, 0);
    // The decoders' count comes from the file's headers: the buffer grows
    // with what is really delivered instead of trusting it up front.
    int capacity = conv->kind == kConverterPcm
                       ? static_cast<int>(total)
                       : static_cast<int>(std::min<int64_t>(total, 1 << 22));
    auto* buf = static_cast<unsigned char*>(
        EngineAlloc(static_cast<size_t>(capacity), "QvSound", __LINE__));
    if (!buf) return -1;
    int done = 0;
    if (conv->kind == kConverterPcm) {
        Seek(conv, conv->dataPosition);
        // PCM needs no decoding, so it is read straight into the result, past outBuffer.
        done = static_cast<int>(Read(conv, buf, static_cast<size_t>(capacity)));
        conv->position = done;
    } else {
        for (;;) {
            if (done == capacity) {
                // The result is capped at the announced total, and PCM beyond it is left unread.
                // For a total of 10 MiB the buffer grows from 4 to 8 to 10 MiB.
                if (capacity == total) break;
                // The doubling is done in 64 bits, as twice a large int capacity could overflow.
                const int grown = static_cast<int>(std::min<int64_t>(total, int64_t{capacity} * 2));
                auto* bigger = static_cast<unsigned char*>(
                    EngineAlloc(static_cast<size_t>(grown), "QvSound", __LINE__));
                if (!bigger) {
                    EngineFree(buf);
                    return -1;
                }
                memcpy(bigger, buf, static_cast<size_t>(done));
                EngineFree(buf);
                buf = bigger;
                capacity = grown;
            }
            const int n = ReadSoundConverter(conv, buf + done, capacity - done);
            if (n <= 0) break;
            done += n;
        }
    }
    // The outputs are written after this check, so on failure the caller's variables stay
    // unchanged.
    if (done <= 0) {
        EngineFree(buf);
        return -1;
    }
    *format = conv->outFormat;
    *data = buf;
    *size = done;
    return 0;
}

int BuildWavImage(const SoundFormat* format, const void* data, int size, unsigned char** image,
                  int* imageSize) {
    // The header takes 46 bytes: 12 for RIFF and WAVE, 8 for the fmt chunk header, 18 for its body
    // and 8 for the data chunk header. The limit keeps the total within an int.
    if (size < 0 || size > INT_MAX - 46) return -1;
    const int total = size + 46;
    auto* p =
        static_cast<unsigned char*>(EngineAlloc(static_cast<size_t>(total), "QvSound", __LINE__));
    if (!p) return -1;
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field: 1000 bytes of PCM make a total of 1046
    // and store 1038.
    Put32(p + 4, static_cast<uint32_t>(total - 8));
    memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, kSoundFormatBytes);
    SoundFormatToBytes(*format, p + 20);
    memcpy(p + 38, "data", 4);
    Put32(p + 42, static_cast<uint32_t>(size));
    // With size 0 the data pointer is not touched, so it may be null.
    if (size) memcpy(p + 46, data, static_cast<size_t>(size));
    *image = p;
    *imageSize = total;
    return 0;
}
