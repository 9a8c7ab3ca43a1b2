#include "platform/vorbis.h"

#include <vorbis/vorbisfile.h>

#include "platform/system.h"

// Plain data from the platform allocator record; the library's own state
// inside it is set up and torn down by ov_open_callbacks and ov_clear.
struct VorbisFile {
    OggVorbis_File file;
    VorbisIo io;  // the caller's callbacks, reached from the library's
    void* source;
    void (*free)(void*);  // gives this record back
};

namespace {

size_t ReadCb(void* buffer, size_t size, size_t count, void* self) {
    auto* v = static_cast<VorbisFile*>(self);
    return v->io.read(buffer, size, count, v->source);
}

int SeekCb(void* self, ogg_int64_t offset, int origin) {
    auto* v = static_cast<VorbisFile*>(self);
    return v->io.seek(v->source, offset, origin);
}

int CloseCb(void*) {
    return 0;  // the stream belongs to the caller
}

long TellCb(void* self) {
    auto* v = static_cast<VorbisFile*>(self);
    return v->io.tell(v->source);
}

}  // namespace

VorbisFile* VorbisOpen(const VorbisIo* io, void* source) {
    const SysAllocator a = g_sysAllocator;
    auto* v = static_cast<VorbisFile*>(a.allocZero(sizeof(VorbisFile), "QvSound", __LINE__));
    if (!v) return nullptr;
    v->io = *io;
    v->source = source;
    v->free = a.free;
    const ov_callbacks cb{ReadCb, SeekCb, CloseCb, TellCb};
    if (ov_open_callbacks(v, &v->file, nullptr, 0, cb) != 0) {
        v->free(v);  // the library cleared its state on failure
        return nullptr;
    }
    return v;
}

void VorbisClose(VorbisFile* file) {
    if (!file) return;
    ov_clear(&file->file);
    file->free(file);
}

void VorbisInfo(VorbisFile* file, int* channels, int* rate) {
    const vorbis_info* info = ov_info(&file->file, -1);
    *channels = info ? info->channels : 0;
    *rate = info ? static_cast<int>(info->rate) : 0;
}

long VorbisRead(VorbisFile* file, void* out, int size, int width) {
    int bitstream = 0;
    return ov_read(&file->file, static_cast<char*>(out), size, 0, width, width == 1 ? 0 : 1,
                   &bitstream);
}

int VorbisSeek(VorbisFile* file, int64_t s) {
    return ov_pcm_seek(&file->file, s) == 0 ? 0 : -1;
}

int64_t VorbisTotal(VorbisFile* file) {
    const ogg_int64_t n = ov_pcm_total(&file->file, -1);
    return n < 0 ? -1 : n;
}
