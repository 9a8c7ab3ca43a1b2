// Files a program saves: the user's data folder, folders made on demand, and
// a write that replaces a file whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>

// The user's data folder into buf (size bytes, NUL-terminated):
// $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share.
// 0, or -1 when neither is usable or the path does not fit.
int SysUserDataDir(char* buf, size_t size);
// Makes path and every missing folder above it with mode (folders that exist
// are left as they are). 0 once path is a folder, or -1 (errno tells why).
int SysMakeDirs(const char* path, unsigned mode);

// Replaces path with n bytes of data so that a crash or a full disk never
// leaves a half-written file: the bytes go to "path.tmp-XXXXXX" (mkstemp in
// the same folder), which is flushed to the disk and renamed over path, and
// the folder is flushed after it. A file replaced keeps its permission bits;
// a new one gets 0644. 0, or -1 with *error (may be null) set to the errno of
// the step that failed; the temporary file is gone then and path untouched.
int SysFileWriteAtomic(const char* path, const void* data, size_t n, int* error);

// ---------------------------------------------------------------- test hooks

// Faults for the next SysFileWriteAtomic (one call; {} or failAfterBytes -1
// with failSync 0 for none): its writes stop with error once failAfterBytes
// bytes are written, or its flush of the file fails with error.
struct SysAtomicWriteFault {
    int64_t failAfterBytes;  // -1: the writes succeed
    int failSync;            // 1: the file's flush fails
    int error;               // the errno reported (ENOSPC, EIO, ...)
};
void SysTestAtomicWriteFault(const SysAtomicWriteFault& fault);
