// Public calls of files: reading files (archive members included) and the
// settings of the archive search.
#include "core/call_lock.h"
#include "core/log.h"
#include "file/file.h"
#include "qv.h"

extern "C" {

// Forwards file reading and archive settings to the file module, after testing the arguments that
// can be judged without knowing the file. A handle from OpenDataFile goes through the read, seek,
// tell and end calls until CloseDataFile; whether it is valid is left to the DataFile functions.
int OpenDataFile(const char* path) {
    CallLockGuard lock(__func__);
    if (!path) return LogAdd("OpenDataFile: ファイル名がありません\n");
    return lock.Result(DataFileOpen(path));
}

int ReadDataFile(int handle, void* buffer, int size) {
    CallLockGuard lock(__func__);
    // A size of 0 is let through; only a negative one is refused.
    if (!buffer || size < 0) return LogAdd("ReadDataFile: 読み込み先が不正です\n");
    return lock.Result(DataFileRead(handle, buffer, size));
}

int SeekDataFile(int handle, long long offset, int origin) {
    CallLockGuard lock(__func__);
    if (origin < 0 || origin > 2) return LogAdd("SeekDataFile: 基準位置が不正です\n");
    return lock.Result(DataFileSeek(handle, offset, origin));
}

long long TellDataFile(int handle) {
    CallLockGuard lock(__func__);
    const long long at = DataFileTell(handle);
    // Only the failure goes through lock.Result. A real position is returned directly as 64 bits,
    // so one such as 3000000000 survives.
    if (at == -1) lock.Result(-1);
    return at;
}

int CheckDataFileEnd(int handle) {
    CallLockGuard lock(__func__);
    return lock.Result(DataFileEof(handle));
}

int CloseDataFile(int handle) {
    CallLockGuard lock(__func__);
    return lock.Result(DataFileClose(handle));
}

int SetFilesBeforeArchives(int flag) {
    CallLockGuard lock(__func__);
    return lock.Result(SetFileSearchOrder(flag));
}

int SetUseArchives(int flag) {
    CallLockGuard lock(__func__);
    return lock.Result(SetArchiveUse(flag));
}

int SetArchiveExtensionName(const char* extension) {
    CallLockGuard lock(__func__);
    if (!extension) return LogAdd("SetArchiveExtensionName: 拡張子がありません\n");
    return lock.Result(SetArchiveExtension(extension));
}

int SetArchiveKey(const char* key) {
    CallLockGuard lock(__func__);
    // The key is passed on untested, null included, unlike the extension above.
    return lock.Result(SetArchiveKeyString(key));
}

}  // extern "C"
