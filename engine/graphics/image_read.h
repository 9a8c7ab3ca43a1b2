// Image readers: the fixed reader table, decoding a stream into a
// GraphImage, and loading from a file or a memory block.
#pragma once

#include <cstdint>

#include "file/file.h"
#include "memimg/memimg.h"

// No side may exceed this many pixels; beyond it a header is taken as hostile.
inline constexpr int64_t kImageMaxSide = 32767;
// No single buffer a reader allocates may exceed this many bytes.
inline constexpr int64_t kImageMaxBytes = int64_t{1} << 30;

// The limits every header-derived size is checked against. They stay at the
// constants above; only the fuzzer lowers them, so that a tiny file claiming
// a huge sparse image cannot make one run take seconds.
struct ImageLimits {
    int64_t maxSide;   // pixels a side
    int64_t maxBytes;  // bytes of one buffer
};
inline ImageLimits g_imageLimits{kImageMaxSide, kImageMaxBytes};

// 0 when the reader decoded the stream into image, -1 when the data is not
// its format or cannot be decoded; a failing reader leaves nothing allocated.
using ImageReader = int (*)(ReaderStream* stream, GraphImage* image);

int ReadBmpImage(ReaderStream* stream, GraphImage* image);
int ReadJpegImage(ReaderStream* stream, GraphImage* image);
int ReadPngImage(ReaderStream* stream, GraphImage* image);
int ReadBgraImage(ReaderStream* stream, GraphImage* image);
int ReadTgaImage(ReaderStream* stream, GraphImage* image);
int ReadDdsImage(ReaderStream* stream, GraphImage* image);

// Null-terminated, in trial order: BMP, JPEG, PNG, BGRA, TGA, DDS.
extern const ImageReader ImageReaderTable[];

// Tries every reader from offset 0, with the record cleared before each;
// 0 at the first that accepts, -1 when none does. Nothing is logged.
int DecodeImage(ReaderStream* stream, GraphImage* image);

// Decodes a file (memFlag 0: path through the current file-access table) or
// a memory block (memFlag 1: mem, memSize) into image, which then owns its
// pixels. dibRequest asks for a device-independent bitmap instead:
// *bitmapInfo gets a BmpInfo block and *bits the rows (ImageToDIB), both
// from EngineAlloc for the caller to free; image is not touched. 0 or -1.
int LoadGraphImage(const char* path, const void* mem, int64_t memSize, int memFlag, int dibRequest,
                   GraphImage* image, void** bitmapInfo, void** bits);

// Frees the pixels (when set) and clears the record.
void FreeGraphImage(GraphImage* image);

// The colour of one pixel as 8-bit red, green, blue, alpha (255 when the
// format has no alpha); channels narrower than 8 bits are scaled to 0..255.
void GraphImagePixelRgba(const GraphImage* image, int x, int y, uint8_t rgba[4]);
