/*
 * Opens and closes the sound device and carries sound handles from load through play to deletion.
 * A normal load takes a fresh record, converts the file to PCM, makes the play buffers and copies
 * the PCM into each; plays then step through those buffers in rotation. While g_sound.createType
 * is non-zero the same load calls make stream sounds instead, and play, stop and check hand
 * records of kind 1 to the stream functions. All of it shares g_sound: handles can be made or
 * found only while started is 1, so SoundEnd clears that flag last.
 */
#include "sound/sound_local.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "platform/audio.h"
#include "platform/system.h"

namespace {

AudioFormat ToAudio(const SoundFormat& f) {
    return AudioFormat{f.channels, static_cast<int>(f.samplesPerSec), f.bitsPerSample};
}


// The lock may hand the buffer back as two regions, the second possibly null. The sample index i
// runs on from one into the other, so the wave does not start over at the seam, and k + 1 < bytes
// keeps a two-byte sample from crossing a region's end.
void FillBeep(AudioBuffer* b) {
    void *r1, *r2;
    uint32_t n1, n2;
    if (AudioBufferLock(b, 0, AudioBufferSize(b), &r1, &n1, &r2, &n2) != 0) return;
    const float period = 44100.0f / 8000.0f;
    const int whole = static_cast<int>(period);
    int i = 0;
    for (auto [region, bytes] : {std::pair{r1, n1}, std::pair{r2, n2}}) {
        auto* p = static_cast<unsigned char*>(region);
        for (uint32_t k = 0; p && k + 1 < bytes; k += 2, ++i) {
            const int16_t v =
                static_cast<int16_t>(std::sin((i % whole) * 2 * 3.14159265358979 / period) * 32764);
            memcpy(p + k, &v, 2);
        }
    }
    AudioBufferUnlock(b, r1, n1, r2, n2);
}

// 100 frames of 4 bytes (two 16-bit channels), played as a loop. A failure is only logged:
// g_sound.silent is set at the very end, so it never names a buffer that was released here.
void MakeSilentBuffer() {
    const AudioFormat f{2, 44100, 16};
    AudioBuffer* b = AudioBufferCreate(&f, 4 * 100);
    if (!b) {
        LogAdd("無音バッファの作成に失敗しました");
        return;
    }
    void *r1, *r2;
    uint32_t n1, n2;
    if (AudioBufferLock(b, 0, AudioBufferSize(b), &r1, &n1, &r2, &n2) != 0) {
        LogAdd("無音バッファのロックに失敗しました");
        AudioBufferRelease(b);
        return;
    }
    memset(r1, 0, n1);
    if (r2) memset(r2, 0, n2);
    AudioBufferUnlock(b, r1, n1, r2, n2);
    AudioBufferPlay(b, 1);
    g_sound.silent = b;
}

const char* YesNo(int flag) {
    return flag ? "OK" : "NO";
}

void ReportDevice() {
    AudioCaps caps;
    AudioGetCaps(&caps);
    LogAdd("DirectSound デバイスを列挙します\n");
    LogIndent();
    char driver[64], device[128];
    AudioDescribe(driver, sizeof driver, device, sizeof device);
    LogAddFormat("モジュール名:%15s  ドライバ記述:%s ", driver, device);
    LogAddFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                 caps.maxSecondaryRate / 1000.0, caps.minSecondaryRate / 1000.0);
    LogAddFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                 caps.totalMemory / 1024.0, caps.freeMemory / 1024.0);
    LogAdd("利用可能サンプリング精度\n");
    LogAddFormat(" プライマリ １６bit = %s  ８bit = %s ", YesNo(caps.primary16),
                 YesNo(caps.primary8));
    LogAddFormat(" セカンダリ １６bit = %s  ８bit = %s \n", YesNo(caps.secondary16),
                 YesNo(caps.secondary8));
    LogAdd("利用可能チャンネル\n");
    LogAddFormat(" プライマリ MONO = %s  STEREO = %s ", YesNo(caps.primaryMono),
                 YesNo(caps.primaryStereo));
    LogAddFormat(" セカンダリ MONO = %s  STEREO = %s \n", YesNo(caps.secondaryMono),
                 YesNo(caps.secondaryStereo));
    LogUnindent();
}

// Walks all ten slots rather than bufferCount, and clears each one so the record keeps no pointer
// to a released buffer.
void FreeRecordBuffers(SoundRecord* r) {
    for (int i = 0; i < kSoundPlayBuffers; ++i) {
        AudioBufferRelease(r->buffers[i]);
        r->buffers[i] = nullptr;
    }
    r->bufferCount = 0;
}

}  // namespace

int SoundDefaultPump() {
    // A non-zero result ends the PLAY_NORMAL wait loops; going on here would wait for ever, as the
    // play position would never move.
    if (AudioIsManual()) return -1;  // nothing else advances the manual mixer
    RefillAllStreamSounds();
    UpdateMusic();
    SysSleepMs(1);
    return 0;
}

int SoundWaitPump() {
    // Goes through the import pointer on each call, so a pump installed by the runtime replaces
    // SoundDefaultPump without any change to the wait loops.
    return g_soundImports.pump();
}

void SoundPrepare() {
    if (!g_sound.started && !g_sound.settings.manualDevice) AudioPrepare();
}

void SoundPrepareWait() {
    AudioPrepareWait();
}

int SoundInit() {
    if (g_sound.started) return -1;
    // Start-up installs this too; sound started on its own (tests, tools)
    // must have its device's buffers tracked all the same.
    MemInstallPlatformAllocator();
    LogAdd("DirectSound の初期化を行います\n");
    LogAdd("DirectSound インターフェースの取得を行います....  ");
    // The result of LogAdd doubles as the failure value of the function, here and in the other
    // returns of this form.
    if (AudioOpen(g_sound.settings.manualDevice) != 0)
        return LogAdd("DirectSoundインターフェースの作成に失敗しました\n");
    LogAdd("成功\n");
    LogAdd("引き続きインターフェースの初期化処理...  ");
    LogAdd("成功\n");

    // The output format: the best the device offers, at most 44100 Hz.
    AudioCaps caps;
    AudioGetCaps(&caps);
    // A device reaching 48000 Hz is set to 44100, one that stops at 22050 is set to 22050. A
    // refused format is only logged and start-up goes on.
    const AudioFormat primary{caps.primaryStereo ? 2 : 1,
                              caps.maxSecondaryRate >= 44100 ? 44100 : caps.maxSecondaryRate,
                              caps.primary16 ? 16 : 8};
    if (AudioSetDeviceFormat(&primary) != 0)
        LogAdd("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");

    const AudioFormat beep{1, 44100, 16};
    // 88200 bytes are 44100 frames of one 16-bit channel, one second.
    g_sound.beep = AudioBufferCreate(&beep, 88200);
    if (!g_sound.beep)
        LogAdd("ビープ用DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    else
        FillBeep(g_sound.beep);
    MakeSilentBuffer();

    g_sound.createType = 0;
    g_oggSampleWidth = 2;
    // Check numbers run on across a new start: an old handle stays stale.
    HandleTableReset(g_sound.handles);
    g_sound.streams = nullptr;
    // The assignment below resets the whole music state, volume back to 255 included, so the check
    // counter has to be carried across it by hand.
    const int musicCheck = g_sound.music.handles.nextCheck;
    g_sound.music = MusicState{};
    g_sound.music.handles.nextCheck = musicCheck;
    // Must come before DeleteAllSoundHandles below, which returns -1 at once while started is 0.
    g_sound.started = 1;
    ReportDevice();
    LogAdd("DirectSound の初期化は正常に終了しました\n");
    DeleteAllSoundHandles();
    return 0;
}

int SoundEnd() {
    if (!g_sound.started) return -1;
    // Sounds and music go while started is still 1, because handle lookups return null without it
    // and nothing would be freed. The buffers are released before AudioClose takes the device
    // away.
    DeleteAllSoundHandles();
    DeleteAllMusicData();
    // The handle it held, sound or music, was deleted just above.
    g_sound.music.current = 0;
    AudioBufferRelease(g_sound.silent);
    AudioBufferRelease(g_sound.beep);
    g_sound.silent = g_sound.beep = nullptr;
    AudioClose();
    g_sound.started = 0;
    LogAdd("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

int AddSoundData() {
    if (!g_sound.started) return -1;
    const int slot = HandleTableFreeSlot(g_sound.handles);
    if (slot < 0) return LogAdd("サウンドの数が許容量を越えました\n");
    // The block is raw memory; the assignment below gives null pointers and zero counts, which
    // lets DeleteSoundHandleInternal clean up a record whose load failed at any step.
    auto* r = static_cast<SoundRecord*>(EngineAlloc(sizeof(SoundRecord), "QvSound", __LINE__));
    if (!r) return LogAdd("メモリ領域の確保に失敗しました in AddSoundData");
    *r = SoundRecord{};
    return HandleTableInsert(g_sound.handles, HANDLE_SOUND, slot, r);
}

SoundRecord* SoundRecordOf(int handle) {
    if (!g_sound.started) return nullptr;
    return HandleTableFind(g_sound.handles, HANDLE_SOUND, handle);
}

int CreateSoundBuffers(const SoundFormat* format, uint32_t bytes, int kind, int count, int handle) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    const AudioFormat f = ToAudio(*format);
    // An empty or unplayable sound is refused here rather than ending the
    // program below, where only a failing device is fatal.
    if (format->formatTag != kFormatPcm || bytes < format->blockAlign || format->blockAlign == 0)
        return -1;
    // The ring's size comes from the format alone: 44100 Hz 16-bit stereo gives 6 * 176400 =
    // 1058400 bytes. Here bytes only serves the check above, and count is not used.
    if (kind == 1) {
        AudioBuffer* ring = AudioBufferCreate(&f, kStreamRingSeconds * format->avgBytesPerSec);
        if (!ring) LogFatal("ストリーム風サウンドバッファの作成に失敗しました");
        r->buffers[0] = ring;
        r->bufferCount = 1;
        r->bytesPerSecond = static_cast<int>(format->avgBytesPerSec);
        r->kind = 1;
        // Walks the links themselves rather than the records, so an empty list needs no special
        // case and the new stream lands at the end, keeping insertion order.
        SoundRecord** tail = &g_sound.streams;
        while (*tail) tail = &(*tail)->nextStream;
        *tail = r;
        return 0;
    }
    count = std::clamp(count, 1, kSoundPlayBuffers);
    AudioBuffer* first = AudioBufferCreate(&f, bytes);
    if (!first) LogFatal("DirectSoundBuffer の作成に失敗しました");
    r->buffers[0] = first;
    r->bufferCount = 1;
    for (int i = 1; i < count; ++i) {
        AudioBuffer* d = AudioBufferDuplicate(first);
        // A failed duplicate is no error: the sound keeps the buffers made so far and overlaps
        // fewer times.
        if (!d) break;
        r->buffers[i] = d;
        r->bufferCount = i + 1;
    }
    r->bytesPerSecond = static_cast<int>(format->avgBytesPerSec);
    r->kind = kind;
    return 0;
}

int LoadSoundFromFileInternal(const char* path, int count) {
    if (!g_sound.started || !path) return -1;
    // LoadSoundFromMemoryInternal refuses a count above 10, so a larger one is cut down here
    // first.
    count = std::min(count, kSoundPlayBuffers);
    if (g_sound.createType != 0) {
        const int handle = AddSoundData();
        if (handle == -1) return -1;
        // The handle exists before the load, so a failure in either step has to delete it, which
        // also frees whatever the load had already attached.
        if (LoadStreamSoundFile(path, 0, handle, g_sound.createType) != 0 ||
            PrimeStreamSound(handle) != 0) {
            DeleteSoundHandleInternal(handle);
            return -1;
        }
        return handle;
    }
    const FileHandle file = FileOpen(path, 0, 0);
    if (!file) {
        LogAddFormat("右記のファイルのオープンに失敗しました：%s", path);
        return LogAddFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
    }
    FileSeek(file, 0, kSeekEnd);
    const int64_t size = FileTell(file);
    FileSeek(file, 0, kSeekSet);
    // The size is passed on as an int, hence the INT_MAX limit. An empty file takes the same
    // failure path as a failed allocation.
    void* image = size > 0 && size <= INT_MAX
                      ? EngineAlloc(static_cast<size_t>(size), "QvSound", __LINE__)
                      : nullptr;
    if (!image) {
        FileClose(file);
        LogAddFormat("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
        return LogAddFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
    }
    const size_t got = FileRead(image, 1, static_cast<size_t>(size), file);
    FileClose(file);
    const int handle = LoadSoundFromMemoryInternal(image, static_cast<int>(got), count);
    // createType is 0 on this path, so the sound keeps only its converted PCM and the file image
    // can go whether or not the load worked.
    EngineFree(image);
    if (handle == -1) return LogAddFormat("右記の音声ファイルのロードに失敗しました_2：%s", path);
    return handle;
}

int LoadStreamSoundFromFile(const char* path) {
    // Create type 2 makes the load a stream sound; the setting is put back.
    const int createType = g_sound.createType;
    // LoadSoundFromFileInternal reads this setting and has no parameter for it. There is a single
    // way out below, so the old value returns after a failed load too.
    g_sound.createType = 2;
    const int handle = LoadSoundFromFileInternal(path, 1);
    g_sound.createType = createType;
    return handle;
}

int LoadSoundFromMemoryInternal(const void* image, int size, int count) {
    if (!g_sound.started || count > kSoundPlayBuffers || !image || size <= 0) return -1;
    count = std::max(count, 1);
    const int handle = AddSoundData();
    if (handle == -1) return -1;
    if (g_sound.createType != 0) {
        if (LoadStreamSoundMemory(image, size, 0, handle, g_sound.createType) != 0 ||
            PrimeStreamSound(handle) != 0) {
            DeleteSoundHandleInternal(handle);
            return -1;
        }
        return handle;
    }
    ReaderStream stream;
    SoundConverter conv;
    if (ReaderStreamOpenMemory(&stream, image, size) != 0 ||
        OpenSoundConverter(&stream, &conv) != 0) {
        ReaderStreamClose(&stream);
        LogAdd("音声ファイルのＰＣＭへの変換に失敗しました");
        DeleteSoundHandleInternal(handle);
        return -1;
    }
    SoundFormat format;
    unsigned char* pcm = nullptr;
    int pcmSize = 0;
    const int converted = ConvertSoundToPcm(&conv, &format, &pcm, &pcmSize);
    CloseSoundConverter(&conv);
    ReaderStreamClose(&stream);
    if (converted != 0) {
        LogAdd("音声ファイルを格納するメモリ領域の確保に失敗しました");
        DeleteSoundHandleInternal(handle);
        return -1;
    }
    if (CreateSoundBuffers(&format, static_cast<uint32_t>(pcmSize), 0, count, handle) != 0) {
        // The record does not own the PCM yet, so it is freed by hand. Once pcmData is set below,
        // deleting the handle frees it, and the later failure paths must not free it again.
        EngineFree(pcm);
        DeleteSoundHandleInternal(handle);
        return -1;
    }
    SoundRecord* r = SoundRecordOf(handle);
    r->format = format;
    r->pcmSize = static_cast<uint32_t>(pcmSize);
    r->pcmData = pcm;
    for (int i = 0; i < r->bufferCount; ++i) {
        void *r1, *r2;
        uint32_t n1, n2;
        AudioBuffer* b = r->buffers[i];
        if (AudioBufferLock(b, 0, AudioBufferSize(b), &r1, &n1, &r2, &n2) != 0) {
            LogAdd("サウンドデータの転送に失敗しました_1");
            DeleteSoundHandleInternal(handle);
            return -1;
        }
        // Copies no more than the PCM holds, even if the regions are larger: with 1000 bytes of
        // PCM and regions of 600 and 600, 600 go into the first and 400 into the second.
        memcpy(r1, pcm, std::min(n1, r->pcmSize));
        if (r2 && n1 < r->pcmSize) memcpy(r2, pcm + n1, std::min(n2, r->pcmSize - n1));
        if (AudioBufferUnlock(b, r1, n1, r2, n2) != 0) {
            LogAdd("サウンドデータの転送に失敗しました_2");
            DeleteSoundHandleInternal(handle);
            return -1;
        }
    }
    return handle;
}

int PlaySoundHandleInternal(int handle, int type, int fromTop) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r || r->bufferCount < 1) return -1;
    if (r->kind == 1) return PlayStreamSound(handle, type, fromTop);
    uint32_t position = 0;
    // Read before the rotation moves on: with fromTop 0 the next buffer takes up at the position
    // of the one played last.
    AudioBufferGetPosition(r->buffers[r->lastPlayed], &position, nullptr);
    // With 3 buffers lastPlayed goes 0, 1, 2, 0. A fresh record holds 0, so its first play uses
    // buffer 1 when there is more than one.
    if (++r->lastPlayed >= r->bufferCount) r->lastPlayed = 0;
    AudioBuffer* b = r->buffers[r->lastPlayed];
    const int status = AudioBufferStatus(b);
    if (status < 0) return -1;
    // The rotation has come round to a buffer still sounding. fromTop 0 leaves it alone and
    // reports success; otherwise it is cut off and restarted.
    if (status & kAudioPlaying) {
        if (!fromTop) return 0;
        AudioBufferStop(b);
    }
    AudioBufferSetPosition(b, fromTop ? 0 : position);
    if (AudioBufferPlay(b, type == PLAY_LOOP) != 0) return -1;
    if (type == PLAY_NORMAL) {
        // Blocks the caller until the pump returns non-zero or no buffer plays. A handle deleted
        // during the wait makes the check return -1, which ends the loop too.
        while (SoundWaitPump() == 0 && CheckSoundHandleInternal(handle) == 1) {
        }
    }
    return 0;
}

int StopSoundHandleInternal(int handle) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    if (r->kind == 1) return StopStreamSound(handle);
    // Rotation can leave several buffers sounding at once, so each is looked at, not just the last
    // played.
    for (int i = 0; i < r->bufferCount; ++i) {
        const int status = AudioBufferStatus(r->buffers[i]);
        if (status < 0) return -1;
        if (status & kAudioPlaying) AudioBufferStop(r->buffers[i]);
    }
    return 0;
}

int CheckSoundHandleInternal(int handle) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    if (r->kind == 1) return CheckStreamSound(handle);
    for (int i = 0; i < r->bufferCount; ++i)
        if (AudioBufferStatus(r->buffers[i]) > 0) return 1;
    return 0;
}

int VolumeToHundredthsDb(int volume) {
    if (volume <= 0) return -10000;
    if (volume >= 255) return 0;
    // Volume 128 gives 2000 * log10(128 / 255), about -598.7, rounded to -599; volume 1 gives
    // -4813. The early return for 0 and below keeps log10 away from zero.
    const double db = 2000.0 * std::log10(volume / 255.0);
    return db < -10000 ? -10000 : static_cast<int>(std::lround(db));
}

int SetSoundVolumeInternal(int handle, int volume) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    if (volume < 0 || volume > 255) return LogAdd("音量の値が範囲外です\n");
    // The level goes to the buffers and is not kept in the record. A failure part way leaves the
    // earlier buffers already changed.
    for (int i = 0; i < r->bufferCount; ++i)
        if (AudioBufferSetVolume(r->buffers[i], VolumeToHundredthsDb(volume)) != 0) return -1;
    return 0;
}

int SetSoundPanInternal(int handle, int pan) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    if (pan < -255 || pan > 255) return LogAdd("パンの値が範囲外です\n");
    // The side the sound moves away from is lowered as a volume would be.
    const int other = VolumeToHundredthsDb(255 - (pan < 0 ? -pan : pan));
    for (int i = 0; i < r->bufferCount; ++i)
        if (AudioBufferSetPan(r->buffers[i], pan < 0 ? other : -other) != 0) return -1;
    return 0;
}

int SetSoundFrequencyInternal(int handle, int frequency) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    // 0 is let past the range check because it selects the rate stored in the record's format.
    if (frequency != 0 && (frequency < kAudioMinRate || frequency > kAudioMaxRate))
        return LogAdd("周波数の値が範囲外です\n");
    const int rate = frequency == 0 ? static_cast<int>(r->format.samplesPerSec) : frequency;
    for (int i = 0; i < r->bufferCount; ++i)
        if (AudioBufferSetRate(r->buffers[i], rate) != 0) return -1;
    return 0;
}

int DeleteSoundHandleInternal(int handle) {
    SoundRecord* r = SoundRecordOf(handle);
    if (!r) return -1;
    // A record whose load failed early has no buffer to stop.
    if (r->buffers[0]) StopSoundHandleInternal(handle);
    if (r->kind == 1) {
        // The stream must leave the list before its record is freed, or the next walk of the list
        // would follow a dangling link. Holding the address of the link makes the first entry no
        // special case.
        for (SoundRecord** p = &g_sound.streams; *p; p = &(*p)->nextStream) {
            if (*p == r) {
                *p = r->nextStream;
                break;
            }
        }
    }
    for (int i = 0; i < r->stream.entryCount; ++i) {
        StreamEntry& e = r->stream.entries[i];
        // Taken down in reverse order of dependence: the converter reads the source, and the
        // source is a memory stream over data.
        CloseSoundConverter(&e.converter);
        ReaderStreamClose(&e.source);
        EngineFree(e.data);
    }
    FreeRecordBuffers(r);
    EngineFree(r->pcmData);
    EngineFree(r);
    // The slot index comes from the handle number, since the record is already freed.
    HandleTableRemove(g_sound.handles, HandleIndex(handle));
    return 0;
}

int DeleteAllSoundHandles() {
    if (!g_sound.started) return -1;
    // Empty slots hold null and are skipped. Stream sounds are in the same table, so this also
    // deletes a sound that is playing as music.
    for (int i = 0; i < g_sound.handles.usedEnd; ++i)
        if (SoundRecord* r = g_sound.handles.records[i]) DeleteSoundHandleInternal(r->handle);
    return 0;
}
