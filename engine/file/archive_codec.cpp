// The archive's byte-aligned LZ scheme. A block is a 9-byte header (size
// after decompression, block size with the header, key code) and a token
// stream: bytes other than the key code are literals; key, key is one literal
// key byte; key, c is a back-reference whose code c (lowered by one above the
// key) holds the length's low five bits, a flag for a length byte (bits 5-12),
// and the width of the distance that follows (1, 2 or 3 bytes).
#include <cstring>

#include "file/archive.h"

namespace {

uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

constexpr size_t kMinMatch = 4;
constexpr size_t kMaxMatch = 4 + 31 + (255u << 5);  // 8195
constexpr uint32_t kWindowBits = 20;                // distances up to 1 MB
constexpr uint32_t kWindow = 1u << kWindowBits;
constexpr uint32_t kMaxHashBits = 16;
constexpr int kMaxChain = 48;

uint32_t Hash4(const unsigned char* p, uint32_t bits) {
    uint32_t v;
    memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - bits);
}

}  // namespace

int64_t Decompress(const void* srcv, size_t srcSize, void* dstv, size_t dstSize) {
    const unsigned char* s = static_cast<const unsigned char*>(srcv);
    if (!s || srcSize < kArchiveCompressedHeader) return -1;
    const uint32_t outSize = Get32(s);
    const uint32_t packed = Get32(s + 4);
    const unsigned char key = s[8];
    if (packed < kArchiveCompressedHeader || packed > srcSize) return -1;
    if (!dstv) return outSize;
    if (outSize > dstSize) return -1;

    unsigned char* d = static_cast<unsigned char*>(dstv);
    size_t o = 0;
    size_t i = kArchiveCompressedHeader;
    const size_t end = packed;
    while (i < end) {
        // Literals come in runs between key codes.
        const void* k = memchr(s + i, key, end - i);
        const size_t run =
            k ? static_cast<size_t>(static_cast<const unsigned char*>(k) - (s + i)) : end - i;
        if (run) {
            if (run > outSize - o) return -1;
            memcpy(d + o, s + i, run);
            o += run;
            i += run;
            continue;
        }
        if (i + 1 >= end) return -1;  // key code cut off
        unsigned c = s[i + 1];
        i += 2;
        if (c == key) {
            if (o >= outSize) return -1;
            d[o++] = key;
            continue;
        }
        if (c > key) --c;
        size_t len = c >> 3;
        if (c & 4) {
            if (i >= end) return -1;
            len += static_cast<size_t>(s[i++]) << 5;
        }
        len += kMinMatch;
        size_t dist;
        switch (c & 3) {
            case 0:
                if (end - i < 1) return -1;
                dist = s[i];
                i += 1;
                break;
            case 1:
                if (end - i < 2) return -1;
                dist = s[i] | (s[i + 1] << 8);
                i += 2;
                break;
            case 2:
                if (end - i < 3) return -1;
                dist = s[i] | (s[i + 1] << 8) | (static_cast<size_t>(s[i + 2]) << 16);
                i += 3;
                break;
            default:
                return -1;  // never written by the packer
        }
        dist += 1;
        if (dist > o || len > outSize - o) return -1;
        unsigned char* dp = d + o;
        const unsigned char* sp = dp - dist;
        if (dist >= len) {
            memcpy(dp, sp, len);
        } else if (dist >= 8) {
            // Each 8-byte step reads only bytes already written.
            size_t n = 0;
            for (; n + 8 <= len; n += 8) memcpy(dp + n, sp + n, 8);
            for (; n < len; ++n) dp[n] = sp[n];
        } else {
            for (size_t n = 0; n < len; ++n) dp[n] = sp[n];
        }
        o += len;
    }
    if (o != outSize) return -1;
    return outSize;
}

void ArchiveCompress(const unsigned char* src, size_t n, std::vector<unsigned char>* out) {
    // The key code is the rarest byte, so literal key bytes (two bytes each)
    // cost least.
    size_t counts[256] = {};
    for (size_t i = 0; i < n; ++i) ++counts[src[i]];
    unsigned key = 0;
    for (unsigned b = 1; b < 256; ++b)
        if (counts[b] < counts[key]) key = b;

    const size_t start = out->size();
    out->resize(start + kArchiveCompressedHeader);
    Put32(out->data() + start, static_cast<uint32_t>(n));
    (*out)[start + 8] = static_cast<unsigned char>(key);
    out->reserve(start + kArchiveCompressedHeader + n + n / 64 + 16);

    // Small inputs get a small hash table: packing many small files should not
    // clear half a megabyte each.
    uint32_t hashBits = 8;
    while (hashBits < kMaxHashBits && (size_t{1} << hashBits) < n) ++hashBits;
    std::vector<int64_t> head(size_t{1} << hashBits, -1);
    std::vector<int64_t> prev(n < kWindow ? n + 1 : kWindow, -1);
    const bool ring = n >= kWindow;
    auto slot = [&](size_t p) { return ring ? (p & (kWindow - 1)) : p; };
    auto insert = [&](size_t p) {
        if (p + 4 > n) return;
        const uint32_t h = Hash4(src + p, hashBits);
        prev[slot(p)] = head[h];
        head[h] = static_cast<int64_t>(p);
    };
    auto emitLiteral = [&](unsigned char b) {
        out->push_back(b);
        if (b == key) out->push_back(b);
    };

    size_t pos = 0;
    while (pos < n) {
        size_t bestLen = 0, bestDist = 0;
        if (pos + kMinMatch <= n) {
            const size_t limit = n - pos < kMaxMatch ? n - pos : kMaxMatch;
            int64_t cand = head[Hash4(src + pos, hashBits)];
            for (int chain = 0; cand >= 0 && chain < kMaxChain; ++chain) {
                const size_t dist = pos - static_cast<size_t>(cand);
                if (dist >= kWindow) break;
                const unsigned char* a = src + cand;
                const unsigned char* b = src + pos;
                if (a[bestLen < limit ? bestLen : 0] == b[bestLen < limit ? bestLen : 0]) {
                    size_t l = 0;
                    while (l + 8 <= limit) {
                        uint64_t x, y;
                        memcpy(&x, a + l, 8);
                        memcpy(&y, b + l, 8);
                        if (x != y) {
                            l += static_cast<size_t>(__builtin_ctzll(x ^ y) >> 3);
                            goto counted;
                        }
                        l += 8;
                    }
                    while (l < limit && a[l] == b[l]) ++l;
                counted:
                    if (l > bestLen) {
                        bestLen = l;
                        bestDist = dist;
                        if (l == limit) break;
                    }
                }
                cand = prev[slot(static_cast<size_t>(cand))];
            }
        }
        // A far match must be long enough to pay for its wider distance.
        const size_t need = bestDist > 65536 ? 6 : bestDist > 256 ? 5 : kMinMatch;
        if (bestLen < need) {
            emitLiteral(src[pos]);
            insert(pos);
            ++pos;
            continue;
        }
        const size_t l = bestLen - kMinMatch;
        const size_t d = bestDist - 1;
        const unsigned mode = d < 256 ? 0 : d < 65536 ? 1 : 2;
        const unsigned ext = l >= 32 ? 1 : 0;
        const unsigned t = static_cast<unsigned>((l & 31) << 3) | (ext << 2) | mode;
        out->push_back(static_cast<unsigned char>(key));
        out->push_back(static_cast<unsigned char>(t < key ? t : t + 1));
        if (ext) out->push_back(static_cast<unsigned char>(l >> 5));
        out->push_back(static_cast<unsigned char>(d));
        if (mode >= 1) out->push_back(static_cast<unsigned char>(d >> 8));
        if (mode == 2) out->push_back(static_cast<unsigned char>(d >> 16));
        for (size_t k = 0; k < bestLen; ++k) insert(pos + k);
        pos += bestLen;
    }
    Put32(out->data() + start + 4, static_cast<uint32_t>(out->size() - start));
}
