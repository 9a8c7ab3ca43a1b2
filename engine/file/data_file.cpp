// Files a program reads itself, through the current file-access table (so
// archive members read like plain files), under small non-negative handles.
#include <cstring>

#include "core/log.h"
#include "file/archive.h"
#include "file/file.h"
#include "file/file_local.h"

namespace {

constexpr int kDataFiles = 256;

struct DataFileState {
    FileHandle files[kDataFiles];  // 0 when the slot is free
    int checks[kDataFiles];        // check number of the slot's handle
    int nextCheck;
};
DataFileState g_dataFiles{};

// slot | check << 8; the check tells a closed handle from its slot's next.
FileHandle* Find(int handle, const char* call) {
    const int slot = handle & 0xFF, check = handle >> 8;
    if (handle < 0 || !g_dataFiles.files[slot] || g_dataFiles.checks[slot] != check) {
        LogAddFormat("%s: ファイルハンドルが不正です\n", call);
        return nullptr;
    }
    return &g_dataFiles.files[slot];
}

// Archives found under the old settings are not looked at again: those in
// use stay open for their readers, the rest are closed.
void ForgetOpenedArchives() {
    ArchiveCloseUnused();
    g_archive.lastUsed.name[0] = '\0';
}

}  // namespace

int DataFileOpen(const char* path) {
    int slot = 0;
    while (slot < kDataFiles && g_dataFiles.files[slot]) ++slot;
    if (slot == kDataFiles) return LogAdd("開いているファイルが多すぎます\n");
    const FileHandle f = FileOpen(path, 0, 0);
    if (!f) return LogAddFormat("ファイル %s を開けませんでした\n", path);
    g_dataFiles.files[slot] = f;
    g_dataFiles.nextCheck = (g_dataFiles.nextCheck + 1) & 0x3FFFFF;
    g_dataFiles.checks[slot] = g_dataFiles.nextCheck;
    return slot | g_dataFiles.nextCheck << 8;
}

int DataFileRead(int handle, void* buffer, int size) {
    FileHandle* f = Find(handle, "ReadDataFile");
    if (!f) return -1;
    return static_cast<int>(FileRead(buffer, 1, static_cast<size_t>(size), *f));
}

int DataFileSeek(int handle, int64_t offset, int origin) {
    FileHandle* f = Find(handle, "SeekDataFile");
    if (!f) return -1;
    return FileSeek(*f, offset, origin) == 0 ? 0 : -1;
}

int64_t DataFileTell(int handle) {
    FileHandle* f = Find(handle, "TellDataFile");
    return f ? FileTell(*f) : -1;
}

int DataFileEof(int handle) {
    FileHandle* f = Find(handle, "CheckDataFileEnd");
    return f ? (FileEof(*f) ? 1 : 0) : -1;
}

int DataFileClose(int handle) {
    FileHandle* f = Find(handle, "CloseDataFile");
    if (!f) return -1;
    FileClose(*f);
    *f = 0;
    return 0;
}

void DataFileCloseAll() {
    for (FileHandle& f : g_dataFiles.files)
        if (f) {
            FileClose(f);
            f = 0;
        }
}

int SetFileSearchOrder(int plainFirst) {
    g_file.settings.plainFirst = plainFirst ? 1 : 0;
    return 0;
}

int SetArchiveUse(int flag) {
    // Handles of one table mean nothing to the other.
    bool open = g_file.openCount > 0;
    for (const PlainHandleSlot& p : g_file.plain) open = open || p.stream;
    if (open) return LogAdd("ファイルが開いている間はアーカイブの使用を切り替えられません\n");
    g_file.settings.plainOnly = flag ? 0 : 1;
    SelectFileAccess(nullptr);
    return 0;
}

int SetArchiveExtension(const char* extension) {
    const size_t n = strlen(extension);
    if (n == 0 || n >= sizeof g_archive.settings.extension || strpbrk(extension, "./\\"))
        return LogAdd("アーカイブの拡張子が不正です\n");
    memcpy(g_archive.settings.extension, extension, n + 1);
    ForgetOpenedArchives();
    return 0;
}

int SetArchiveKeyString(const char* key) {
    if (!key) {
        g_archive.settings.useKeyString = 0;
        ForgetOpenedArchives();
        return 0;
    }
    const size_t n = strlen(key);
    if (n >= sizeof g_archive.settings.keyString) return LogAdd("アーカイブの鍵が長すぎます\n");
    memcpy(g_archive.settings.keyString, key, n + 1);
    g_archive.settings.useKeyString = 1;
    ForgetOpenedArchives();
    return 0;
}
