// Clip safety of the software blitters: arbitrary images, draw parameters,
// positions, source and destination rectangles and triangles must never
// write outside the destination's pixels inside the clip area. The destination sits in a
// buffer with guard bands and padded lines; anything changed outside the
// clip is a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "memimg/memimg.h"

namespace {

// Hands out the input's bytes in order and yields zeros once they run out, so a short input still
// reaches the draw calls.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return v;
    }
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // Mostly small coordinates, sometimes extreme ones.
    int Coord() {
        // The first byte picks the range: below 200 the next byte gives -128..127, otherwise four
        // bytes give any 32-bit value. A drained input therefore yields -128.
        const uint8_t sel = Byte();
        if (sel < 200) return static_cast<int>(Byte()) - 128;
        return static_cast<int32_t>(U32());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool tables = false;
    // The fuzzer calls this function many times in one process, so the tables are built on the
    // first call only.
    if (!tables) {
        BuildBlendTables();
        tables = true;
    }
    Reader r{data, size};
    const int kind = r.Byte() & 1;
    const int form = r.Byte() % 3;
    const int sw = 1 + r.Byte() % 24, sh = 1 + r.Byte() % 24;
    const int dw = 1 + r.Byte() % 40, dh = 1 + r.Byte() % 40;
    const int bpp = kind == KIND_COLOR16 ? 2 : 4;
    // Up to three spare pixels pad each line: 10 pixels of 2 bytes with 3 spare make a pitch of
    // 26, the last 6 bytes being padding.
    const int pitch = (dw + r.Byte() % 4) * bpp;
    constexpr int kGuard = 64;

    std::vector<uint8_t> buf(static_cast<size_t>(2 * kGuard + pitch * dh));
    // Neighbouring bytes differ, so a stray fill or shifted copy shows up against the saved copy.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 131 + 7);
    const std::vector<uint8_t> before = buf;
    MEMIMG dst{};
    dst.pixels = buf.data() + kGuard;
    if (CreateMemImg(&dst, dw, dh, pitch, 0, kind, 0, 0, 0) != 0) return 0;

    MEMIMG src{};
    if (CreateMemImg(&src, sw, sh, -1, r.U32(), kind, form == 1, form == 2, r.Byte() & 1) != 0)
        return 0;
    uint8_t* sp = static_cast<uint8_t*>(src.pixels);
    for (int i = 0; i < src.pitch * sh; ++i) sp[i] = r.Byte();
    for (int i = 0; i < 1024; ++i) src.paletteStore[i] = static_cast<uint8_t>(i);
    // Comes after the pixel and palette writes, so that it works from their final bytes.
    RebuildMemImgRuns(&src);
    MEMIMG graph{};
    const bool useGraph = r.Byte() & 1;
    if (useGraph) {
        CreateMemImg(&graph, sw, sh, -1, 0, KIND_GRAY8, 0, 0, 0);
        memset(graph.pixels, 0x80, static_cast<size_t>(graph.pitch) * sh);
    }

    BlitParams st;
    st.blendMode = r.Byte() % 6;
    st.blendParam = r.Byte();
    // A byte under 128 means full brightness and uses no second byte; 200 followed by 30 gives 30.
    for (auto& b : st.bright) b = r.Byte() < 128 ? 255 : r.Byte();
    g_cpu.useMmx = r.Byte() & 1;
    // The clip may be inverted or lie off the destination.
    st.clip = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
    st.transFlag = r.Byte() & 1;
    st.blendGraph = useGraph ? &graph : nullptr;

    DrawMemImg(&dst, &src, nullptr, r.Coord(), r.Coord(), st);
    const QvRect rect = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
    DrawMemImgScaled(&dst, &src, nullptr, &rect, st);
    int tri[3][4];
    for (auto& v : tri)
        for (auto& c : v) c = r.Coord();
    DrawMemImgTriangle(&dst, &src, tri, st);
    // Source rectangles: unscaled, and scaled onto rect.
    const QvRect part = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
    DrawMemImg(&dst, &src, &part, r.Coord(), r.Coord(), st);
    DrawMemImgScaled(&dst, &src, &part, &rect, st);
    const QvRect fill = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
    FillMemImgBlended(&dst, &fill, r.U32(), st);

    // Everything outside the clip area within the destination is untouched.
    int l = st.clip.left < 0 ? 0 : st.clip.left;
    int t = st.clip.top < 0 ? 0 : st.clip.top;
    int rr = st.clip.right > dw ? dw : st.clip.right;
    int b = st.clip.bottom > dh ? dh : st.clip.bottom;
    // One comparison covers all the draws above, and changes inside the clip are accepted whatever
    // their value.
    for (size_t i = 0; i < buf.size(); ++i) {
        const int64_t off = static_cast<int64_t>(i) - kGuard;
        bool inside = false;
        if (off >= 0 && off < static_cast<int64_t>(pitch) * dh) {
            const int64_t y = off / pitch, x = (off % pitch) / bpp;
            inside = y >= t && y < b && x >= l && x < rr;
        }
        if (!inside && buf[i] != before[i]) __builtin_trap();
    }
    FreeMemImg(&graph);
    FreeMemImg(&src);
    FreeMemImg(&dst);
    return 0;
}
