// Public calls of files: reading files (archive members included) and the
// settings of the archive search.
#include "core/call_lock.h"
#include "core/log.h"
#include "file/file.h"
#include "qv.h"

extern "C" {

int OpenDataFile(const char* path) {
    CallLockGuard lock;
    if (!path) return LogAdd("OpenDataFile: ファイル名がありません\n");
    return DataFileOpen(path);
}

int ReadDataFile(int handle, void* buffer, int size) {
    CallLockGuard lock;
    if (!buffer || size < 0) return LogAdd("ReadDataFile: 読み込み先が不正です\n");
    return DataFileRead(handle, buffer, size);
}

int SeekDataFile(int handle, long long offset, int origin) {
    CallLockGuard lock;
    if (origin < 0 || origin > 2) return LogAdd("SeekDataFile: 基準位置が不正です\n");
    return DataFileSeek(handle, offset, origin);
}

long long TellDataFile(int handle) {
    CallLockGuard lock;
    return DataFileTell(handle);
}

int CheckDataFileEnd(int handle) {
    CallLockGuard lock;
    return DataFileEof(handle);
}

int CloseDataFile(int handle) {
    CallLockGuard lock;
    return DataFileClose(handle);
}

int SetFilesBeforeArchives(int flag) {
    CallLockGuard lock;
    return SetFileSearchOrder(flag);
}

int SetUseArchives(int flag) {
    CallLockGuard lock;
    return SetArchiveUse(flag);
}

int SetArchiveExtensionName(const char* extension) {
    CallLockGuard lock;
    if (!extension) return LogAdd("SetArchiveExtensionName: 拡張子がありません\n");
    return SetArchiveExtension(extension);
}

int SetArchiveKey(const char* key) {
    CallLockGuard lock;
    return SetArchiveKeyString(key);
}

}  // extern "C"
