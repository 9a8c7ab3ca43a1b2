// Baseline JPEG decoding that gives the native build's pixels exactly: the
// same integer inverse DCT (the "islow" one: 13-bit constants, two passes),
// the same triangle ("fancy") upsampling of subsampled chroma, and the same
// table-driven YCbCr to RGB conversion. Pictures decoded in both builds then
// compare pixel for pixel. Progressive and arithmetic-coded files are left
// to stb_image.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/web/jpeg_exact.h"

namespace {

// Maps a coefficient's place in the file's zigzag sequence to its row-major index in an 8 x 8
// block: entry 2 is 8, so the third value read lands in row 1, column 0. Both quantisation tables
// and coefficients go through it, which is why InverseDct can multiply them index by index.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// One decoding table, filled by BuildHuffman and walked a bit at a time by Decode. The arrays are
// indexed by code length from 1, so slot 0 is not used. A maxCode of -1 marks a length that has no
// codes.
struct Huffman {
    // Canonical codes by length: the first code, the count and the index of
    // the first value of each length.
    int minCode[17], maxCode[18], valPtr[17];
    uint8_t values[256];
    bool defined;
};

// One colour plane and its decoding state. ReadFrame sets the geometry and allocates the plane,
// each scan header picks td and ta, and dcPred runs from block to block until a scan starts or a
// restart resets it.
struct Component {
    int id, h, v, tq;
    int td, ta;                  // Huffman tables of the current scan
    // These include the padding blocks that complete the last MCU, so blocksW * 8 is the row
    // stride of the plane, while width and height below say how much of it holds picture.
    int blocksW, blocksH;        // blocks per row and column, whole MCUs
    int width, height;           // samples actually covered (downsampled size)
    std::vector<uint8_t> plane;  // blocksW * 8 x blocksH * 8 samples
    int dcPred;
};

// Everything one decode needs, zeroed at creation so that no table counts as defined and the
// restart interval is off until a segment sets it. The input bytes are borrowed from the caller,
// not copied.
struct Decoder {
    const uint8_t* data;
    size_t size, pos;
    uint16_t quant[4][64];  // natural order
    bool quantDefined[4];
    Huffman dc[4], ac[4];
    Component comp[3];
    int ncomp;
    int width, height;
    int hmax, vmax;
    int restartInterval;
    bool frameSeen, unsupported;
    int64_t maxSamples;
    // The current byte of entropy-coded data; bitCount tells how many of its low bits are still
    // unread.
    uint32_t bits;
    int bitCount;
    // Set when Bit meets a marker. pos then stays on the marker's 0xFF, so Restart or the segment
    // loop can find it there.
    bool markerHit;
};

// Assigns canonical codes: consecutive within a length, then doubled for the next one. With no
// codes of length 1 and two of length 2, those are 00 and 01, and length 3 starts at 100. The
// caller must have checked that total is at most 256 and that many value bytes are present.
bool BuildHuffman(Huffman* h, const uint8_t counts[16], const uint8_t* values, int total) {
    memcpy(h->values, values, static_cast<size_t>(total));
    int code = 0, k = 0;
    for (int len = 1; len <= 16; ++len) {
        h->valPtr[len] = k;
        h->minCode[len] = code;
        code += counts[len - 1];
        k += counts[len - 1];
        h->maxCode[len] = counts[len - 1] ? code - 1 : -1;
        // More codes than the length has room for would make the table ambiguous, so it is
        // refused. Three codes of length 1 give code 3 against a limit of 2.
        if (code > (1 << len)) return false;
        code <<= 1;
    }
    h->maxCode[17] = 0x7FFFFFFF;
    h->defined = true;
    return true;
}

// Entropy-coded bits; a marker ends them (zero bits follow, as libjpeg fills).
int Bit(Decoder* d) {
    if (d->bitCount == 0) {
        uint32_t byte = 0;
        if (!d->markerHit && d->pos < d->size) {
            byte = d->data[d->pos];
            if (byte == 0xFF) {
                // Inside entropy-coded data a 0xFF data byte is followed by a stuffed zero, and
                // both are consumed as one byte. A 0xFF at the very end of the input is treated
                // the same way. With anything else after it, it is a marker and is not consumed.
                const uint8_t next = d->pos + 1 < d->size ? d->data[d->pos + 1] : 0;
                if (next == 0x00) {
                    d->pos += 2;
                } else {
                    d->markerHit = true;
                    byte = 0;
                }
            } else {
                ++d->pos;
            }
        }
        d->bits = byte;
        d->bitCount = 8;
    }
    --d->bitCount;
    return (d->bits >> d->bitCount) & 1;
}

// Reads n bits, most significant first; n of 0 consumes nothing and gives 0.
int Bits(Decoder* d, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit(d);
    return v;
}

// Lengthens the code one bit at a time until it falls in the range of codes of that length, then
// uses its distance from minCode to index the values. Gives -1 when 16 bits match no code, which
// DecodeBlock treats as damaged data.
int Decode(Decoder* d, const Huffman* h) {
    int code = 0;
    for (int len = 1; len <= 16; ++len) {
        code = (code << 1) | Bit(d);
        if (h->maxCode[len] >= 0 && code <= h->maxCode[len] && code >= h->minCode[len])
            return h->values[h->valPtr[len] + code - h->minCode[len]];
    }
    return -1;
}

// Turns the n raw bits of a coefficient into a signed value: a leading 1 bit means positive, a
// leading 0 bit negative. For n = 3, raw 5 stays 5 and raw 2 becomes 2 - 8 + 1 = -5. With n = 0
// the value is 0.
int Extend(int v, int n) {
    return n && v < (1 << (n - 1)) ? v - (1 << n) + 1 : v;
}

uint8_t Limit(int x) {
    return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

// The post-IDCT range limit: x + 128 clamped, x taken modulo 1024 into
// [-512, 511] as the native table indexes it.
uint8_t IdctLimit(int64_t x) {
    // An x of -10 masks to 1014, comes back to -10 and gives 118. An x of 600 wraps to -424 and
    // gives 0, not 255, so clamping without the modulo step would change pixels on extreme
    // coefficients.
    int j = static_cast<int>(x & 1023);
    if (j >= 512) j -= 1024;
    return Limit(j + 128);
}

// The islow inverse DCT: dequantise, columns then rows, 13-bit constants.
void InverseDct(const int16_t* in, const uint16_t* q, uint8_t* out, int stride) {
    // kPass1 is the number of extra fraction bits the column pass leaves in ws for the row pass to
    // round away. The F constants are multipliers scaled by 2^13: F0541 is about 0.5412 x 8192, or
    // 4433.
    constexpr int kConst = 13, kPass1 = 2;
    constexpr int64_t F0298 = 2446, F0390 = 3196, F0541 = 4433, F0765 = 6270, F0899 = 7373,
                      F1175 = 9633, F1501 = 12299, F1847 = 15137, F1961 = 16069, F2053 = 16819,
                      F2562 = 20995, F3072 = 25172;
    // Divides by 2^n, rounding to nearest by adding half first. Where and how often this is done
    // decides the low bit of the result, so the sums cannot be regrouped freely.
    auto descale = [](int64_t x, int n) { return (x + (int64_t{1} << (n - 1))) >> n; };
    int ws[64];
    for (int c = 0; c < 8; ++c) {
        auto deq = [&](int r) { return static_cast<int64_t>(in[r * 8 + c]) * q[r * 8 + c]; };
        // With only the first coefficient set, the column is flat and the full calculation would
        // give the same dc * 4, so this shortcut saves work without changing a pixel.
        if (!in[8 + c] && !in[16 + c] && !in[24 + c] && !in[32 + c] && !in[40 + c] && !in[48 + c] &&
            !in[56 + c]) {
            const int dc = static_cast<int>(deq(0) * (1 << kPass1));
            for (int r = 0; r < 8; ++r) ws[r * 8 + c] = dc;
            continue;
        }
        // Even half of the butterfly: rows 2 and 6 give tmp2 and tmp3, rows 0 and 4 give tmp0 and
        // tmp1, and tmp10 to tmp13 combine them.
        int64_t z2 = deq(2), z3 = deq(6);
        int64_t z1 = (z2 + z3) * F0541;
        int64_t tmp2 = z1 + z3 * -F1847;
        int64_t tmp3 = z1 + z2 * F0765;
        z2 = deq(0);
        z3 = deq(4);
        int64_t tmp0 = (z2 + z3) * (1 << kConst);
        int64_t tmp1 = (z2 - z3) * (1 << kConst);
        const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2,
                      tmp12 = tmp1 - tmp2;
        // Odd half: rows 7, 5, 3 and 1 share the products z1 to z5. Each output row r and its
        // mirror 7 - r are then the sum and the difference of one even and one odd term.
        tmp0 = deq(7);
        tmp1 = deq(5);
        tmp2 = deq(3);
        tmp3 = deq(1);
        z1 = tmp0 + tmp3;
        z2 = tmp1 + tmp2;
        z3 = tmp0 + tmp2;
        int64_t z4 = tmp1 + tmp3;
        const int64_t z5 = (z3 + z4) * F1175;
        tmp0 *= F0298;
        tmp1 *= F2053;
        tmp2 *= F3072;
        tmp3 *= F1501;
        z1 *= -F0899;
        z2 *= -F2562;
        z3 *= -F1961;
        z4 *= -F0390;
        z3 += z5;
        z4 += z5;
        tmp0 += z1 + z3;
        tmp1 += z2 + z4;
        tmp2 += z2 + z3;
        tmp3 += z1 + z4;
        // Removes the 13 constant bits but keeps the 2 extra ones, so the shift is 11.
        const int n = kConst - kPass1;
        ws[0 * 8 + c] = static_cast<int>(descale(tmp10 + tmp3, n));
        ws[7 * 8 + c] = static_cast<int>(descale(tmp10 - tmp3, n));
        ws[1 * 8 + c] = static_cast<int>(descale(tmp11 + tmp2, n));
        ws[6 * 8 + c] = static_cast<int>(descale(tmp11 - tmp2, n));
        ws[2 * 8 + c] = static_cast<int>(descale(tmp12 + tmp1, n));
        ws[5 * 8 + c] = static_cast<int>(descale(tmp12 - tmp1, n));
        ws[3 * 8 + c] = static_cast<int>(descale(tmp13 + tmp0, n));
        ws[4 * 8 + c] = static_cast<int>(descale(tmp13 - tmp0, n));
    }
    for (int r = 0; r < 8; ++r) {
        const int* w = ws + r * 8;
        uint8_t* o = out + r * stride;
        // Removes the constant bits, the extra bits of the first pass and 3 more for the
        // transform's division by 8, 18 in all.
        const int n = kConst + kPass1 + 3;
        // The same shortcut for a flat row. A lone dequantised DC of 16 leaves 64 in ws, (64 + 16)
        // >> 5 is 2, and the whole block becomes 130.
        if (!w[1] && !w[2] && !w[3] && !w[4] && !w[5] && !w[6] && !w[7]) {
            const uint8_t v = IdctLimit(descale(w[0], kPass1 + 3));
            for (int i = 0; i < 8; ++i) o[i] = v;
            continue;
        }
        int64_t z2 = w[2], z3 = w[6];
        int64_t z1 = (z2 + z3) * F0541;
        int64_t tmp2 = z1 + z3 * -F1847;
        int64_t tmp3 = z1 + z2 * F0765;
        int64_t tmp0 = (int64_t{w[0]} + w[4]) * (1 << kConst);
        int64_t tmp1 = (int64_t{w[0]} - w[4]) * (1 << kConst);
        const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2,
                      tmp12 = tmp1 - tmp2;
        tmp0 = w[7];
        tmp1 = w[5];
        tmp2 = w[3];
        tmp3 = w[1];
        z1 = tmp0 + tmp3;
        z2 = tmp1 + tmp2;
        z3 = tmp0 + tmp2;
        int64_t z4 = tmp1 + tmp3;
        const int64_t z5 = (z3 + z4) * F1175;
        tmp0 *= F0298;
        tmp1 *= F2053;
        tmp2 *= F3072;
        tmp3 *= F1501;
        z1 *= -F0899;
        z2 *= -F2562;
        z3 *= -F1961;
        z4 *= -F0390;
        z3 += z5;
        z4 += z5;
        tmp0 += z1 + z3;
        tmp1 += z2 + z4;
        tmp2 += z2 + z3;
        tmp3 += z1 + z4;
        o[0] = IdctLimit(descale(tmp10 + tmp3, n));
        o[7] = IdctLimit(descale(tmp10 - tmp3, n));
        o[1] = IdctLimit(descale(tmp11 + tmp2, n));
        o[6] = IdctLimit(descale(tmp11 - tmp2, n));
        o[2] = IdctLimit(descale(tmp12 + tmp1, n));
        o[5] = IdctLimit(descale(tmp12 - tmp1, n));
        o[3] = IdctLimit(descale(tmp13 + tmp0, n));
        o[4] = IdctLimit(descale(tmp13 - tmp0, n));
    }
}

// Reads one block into natural order, still quantised. False means a code that matches nothing, a
// DC size above 11 or a run past the last coefficient, and it ends the whole decode.
bool DecodeBlock(Decoder* d, Component* c, int16_t block[64]) {
    memset(block, 0, 64 * sizeof(int16_t));
    const int t = Decode(d, &d->dc[c->td]);
    if (t < 0 || t > 11) return false;
    // DC values are stored as differences from the component's previous block, so blocks must be
    // decoded in file order and none can be skipped.
    c->dcPred += Extend(Bits(d, t), t);
    block[0] = static_cast<int16_t>(c->dcPred);
    for (int k = 1; k < 64;) {
        const int rs = Decode(d, &d->ac[c->ta]);
        if (rs < 0) return false;
        // The high four bits count the zero coefficients to skip and the low four give the size of
        // the next one: 0x23 skips two places and reads three bits. Size 0 is special: run 15
        // means sixteen zeros, and other runs end the block, leaving the rest at the zeros set
        // above.
        const int r = rs >> 4, s = rs & 15;
        if (s == 0) {
            if (r != 15) break;  // end of block
            k += 16;
            continue;
        }
        k += r;
        if (k > 63) return false;
        block[kZigzag[k]] = static_cast<int16_t>(Extend(Bits(d, s), s));
        ++k;
    }
    return true;
}

// Skips to the restart marker that must come next and starts afresh.
void Restart(Decoder* d) {
    // Drops the unread bits of the current byte, since the data after a restart marker begins on a
    // byte boundary.
    d->bitCount = 0;
    d->markerHit = false;
    while (d->pos + 1 < d->size &&
           !(d->data[d->pos] == 0xFF && d->data[d->pos + 1] >= 0xD0 && d->data[d->pos + 1] <= 0xD7))
        ++d->pos;
    if (d->pos + 1 < d->size) d->pos += 2;
    for (int i = 0; i < d->ncomp; ++i) d->comp[i].dcPred = 0;
}

// Decodes one scan into the planes of its components, from the byte at pos. A file may hold one
// interleaved scan or a scan for each component; the planes persist between scans, so both end up
// the same.
bool DecodeScan(Decoder* d, Component** scan, int n) {
    int16_t block[64];
    d->bitCount = 0;
    d->markerHit = false;
    for (int i = 0; i < d->ncomp; ++i) d->comp[i].dcPred = 0;
    // One component alone: its own blocks, in rows covering its samples.
    if (n == 1) {
        Component* c = scan[0];
        // Counts only the blocks that hold samples, without MCU padding. A 17-pixel-wide luma
        // plane beside 2 x 2 subsampled chroma has 3 blocks a row here but blocksW of 4, so the
        // stride below must still use blocksW.
        const int bw = (c->width + 7) / 8, bh = (c->height + 7) / 8;
        int count = 0;
        for (int by = 0; by < bh; ++by)
            for (int bx = 0; bx < bw; ++bx) {
                // The interval counts single blocks in this kind of scan and whole MCUs in the
                // interleaved one. Testing count first avoids looking for a marker before the
                // first block.
                if (d->restartInterval && count && count % d->restartInterval == 0) Restart(d);
                ++count;
                if (!DecodeBlock(d, c, block)) return false;
                InverseDct(
                    block, d->quant[c->tq],
                    c->plane.data() + (static_cast<size_t>(by) * 8 * c->blocksW * 8) + bx * 8,
                    c->blocksW * 8);
            }
        return true;
    }
    const int mcuW = (d->width + 8 * d->hmax - 1) / (8 * d->hmax);
    const int mcuH = (d->height + 8 * d->vmax - 1) / (8 * d->vmax);
    int count = 0;
    for (int my = 0; my < mcuH; ++my)
        for (int mx = 0; mx < mcuW; ++mx) {
            if (d->restartInterval && count && count % d->restartInterval == 0) Restart(d);
            ++count;
            // An MCU holds h x v blocks of each component in turn, in the order of the scan
            // header. With luma at 2 x 2 and two chroma at 1 x 1 that is six blocks.
            for (int i = 0; i < n; ++i) {
                Component* c = scan[i];
                for (int v = 0; v < c->v; ++v)
                    for (int h = 0; h < c->h; ++h) {
                        if (!DecodeBlock(d, c, block)) return false;
                        const int bx = mx * c->h + h, by = my * c->v + v;
                        InverseDct(
                            block, d->quant[c->tq],
                            c->plane.data() + static_cast<size_t>(by) * 8 * c->blocksW * 8 + bx * 8,
                            c->blocksW * 8);
                    }
            }
        }
    return true;
}

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Reads the frame header and sizes the planes. Returning false with unsupported set tells the
// caller that another decoder may manage the file; false alone means refused or damaged.
bool ReadFrame(Decoder* d, const uint8_t* p, int len) {
    if (d->frameSeen) return false;  // one frame a file
    if (len < 6 || p[0] != 8) {
        d->unsupported = true;  // 12-bit samples
        return false;
    }
    d->height = Be16(p + 1);
    d->width = Be16(p + 3);
    d->ncomp = p[5];
    if (d->width == 0 || d->height == 0 || (d->ncomp != 1 && d->ncomp != 3)) {
        d->unsupported = true;
        return false;
    }
    if (len < 6 + 3 * d->ncomp) return false;
    // Checked before any plane is allocated, so an oversized header costs no memory. The product
    // is taken in 64 bits because two 16-bit sizes can already overflow an int.
    if (int64_t{d->width} * d->height * d->ncomp > d->maxSamples) return false;
    d->hmax = d->vmax = 1;
    for (int i = 0; i < d->ncomp; ++i) {
        Component& c = d->comp[i];
        c.id = p[6 + 3 * i];
        c.h = p[7 + 3 * i] >> 4;
        c.v = p[7 + 3 * i] & 15;
        // The mask keeps the index within the four tables; whether that table was ever defined is
        // checked when a scan uses it.
        c.tq = p[8 + 3 * i] & 3;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
        if (c.h > d->hmax) d->hmax = c.h;
        if (c.v > d->vmax) d->vmax = c.v;
    }
    // Sampling factors that do not divide the largest ones are refused, as
    // natively.
    for (int i = 0; i < d->ncomp; ++i)
        if (d->hmax % d->comp[i].h || d->vmax % d->comp[i].v) return false;
    const int mcuW = (d->width + 8 * d->hmax - 1) / (8 * d->hmax);
    const int mcuH = (d->height + 8 * d->vmax - 1) / (8 * d->vmax);
    for (int i = 0; i < d->ncomp; ++i) {
        Component& c = d->comp[i];
        c.blocksW = mcuW * c.h;
        c.blocksH = mcuH * c.v;
        // Rounded up, so that an odd edge keeps its sample: 17 pixels at half resolution give (17
        // + 1) / 2 = 9.
        c.width = (d->width * c.h + d->hmax - 1) / d->hmax;
        c.height = (d->height * c.v + d->vmax - 1) / d->vmax;
        // Sized in whole MCUs so that InverseDct can write full 8 x 8 blocks at the right and
        // bottom edges without a bounds check.
        c.plane.assign(static_cast<size_t>(c.blocksW) * 8 * c.blocksH * 8, 0);
    }
    d->frameSeen = true;
    return true;
}

// One row of a component at full width: the triangle filter across for a
// factor of 2 (as the native upsampler weighs 3:1 and alternates its
// rounding), plain repetition for other factors.
void UpsampleRow(const uint8_t* in, int inWidth, int factor, int* out, int outWidth) {
    if (factor == 1) {
        for (int x = 0; x < outWidth; ++x) out[x] = in[x];
        return;
    }
    // Holds at least outWidth entries, because inWidth was rounded up when the component was
    // sized; the surplus is dropped by the final copy.
    std::vector<int> row(static_cast<size_t>(inWidth) * factor + factor);
    // The filter needs a neighbour on each side, so rows of one or two samples are repeated
    // instead. An input of 10, 20, 30 becomes 10, 13, 17, 23, 27, 30.
    if (factor == 2 && inWidth > 2) {
        int* o = row.data();
        *o++ = in[0];
        *o++ = (in[0] * 3 + in[1] + 2) >> 2;
        for (int i = 1; i < inWidth - 1; ++i) {
            const int v = in[i] * 3;
            *o++ = (v + in[i - 1] + 1) >> 2;
            *o++ = (v + in[i + 1] + 2) >> 2;
        }
        *o++ = (in[inWidth - 1] * 3 + in[inWidth - 2] + 1) >> 2;
        *o++ = in[inWidth - 1];
    } else {
        for (int i = 0; i < inWidth; ++i)
            for (int k = 0; k < factor; ++k) row[static_cast<size_t>(i) * factor + k] = in[i];
    }
    for (int x = 0; x < outWidth; ++x) out[x] = row[x];
}

// A component at full size into out (width x height), triangle-filtered
// both ways for 2 x 2 subsampling as natively.
void UpsampleComponent(const Decoder& d, const Component& c, std::vector<uint8_t>* out) {
    const int w = d.width, h = d.height;
    // Both divisions are exact, since ReadFrame refuses sampling factors that do not divide the
    // largest ones.
    const int fx = d.hmax / c.h, fy = d.vmax / c.v;
    const int pitch = c.blocksW * 8;
    // The samples covered, with the last column repeated into the padding.
    const int cw = c.width;
    out->assign(static_cast<size_t>(w) * h, 0);
    // Clamps the row number, so the filter sees the first and last real rows repeated beyond the
    // edges and never reads the padding rows.
    auto rowAt = [&](int y) {
        if (y < 0) y = 0;
        if (y > c.height - 1) y = c.height - 1;
        return c.plane.data() + static_cast<size_t>(y) * pitch;
    };
    if (fx == 2 && fy == 2 && cw > 2) {
        std::vector<int> sums(static_cast<size_t>(cw));
        for (int y = 0; y < h; ++y) {
            const int iy = y / 2;
            const uint8_t* near = rowAt(iy);
            // An output row lies nearer to one input row: even rows lean on the one above, odd
            // rows on the one below.
            const uint8_t* far = rowAt((y & 1) ? iy + 1 : iy - 1);
            // The vertical 3:1 weighting is kept unrounded, four times too large; the horizontal
            // step brings the total weight to 16 and rounds once. Flat rows of 100 near and 60 far
            // give sums of 360 and an output of 90.
            for (int i = 0; i < cw; ++i) sums[i] = near[i] * 3 + far[i];
            uint8_t* o = out->data() + static_cast<size_t>(y) * w;
            std::vector<int> row(static_cast<size_t>(cw) * 2);
            int* r = row.data();
            *r++ = (sums[0] * 4 + 8) >> 4;
            *r++ = (sums[0] * 3 + sums[1] + 7) >> 4;
            for (int i = 1; i < cw - 1; ++i) {
                *r++ = (sums[i] * 3 + sums[i - 1] + 8) >> 4;
                *r++ = (sums[i] * 3 + sums[i + 1] + 7) >> 4;
            }
            *r++ = (sums[cw - 1] * 3 + sums[cw - 2] + 8) >> 4;
            *r++ = (sums[cw - 1] * 4 + 7) >> 4;
            for (int x = 0; x < w; ++x) o[x] = static_cast<uint8_t>(row[x]);
        }
        return;
    }
    std::vector<int> row(static_cast<size_t>(w));
    // Other layouts repeat rows by y / fy and leave the horizontal direction to UpsampleRow.
    for (int y = 0; y < h; ++y) {
        UpsampleRow(rowAt(y / fy), cw, fx, row.data(), w);
        uint8_t* o = out->data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) o[x] = static_cast<uint8_t>(row[x]);
    }
}

// Contributions of Cb and Cr for every byte value, in 16-bit fixed point. The red and blue entries
// are already rounded to integers; for Cr = 228, 1.402 x 100 gives 140.
struct ColorTables {
    int crR[256], cbB[256];
    int64_t crG[256], cbG[256];
    ColorTables() {
        constexpr int kScale = 16;
        constexpr int64_t kHalf = int64_t{1} << (kScale - 1);
        auto fix = [](double x) { return static_cast<int64_t>(x * (1 << kScale) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int64_t x = i - 128;
            crR[i] = static_cast<int>((fix(1.40200) * x + kHalf) >> kScale);
            cbB[i] = static_cast<int>((fix(1.77200) * x + kHalf) >> kScale);
            // The two green parts stay scaled and are added before a single shift, so kHalf goes
            // into only one of them. Rounding each separately could put green off by one.
            crG[i] = -fix(0.71414) * x;
            cbG[i] = -fix(0.34414) * x + kHalf;
        }
    }
};

}  // namespace

uint8_t* JpegDecodeExact(const uint8_t* data, size_t size, int64_t maxSamples, int* width,
                         int* height, int* components, bool* unsupported) {
    *unsupported = false;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return nullptr;
    // Allocated on the heap because the tables make it large.
    auto* d = new (std::nothrow) Decoder{};
    if (!d) return nullptr;
    d->data = data;
    d->size = size;
    d->pos = 2;
    d->maxSamples = maxSamples;
    bool adobeTransformNone = false, decoded = false, ok = true;
    // A segment needs four bytes at least, two for the marker and two for its length. Stray bytes
    // and repeated 0xFF fill bytes are stepped over one at a time.
    while (ok && d->pos + 4 <= size) {
        if (data[d->pos] != 0xFF) {
            ++d->pos;
            continue;
        }
        const uint8_t marker = data[d->pos + 1];
        if (marker == 0xFF) {
            ++d->pos;
            continue;
        }
        if (marker == 0xD9) break;
        if (marker >= 0xD0 && marker <= 0xD7) {
            d->pos += 2;
            continue;
        }
        const int len = Be16(data + d->pos + 2);
        // The length counts its own two bytes, so less than 2 is impossible, and the segment must
        // end within the input. The handlers below then need only check against n.
        if (len < 2 || d->pos + 2 + len > size) {
            ok = false;
            break;
        }
        const uint8_t* p = data + d->pos + 4;
        const int n = len - 2;
        // Moved on before the segment is handled, because DecodeScan starts reading at pos, which
        // must be the first byte after the scan header.
        d->pos += 2 + len;
        switch (marker) {
            case 0xC0:
            case 0xC1:
                ok = ReadFrame(d, p, n);
                break;
            case 0xC2:
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xC9:
            case 0xCA:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                d->unsupported = true;  // progressive, lossless, arithmetic
                ok = false;
                break;
            case 0xDB:
                for (int at = 0; at < n;) {
                    // One segment may carry several tables of 65 bytes, an id byte and 64 entries.
                    // A nonzero pq means wider entries, which are left to another decoder.
                    const int pq = p[at] >> 4, tq = p[at] & 3;
                    if (pq != 0 || at + 65 > n) {
                        d->unsupported = pq != 0;
                        ok = false;
                        break;
                    }
                    for (int k = 0; k < 64; ++k) d->quant[tq][kZigzag[k]] = p[at + 1 + k];
                    d->quantDefined[tq] = true;
                    at += 65;
                }
                break;
            case 0xC4:
                for (int at = 0; ok && at < n;) {
                    if (at + 17 > n) {
                        ok = false;
                        break;
                    }
                    const int tc = p[at] >> 4, th = p[at] & 3;
                    int total = 0;
                    for (int i = 0; i < 16; ++i) total += p[at + 1 + i];
                    // Bounds the copy in BuildHuffman on both sides: the 256-byte table it fills
                    // and the segment it reads from.
                    if (total > 256 || at + 17 + total > n || tc > 1) {
                        ok = false;
                        break;
                    }
                    ok = BuildHuffman(tc ? &d->ac[th] : &d->dc[th], p + at + 1, p + at + 17, total);
                    at += 17 + total;
                }
                break;
            case 0xDD:
                if (n >= 2) d->restartInterval = Be16(p);
                break;
            case 0xEE:
                // An Adobe segment saying the three components are RGB as they are.
                if (n >= 12 && !memcmp(p, "Adobe", 5) && p[11] == 0) adobeTransformNone = true;
                break;
            case 0xDA: {
                if (!d->frameSeen || n < 1) {
                    ok = false;
                    break;
                }
                const int ns = p[0];
                if (ns < 1 || ns > d->ncomp || n < 1 + 2 * ns + 3) {
                    ok = false;
                    break;
                }
                Component* scan[3];
                for (int i = 0; i < ns && ok; ++i) {
                    scan[i] = nullptr;
                    for (int k = 0; k < d->ncomp; ++k)
                        if (d->comp[k].id == p[1 + 2 * i]) scan[i] = &d->comp[k];
                    if (!scan[i]) {
                        ok = false;
                        break;
                    }
                    scan[i]->td = p[2 + 2 * i] >> 4 & 3;
                    scan[i]->ta = p[2 + 2 * i] & 3;
                    // Tables may be redefined between scans, so they are checked for each scan and
                    // must come before it in the file.
                    if (!d->dc[scan[i]->td].defined || !d->ac[scan[i]->ta].defined ||
                        !d->quantDefined[scan[i]->tq])
                        ok = false;
                }
                if (ok) ok = DecodeScan(d, scan, ns);
                // The next marker follows the entropy-coded data.
                while (d->pos + 1 < size &&
                       !(data[d->pos] == 0xFF && data[d->pos + 1] != 0 &&
                         !(data[d->pos + 1] >= 0xD0 && data[d->pos + 1] <= 0xD7)))
                    ++d->pos;
                // Reading goes on after a good scan, as further components may follow in their
                // own. A later failure still clears ok and discards the picture.
                decoded = ok;
                break;
            }
            default:
                break;
        }
    }
    *unsupported = d->unsupported;
    uint8_t* result = nullptr;
    if (ok && decoded) {
        const int w = d->width, h = d->height;
        const int nc = d->ncomp;
        result = static_cast<uint8_t*>(malloc(static_cast<size_t>(w) * h * nc));
        if (result && nc == 1) {
            const Component& c = d->comp[0];
            // Copied row by row, because the plane's rows are padded to whole blocks while the
            // result's are not.
            for (int y = 0; y < h; ++y)
                memcpy(result + static_cast<size_t>(y) * w,
                       c.plane.data() + static_cast<size_t>(y) * c.blocksW * 8,
                       static_cast<size_t>(w));
        } else if (result) {
            std::vector<uint8_t> planes[3];
            for (int i = 0; i < 3; ++i) UpsampleComponent(*d, d->comp[i], &planes[i]);
            // Built at the first colour picture and shared by later ones.
            static const ColorTables t;
            // The components are RGB themselves when the Adobe segment says
            // so, or when their ids spell R, G, B.
            const bool rgb = adobeTransformNone ||
                             (d->comp[0].id == 'R' && d->comp[1].id == 'G' && d->comp[2].id == 'B');
            for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
                const int y = planes[0][i], cb = planes[1][i], cr = planes[2][i];
                uint8_t* o = result + i * 3;
                if (rgb) {
                    // The planes hold R, G and B in that order here, so writing them backwards
                    // gives the blue-green-red layout.
                    o[0] = static_cast<uint8_t>(cr);
                    o[1] = static_cast<uint8_t>(cb);
                    o[2] = static_cast<uint8_t>(y);
                    continue;
                }
                o[2] = Limit(y + t.crR[cr]);
                o[1] = Limit(y + static_cast<int>((t.cbG[cb] + t.crG[cr]) >> 16));
                o[0] = Limit(y + t.cbB[cb]);
            }
        }
        // The output sizes are written only on success; after a null result they keep what the
        // caller had in them.
        if (result) {
            *width = w;
            *height = h;
            *components = nc;
        }
    }
    delete d;
    return result;
}
