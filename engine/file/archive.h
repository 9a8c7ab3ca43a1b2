// Archive files: a directory tree packed into one file, scrambled with a
// 12-byte key and optionally compressed member by member. The archive-aware
// file-access table serves paths from them (file_access.cpp); qvtool packs,
// lists, extracts and verifies them.
//
// File layout (every byte XORed with key[offset % 12], numbers little-endian):
//   header (24 bytes): "QV", version u16 (0..3), information block size,
//   member data start, information block offset, file table offset and
//   directory table offset inside the information block (u32 each).
//   Information block: name table at 0, file table (40-byte entries for
//   versions 0/1, 44 for 2/3) and directory table (16-byte records, root at 0).
//
// Keys: the key string is repeated to 12 bytes (no string: 12 x kArchiveKeyFill),
// then byte i goes through operation i of ArchiveMakeKey; archives that do not
// open with that key are tried once with kArchiveSecondKey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file/file_local.h"

inline constexpr int kMaxArchives = 512;
inline constexpr size_t kArchiveHeaderSize = 24;
inline constexpr size_t kArchiveDirRecordSize = 16;
inline constexpr uint32_t kArchiveAttrDirectory = 0x10;
inline constexpr uint32_t kArchiveNone = 0xFFFFFFFFu;
inline constexpr size_t kArchiveCompressedHeader = 9;
// Longest normalized path (bytes, with the terminator).
inline constexpr size_t kArchivePathSize = 4096;
inline constexpr uint8_t kArchiveKeyFill = 0xA7;
inline constexpr uint8_t kArchiveSecondKey[12] = {0x4B, 0xE2, 0x17, 0x9C, 0x33, 0xD8,
                                                  0x6E, 0x05, 0xB1, 0x7A, 0xC4, 0x58};
// A member is decompressed whole into memory; larger ones are refused.
inline constexpr uint32_t kArchiveMaxMemberCopy = 1u << 30;

struct ArchiveHeader {
    uint16_t version;
    uint32_t infoSize;
    uint32_t dataStart;
    uint32_t infoOffset;
    uint32_t fileTable;  // offset inside the information block
    uint32_t dirTable;   // offset inside the information block
};

// One open archive of the table. The information block is descrambled in
// memory; member data is read from the file when needed.
struct Archive {
    int useCount;  // open members plus searches in progress; 0 = unused
    ArchiveHeader header;
    PlainStream* stream;  // the archive file
    int64_t fileSize;     // bytes of the archive file
    unsigned char* info;  // information block (infoSize bytes)
    uint32_t currentDir;  // directory record offset of the current directory
    uint8_t key[12];
    char path[kArchivePathSize];  // normalized name the archive was opened by
};

struct ArchiveSettings {
    char extension[16];   // archive extension, "QVA" when empty
    char keyString[256];  // key string of archives to read
    int useKeyString;     // 1 makes the key from keyString
};

struct ArchiveState {
    ArchiveSettings settings;
    Archive* table[kMaxArchives];  // open archives, used or kept for reuse
    struct {
        char name[kArchivePathSize];  // normalized archive name with extension, "" for none
        size_t prefixLength;          // length of its directory prefix
        int index;                    // its table index
    } lastUsed;
};

inline ArchiveState g_archive{};

// ---------------------------------------------------------------- keys

void ArchiveMakeKey(const char* keyString, uint8_t key[12]);
// XORs n bytes that sit at absolute file offset fileOffset.
void ArchiveScramble(unsigned char* data, size_t n, uint64_t fileOffset, const uint8_t key[12]);
// Parses a descrambled header: 0, or -1 for a wrong signature or version.
int ArchiveParseHeader(const unsigned char raw[kArchiveHeaderSize], ArchiveHeader* out);

// ---------------------------------------------------------------- names

// The name record of a path component (upper-cased, zero-padded): appended
// to out. -1 for an empty or overlong component.
int ArchiveMakeNameRecord(const char* name, size_t length, std::vector<unsigned char>* out);
// Absolute, upper-cased form of path with '/' separators: 0, or -1 (empty
// component, or longer than size).
int NormalizePath(const char* path, char* out, size_t size);

// ---------------------------------------------------------------- lookup

// Size of one file table entry for a version.
inline uint32_t ArchiveEntrySize(uint16_t version) {
    return version >= 2 ? 44u : 40u;
}
struct ArchiveEntry {
    uint32_t nameOffset;
    uint32_t attributes;
    uint32_t dataOrDir;   // data offset (file) or directory record offset (directory)
    uint32_t size;        // bytes after decompression
    uint32_t packedSize;  // compressed bytes, kArchiveNone when stored as is (versions 2/3)
};
// Reads the entry at offset inside the file table: 0, or -1 when it lies
// outside the information block.
int ArchiveReadEntry(const Archive* a, uint32_t offset, ArchiveEntry* out);
struct ArchiveDirRecord {
    uint32_t self;    // not used by the reader
    uint32_t parent;  // kArchiveNone for the root
    uint32_t count;
    uint32_t first;  // offset of the first entry in the file table
};
int ArchiveReadDir(const Archive* a, uint32_t offset, ArchiveDirRecord* out);

// Changes the archive's current directory: 0, or -1 (the current directory
// is then where the walk stopped). When a component is missing, *missing (if
// given) receives its name record and *missingIsLast tells whether it was the
// last component.
int ArchiveChangeDir(Archive* a, const char* path, std::vector<unsigned char>* missing,
                     int* missingIsLast);
// File table offset of the file path names inside the archive, or -1.
int64_t ArchiveFindEntry(Archive* a, const char* path);

// ---------------------------------------------------------------- table

// Index of the open archive name (a normalized name), opening it when needed;
// -1 when it cannot be opened.
int ArchiveOpen(const char* name, int hint);
void ArchiveRelease(int index);
// ArchiveCloseUnused (file.h) closes every archive nobody uses (table
// full, engine shut-down).

// The archive-aware open's search: 1 when an archive member was set up in f,
// -1 when an archive covers the path but has no such member, 0 when no
// archive covers it (open the plain file).
int ArchiveOpenMember(const char* path, OpenFile* f);
int ArchiveMemberClose(OpenFile* f);
int ArchiveMemberSeek(OpenFile* f, int64_t offset, int origin);
size_t ArchiveMemberRead(void* buffer, size_t elemSize, size_t count, OpenFile* f);

// ---------------------------------------------------------------- compression

// Size after decompression of a compressed block of srcSize bytes; with dst
// (dstSize bytes) also decompresses into it. -1 for a malformed block: sizes
// that do not fit, a back-reference outside the output, a token cut off by the
// end, or the unused distance code 3.
int64_t Decompress(const void* src, size_t srcSize, void* dst, size_t dstSize);
// Appends the compressed block of src to out (header included).
void ArchiveCompress(const unsigned char* src, size_t n, std::vector<unsigned char>* out);

// ---------------------------------------------------------------- packing and images

struct ArchivePackOptions {
    int version = 3;        // 0..3; 0 and 1 never compress
    int compress = 0;       // 1 compresses members that shrink
    std::string keyString;  // empty: the default key
    int secondKey = 0;      // 1 scrambles with the second key
};
// Packs the folder dir (recursively) into an archive image. 0, or -1 with a
// reason in *error.
int ArchivePackFolder(const char* dir, const ArchivePackOptions& options,
                      std::vector<unsigned char>* out, std::string* error);

// An archive read whole into memory for the tool and the fuzzer.
struct ArchiveImageMember {
    std::string path;  // original names joined by '/'
    int isDir;
    ArchiveEntry entry;
    uint32_t entryOffset;
};
struct ArchiveImage {
    Archive archive;                          // info points into data
    std::vector<unsigned char> data;          // the whole file, descrambled
    std::vector<ArchiveImageMember> members;  // every entry, parents first
};
// Descrambles and checks an archive image and lists its tree. 0, or -1 with
// a reason in *error.
int ArchiveImageLoad(const unsigned char* bytes, size_t size, const char* keyString,
                     ArchiveImage* out, std::string* error);
// The contents of a file member: 0, or -1 with a reason.
int ArchiveImageRead(const ArchiveImage& image, const ArchiveEntry& entry,
                     std::vector<unsigned char>* out, std::string* error);
