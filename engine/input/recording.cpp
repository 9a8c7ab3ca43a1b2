// Recording and playback of a program's input. A recording keeps, for every
// poll (the program's ProcessMessage): the result it returned, the keys the
// keyboard held, the joypads, every input event, and the clock values the
// program read until the next poll; its header keeps the seed of the engine's
// generator. Played back, the program gets the same values in the same order,
// so a program whose only outside inputs come through the engine replays
// exactly.
//
// The file: a header (magic "QVINPUT" 0x1A, version, seed, a reserved word,
// CRC-32 of those 20 bytes), then frames, each a little-endian length, that
// many bytes of payload and the payload's CRC-32, then the length 0xFFFFFFFF
// as the end mark. Numbers in a payload are LEB128 varints (signed ones
// zig-zag encoded); clock values and event times are differences from the
// previous one of their kind, and repeated clock values are kept as runs.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/random.h"
#include "core/timer.h"
#include "input/input_local.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

constexpr uint8_t kMagic[8] = {'Q', 'V', 'I', 'N', 'P', 'U', 'T', 0x1A};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 24;
constexpr uint32_t kEndMark = 0xFFFFFFFFu;
constexpr uint32_t kMaxFramePayload = 16u << 20;
constexpr long kMaxRecordingBytes = 1L << 30;
constexpr int kMaxFrameEvents = 1 << 16;

// Payload flags.
constexpr int kFlagQuit = 1;   // ProcessMessage returned -1
constexpr int kFlagKeys = 2;   // 32 bytes of held keys follow
constexpr int kFlagPads = 4;   // the pads' state follows
constexpr int kFlagState = 8;  // the mouse, the wheel and the edges as the recording began

struct Crc32Table {
    uint32_t t[256];
    constexpr Crc32Table() : t{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr Crc32Table kCrc;

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = kCrc.t[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint64_t ZigZag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t UnZigZag(uint64_t v) {
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// A growing byte buffer in tracked memory; a failed growth marks it failed
// and keeps what it had.
struct ByteBuf {
    uint8_t* data;
    size_t size, cap;
    int failed;
};

void BufFree(ByteBuf* b) {
    if (b->data) EngineFree(b->data);
    *b = ByteBuf{};
}

void BufPut(ByteBuf* b, const void* p, size_t n) {
    if (b->failed) return;
    if (b->size + n > b->cap) {
        size_t cap = b->cap ? b->cap * 2 : 256;
        while (cap < b->size + n) cap *= 2;
        uint8_t* d = static_cast<uint8_t*>(EngineAlloc(cap, "QvInput", __LINE__));
        if (!d) {
            b->failed = 1;
            return;
        }
        if (b->size) memcpy(d, b->data, b->size);
        if (b->data) EngineFree(b->data);
        b->data = d;
        b->cap = cap;
    }
    memcpy(b->data + b->size, p, n);
    b->size += n;
}

void BufByte(ByteBuf* b, int v) {
    const uint8_t c = static_cast<uint8_t>(v);
    BufPut(b, &c, 1);
}

void BufVar(ByteBuf* b, uint64_t v) {
    uint8_t tmp[10];
    int n = 0;
    do {
        tmp[n] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
        if (v) tmp[n] |= 0x80;
        ++n;
    } while (v);
    BufPut(b, tmp, static_cast<size_t>(n));
}

void BufSigned(ByteBuf* b, int64_t v) {
    BufVar(b, ZigZag(v));
}

// A bounded reader: past the end it gives zeros and marks itself bad.
struct Reader {
    const uint8_t* p;
    size_t n, at;
    int bad;
};

int ReadByte(Reader* r) {
    if (r->at >= r->n) {
        r->bad = 1;
        return 0;
    }
    return r->p[r->at++];
}

uint64_t ReadVar(Reader* r) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const int c = ReadByte(r);
        if (r->bad) return 0;
        v |= static_cast<uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80)) return v;
    }
    r->bad = 1;  // longer than any 64-bit number
    return 0;
}

int64_t ReadSigned(Reader* r) {
    return UnZigZag(ReadVar(r));
}

// An int read as a signed varint; a value beyond int marks the reader bad.
int ReadInt(Reader* r) {
    const int64_t v = ReadSigned(r);
    if (v < INT32_MIN || v > INT32_MAX) r->bad = 1;
    return r->bad ? 0 : static_cast<int>(v);
}

void ReadBytes(Reader* r, void* out, size_t n) {
    if (r->n - r->at < n || r->at > r->n) {
        r->bad = 1;
        memset(out, 0, n);
        return;
    }
    memcpy(out, r->p + r->at, n);
    r->at += n;
}

struct PadSnapshot {
    int axes[6];
    int sliders[2];
    unsigned hats[4];
    unsigned char buttons[32];
};

void PutPads(ByteBuf* b, const PadSnapshot* pads, int count) {
    BufByte(b, count);
    for (int i = 0; i < count; ++i) {
        const PadSnapshot& p = pads[i];
        for (int v : p.axes) BufSigned(b, v);
        for (int v : p.sliders) BufSigned(b, v);
        for (unsigned v : p.hats) BufVar(b, v);
        uint32_t bits = 0;
        for (int k = 0; k < 32; ++k)
            if (p.buttons[k] & 0x80) bits |= 1u << k;
        BufVar(b, bits);
    }
}

void ReadPads(Reader* r, PadSnapshot* pads, int* count) {
    const int n = ReadByte(r);
    if (n > kMaxJoypads) r->bad = 1;
    *count = r->bad ? 0 : n;
    for (int i = 0; i < *count && !r->bad; ++i) {
        PadSnapshot& p = pads[i];
        for (int& v : p.axes) v = ReadInt(r);
        for (int& v : p.sliders) v = ReadInt(r);
        for (unsigned& v : p.hats) {
            const uint64_t h = ReadVar(r);
            if (h > 0xFFFFFFFFu) r->bad = 1;
            v = static_cast<unsigned>(h);
        }
        const uint64_t bits = ReadVar(r);
        if (bits > 0xFFFFFFFFu) r->bad = 1;
        for (int k = 0; k < 32; ++k) p.buttons[k] = ((bits >> k) & 1) ? 0x80 : 0;
    }
}

// What a poll left for the program to read, apart from the keys: written
// once, so that a recording begun mid-run plays back from where it began.
struct StartState {
    int mouseX, mouseY, mouseHeld, wheelX, wheelY;
    InputFrame frame;
};

void PutState(ByteBuf* b, const StartState& s) {
    BufSigned(b, s.mouseX);
    BufSigned(b, s.mouseY);
    BufSigned(b, s.mouseHeld);
    BufSigned(b, s.wheelX);
    BufSigned(b, s.wheelY);
    BufPut(b, s.frame.keyDown, 32);
    BufPut(b, s.frame.keyUp, 32);
    BufSigned(b, s.frame.mouseDown);
    BufSigned(b, s.frame.mouseUp);
    for (uint32_t bits : s.frame.padDown) BufVar(b, bits);
}

void ReadState(Reader* r, StartState* s) {
    s->mouseX = ReadInt(r);
    s->mouseY = ReadInt(r);
    s->mouseHeld = ReadInt(r);
    s->wheelX = ReadInt(r);
    s->wheelY = ReadInt(r);
    ReadBytes(r, s->frame.keyDown, 32);
    ReadBytes(r, s->frame.keyUp, 32);
    s->frame.mouseDown = ReadInt(r);
    s->frame.mouseUp = ReadInt(r);
    for (uint32_t& bits : s->frame.padDown) {
        const uint64_t v = ReadVar(r);
        if (v > 0xFFFFFFFFu) r->bad = 1;
        bits = static_cast<uint32_t>(v);
    }
}

bool HasText(int kind) {
    return kind == kWinInText || kind == kWinInEditing;
}

void PutEvent(ByteBuf* b, const ReplayEvent& e, int64_t* prevTime) {
    BufByte(b, e.kind);
    BufSigned(b, e.a);
    BufSigned(b, e.b);
    BufSigned(b, e.c);
    BufSigned(b, e.timeUs - *prevTime);
    *prevTime = e.timeUs;
    if (HasText(e.kind)) {
        const size_t n = strnlen(e.text, sizeof e.text - 1);
        BufByte(b, static_cast<int>(n));
        BufPut(b, e.text, n);
    }
}

void ReadEvent(Reader* r, ReplayEvent* e, int64_t* prevTime) {
    *e = ReplayEvent{};
    e->kind = ReadByte(r);
    if (e->kind < kWinInKeyDown || e->kind > kWinInFocus) r->bad = 1;
    e->a = ReadInt(r);
    e->b = ReadInt(r);
    e->c = ReadInt(r);
    e->timeUs = *prevTime + ReadSigned(r);
    *prevTime = e->timeUs;
    if (HasText(e->kind)) {
        const int n = ReadByte(r);
        if (n >= static_cast<int>(sizeof e->text)) r->bad = 1;
        if (!r->bad) ReadBytes(r, e->text, static_cast<size_t>(n));
    }
}

// The state both the writer and the reader carry from frame to frame.
struct Carry {
    int64_t eventTime;      // time of the previous event
    int64_t clockValue[2];  // previous value of each clock
};

// Reads one whole payload; 0 when it is sound.
int CheckPayload(const uint8_t* p, size_t n, Carry* carry) {
    Reader r{p, n, 0, 0};
    const int flags = ReadByte(&r);
    if (flags & ~(kFlagQuit | kFlagKeys | kFlagPads | kFlagState)) return -1;
    uint8_t keys[32];
    if (flags & kFlagKeys) ReadBytes(&r, keys, sizeof keys);
    if (flags & kFlagState) {
        StartState scratch{};
        ReadState(&r, &scratch);
    }
    if (flags & kFlagPads) {
        PadSnapshot pads[kMaxJoypads];
        int count = 0;
        ReadPads(&r, pads, &count);
    }
    const uint64_t events = ReadVar(&r);
    if (events > static_cast<uint64_t>(kMaxFrameEvents)) return -1;
    for (uint64_t i = 0; i < events && !r.bad; ++i) {
        ReplayEvent e;
        ReadEvent(&r, &e, &carry->eventTime);
    }
    const uint64_t runs = ReadVar(&r);
    if (runs > n) return -1;
    for (uint64_t i = 0; i < runs && !r.bad; ++i) {
        const int kind = ReadByte(&r);
        if (kind > 1) return -1;
        carry->clockValue[kind] += ReadSigned(&r);
        if (ReadVar(&r) == 0) return -1;
    }
    return (r.bad || r.at != n) ? -1 : 0;
}

}  // namespace

struct InputReplay {
    int mode;  // 1 recording, 2 playing back
    uint32_t seed;
    Carry carry;
    // Recording.
    FILE* file;
    ByteBuf events, runs, frame;  // the open frame's events and clock runs; the frame being written
    int eventCount, runCount;
    int frameQuit;            // the open frame's ProcessMessage returned -1
    int stateNext;            // the open frame carries startState
    StartState startState;    // the input state as the recording began
    uint8_t keys[32];         // held keys of the open frame (playback: of the current one)
    uint8_t writtenKeys[32];  // the keys the file has last
    int keysKnown;            // writtenKeys holds something
    int runKind;              // the run being counted: its clock, -1 none
    int64_t runValue;
    uint64_t runLength;
    PadSnapshot pads[kMaxJoypads];  // the pads of the latest poll
    int padCount;
    PadSnapshot writtenPads[kMaxJoypads];
    int writtenPadCount;  // -1: none written yet
    int padsChanged;
    // Playback.
    uint8_t* data;  // the whole file
    size_t size;
    size_t next;     // offset of the next frame's length
    int framesLeft;  // sound frames after the current one
    int complete;    // the end mark follows the last sound frame
    int frameIndex;  // the current frame, 0 = before the first poll
    Reader reader;   // inside the current frame's payload
    uint64_t eventsLeft, runsLeft;
    int runsRead;      // the run count of the current frame was read
    uint64_t runLeft;  // reads left in the current run
};

namespace {

void FreeReplay() {
    InputReplay* r = g_inputReplay;
    if (!r) return;
    g_inputReplay = nullptr;
    if (r->file) fclose(r->file);
    BufFree(&r->events);
    BufFree(&r->runs);
    BufFree(&r->frame);
    if (r->data) EngineFree(r->data);
    EngineFree(r);
}

void FlushRun(InputReplay* r) {
    if (r->runKind < 0) return;
    BufByte(&r->runs, r->runKind);
    BufSigned(&r->runs, r->runValue - r->carry.clockValue[r->runKind]);
    BufVar(&r->runs, r->runLength);
    r->carry.clockValue[r->runKind] = r->runValue;
    ++r->runCount;
    r->runKind = -1;
}

// Writes the open frame; -1 (logged, the recording stops) when it cannot.
int WriteFrame(InputReplay* r) {
    FlushRun(r);
    ByteBuf& f = r->frame;
    f.size = 0;
    uint8_t length[4] = {};
    BufPut(&f, length, 4);
    const bool keysChanged = !r->keysKnown || memcmp(r->keys, r->writtenKeys, 32) != 0;
    const int flags = (r->frameQuit ? kFlagQuit : 0) | (keysChanged ? kFlagKeys : 0) |
                      (r->padsChanged ? kFlagPads : 0) | (r->stateNext ? kFlagState : 0);
    BufByte(&f, flags);
    if (keysChanged) {
        BufPut(&f, r->keys, 32);
        memcpy(r->writtenKeys, r->keys, 32);
        r->keysKnown = 1;
    }
    if (r->stateNext) PutState(&f, r->startState);
    if (r->padsChanged) PutPads(&f, r->pads, r->padCount);
    BufVar(&f, static_cast<uint64_t>(r->eventCount));
    if (r->events.size) BufPut(&f, r->events.data, r->events.size);
    BufVar(&f, static_cast<uint64_t>(r->runCount));
    if (r->runs.size) BufPut(&f, r->runs.data, r->runs.size);
    uint8_t crc[4];
    const size_t payload = f.size - 4;
    if (!f.failed) {
        Store32(f.data, static_cast<uint32_t>(payload));
        Store32(crc, Crc32(f.data + 4, payload));
        BufPut(&f, crc, 4);
    }
    if (f.failed || r->events.failed || r->runs.failed || payload > kMaxFramePayload ||
        fwrite(f.data, 1, f.size, r->file) != f.size) {
        LogAdd("入力の記録の書き込みに失敗しました、記録を終了します\n");
        FreeReplay();
        return -1;
    }
    r->events.size = 0;
    r->runs.size = 0;
    r->eventCount = 0;
    r->runCount = 0;
    r->frameQuit = 0;
    r->padsChanged = 0;
    r->stateNext = 0;
    return 0;
}

void StopPlayback(const char* why) {
    LogAdd(why);
    FreeReplay();
}

// Moves playback to the frame at r->next and reads its head.
void LoadFrame(InputReplay* r) {
    const uint32_t n = Load32(r->data + r->next);
    r->reader = Reader{r->data + r->next + 4, n, 0, 0};
    r->next += 8 + static_cast<size_t>(n);
    const int flags = ReadByte(&r->reader);
    if (flags & kFlagKeys) ReadBytes(&r->reader, r->keys, 32);
    if (flags & kFlagState) {
        StartState st{};
        ReadState(&r->reader, &st);
        InputState& s = g_input;
        s.mouseX = st.mouseX;
        s.mouseY = st.mouseY;
        s.mouseHeld = st.mouseHeld;
        s.wheelX = st.wheelX;
        s.wheelY = st.wheelY;
        s.frame = st.frame;
    }
    if (flags & kFlagPads) ReadPads(&r->reader, r->pads, &r->padCount);
    r->frameQuit = (flags & kFlagQuit) ? 1 : 0;
    r->eventsLeft = ReadVar(&r->reader);
    r->runsRead = 0;
    r->runsLeft = 0;
    r->runLeft = 0;
}

// Moves playback to the next clock run of the current frame, passing over
// the events before it: the run's clock (its value in carry, its reads in
// runLeft), or -1 when the frame has no further run.
int NextRun(InputReplay* r) {
    ReplayEvent skipped;
    while (ReplayNextEvent(&skipped)) {
    }
    if (!r->runsRead) {
        r->runsLeft = ReadVar(&r->reader);
        r->runsRead = 1;
    }
    if (r->runsLeft == 0 || r->reader.bad) return -1;
    --r->runsLeft;
    const int kind = ReadByte(&r->reader);
    if (kind != 0 && kind != 1) return -1;
    r->carry.clockValue[kind] += ReadSigned(&r->reader);
    r->runLeft = ReadVar(&r->reader);
    r->runKind = kind;
    return r->reader.bad ? -1 : kind;
}

uint32_t NewSeed() {
    return static_cast<uint32_t>(SysPerfCounter()) ^ (GetTickCountInternal() * 2654435761u);
}

}  // namespace

int InputRecordingCheck(const uint8_t* data, size_t size, int* complete) {
    *complete = 0;
    if (!data || size < kHeaderSize || memcmp(data, kMagic, 8) != 0) return -1;
    if (Load32(data + 8) != kVersion || Crc32(data, 20) != Load32(data + 20)) return -1;
    Carry carry{};
    int frames = 0;
    size_t at = kHeaderSize;
    while (size - at >= 4) {
        const uint32_t n = Load32(data + at);
        if (n == kEndMark) {
            *complete = 1;
            break;
        }
        if (n > kMaxFramePayload || size - at - 4 < static_cast<size_t>(n) + 4) break;
        if (Crc32(data + at + 4, n) != Load32(data + at + 4 + n)) break;
        if (CheckPayload(data + at + 4, n, &carry) != 0) break;
        at += 8 + static_cast<size_t>(n);
        ++frames;
        if (frames == INT32_MAX) break;
    }
    return frames;
}

int InputRecordingActive() {
    return g_inputReplay && g_inputReplay->mode == 1;
}

int InputPlaybackActive() {
    return g_inputReplay && g_inputReplay->mode == 2;
}

int StartInputRecordingInternal(const char* path) {
    if (g_inputReplay) return LogAdd("入力の記録か再生が既に行われています\n");
    FILE* f = fopen(path, "wb");
    if (!f) return LogAddFormat("入力の記録ファイル %s を作成できませんでした", path);
    InputReplay* r =
        static_cast<InputReplay*>(EngineAllocZero(sizeof(InputReplay), "QvInput", __LINE__));
    if (!r) {
        fclose(f);
        remove(path);
        return LogAdd("入力の記録のためのメモリが確保できませんでした\n");
    }
    r->mode = 1;
    r->file = f;
    r->seed = NewSeed();
    r->runKind = -1;
    r->writtenPadCount = -1;
    uint8_t header[kHeaderSize];
    memcpy(header, kMagic, 8);
    Store32(header + 8, kVersion);
    Store32(header + 12, r->seed);
    Store32(header + 16, 0);
    Store32(header + 20, Crc32(header, 20));
    // The recording begins with what the program can read now.
    const InputState& s = g_input;
    r->startState = StartState{s.mouseX, s.mouseY, s.mouseHeld, s.wheelX, s.wheelY, s.frame};
    r->stateNext = 1;
    g_inputReplay = r;
    ReplayRecordDeviceKeys(s.deviceKeys);
    if (fwrite(header, 1, sizeof header, f) != sizeof header) {
        FreeReplay();
        return LogAddFormat("入力の記録ファイル %s に書き込めませんでした", path);
    }
    RandomSeed(r->seed);
    return 0;
}

int StopInputRecordingInternal() {
    InputReplay* r = g_inputReplay;
    if (!r || r->mode != 1) return LogAdd("入力の記録は行われていません\n");
    if (WriteFrame(r) != 0) return -1;
    uint8_t end[4];
    Store32(end, kEndMark);
    const bool ok = fwrite(end, 1, 4, r->file) == 4 && fflush(r->file) == 0;
    FreeReplay();
    if (!ok) return LogAdd("入力の記録の書き込みに失敗しました、記録を終了します\n");
    return 0;
}

int StartInputPlaybackInternal(const char* path) {
    if (g_inputReplay) return LogAdd("入力の記録か再生が既に行われています\n");
    FILE* f = fopen(path, "rb");
    if (!f) return LogAddFormat("入力の記録ファイル %s を開けませんでした", path);
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || size > kMaxRecordingBytes || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return LogAddFormat("入力の記録ファイル %s の大きさが不正です", path);
    }
    InputReplay* r =
        static_cast<InputReplay*>(EngineAllocZero(sizeof(InputReplay), "QvInput", __LINE__));
    uint8_t* data =
        size > 0
            ? static_cast<uint8_t*>(EngineAlloc(static_cast<size_t>(size), "QvInput", __LINE__))
            : nullptr;
    if (!r || (size > 0 && !data)) {
        fclose(f);
        if (r) EngineFree(r);
        if (data) EngineFree(data);
        return LogAdd("入力の記録を読み込むメモリが確保できませんでした\n");
    }
    const bool read =
        size == 0 || fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    fclose(f);
    int complete = 0;
    const int frames = read ? InputRecordingCheck(data, static_cast<size_t>(size), &complete) : -1;
    if (frames <= 0) {
        if (data) EngineFree(data);
        EngineFree(r);
        return LogAddFormat("%s は入力の記録ファイルではないか、壊れています", path);
    }
    if (!complete)
        LogAddFormat(
            "入力の記録 %s は %d フレームの後で途切れているか壊れています、そこで再生を止めます",
            path, frames);
    r->mode = 2;
    r->data = data;
    r->size = static_cast<size_t>(size);
    r->seed = Load32(data + 12);
    r->complete = complete;
    r->next = kHeaderSize;
    r->framesLeft = frames - 1;
    g_inputReplay = r;
    LoadFrame(r);
    ReplayDeviceKeys(g_input.deviceKeys);
    ApplyKeyLatches();
    RandomSeed(r->seed);
    return 0;
}

int StopInputPlaybackInternal() {
    if (!InputPlaybackActive()) return LogAdd("入力の再生は行われていません\n");
    FreeReplay();
    return 0;
}

void InputReplayEnd() {
    if (InputRecordingActive()) StopInputRecordingInternal();
    FreeReplay();
}

uint32_t InputRandomSeed(uint32_t fallback) {
    return g_inputReplay ? g_inputReplay->seed : fallback;
}

int ReplayPollBegin(int result) {
    InputReplay* r = g_inputReplay;
    if (!r) return result;
    if (r->mode == 1) {
        if (WriteFrame(r) != 0) return result;
        r->frameQuit = result == -1 ? 1 : 0;
        return result;
    }
    if (r->framesLeft <= 0) {
        StopPlayback(r->complete ? "入力の再生が終わりました\n"
                                 : "入力の記録が途切れているため再生を止めました\n");
        return result;
    }
    // What the program did not read of the frame still moves the values
    // that the next ones are counted from.
    while (NextRun(r) >= 0) {
    }
    --r->framesLeft;
    ++r->frameIndex;
    LoadFrame(r);
    return r->frameQuit ? -1 : result;
}

void ReplayRecordEvent(const ReplayEvent& e) {
    InputReplay* r = g_inputReplay;
    if (!r || r->mode != 1) return;
    if (r->eventCount >= kMaxFrameEvents) return;
    PutEvent(&r->events, e, &r->carry.eventTime);
    ++r->eventCount;
}

void ReplayRecordDeviceKeys(const uint8_t keys[256]) {
    InputReplay* r = g_inputReplay;
    if (!r || r->mode != 1) return;
    memset(r->keys, 0, sizeof r->keys);
    for (int k = 0; k < 256; ++k)
        if (keys[k] & 0x80)
            r->keys[k >> 3] = static_cast<uint8_t>(r->keys[k >> 3] | (1 << (k & 7)));
}

int ReplayNextEvent(ReplayEvent* out) {
    InputReplay* r = g_inputReplay;
    if (!r || r->mode != 2 || r->eventsLeft == 0) return 0;
    --r->eventsLeft;
    ReadEvent(&r->reader, out, &r->carry.eventTime);
    return r->reader.bad ? 0 : 1;
}

void ReplayDeviceKeys(uint8_t keys[256]) {
    InputReplay* r = g_inputReplay;
    if (!r || r->mode != 2) return;
    for (int k = 0; k < 256; ++k) keys[k] = ((r->keys[k >> 3] >> (k & 7)) & 1) ? 0x80 : 0;
}

void ReplayPollEnd() {
    InputReplay* r = g_inputReplay;
    if (!r || r->mode != 1) return;
    InputState& s = g_input;
    r->padCount = s.joypadCount;
    for (int i = 0; i < r->padCount; ++i) {
        PadSnapshot& p = r->pads[i];
        p = PadSnapshot{};
        if (s.joypads[i].device)
            PadReadState(s.joypads[i].device, p.axes, p.sliders, p.hats, p.buttons);
    }
    r->padsChanged = r->padCount != r->writtenPadCount ||
                     memcmp(r->pads, r->writtenPads,
                            sizeof(PadSnapshot) * static_cast<size_t>(r->padCount)) != 0;
    if (r->padsChanged) {
        memcpy(r->writtenPads, r->pads, sizeof r->pads);
        r->writtenPadCount = r->padCount;
    }
}

int ReplayPadCount() {
    return g_inputReplay ? g_inputReplay->padCount : -1;
}

int ReplayPadState(int pad, int axes[6], int sliders[2], unsigned hats[4],
                   unsigned char buttons[32]) {
    InputReplay* r = g_inputReplay;
    if (!r || pad < 1 || pad > r->padCount) return 0;
    const PadSnapshot& p = r->pads[pad - 1];
    memcpy(axes, p.axes, sizeof p.axes);
    memcpy(sliders, p.sliders, sizeof p.sliders);
    memcpy(hats, p.hats, sizeof p.hats);
    memcpy(buttons, p.buttons, sizeof p.buttons);
    return 1;
}

int64_t InputClockRead(int kind, int64_t live) {
    InputReplay* r = g_inputReplay;
    if (!r) return live;
    if (r->mode == 1) {
        if (r->runKind == kind && r->runValue == live) {
            ++r->runLength;
        } else {
            FlushRun(r);
            r->runKind = kind;
            r->runValue = live;
            r->runLength = 1;
        }
        return live;
    }
    if ((r->runLeft == 0 && NextRun(r) < 0) || r->runKind != kind || r->runLeft == 0) {
        LogAddFormat("入力の再生がフレーム %d で記録と食い違いました、再生を止めます",
                     r->frameIndex);
        FreeReplay();
        return live;
    }
    --r->runLeft;
    return r->carry.clockValue[kind];
}
