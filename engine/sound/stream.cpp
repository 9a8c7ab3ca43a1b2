// Stream sounds: one looping ring of six seconds per sound, topped up from
// the entries' converters by every message-pump pass while it plays.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "platform/audio.h"
#include "sound/sound_local.h"

namespace {

int Aligned(int64_t bytes, int align) {
    return static_cast<int>(bytes / align * align);
}

// Forward distance from a to b around a ring of size r.
int64_t Forward(int64_t a, int64_t b, int64_t r) {
    return ((b - a) % r + r) % r;
}

SoundRecord* StreamOf(int handle) {
    SoundRecord* r = SoundRecordOf(handle);
    return r && r->kind == 1 ? r : nullptr;
}

// Rewind: the next fill starts again at the first entry.
void Rewind(SoundStream& s) {
    s.entryOffset = 0;
    s.played = 0;
    s.loopMarkPending = 0;
    s.repeatCounter = 0;
    s.currentEntry = 0;
    s.entryBytes = 0;
    s.passBytes = 0;
    s.primed = 0;
}

// Brings played up to the play cursor.
void UpdatePlayed(SoundRecord* r) {
    SoundStream& s = r->stream;
    if (!s.primed) return;
    uint32_t c = 0;
    AudioBufferGetPosition(r->buffers[0], &c, nullptr);
    if (c == s.lastCursor) return;
    const int64_t moved = Forward(s.lastCursor, c, s.ringSize);
    if (s.endWritten) s.tailPlayed += moved;
    if (s.loopMarkPending && Forward(s.lastCursor, s.loopMark, s.ringSize) <= moved) {
        s.played = Forward(s.loopMark, c, s.ringSize);
        s.loopMarkPending = 0;
    } else {
        s.played += moved;
    }
    s.lastCursor = c;
}

// Silence of the record's format.
void Silence(const SoundRecord* r, unsigned char* p, uint32_t n) {
    if (p && n) memset(p, r->format.bitsPerSample == 8 ? 0x80 : 0, n);
}

// The current entry has given all it has: move on, loop or end. Returns 1
// when the stream ended (the tail is then being written).
int EntryRanOut(SoundRecord* r, int ringOffset, uint32_t cursor) {
    SoundStream& s = r->stream;
    const int align = r->format.blockAlign;
    StreamEntry* e = &s.entries[s.currentEntry];
    ++s.repeatCounter;
    // An entry that gave nothing is not repeated, so that an empty entry
    // that repeats for ever cannot hold the fill.
    if (s.entryBytes == 0 || (e->repeatCount != -1 && s.repeatCounter > e->repeatCount)) {
        s.repeatCounter = 0;
        ++s.currentEntry;
    }
    s.entryBytes = 0;
    if (s.currentEntry >= s.entryCount) {
        s.finished = 1;
        // A pass over every entry that gave nothing ends even a looping stream.
        if (s.playType == PLAY_LOOP && s.passBytes > 0) {
            s.currentEntry = 0;
            s.passBytes = 0;
            s.loopMarkPending = 1;
            s.loopMark = ringOffset;
        } else {
            s.currentEntry = s.entryCount - 1;  // stays a valid index
            s.endWritten = 1;
            s.endPosition = ringOffset;
            s.cursorAtEnd = cursor;
            s.endDistance = Forward(cursor, ringOffset, s.ringSize);
            s.tailPlayed = 0;
            return 1;
        }
    }
    e = &s.entries[s.currentEntry];
    s.entryOffset = s.repeatCounter == 0 ? 0 : int64_t{e->repeatStart} * align;
    SeekSoundConverter(&e->converter, s.entryOffset / align);
    return 0;
}

// Fills n bytes of the ring from start (two regions when it wraps) with
// data, or with silence when the data has ended.
int WriteRing(SoundRecord* r, int start, int n, uint32_t cursor) {
    SoundStream& s = r->stream;
    void *p1, *p2;
    uint32_t n1, n2;
    if (AudioBufferLock(r->buffers[0], static_cast<uint32_t>(start), static_cast<uint32_t>(n), &p1,
                        &n1, &p2, &n2) != 0)
        return -1;
    unsigned char* regions[2] = {static_cast<unsigned char*>(p1), static_cast<unsigned char*>(p2)};
    const uint32_t sizes[2] = {n1, p2 ? n2 : 0};
    int done = 0;
    for (int k = 0; k < 2; ++k) {
        uint32_t at = 0;
        while (at < sizes[k] && !s.endWritten) {
            StreamEntry& e = s.entries[s.currentEntry];
            const int got =
                ReadSoundConverter(&e.converter, regions[k] + at, static_cast<int>(sizes[k] - at));
            if (got > 0) {
                at += static_cast<uint32_t>(got);
                done += got;
                s.entryOffset += got;
                s.entryBytes += got;
                s.passBytes += got;
                continue;
            }
            EntryRanOut(r, (start + done) % s.ringSize, cursor);
        }
        // Everything locked after the end of the data is silence, so that no
        // old ring content plays before the ring is stopped.
        if (s.endWritten) {
            Silence(r, regions[k] + at, sizes[k] - at);
            done += static_cast<int>(sizes[k] - at);
        }
    }
    AudioBufferUnlock(r->buffers[0], p1, n1, p2, n2);
    return 0;
}

// Moves the write position on after n bytes were written.
void Advance(SoundStream& s, int n, int bytesPerSecond) {
    if (s.writePosition == kStreamUnfilled) {
        s.writePosition = 4 * bytesPerSecond;
        s.guardPosition = 0;
        return;
    }
    s.writePosition = (s.writePosition + n) % s.ringSize;
    s.guardPosition = s.writePosition - 4 * bytesPerSecond;
    if (s.guardPosition < 0) s.guardPosition += s.ringSize;
}

int Refill(SoundRecord* r) {
    SoundStream& s = r->stream;
    if (!s.primed) return 0;
    UpdatePlayed(r);
    AudioBuffer* ring = r->buffers[0];
    const int b = r->bytesPerSecond;
    const int align = r->format.blockAlign;
    uint32_t c = 0;
    int n, start;
    if (s.endWritten) {
        // The end is found by the distance played since it was written, so
        // a cursor that ran past it between two passes still stops the ring.
        if (s.tailPlayed >= s.endDistance) {
            AudioBufferStop(ring);
            s.endWritten = 0;
            return 0;
        }
        if (!(AudioBufferStatus(ring) & kAudioPlaying)) return 0;  // stopped in its tail
        AudioBufferGetPosition(ring, &c, nullptr);
        n = Aligned(b / 8, align);
        start = s.writePosition;
    } else if (!(AudioBufferStatus(ring) & kAudioPlaying)) {
        if (s.writePosition != kStreamUnfilled) return 0;
        AudioBufferGetPosition(ring, &c, nullptr);
        n = Aligned(4 * int64_t{b}, align);
        start = 0;
    } else {
        AudioBufferGetPosition(ring, &c, nullptr);
        n = Aligned(b / 8, align);
        const int64_t lead = Forward(c, s.writePosition, s.ringSize) * 128 / b;
        if (lead < 384) n = Aligned((384 - lead) * b / 128, align);
        start = s.writePosition;
    }
    // The cursor must be in the four seconds behind the write position; in
    // the two seconds ahead of it, writing would overwrite unplayed data.
    if (s.writePosition != kStreamUnfilled && (AudioBufferStatus(ring) & kAudioPlaying)) {
        const int64_t ahead = Forward(s.writePosition, c, s.ringSize);
        if (ahead > 0 && ahead < 2 * int64_t{b}) return -1;
    }
    if (n <= 0) return 0;
    if (WriteRing(r, start, n, c) != 0) return -1;
    Advance(s, n, b);
    return 0;
}

}  // namespace

int AddSreamSound(const ReaderStream* source, int repeatCount, int handle, int streamType,
                  int* consumed) {
    if (consumed) *consumed = 0;
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    SoundStream& s = r->stream;
    if (s.entryCount > 0 || r->bufferCount > 0) {
        if (r->kind != 1)
            return LogAdd(
                "ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        if (AudioBufferStatus(r->buffers[0]) & kAudioPlaying)
            return LogAdd("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
        if (s.entryCount >= kStreamEntries)
            return LogAdd("ストリーム風サウンドの制御データ領域がいっぱいです\n");
    }
    StreamEntry& e = s.entries[s.entryCount];
    e = StreamEntry{};
    e.streamType = streamType;
    // Only the in-memory type exists here: the whole source is copied.
    const ReaderStream& src = *source;
    if (streamType != 2 || src.table.seek(src.handle, 0, kSeekEnd) != 0)
        return LogAdd("音声データの読み込みに失敗しました");
    const int64_t size = src.table.tell(src.handle);
    src.table.seek(src.handle, 0, kSeekSet);
    if (size < 0 || size > INT_MAX) return LogAdd("音声データの読み込みに失敗しました");
    e.data = static_cast<unsigned char*>(
        EngineAlloc(static_cast<size_t>(std::max<int64_t>(size, 1)), "QvSound", __LINE__));
    if (!e.data) {
        LogAdd("ストリームの読み込みに必要なメモリの確保に失敗しました");
        return LogAdd("音声データの読み込みに失敗しました");
    }
    e.dataSize = static_cast<int>(src.table.read(e.data, 1, static_cast<size_t>(size), src.handle));
    if (consumed) *consumed = 1;
    if (ReaderStreamOpenMemory(&e.source, e.data, e.dataSize) != 0 ||
        OpenSoundConverter(&e.source, &e.converter) != 0) {
        ReaderStreamClose(&e.source);
        EngineFree(e.data);
        e = StreamEntry{};
        return LogAdd("音声データのオープンに失敗しました");
    }
    const SoundFormat f = GetSoundConverterFormat(&e.converter);
    if (s.entryCount == 0) {
        r->format = f;
        if (CreateSoundBuffers(&f, kStreamRingSeconds * f.avgBytesPerSec, 1, 1, handle) != 0) {
            CloseSoundConverter(&e.converter);
            ReaderStreamClose(&e.source);
            EngineFree(e.data);
            e = StreamEntry{};
            return LogAdd("音声データのオープンに失敗しました");
        }
        s.ringSize = static_cast<int>(kStreamRingSeconds * f.avgBytesPerSec);
        s.writePosition = kStreamUnfilled;
        s.guardPosition = -1;
    } else if (!SoundFormatEqual(f, r->format)) {
        CloseSoundConverter(&e.converter);
        ReaderStreamClose(&e.source);
        EngineFree(e.data);
        e = StreamEntry{};
        return LogAdd("フォーマットの違う音声データは同時に使うことは出来ません");
    }
    e.repeatCount = static_cast<int8_t>(repeatCount);
    ++s.entryCount;
    return 0;
}

int LoadStreamSoundFile(const char* path, int repeatCount, int handle, int streamType) {
    if (!SoundRecordOf(handle)) return -1;
    ReaderStream file;
    if (!path || ReaderStreamOpenFile(&file, path) != 0)
        return LogAddFormat("右記のＷＡＶファイルのロードに失敗しました：%s \n", path ? path : "");
    int consumed = 0;
    if (AddSreamSound(&file, repeatCount, handle, streamType, &consumed) != 0) {
        ReaderStreamClose(&file);
        return LogAddFormat("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
    }
    if (consumed) ReaderStreamClose(&file);
    return 0;
}

int LoadStreamSoundMemory(const void* image, int size, int repeatCount, int handle,
                          int streamType) {
    if (!SoundRecordOf(handle)) return -1;
    ReaderStream memory;
    if (!image || ReaderStreamOpenMemory(&memory, image, size) != 0)
        return LogAdd("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    int consumed = 0;
    if (AddSreamSound(&memory, repeatCount, handle, streamType, &consumed) != 0) {
        ReaderStreamClose(&memory);
        return LogAdd("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    }
    if (consumed) ReaderStreamClose(&memory);
    return 0;
}

int PrimeStreamSound(int handle) {
    SoundRecord* r = StreamOf(handle);
    if (!r) return -1;
    SoundStream& s = r->stream;
    if (s.primed || (AudioBufferStatus(r->buffers[0]) & kAudioPlaying)) return 0;
    AudioBufferSetPosition(r->buffers[0], 0);
    s.writePosition = kStreamUnfilled;
    s.guardPosition = -1;
    s.endWritten = 0;
    s.lastCursor = 0;
    StreamEntry& e = s.entries[s.currentEntry];
    SeekSoundConverter(&e.converter, s.entryOffset / r->format.blockAlign);
    s.primed = 1;
    Refill(r);
    return 0;
}

int PlayStreamSound(int handle, int type, int fromTop) {
    SoundRecord* r = StreamOf(handle);
    if (!r) return -1;
    SoundStream& s = r->stream;
    AudioBuffer* ring = r->buffers[0];
    if (!fromTop && (AudioBufferStatus(ring) & kAudioPlaying)) return 0;
    StopStreamSound(handle);
    if (s.finished && type != s.playType && ((type & 2) != (s.playType & 2))) {
        s.finished = 0;
        Rewind(s);
    }
    if (fromTop) {
        s.finished = 0;
        if (s.played != 0) Rewind(s);
    }
    s.playType = type;
    PrimeStreamSound(handle);
    if (AudioBufferPlay(ring, 1) != 0) return -1;
    if (type == PLAY_NORMAL) {
        while (SoundWaitPump() == 0 && CheckStreamSound(handle) == 1) {
        }
    }
    return 0;
}

int StopStreamSound(int handle) {
    SoundRecord* r = StreamOf(handle);
    if (!r) return -1;
    UpdatePlayed(r);
    const int status = AudioBufferStatus(r->buffers[0]);
    if (status < 0) return -1;
    if (status & kAudioPlaying) AudioBufferStop(r->buffers[0]);
    return 0;
}

int CheckStreamSound(int handle) {
    SoundRecord* r = StreamOf(handle);
    if (!r) return -1;
    return AudioBufferStatus(r->buffers[0]) & kAudioPlaying ? 1 : 0;
}

int ResumeStreamSound(int handle) {
    SoundRecord* r = StreamOf(handle);
    if (!r) return -1;
    AudioBuffer* ring = r->buffers[0];
    // A ring never primed has nothing to go on with; a playing one is left alone.
    if (!r->stream.primed || (AudioBufferStatus(ring) & kAudioPlaying)) return 0;
    return AudioBufferPlay(ring, 1);
}

int RefillStreamSound(int handle) {
    SoundRecord* r = StreamOf(handle);
    if (!r) return -1;
    return Refill(r);
}

int RefillAllStreamSounds() {
    if (!g_sound.started) return -1;
    for (SoundRecord* r = g_sound.streams; r; r = r->nextStream) Refill(r);
    return 0;
}
