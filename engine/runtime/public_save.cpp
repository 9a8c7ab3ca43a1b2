// Public calls of the files a program keeps: its save folder, whole-file
// saves that never leave half a file, and whole files read into memory.
#include "core/call_lock.h"
#include "core/log.h"
#include "file/user_files.h"
#include "qv.h"

extern "C" {

int GetSaveFolder(const char* app, char* buf, int size) {
    CallLockGuard lock;
    if (!buf) return LogAdd("GetSaveFolder: バッファがありません\n");
    if (!SaveFolderNameIsSafe(app)) {
        if (size > 0) buf[0] = '\0';
        return LogAdd("GetSaveFolder: アプリケーション名はフォルダ名ひとつでなければなりません\n");
    }
    return SaveFolderPath(app, buf, size);
}

int SaveFileAtomic(const char* path, const void* data, int size) {
    CallLockGuard lock;
    if (!path || !*path) return LogAdd("SaveFileAtomic: ファイル名がありません\n");
    if (size < 0) return LogAdd("SaveFileAtomic: サイズが負です\n");
    if (!data && size > 0) return LogAdd("SaveFileAtomic: データがありません\n");
    return SaveWholeFile(path, data, size);
}

void* LoadFileToMemory(const char* path, int* size) {
    CallLockGuard lock;
    if (size) *size = 0;
    if (!path || !*path) {
        LogAdd("LoadFileToMemory: ファイル名がありません\n");
        return nullptr;
    }
    return LoadWholeFile(path, size);
}

int FreeLoadedFile(void* data) {
    CallLockGuard lock;
    return FreeWholeFile(data);
}

}  // extern "C"
