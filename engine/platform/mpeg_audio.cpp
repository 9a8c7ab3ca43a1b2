#include "platform/mpeg_audio.h"

#include <mpg123.h>

#include "platform/system.h"

// Plain data from the platform allocator record.
struct MpegDecoder {
    mpg123_handle* handle;
    int rate;  // the output format
    int channels;
    void (*free)(void*);  // gives this record back
};

MpegDecoder* MpegDecoderOpen(int rate, int channels) {
    // Once per process, thread-safe, and unlike std::call_once nothing here
    // can throw.
    [[maybe_unused]] static const int initialised = (mpg123_init(), 1);
    const SysAllocator a = g_sysAllocator;
    auto* d = static_cast<MpegDecoder*>(a.alloc(sizeof(MpegDecoder), "QvSound", __LINE__));
    if (!d) return nullptr;
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) {
        a.free(d);
        return nullptr;
    }
    // Gapless: the encoder's delay and padding, named in its header (the
    // LAME/Xing info frame), are cut, so that music loops without a pause
    // and a click where its end meets its start.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    if (mpg123_format_none(h) != MPG123_OK ||
        mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK ||
        mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        a.free(d);
        return nullptr;
    }
    *d = MpegDecoder{h, rate, channels, a.free};
    return d;
}

void MpegDecoderClose(MpegDecoder* decoder) {
    if (!decoder) return;
    mpg123_close(decoder->handle);
    mpg123_delete(decoder->handle);
    decoder->free(decoder);
}

int MpegDecoderFeed(MpegDecoder* decoder, const void* data, size_t size) {
    if (size == 0) return 0;
    return mpg123_feed(decoder->handle, static_cast<const unsigned char*>(data), size) == MPG123_OK
               ? 0
               : -1;
}

long MpegDecoderRead(MpegDecoder* decoder, void* out, size_t size) {
    auto* dst = static_cast<unsigned char*>(out);
    size_t total = 0;
    while (total < size) {
        size_t done = 0;
        const int r = mpg123_read(decoder->handle, dst + total, size - total, &done);
        total += done;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(decoder->handle, &rate, &channels, &encoding);
            if (rate != decoder->rate || channels != decoder->channels ||
                encoding != MPG123_ENC_SIGNED_16)
                return total ? static_cast<long>(total) : -1;
            continue;
        }
        if (r == MPG123_OK) {
            if (done == 0) break;
            continue;
        }
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        return total ? static_cast<long>(total) : -1;  // a damaged stream ends here
    }
    return static_cast<long>(total);
}
