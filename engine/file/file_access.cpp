// The file-access table: the archive-aware default, the plain-only variant and
// a host's own table, and the public face that calls the current one.
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "file/archive.h"
#include "file/file_local.h"

namespace {

// ------------------------------------------------- archive-aware variant

FileHandle AwareOpen(const char* path, int useThread, int) {
    if (!path) return 0;
    if (g_file.openCount >= kMaxOpenFiles) {
        LogAdd("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int index = 0;
    while (index < kMaxOpenFiles && g_file.openFiles[index]) ++index;
    if (index == kMaxOpenFiles) return 0;
    OpenFile* f = static_cast<OpenFile*>(EngineAllocZero(sizeof(OpenFile), "QvArchive_", __LINE__));
    if (!f) {
        LogAdd("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    // Kind 1 is an archive member and kind 0 a plain stream; close, tell, seek, read and eof
    // branch on it.
    f->kind = 1;
    if (g_file.settings.plainFirst) {
        // A plain file of that path is taken before any archive is looked at.
        f->plain = PlainStreamOpen(path, useThread);
        if (f->plain) {
            f->kind = 0;
            g_file.openFiles[index] = f;
            g_file.openCount += 1;
            // The tag keeps slot 0 from giving handle 0, which means failure; AwareClose masks it
            // off to get the slot back.
            return static_cast<FileHandle>(index) | kOpenFileTag;
        }
    }
    // Below 0 is a refusal, 0 means no archive covers the path and a plain stream is tried, and
    // above 0 means f now stands for the member, with kind left at 1.
    const int found = ArchiveOpenMember(path, f);
    if (found < 0) {
        // An archive covers the path but lacks the member: no plain fall-back.
        EngineFree(f);
        return 0;
    }
    if (found == 0) {
        f->kind = 0;
        f->plain = PlainStreamOpen(path, useThread);
        if (!f->plain) {
            EngineFree(f);
            return 0;
        }
    }
    // The slot is taken only after the open has succeeded, so the failure paths just free f and
    // leave the table and the count alone.
    g_file.openFiles[index] = f;
    g_file.openCount += 1;
    return static_cast<FileHandle>(index) | kOpenFileTag;
}

// The slot and its memory are given up even when closing the stream or member reports an error, so
// the handle is gone whatever the result.
int AwareClose(FileHandle file) {
    OpenFile* f = OpenFileOf(file);
    if (!f) return -1;
    const int result = f->kind == 1 ? ArchiveMemberClose(f) : PlainStreamClose(f->plain);
    EngineFree(f);
    g_file.openFiles[file & ~kOpenFileTag] = nullptr;
    g_file.openCount -= 1;
    return result;
}

int64_t AwareTell(FileHandle file) {
    OpenFile* f = OpenFileOf(file);
    if (!f) return -1;
    return f->kind == 1 ? f->member.position : PlainStreamTell(f->plain);
}

int AwareSeek(FileHandle file, int64_t offset, int origin) {
    OpenFile* f = OpenFileOf(file);
    if (!f) return -1;
    return f->kind == 1 ? ArchiveMemberSeek(f, offset, origin)
                        : PlainStreamSeek(f->plain, offset, origin);
}

// An unknown handle reads nothing (the count is unsigned, so -1 is no answer).
size_t AwareRead(void* buffer, size_t elemSize, size_t count, FileHandle file) {
    OpenFile* f = OpenFileOf(file);
    if (!f) return 0;
    return f->kind == 1 ? ArchiveMemberRead(buffer, elemSize, count, f)
                        : PlainStreamRead(buffer, elemSize, count, f->plain);
}

int AwareEof(FileHandle file) {
    OpenFile* f = OpenFileOf(file);
    if (!f) return -1;
    // The end is reported as -1, the same as an unknown handle, so a loop that reads until this is
    // non-zero stops in both cases. DataFileEof turns any non-zero value into 1.
    if (f->kind == 1) return f->member.endFlag ? -1 : 0;
    return PlainStreamEof(f->plain);
}

int AwareIdle(FileHandle file) {
    return OpenFileOf(file) ? 1 : -1;
}

// ------------------------------------------------- plain-only variant

PlainStream* PlainOf(FileHandle file) {
    // A handle is a tag in the top 4 bits, a 16-bit check number and the slot index in the low 12.
    // The index mask works only while kMaxPlainHandles is a power of two no larger than 4096.
    if ((file & 0xF0000000u) != kPlainHandleTag) return nullptr;
    const PlainHandleSlot& slot = g_file.plain[file & (kMaxPlainHandles - 1)];
    // Comparing the whole handle catches old ones: check 5 in slot 3 gives 0x5003 below the tag.
    // If the next open reuses that slot it gives 0x6003, and the old handle no longer matches.
    return slot.stream && slot.handle == file ? slot.stream : nullptr;
}

FileHandle PlainOpen(const char* path, int useThread, int) {
    int index = 0;
    while (index < kMaxPlainHandles && g_file.plain[index].stream) ++index;
    if (index == kMaxPlainHandles) {
        LogAdd("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    PlainStream* s = PlainStreamOpen(path, useThread);
    if (!s) return 0;
    // Advances only on a successful open and wraps from 65535 to 0; the cast to 16 bits keeps it
    // from running into the tag.
    g_file.plainCheck = static_cast<uint16_t>(g_file.plainCheck + 1);
    const FileHandle h = kPlainHandleTag | (static_cast<uint32_t>(g_file.plainCheck) << 12) |
                         static_cast<uint32_t>(index);
    g_file.plain[index] = PlainHandleSlot{s, h};
    return h;
}

int PlainClose(FileHandle file) {
    PlainStream* s = PlainOf(file);
    if (!s) return -1;
    g_file.plain[file & (kMaxPlainHandles - 1)] = PlainHandleSlot{};
    return PlainStreamClose(s);
}

int64_t PlainTell(FileHandle file) {
    PlainStream* s = PlainOf(file);
    return s ? PlainStreamTell(s) : -1;
}

int PlainSeek(FileHandle file, int64_t offset, int origin) {
    PlainStream* s = PlainOf(file);
    return s ? PlainStreamSeek(s, offset, origin) : -1;
}

size_t PlainRead(void* buffer, size_t elemSize, size_t count, FileHandle file) {
    PlainStream* s = PlainOf(file);
    return s ? PlainStreamRead(buffer, elemSize, count, s) : 0;
}

int PlainEof(FileHandle file) {
    PlainStream* s = PlainOf(file);
    return s ? PlainStreamEof(s) : -1;
}

int PlainIdle(FileHandle file) {
    PlainStream* s = PlainOf(file);
    return s ? PlainStreamIdle(s) : -1;
}

// ------------------------------------------------- shared

int SetDir(const char* path) {
    return SysSetCurrentDir(path);
}

// The original kept 256 or 260 bytes; paths here may be longer, so the
// caller's buffer size is the limit.
int GetDir(char* buffer, size_t size) {
    return SysGetCurrentDir(buffer, size);
}

// Stand-ins for the slots a host leaves empty: every call fails, so callers
// never test for null.
FileHandle NoOpen(const char*, int, int) {
    return 0;
}
int NoClose(FileHandle) {
    return -1;
}
int64_t NoTell(FileHandle) {
    return -1;
}
int NoSeek(FileHandle, int64_t, int) {
    return -1;
}
size_t NoRead(void*, size_t, size_t, FileHandle) {
    return 0;
}
int NoEof(FileHandle) {
    return -1;
}
// Answers 1 rather than -1, as AwareIdle does for an open file, so a caller waiting for idle is
// not held up.
int NoIdle(FileHandle) {
    return 1;
}
int NoSetDir(const char*) {
    return -1;
}
int NoGetDir(char* buffer, size_t size) {
    if (buffer && size) buffer[0] = '\0';
    return -1;
}

constexpr FileAccessTable kArchiveAware = {AwareOpen, AwareClose, AwareTell, AwareSeek, AwareRead,
                                           AwareEof,  AwareIdle,  SetDir,    GetDir};
constexpr FileAccessTable kPlainOnly = {PlainOpen, PlainClose, PlainTell, PlainSeek, PlainRead,
                                        PlainEof,  PlainIdle,  SetDir,    GetDir};

const FileAccessTable& Access() {
    // A null open means no table has been installed yet. SelectFileAccess leaves open set on both
    // of its paths, so this default is installed only on first use.
    if (!g_file.access.open) SelectFileAccess(nullptr);
    return g_file.access;
}

// ------------------------------------------------- stream instances

int64_t FsTell(StreamHandle s) {
    // These wrappers go through the public functions, not AwareTell and its kin, so a stream
    // follows whatever table is current at the time of the call.
    return FileTell(static_cast<FileHandle>(s));
}
int FsSeek(StreamHandle s, int64_t offset, int origin) {
    return FileSeek(static_cast<FileHandle>(s), offset, origin);
}
size_t FsRead(void* buffer, size_t elemSize, size_t count, StreamHandle s) {
    return FileRead(buffer, elemSize, count, static_cast<FileHandle>(s));
}
int FsEof(StreamHandle s) {
    return FileEof(static_cast<FileHandle>(s));
}
int FsIdle(StreamHandle s) {
    return FileIdle(static_cast<FileHandle>(s));
}
int FsClose(StreamHandle s) {
    return FileClose(static_cast<FileHandle>(s));
}

constexpr StreamTable kFileStream = {FsTell, FsSeek, FsRead, FsEof, FsIdle, FsClose};

}  // namespace

// Installs a copy, so the caller's table may go away afterwards. Handles already open are not
// converted to the new table; close them before switching, as SetArchiveUse insists.
void SelectFileAccess(const FileAccessTable* table) {
    if (!table) {
        // plainOnly is read only at this moment, so a changed setting takes effect at the next
        // call with null.
        g_file.access = g_file.settings.plainOnly ? kPlainOnly : kArchiveAware;
        return;
    }
    FileAccessTable t = *table;
    // A host may fill in only what it supports: with just open and read set, a seek gives -1
    // instead of calling through null.
    if (!t.open) t.open = NoOpen;
    if (!t.close) t.close = NoClose;
    if (!t.tell) t.tell = NoTell;
    if (!t.seek) t.seek = NoSeek;
    if (!t.read) t.read = NoRead;
    if (!t.eof) t.eof = NoEof;
    if (!t.idle) t.idle = NoIdle;
    if (!t.setDir) t.setDir = NoSetDir;
    if (!t.getDir) t.getDir = NoGetDir;
    g_file.access = t;
}

FileHandle FileOpen(const char* path, int useThread, int unused) {
    return Access().open(path, useThread, unused);
}
int FileClose(FileHandle file) {
    return Access().close(file);
}
int64_t FileTell(FileHandle file) {
    return Access().tell(file);
}
int FileSeek(FileHandle file, int64_t offset, int origin) {
    return Access().seek(file, offset, origin);
}
size_t FileRead(void* buffer, size_t elemSize, size_t count, FileHandle file) {
    return Access().read(buffer, elemSize, count, file);
}
int FileEof(FileHandle file) {
    return Access().eof(file);
}
int FileIdle(FileHandle file) {
    return Access().idle(file);
}
int FileSetDir(const char* path) {
    return Access().setDir(path);
}
int FileGetDir(char* buffer, size_t size) {
    return Access().getDir(buffer, size);
}

// Returns the same constant table whatever access table is current, so readers may keep the
// pointer.
const StreamTable* FileStreamTable() {
    return &kFileStream;
}
