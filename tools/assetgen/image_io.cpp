// File writers for the generated images: plain BMP, a stored-deflate PNG for
// previews, and JPEG through libjpeg.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "assetgen.h"

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace assetgen {

namespace {

// Turns images into files and reads a JPEG back. BMP and PNG are assembled whole in a byte vector
// and handed to WriteAll, while JPEG goes through libjpeg one row at a time. The Put helpers fix
// the byte order whatever the machine: low byte first for BMP fields and deflate block lengths,
// high byte first for PNG fields and the zlib checksum. BMP rows are written from the bottom up,
// the other formats from the top down.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Replaces an existing file. Binary mode matters on Windows, where text mode would expand newline
// bytes within the data.
bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

// Standard CRC-32, with a table built on the first call. Inverting on entry and exit lets the
// result of one call be passed as crc to continue over the next piece.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBe32(out, uint32_t(data.size()));
    // The checksum covers type and data but not the length, so start is taken after the length is
    // written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

// Source pixels outside src are skipped, leaving the destination as it was; with keyed set,
// key-coloured ones are skipped too. Pixels are copied one by one in reading order, so an
// overlapping copy within one image can read pixels it has already written.
void Image::Blit(const Image& src, int sx, int sy, int bw, int bh, int dx, int dy, bool keyed) {
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            if (!src.Inside(sx + x, sy + y)) continue;
            Rgb c = src.Get(sx + x, sy + y);
            if (keyed && c == kKey) continue;
            Set(dx + x, dy + y, c);
        }
    }
}

// 24-bit, bottom-up, BITMAPINFOHEADER, rows padded to 4 bytes.
bool WriteBmp24(const std::string& path, const Image& img) {
    // Rounds the row up to a multiple of 4: a width of 201 needs 603 bytes and gets 604, while 200
    // needs exactly 600.
    const uint32_t stride = (uint32_t(img.w) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * uint32_t(img.h);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 14 + 40 + imageSize);
    Put32(out, 0);
    Put32(out, 14 + 40);
    Put32(out, 40);
    Put32(out, uint32_t(img.w));
    // A positive height is what tells readers that the bottom row comes first.
    Put32(out, uint32_t(img.h));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = img.h - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        for (int x = 0; x < img.w; ++x) {
            Rgb c = img.Get(x, y);
            // BMP stores blue first.
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        while (out.size() - rowStart < stride) out.push_back(0);
    }
    return WriteAll(path, out);
}

// Uncompressed (stored) deflate keeps the writer tiny; previews are not committed.
bool WritePng(const std::string& path, const Image& img) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < img.h; ++y) {
        // Every PNG row starts with a filter byte; 0 means the row is stored unfiltered.
        raw.push_back(0);
        for (int x = 0; x < img.w; ++x) {
            Rgb c = img.Get(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b});
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block has a 16-bit length, so the data is cut at 65535 bytes: a 200 x 200 image has
    // 120200 and becomes blocks of 65535 and 54665. The pos == 0 test still emits one final block
    // when there is no data.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        Put16(z, uint32_t(n));
        // Deflate repeats the length with its bits inverted as a check.
        Put16(z, uint32_t(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
        if (last) break;
    }
    // Adler-32 of the uncompressed bytes, which ends a zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, uint32_t(img.w));
    PutBe32(ihdr, uint32_t(img.h));
    // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(out, "IHDR", ihdr);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return WriteAll(path, out);
}

// Full-resolution chroma (4:4:4): the picture is 200 wide, not a multiple of
// the 16-pixel block that subsampling would pad to, and its tile seams must
// not smear.
bool WriteJpeg(const std::string& path, const Image& img, int quality) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // With the standard handler a fatal libjpeg error prints a message and ends the process, so it
    // does not come back as false.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f.get());
    cinfo.image_width = JDIMENSION(img.w);
    cinfo.image_height = JDIMENSION(img.h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, so that must be set before. It also sets the
    // sampling factors, so the loop below has to come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int i = 0; i < 3; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    // Computes Huffman tables for this picture: a smaller file with the same pixels.
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(img.w) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < img.w; ++x) {
            Rgb c = img.Get(x, int(cinfo.next_scanline));
            row[size_t(x) * 3] = c.r;
            row[size_t(x) * 3 + 1] = c.g;
            row[size_t(x) * 3 + 2] = c.b;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Checked after jpeg_finish_compress, which writes out the last buffered bytes.
    return std::ferror(f.get()) == 0;
}

bool ReadJpeg(const std::string& path, Image* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return false;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f.get());
    jpeg_read_header(&cinfo, TRUE);
    // Takes effect only between reading the header and starting; the row buffer relies on the
    // three bytes per pixel it gives.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *out = Image(int(cinfo.output_width), int(cinfo.output_height));
    std::vector<uint8_t> row(size_t(cinfo.output_width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Read before the call below, which advances output_scanline.
        int y = int(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < out->w; ++x)
            out->Set(x, y, {row[size_t(x) * 3], row[size_t(x) * 3 + 1], row[size_t(x) * 3 + 2]});
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace assetgen
