// qvtool image: what the engine's readers make of an image file.
//   image info FILE          reader, size, bit depth, channel masks, palette
//   image decode FILE OUT    the decoded pixels as an 8-bit RGBA PNG
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/image_read.h"
#include "platform/png_codec.h"
#include "tools/qvtool/qvtool.h"

namespace {

// Indexed by the position DecodeFile returns, so the names must keep the order of
// ImageReaderTable, and a reader added there needs its name here.
const char* const kReaderNames[] = {"BMP", "JPEG", "PNG", "BGRA", "TGA", "DDS"};

// Runs the readers in table order like DecodeImage, remembering which one
// accepted. The reader's index, or -1.
int DecodeFile(const char* path, GraphImage* image) {
    ReaderStream stream;
    if (ReaderStreamOpenFile(&stream, path) != 0) {
        fprintf(stderr, "qvtool image: cannot open %s\n", path);
        return -1;
    }
    int found = -1;
    for (int i = 0; ImageReaderTable[i]; ++i) {
        // A reader that refused the file may have moved the stream and filled part of image, so
        // each try starts from byte 0 and a zeroed image.
        memset(image, 0, sizeof *image);
        if (stream.table.seek(stream.handle, 0, kSeekSet) != 0) break;
        if (ImageReaderTable[i](&stream, image) == 0) {
            found = i;
            break;
        }
    }
    ReaderStreamClose(&stream);
    if (found < 0) fprintf(stderr, "qvtool image: no reader accepts %s\n", path);
    return found;
}

int Info(const char* path) {
    GraphImage image;
    const int reader = DecodeFile(path, &image);
    if (reader < 0) return 1;
    const ColorFormat& f = image.format;
    // A one-byte pixel cannot hold a red mask above 0xFF, so at 8 bits such a mask, 0xFF0000 for
    // example, describes the palette's colours and not the pixel itself.
    const bool paletted = f.bitDepth == 8 && f.redMask > 0xFFu;
    printf("reader: %s\n", kReaderNames[reader]);
    printf("width: %d\nheight: %d\npitch: %d\n", image.width, image.height, image.pitch);
    printf("bit depth: %d\n", f.bitDepth);
    printf("masks: red 0x%08X green 0x%08X blue 0x%08X alpha 0x%08X unused 0x%08X\n", f.redMask,
           f.greenMask, f.blueMask, f.alphaMask, f.unusedMask);
    printf("palette: %d entries\n", paletted ? 256 : 0);
    FreeGraphImage(&image);
    return 0;
}

int Decode(const char* path, const char* out) {
    GraphImage image;
    if (LoadGraphImage(path, nullptr, 0, 0, 0, &image, nullptr, nullptr) != 0) {
        fprintf(stderr, "qvtool image: cannot decode %s\n", path);
        return 1;
    }
    // The cast makes the product size_t: 40000 x 30000 pixels need 4,800,000,000 bytes, more than
    // an int holds. Pixel (3, 2) of a picture 10 wide starts at (2 * 10 + 3) * 4 = 92.
    std::vector<uint8_t> rgba(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            GraphImagePixelRgba(&image, x, y,
                                &rgba[(static_cast<size_t>(y) * image.width + x) * 4]);
    const int written = PngWriteRgba(out, rgba.data(), image.width, image.height);
    // Freed before the result is tested, so a failed write releases the image too.
    FreeGraphImage(&image);
    if (written != 0) {
        fprintf(stderr, "qvtool image: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// 2 means a wrong command line, 1 a file that could not be read or written.
int Run(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[1], "info")) return Info(argv[2]);
    if (argc == 4 && !strcmp(argv[1], "decode")) return Decode(argv[2], argv[3]);
    fprintf(stderr, "usage: qvtool image info FILE | qvtool image decode FILE OUT.png\n");
    return 2;
}

}  // namespace

QVTOOL_COMMAND("image",
               "  image info FILE            reader, size, bit depth, masks, palette size\n"
               "  image decode FILE OUT.png  decoded pixels as 8-bit RGBA (alpha 255 when none)\n",
               Run);
