/*
 * Builds the per-user save folder, replaces files atomically and loads whole files into memory.
 * Each loaded block is linked at the head of g_userFiles, and the caller gets only the address
 * behind its header. Freeing searches that list for the address, so a block must be released
 * through FreeWholeFile or FreeAllWholeFiles. The list has no lock, so loads and frees must not
 * overlap between threads.
 */
#include "file/user_files.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "file/file.h"
#include "platform/save_file.h"

namespace {

// The block of one loaded file: this header, the bytes, a NUL. Live blocks
// form a list so that a pointer the program hands back can be checked
// before it is freed.
// A multiple of 16 bytes (32 with 8-byte links, 16 with 4-byte ones), so
// the bytes stay 16-byte aligned after the tracker's header.
struct alignas(16) WholeFile {
    WholeFile* next;
    WholeFile* prev;
    int64_t size;
};
static_assert(sizeof(WholeFile) % 16 == 0);

struct UserFileState {
    WholeFile* loaded;  // newest loaded block, null when none
    int count;          // blocks in the list
};
UserFileState g_userFiles{};

unsigned char* BytesOf(WholeFile* f) {
    return reinterpret_cast<unsigned char*>(f + 1);
}

}  // namespace

int SaveFolderNameIsSafe(const char* name) {
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    size_t left = strlen(name);
    // Stepping by whole characters keeps a later byte of a multi-byte character from being taken
    // for a separator.
    while (left > 0) {
        const int n = TextCharLength(p, left);
        if (n == 1 && (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\')) return 0;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 1;
}

int SaveFolderPath(const char* app, char* buf, int size) {
    if (size > 0) buf[0] = '\0';
    char base[4096];
    if (SysUserDataDir(base, sizeof base) != 0)
        return LogAdd("GetSaveFolder: データフォルダが分かりません (XDG_DATA_HOME, HOME)\n");
    // Counts the slash but not the NUL: a base of 4 bytes and an app of 4 give 9, so size must be
    // at least 10.
    const size_t length = strlen(base) + 1 + strlen(app);
    if (size <= 0 || length >= static_cast<size_t>(size))
        return LogAddFormat("GetSaveFolder: バッファが小さすぎます (%d バイト必要です)",
                            static_cast<int>(length + 1));
    char path[4096 + 256];
    // The check above covers the caller's buffer; this one covers the local array, because app has
    // no length limit here.
    if (length >= sizeof path) return LogAdd("GetSaveFolder: パスが長すぎます\n");
    memcpy(path, base, strlen(base));
    path[strlen(base)] = '/';
    memcpy(path + strlen(base) + 1, app, strlen(app) + 1);
    if (SysMakeDirs(path, 0700) != 0)
        return LogAddFormat("GetSaveFolder: フォルダ %s を作成できませんでした", path);
    memcpy(buf, path, length + 1);
    return static_cast<int>(length);
}

int SaveWholeFile(const char* path, const void* data, int size) {
    int error = 0;
    // A negative size would become a huge size_t, so callers must pass zero or more.
    if (SysFileWriteAtomic(path, data, static_cast<size_t>(size), &error) != 0)
        return LogAddFormat("SaveFileAtomic: ファイル %s を書き込めませんでした (errno %d)", path,
                            error);
    return 0;
}

void* LoadWholeFile(const char* path, int* size) {
    if (size) *size = 0;
    const FileHandle file = FileOpen(path, 0, 0);
    if (!file) {
        LogAddFormat("LoadFileToMemory: ファイル %s を開けませんでした", path);
        return nullptr;
    }
    FileSeek(file, 0, kSeekEnd);
    const int64_t bytes = FileTell(file);
    FileSeek(file, 0, kSeekSet);
    // The limit keeps the size plus its closing NUL within an int; a failed tell shows up as a
    // negative value.
    if (bytes < 0 || bytes > INT_MAX - 1) {
        FileClose(file);
        LogAddFormat("LoadFileToMemory: ファイル %s の大きさが扱えません", path);
        return nullptr;
    }
    auto* f = static_cast<WholeFile*>(
        EngineAlloc(sizeof(WholeFile) + static_cast<size_t>(bytes) + 1, "QvFile", __LINE__));
    if (!f) {
        FileClose(file);
        LogAddFormat("LoadFileToMemory: ファイル %s を読み込むメモリが足りません", path);
        return nullptr;
    }
    // An empty file skips the read but still yields a block holding just the NUL, so null always
    // means failure.
    const size_t got = bytes > 0 ? FileRead(BytesOf(f), 1, static_cast<size_t>(bytes), file) : 0;
    FileClose(file);
    if (got != static_cast<size_t>(bytes)) {
        EngineFree(f);
        LogAddFormat("LoadFileToMemory: ファイル %s を読み込めませんでした", path);
        return nullptr;
    }
    BytesOf(f)[bytes] = 0;
    *f = WholeFile{g_userFiles.loaded, nullptr, bytes};
    // Linking waits until the read is complete, so the failure paths above can free the block
    // without unlinking it.
    if (g_userFiles.loaded) g_userFiles.loaded->prev = f;
    g_userFiles.loaded = f;
    g_userFiles.count += 1;
    if (size) *size = static_cast<int>(bytes);
    return BytesOf(f);
}

int FreeWholeFile(void* data) {
    if (!data) return 0;
    for (WholeFile* f = g_userFiles.loaded; f; f = f->next) {
        // Only addresses are compared; data is not read through, so a foreign pointer ends in the
        // log message below.
        if (BytesOf(f) != data) continue;
        if (f->prev)
            f->prev->next = f->next;
        else
            g_userFiles.loaded = f->next;
        if (f->next) f->next->prev = f->prev;
        g_userFiles.count -= 1;
        EngineFree(f);
        return 0;
    }
    return LogAdd("FreeLoadedFile: LoadFileToMemory の読み込んだメモリではありません\n");
}

// Passing the head each time makes the search match at its first step.
void FreeAllWholeFiles() {
    while (g_userFiles.loaded) FreeWholeFile(BytesOf(g_userFiles.loaded));
}

int WholeFileCount() {
    return g_userFiles.count;
}
