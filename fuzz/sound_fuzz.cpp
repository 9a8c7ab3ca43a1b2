// The sound converter on arbitrary bytes: every reader in turn (PCM WAV,
// compressed WAV, Ogg Vorbis, the MPEG frame scan), then a whole conversion,
// jumps back and forth and the close.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/memory.h"
#include "file/file.h"
#include "sound/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int blocks = g_mem.count;
    ReaderStream r;
    if (ReaderStreamOpenMemory(&r, data, static_cast<int64_t>(size)) != 0) return 0;
    SoundConverter c;
    if (OpenSoundConverter(&r, &c) != 0) {
        ReaderStreamClose(&r);
        if (g_mem.count != blocks) __builtin_trap();
        return 0;
    }
    GetSoundConverterSize(&c);
    SoundFormat f;
    unsigned char* pcm = nullptr;
    int n = 0;
    if (ConvertSoundToPcm(&c, &f, &pcm, &n) == 0) EngineFree(pcm);
    unsigned char buf[4096];
    for (int64_t frame : {int64_t{0}, int64_t{1000}, int64_t{10}, int64_t{1} << 40}) {
        SeekSoundConverter(&c, frame);
        ReadSoundConverter(&c, buf, sizeof buf);
    }
    CloseSoundConverter(&c);
    ReaderStreamClose(&r);
    if (g_mem.count != blocks) __builtin_trap();  // a reader leaked
    return 0;
}
