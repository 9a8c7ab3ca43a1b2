// qvtool sound: what the sound converter makes of a file, and its PCM output
// written as a 16-bit WAV.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "file/file.h"
#include "sound/codec.h"
#include "sound/converter.h"
#include "tools/qvtool/qvtool.h"

namespace {

// Serves two subcommands over the sound converter: one prints what it reports about a file, the
// other writes its PCM out as a WAV. Run picks the subcommand, and both go through OpenSoundFile,
// which leaves the stream and converter open only when it returns true. The caller then closes the
// converter before the stream it was opened on. Exit codes are 0 for success, 1 for a failed open,
// conversion or write, and 2 for bad usage.
std::string ReaderName(const SoundConverter& c) {
    char text[64];
    switch (c.kind) {
        case kConverterPcm:
            return "PCM WAV";
        case kConverterOgg:
            return "Ogg Vorbis";
        default:
            if (c.acm.frameSamples != -1) return "MPEG audio";
            // The tag is stored low byte first: bytes 0x02 0x00 print as 0x0002.
            snprintf(text, sizeof text, "compressed WAV (format 0x%04X)",
                     c.acm.sourceFormat[0] | c.acm.sourceFormat[1] << 8);
            return text;
    }
}

// Opens path and a converter over it; false (with the reason on stderr) when
// the file cannot be read or no reader accepts it.
bool OpenSoundFile(const char* path, ReaderStream* r, SoundConverter* c) {
    if (ReaderStreamOpenFile(r, path) != 0) {
        fprintf(stderr, "qvtool sound: cannot read %s\n", path);
        return false;
    }
    if (OpenSoundConverter(r, c) != 0) {
        // Callers return at once on false, so the stream has to be closed here.
        ReaderStreamClose(r);
        fprintf(stderr, "qvtool sound: %s: no reader accepts this file\n", path);
        return false;
    }
    return true;
}

int Info(const char* path) {
    ReaderStream r;
    SoundConverter c;
    if (!OpenSoundFile(path, &r, &c)) return 1;
    const SoundFormat f = c.outFormat;
    const int64_t size = GetSoundConverterSize(&c);
    printf("reader: %s\n", ReaderName(c).c_str());
    printf("format: %u Hz, %u channel%s, %u bits\n", f.samplesPerSec, f.channels,
           f.channels == 1 ? "" : "s", f.bitsPerSample);
    // For 16-bit stereo at 44100 Hz, 176400 bytes at 4 bytes a frame give 44100 frames and 1.000
    // s.
    printf("length: %lld bytes of PCM, %lld frames, %.3f s\n", static_cast<long long>(size),
           static_cast<long long>(size / f.blockAlign),
           static_cast<double>(size) / f.avgBytesPerSec);
    printf("data: %lld bytes at offset %lld\n", static_cast<long long>(c.dataSize),
           static_cast<long long>(c.dataPosition));
    CloseSoundConverter(&c);
    ReaderStreamClose(&r);
    return 0;
}

int Decode(const char* path, const char* outPath) {
    ReaderStream r;
    SoundConverter c;
    if (!OpenSoundFile(path, &r, &c)) return 1;
    SoundFormat f;
    unsigned char* pcm = nullptr;
    int size = 0;
    const int converted = ConvertSoundToPcm(&c, &f, &pcm, &size);
    // Closed before the result is checked, so the failure return has neither left to release.
    CloseSoundConverter(&c);
    ReaderStreamClose(&r);
    if (converted != 0) {
        fprintf(stderr, "qvtool sound: %s: nothing could be converted\n", path);
        return 1;
    }
    // 8-bit output is widened so that every result is a 16-bit WAV.
    std::vector<int16_t> wide;
    const void* data = pcm;
    if (f.bitsPerSample == 8) {
        wide.resize(static_cast<size_t>(size));
        // 8-bit PCM is unsigned around 128, 16-bit is signed around 0: 0 becomes -32768, 128
        // becomes 0 and 255 becomes 32512.
        for (int i = 0; i < size; ++i) wide[i] = static_cast<int16_t>((pcm[i] - 128) << 8);
        data = wide.data();
        // size counts bytes, so it doubles only after the loop has used it as the sample count.
        size *= 2;
        f = PcmFormat(f.channels, f.samplesPerSec, 16);
    }
    unsigned char* image = nullptr;
    int imageSize = 0;
    const int built = BuildWavImage(&f, data, size, &image, &imageSize);
    // data may point at pcm, so it is freed only once the image is built, and before the check so
    // that both outcomes release it.
    EngineFree(pcm);
    if (built != 0) {
        fprintf(stderr, "qvtool sound: out of memory\n");
        return 1;
    }
    FILE* out = fopen(outPath, "wb");
    bool ok = out && fwrite(image, 1, static_cast<size_t>(imageSize), out) ==
                         static_cast<size_t>(imageSize);
    // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
    if (out && fclose(out) != 0) ok = false;
    EngineFree(image);
    if (!ok) {
        fprintf(stderr, "qvtool sound: cannot write %s\n", outPath);
        return 1;
    }
    printf("%s: %d bytes of PCM, %u Hz, %u channel%s\n", outPath, size, f.samplesPerSec, f.channels,
           f.channels == 1 ? "" : "s");
    return 0;
}

int Run(int argc, char** argv) {
    // argv[0] is the group name, so "info FILE" makes argc 3.
    if (argc == 3 && !strcmp(argv[1], "info")) return Info(argv[2]);
    if (argc == 4 && !strcmp(argv[1], "decode")) return Decode(argv[2], argv[3]);
    fprintf(stderr, "usage: qvtool sound info FILE | qvtool sound decode FILE OUT.wav\n");
    return 2;
}

}  // namespace

QVTOOL_COMMAND("sound",
               "  sound info FILE            reader, PCM format and length of a sound file\n"
               "  sound decode FILE OUT.wav  the file's PCM as a 16-bit WAV\n",
               Run);
