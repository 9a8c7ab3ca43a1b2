// Public calls of the files a program keeps: its save folder, whole-file
// saves that never leave half a file, and whole files read into memory.
#include "core/call_lock.h"
#include "core/log.h"
#include "file/file.h"
#include "qv.h"

extern "C" {

int GetSaveFolder(const char* app, char* buf, int size) {
    CallLockGuard lock(__func__);
    if (!buf) return lock.Refuse("バッファがありません");
    if (!SaveFolderNameIsSafe(app)) {
        if (size > 0) buf[0] = '\0';
        return lock.Refuse("アプリケーション名はフォルダ名ひとつでなければなりません");
    }
    return lock.Result(SaveFolderPath(app, buf, size));
}

int SaveFileAtomic(const char* path, const void* data, int size) {
    CallLockGuard lock(__func__);
    if (!path || !*path) return lock.Refuse("ファイル名がありません");
    if (size < 0) return lock.Refuse("サイズ %d が負です", size);
    if (!data && size > 0) return lock.Refuse("データがありません");
    return lock.Result(SaveWholeFile(path, data, size));
}

void* LoadFileToMemory(const char* path, int* size) {
    CallLockGuard lock(__func__);
    if (size) *size = 0;
    if (!path || !*path) {
        lock.Refuse("ファイル名がありません");
        return nullptr;
    }
    void* data = LoadWholeFile(path, size);
    if (!data) lock.Result(-1);
    return data;
}

int FreeLoadedFile(void* data) {
    CallLockGuard lock(__func__);
    return lock.Result(FreeWholeFile(data));
}

}  // extern "C"
