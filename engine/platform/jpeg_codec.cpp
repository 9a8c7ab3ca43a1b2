// libjpeg wrapper. Only plain C data lives between each setjmp and the
// longjmp of the error handler, so unwinding skips nothing that needs a
// destructor; every resource is reachable from the decoder record and freed
// by JpegDecoderClose.
#include "platform/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

constexpr int kInputBufferSize = 4096;

struct JpegErrorHandler {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The source manager over the engine's stream.
struct JpegStreamSource {
    jpeg_source_mgr pub;
    ReaderStream* stream;
    int64_t length;   // stream length when the reader started
    int startOfFile;  // 1 until the first byte was delivered
    JOCTET* buffer;   // kInputBufferSize bytes from the permanent pool
};

}  // namespace

struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegErrorHandler error;
    int cmyk;      // 1: rows come as CMYK and are converted here
    uint8_t* row;  // one CMYK row (malloc), cmyk only
};

namespace {

// libjpeg's messages are never shown: the engine has its own log and a
// non-JPEG stream is an ordinary outcome of trying every reader.
void SilentMessage(j_common_ptr) {}

void ErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<JpegErrorHandler*>(cinfo->err)->jump, 1);
}

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegStreamSource*>(cinfo->src)->startOfFile = 1;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JpegStreamSource* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    ReaderStream* s = src->stream;
    const int64_t position = s->table.tell(s->handle);
    int64_t want = position < 0 ? 0 : src->length - position;
    if (want > kInputBufferSize) want = kInputBufferSize;
    size_t got = want > 0 ? s->table.read(src->buffer, 1, static_cast<size_t>(want), s->handle) : 0;
    if (got == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A truncated file still ends: decode what there is.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = 0;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// CMYK (or YCCK turned into CMYK by libjpeg) to blue, green, red. Files with
// the Adobe marker store inverted inks, which is what nearly every CMYK JPEG is.
void CmykToBgr(const uint8_t* in, uint8_t* out, JDIMENSION width, int inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = static_cast<uint8_t>((y * k + 127) / 255);
        out[1] = static_cast<uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

}  // namespace

JpegDecoder* JpegDecoderOpen(ReaderStream* stream, int64_t maxSide, int64_t maxBytes,
                             JpegHeader* header) {
    // volatile: the pointer is used again after a longjmp back into this frame.
    JpegDecoder* volatile d = static_cast<JpegDecoder*>(calloc(1, sizeof(JpegDecoder)));
    if (!d) return nullptr;
    d->cinfo.err = jpeg_std_error(&d->error.pub);
    d->error.pub.error_exit = ErrorExit;
    d->error.pub.output_message = SilentMessage;
    if (setjmp(d->error.jump)) {
        JpegDecoderClose(d);
        return nullptr;
    }
    jpeg_create_decompress(&d->cinfo);

    JpegStreamSource* src = static_cast<JpegStreamSource*>((*d->cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&d->cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
    src->buffer = static_cast<JOCTET*>((*d->cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&d->cinfo), JPOOL_PERMANENT, kInputBufferSize));
    src->stream = stream;
    const int64_t here = stream->table.tell(stream->handle);
    src->length = -1;
    if (here >= 0 && stream->table.seek(stream->handle, 0, 2) == 0) {
        src->length = stream->table.tell(stream->handle);
        if (stream->table.seek(stream->handle, here, 0) != 0) src->length = -1;
    }
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    d->cinfo.src = &src->pub;

    jpeg_read_header(&d->cinfo, TRUE);
    // Refused before decompression allocates anything: a progressive file
    // needs buffers for the whole picture up front.
    if (d->cinfo.image_width > maxSide || d->cinfo.image_height > maxSide ||
        static_cast<int64_t>(d->cinfo.image_width) * d->cinfo.image_height *
                d->cinfo.num_components >
            maxBytes) {
        JpegDecoderClose(d);
        return nullptr;
    }
    switch (d->cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            d->cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            d->cinfo.out_color_space = JCS_CMYK;
            d->cmyk = 1;
            break;
        default:
            // libjpeg-turbo writes blue, green, red itself: no pass over the rows.
            d->cinfo.out_color_space = JCS_EXT_BGR;
            break;
    }
    jpeg_start_decompress(&d->cinfo);
    if (d->cmyk) {
        d->row = static_cast<uint8_t*>(malloc(static_cast<size_t>(d->cinfo.output_width) * 4));
        if (!d->row) {
            JpegDecoderClose(d);
            return nullptr;
        }
    }
    header->width = static_cast<int>(d->cinfo.output_width);
    header->height = static_cast<int>(d->cinfo.output_height);
    header->components = d->cmyk ? 3 : d->cinfo.output_components;
    return d;
}

int JpegDecoderRead(JpegDecoder* d, uint8_t* dst, int64_t pitch) {
    if (setjmp(d->error.jump)) return -1;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        uint8_t* out = dst + static_cast<int64_t>(d->cinfo.output_scanline) * pitch;
        JSAMPROW row = d->cmyk ? d->row : out;
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1) return -1;
        if (d->cmyk) CmykToBgr(d->row, out, d->cinfo.output_width, d->cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&d->cinfo);
    return 0;
}

void JpegDecoderClose(JpegDecoder* d) {
    if (!d) return;
    jpeg_destroy_decompress(&d->cinfo);
    free(d->row);
    free(d);
}
