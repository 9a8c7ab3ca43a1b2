// The public header of the file layer. File access: the nine-operation
// file-access table over plain files and archive members, and the instances
// of the stream interface (platform/stream.h) every image and sound reader
// reads through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/user_files.h"
#include "platform/stream.h"

// A file handle of the current file-access table; 0 means failure.
using FileHandle = uint32_t;
struct FileAccessTable {
    FileHandle (*open)(const char* path, int useThread, int unused);
    int (*close)(FileHandle file);
    int64_t (*tell)(FileHandle file);
    int (*seek)(FileHandle file, int64_t offset, int origin);
    // Whole elements read (archive members too).
    size_t (*read)(void* buffer, size_t elemSize, size_t count, FileHandle file);
    int (*eof)(FileHandle file);
    int (*idle)(FileHandle file);
    int (*setDir)(const char* path);
    int (*getDir)(char* buffer, size_t size);
};

struct MemoryStream {
    const unsigned char* data;  // not owned
    int64_t size;               // bytes
    int64_t position;           // 0..size
    int endFlag;                // 1 once a read met the end
};

// The public face of the current file-access table.
FileHandle FileOpen(const char* path, int useThread, int unused);
int FileClose(FileHandle file);
int64_t FileTell(FileHandle file);
int FileSeek(FileHandle file, int64_t offset, int origin);
size_t FileRead(void* buffer, size_t elemSize, size_t count, FileHandle file);
int FileEof(FileHandle file);
int FileIdle(FileHandle file);
int FileSetDir(const char* path);
int FileGetDir(char* buffer, size_t size);

// Null installs the default table (archive-aware, or plain only with the
// plain-only setting); a table is copied.
void SelectFileAccess(const FileAccessTable* table);

// Archives: the table of open archives emptied of those kept from an earlier
// run (start-up), and the archives nobody uses closed (shut-down).
void ArchiveClearTable();
void ArchiveCloseUnused();

// Files a program reads itself: small non-negative handles over the
// current table. Open: a handle or -1; read: bytes read or -1; seek: 0 or
// -1; tell: the position or -1; eof: 1, 0 or -1; close: 0 or -1.
int DataFileOpen(const char* path);
int DataFileRead(int handle, void* buffer, int size);
int DataFileSeek(int handle, int64_t offset, int origin);
int64_t DataFileTell(int handle);
int DataFileEof(int handle);
int DataFileClose(int handle);
void DataFileCloseAll();  // shut-down
// Settings: plain files before archive members; archives at all; the
// archives' extension (without the dot) and key string (null: the built-in
// key). 0, or -1 for a bad value.
int SetFileSearchOrder(int plainFirst);
int SetArchiveUse(int flag);
int SetArchiveExtension(const char* extension);
int SetArchiveKeyString(const char* key);

const StreamTable* FileStreamTable();
const StreamTable* MemoryStreamTable();
// A new memory stream over data (not copied, not owned); null on failure.
MemoryStream* MemoryStreamOpen(const void* data, int64_t size);

// A temporary file: unique unpredictable name, created exclusively; returns
// a descriptor open for writing and the name in nameBuf when given, or -1.
int MakeTempFile(char* nameBuf, size_t nameSize);

// ReaderStream set-up for readers: a file stream over FileOpen(path, 0, 0), or
// a memory stream over data (not copied). 0, or -1 with *out cleared; the
// caller logs its own message.
int ReaderStreamOpenFile(ReaderStream* out, const char* path);
int ReaderStreamOpenMemory(ReaderStream* out, const void* data, int64_t size);
// Closes through the stream's own table and clears *out: the close result.
int ReaderStreamClose(ReaderStream* s);
