// The archive reader: keys and scrambling, path normalization, the search
// that maps a path to an archive member, the archive table and the member
// operations behind the archive-aware file-access table. Every offset read
// from an archive is checked against the block it points into before use.
#include "file/archive.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"

namespace {

uint16_t Get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The shift works on an int and the cast drops the bits above eight, so n has to stay below 8:
// Rotl(0x81, 1) gives 0x03.
uint8_t Rotl(uint8_t b, int n) {
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}
uint8_t Swap(uint8_t b) {
    return Rotl(b, 4);
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Length of the character at p in the public calls' encoding (a Shift-JIS
// trail byte may look like a separator; no byte of a UTF-8 character can).
size_t CharLen(const char* p) {
    // The length passed on is at most 4 and ends at the terminator, so a character cut off by the
    // end of the string is not measured with bytes that lie beyond it.
    return static_cast<size_t>(
        TextCharLength(reinterpret_cast<const unsigned char*>(p), strnlen(p, 4)));
}

// End of the component starting at p: the next separator or the terminator,
// never inside a two-byte character.
const char* ComponentEnd(const char* p) {
    while (*p && !IsSeparator(*p)) p += CharLen(p);
    return p;
}

// Appends n bytes of src upper-cased (a..z only, two-byte characters kept).
bool AppendUpper(char* out, size_t* len, size_t size, const char* src, size_t n) {
    // The comparison is >= because the terminator needs a byte too: n bytes fit only when len + n
    // is at most size - 1.
    if (*len + n >= size) return false;
    for (size_t i = 0; i < n;) {
        // A lead byte whose character would run past n is copied as a single byte, so neither src
        // nor out is overrun.
        const size_t c = CharLen(src + i) <= n - i ? CharLen(src + i) : 1;
        if (c == 1) {
            const char ch = src[i];
            out[(*len)++] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
        } else {
            // Names are matched byte for byte: only a..z are folded.
            memcpy(out + *len, src + i, c);
            *len += c;
        }
        i += c;
    }
    out[*len] = '\0';
    return true;
}

const char* Extension() {
    return g_archive.settings.extension[0] ? g_archive.settings.extension : "QVA";
}

// Index of the entry matching the name record among a directory's entries
// with (wantDir) or without the directory bit; the entry's file table offset,
// or -1.
int64_t FindInDir(const Archive* a, uint32_t dirOffset, const std::vector<unsigned char>& rec,
                  bool wantDir) {
    ArchiveDirRecord d;
    if (ArchiveReadDir(a, dirOffset, &d) != 0) return -1;
    // Entries are 40 or 44 bytes depending on the version; the wrong step would read every entry
    // after the first from the middle of another.
    const uint32_t step = ArchiveEntrySize(a->header.version);
    // The name table starts at offset 0 of the information block, so nameOffset needs no base and
    // is bounded by the block size alone.
    const uint64_t names = a->header.infoSize;
    for (uint64_t i = 0; i < d.count; ++i) {
        // Computed in 64 bits so that a large first or count cannot wrap around to a valid-looking
        // offset.
        const uint64_t off = d.first + i * step;
        if (off > 0xFFFFFFFFu) return -1;
        ArchiveEntry e;
        // Entries past the block end the directory: a count that lies stops here.
        if (ArchiveReadEntry(a, static_cast<uint32_t>(off), &e) != 0) return -1;
        if (((e.attributes & kArchiveAttrDirectory) != 0) != wantDir) continue;
        if (static_cast<uint64_t>(e.nameOffset) + rec.size() > names) continue;
        // The whole record is compared: length, checksum, name and zero padding. A name that is
        // merely a prefix of another therefore does not match, and with duplicates the first entry
        // wins.
        if (memcmp(a->info + e.nameOffset, rec.data(), rec.size()) == 0)
            return static_cast<int64_t>(off);
    }
    return -1;
}

// Leaves g_archive.table alone, so a caller freeing a listed archive must clear its slot.
// ArchiveOpen also passes half-built archives, whose info is still null.
void FreeArchive(Archive* a) {
    if (!a) return;
    if (a->stream) PlainStreamClose(a->stream);
    EngineFree(a->info);
    EngineFree(a);
}

// Reads the 24-byte header at offset 0 and descrambles it with key.
bool ReadHeader(PlainStream* s, const uint8_t key[12], ArchiveHeader* out) {
    unsigned char raw[kArchiveHeaderSize];
    // The seek is needed on each call because ArchiveOpen reads the header a second time when the
    // first key fails.
    if (PlainStreamSeek(s, 0, kSeekSet) != 0) return false;
    if (PlainStreamRead(raw, 1, sizeof raw, s) != sizeof raw) return false;
    ArchiveScramble(raw, sizeof raw, 0, key);
    return ArchiveParseHeader(raw, out) == 0;
}

}  // namespace

// ---------------------------------------------------------------- keys

void ArchiveMakeKey(const char* keyString, uint8_t key[12]) {
    uint8_t b[12];
    // A null string and an empty one take the same path, which also keeps the modulo below from
    // dividing by zero.
    const size_t n = keyString ? strlen(keyString) : 0;
    // "ABC" becomes ABCABCABCABC; characters after the twelfth have no influence on the key.
    for (size_t i = 0; i < 12; ++i)
        b[i] = n ? static_cast<uint8_t>(keyString[i % n]) : kArchiveKeyFill;
    // Each position has its own operation, and they are part of the archive format: changing one
    // makes existing archives unreadable. With the fill byte 0xA7, key[0] is 0x58 and key[1] is
    // 0x7A.
    key[0] = static_cast<uint8_t>(~b[0]);
    key[1] = Swap(b[1]);
    key[2] = Rotl(b[2], 1);
    key[3] = b[3] ^ 0x5A;
    key[4] = static_cast<uint8_t>(~Swap(b[4]));
    key[5] = Rotl(b[5], 3) ^ 0xC3;
    key[6] = Swap(b[6]) ^ 0x3C;
    key[7] = static_cast<uint8_t>(~Rotl(b[7], 2));
    key[8] = Rotl(b[8], 5);
    key[9] = b[9] ^ 0x96;
    key[10] = static_cast<uint8_t>(~(b[10] ^ 0x21));
    key[11] = Rotl(Swap(b[11]), 1) ^ 0x69;
}

// XOR is its own inverse, so the same call scrambles and descrambles. The data may start anywhere
// in the file as long as fileOffset is the absolute position of data[0].
void ArchiveScramble(unsigned char* data, size_t n, uint64_t fileOffset, const uint8_t key[12]) {
    // 24 bytes are a whole number of key periods and of 8-byte words.
    unsigned char pattern[36];
    for (int i = 0; i < 36; ++i) pattern[i] = key[i % 12];
    // Aligns the key with the file position: at offset 30 the first byte uses key[6]. The start is
    // at most 11 and 24 bytes are used from there, which stays inside the 36-byte pattern.
    const unsigned char* k = pattern + fileOffset % 12;
    uint64_t k0, k1, k2;
    memcpy(&k0, k, 8);
    memcpy(&k1, k + 8, 8);
    memcpy(&k2, k + 16, 8);
    size_t i = 0;
    for (; i + 24 <= n; i += 24) {
        uint64_t w[3];
        // memcpy avoids unaligned access, and since data and key words are loaded the same way the
        // result does not depend on the byte order of the machine.
        memcpy(w, data + i, 24);
        w[0] ^= k0;
        w[1] ^= k1;
        w[2] ^= k2;
        memcpy(data + i, w, 24);
    }
    // i is a multiple of 24 here, so the tail continues at k[0] without a break in the key
    // sequence.
    for (; i < n; ++i) data[i] ^= k[i % 24];
}

// Only signature and version are judged here. The offsets are taken as they come, and ArchiveOpen
// compares them with the file and block sizes before using them.
int ArchiveParseHeader(const unsigned char raw[kArchiveHeaderSize], ArchiveHeader* out) {
    if (raw[0] != 'Q' || raw[1] != 'V') return -1;
    out->version = Get16(raw + 2);
    if (out->version > 3) return -1;
    out->infoSize = Get32(raw + 4);
    out->dataStart = Get32(raw + 8);
    out->infoOffset = Get32(raw + 12);
    out->fileTable = Get32(raw + 16);
    out->dirTable = Get32(raw + 20);
    return 0;
}

// ---------------------------------------------------------------- names

int ArchiveMakeNameRecord(const char* name, size_t length, std::vector<unsigned char>* out) {
    if (length == 0 || length >= kArchivePathSize) return -1;
    // Counts 4-byte groups with at least one zero byte left over: 6 characters need 2 groups, 8
    // characters need 3. The stored name is thus zero-terminated even when its length is a
    // multiple of four.
    const size_t units = length / 4 + 1;
    char upper[kArchivePathSize + 4];
    size_t len = 0;
    if (!AppendUpper(upper, &len, sizeof upper, name, length)) return -1;
    // A 16-bit sum of the upper-cased bytes. "ab.txt" gives 433 (0x1B1), so its record is 02 00 B1
    // 01 followed by "AB.TXT" and two zero bytes, 12 bytes in all.
    uint16_t check = 0;
    for (size_t i = 0; i < len; ++i)
        check = static_cast<uint16_t>(check + static_cast<uint8_t>(upper[i]));
    const size_t start = out->size();
    // The record is short, but the engine's calls must not let an
    // allocation failure out as an exception.
    try {
        out->resize(start + 4 + 4 * units, 0);
    } catch (...) {
        return -1;
    }
    unsigned char* p = out->data() + start;
    p[0] = static_cast<unsigned char>(units);
    p[1] = static_cast<unsigned char>(units >> 8);
    p[2] = static_cast<unsigned char>(check);
    p[3] = static_cast<unsigned char>(check >> 8);
    memcpy(p + 4, upper, len);
    return 0;
}

// Builds the result from left to right, with out holding the path so far and no trailing
// separator. With the current directory /Game/Data, "..\img\a.png" becomes /GAME/IMG/A.PNG. On
// failure out may hold a partial path.
int NormalizePath(const char* path, char* out, size_t size) {
    if (!path || !out || size < 2) return -1;
    size_t len = 0;
    out[0] = '\0';
    const char* p = path;
    if (IsSeparator(*p)) {
        ++p;  // from the root
    } else {
        // A relative path starts from the current directory, whose trailing separators are removed
        // because each component below brings its own '/'.
        char cwd[kArchivePathSize];
        if (SysGetCurrentDir(cwd, sizeof cwd) != 0 || cwd[0] != '/') return -1;
        if (!AppendUpper(out, &len, size, cwd, strlen(cwd))) return -1;
        while (len > 0 && IsSeparator(out[len - 1])) out[--len] = '\0';
    }
    while (*p) {
        const char* e = ComponentEnd(p);
        const size_t n = static_cast<size_t>(e - p);
        if (n == 0) return -1;  // two separators in a row
        if (n == 1 && p[0] == '.') {
            // stays
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 0 && out[len - 1] != '/') --len;
            if (len > 0) --len;  // the separator; the root itself stays
            out[len] = '\0';
        } else {
            // Leaves room for the separator and the terminator; AppendUpper then checks the
            // component itself.
            if (len + 1 >= size) return -1;
            out[len++] = '/';
            if (!AppendUpper(out, &len, size, p, n)) return -1;
        }
        p = e;
        if (*p) {
            ++p;
            if (!*p) return -1;  // a trailing separator names no file
        }
    }
    // An empty result means the root, reached by "/" or by as many ".." as there were components;
    // further ".." stay there.
    if (len == 0) {
        out[len++] = '/';
        out[len] = '\0';
    }
    return 0;
}

// ---------------------------------------------------------------- lookup

int ArchiveReadEntry(const Archive* a, uint32_t offset, ArchiveEntry* out) {
    const uint32_t size = ArchiveEntrySize(a->header.version);
    // The sum is made in 64 bits, since fileTable + offset could wrap in 32 bits and pass the
    // check below.
    const uint64_t at = static_cast<uint64_t>(a->header.fileTable) + offset;
    if (at + size > a->header.infoSize) return -1;
    const unsigned char* p = a->info + at;
    out->nameOffset = Get32(p);
    out->attributes = Get32(p + 4);
    out->dataOrDir = Get32(p + 32);
    out->size = Get32(p + 36);
    // Versions 0 and 1 have 40-byte entries that end before this field, so they report "stored as
    // is" instead of reading into the next entry.
    out->packedSize = a->header.version >= 2 ? Get32(p + 40) : kArchiveNone;
    return 0;
}

int ArchiveReadDir(const Archive* a, uint32_t offset, ArchiveDirRecord* out) {
    const uint64_t at = static_cast<uint64_t>(a->header.dirTable) + offset;
    if (at + kArchiveDirRecordSize > a->header.infoSize) return -1;
    const unsigned char* p = a->info + at;
    out->self = Get32(p);
    out->parent = Get32(p + 4);
    out->count = Get32(p + 8);
    out->first = Get32(p + 12);
    return 0;
}

int ArchiveChangeDir(Archive* a, const char* path, std::vector<unsigned char>* missing,
                     int* missingIsLast) {
    if (missingIsLast) *missingIsLast = 0;
    // "." and ".." are recognized only as the whole path. Inside a longer path they are looked up
    // as ordinary names, so paths have to be normalized first.
    if (!strcmp(path, ".")) return 0;
    if (IsSeparator(path[0]) && path[1] == '\0') {
        a->currentDir = 0;
        return 0;
    }
    if (!strcmp(path, "..")) {
        ArchiveDirRecord d;
        // The root has no parent, so going up from it fails and leaves the current directory
        // unchanged.
        if (ArchiveReadDir(a, a->currentDir, &d) != 0 || d.parent == kArchiveNone) return -1;
        ArchiveDirRecord parent;
        if (ArchiveReadDir(a, d.parent, &parent) != 0) return -1;
        a->currentDir = d.parent;
        return 0;
    }
    const char* p = path;
    if (IsSeparator(*p)) {
        a->currentDir = 0;
        ++p;
    }
    std::vector<unsigned char> rec;
    // Enters one folder per turn and moves currentDir as it goes, so a failure leaves it at the
    // last folder that was found. ArchiveFindEntry relies on this; other callers that need the old
    // directory must save it themselves.
    while (*p) {
        const char* e = ComponentEnd(p);
        rec.clear();
        if (ArchiveMakeNameRecord(p, static_cast<size_t>(e - p), &rec) != 0) return -1;
        const int64_t found = FindInDir(a, a->currentDir, rec, true);
        ArchiveEntry entry;
        ArchiveDirRecord d;
        if (found < 0 || ArchiveReadEntry(a, static_cast<uint32_t>(found), &entry) != 0 ||
            ArchiveReadDir(a, entry.dataOrDir, &d) != 0) {
            if (missing) missing->swap(rec);
            // True only if the string ends right after the component: for a missing "A/" the
            // separator still follows, so it does not count as last.
            if (missingIsLast) *missingIsLast = *e == '\0';
            return -1;
        }
        // Set only after ArchiveReadDir accepted the record, so currentDir keeps pointing inside
        // the block.
        a->currentDir = entry.dataOrDir;
        p = *e ? e + 1 : e;
    }
    return 0;
}

int64_t ArchiveFindEntry(Archive* a, const char* path) {
    // The walk moves the archive's shared currentDir, so it is restored on every path that may
    // have changed it.
    const uint32_t saved = a->currentDir;
    std::vector<unsigned char> rec;
    if (*ComponentEnd(path) == '\0') {
        if (ArchiveMakeNameRecord(path, strlen(path), &rec) != 0) return -1;
    } else {
        int isLast = 0;
        // The walk is expected to fail at the file name. For "IMG/A.PNG" it enters IMG, finds no
        // folder A.PNG, and returns with currentDir at IMG and the name record of A.PNG in rec,
        // ready for the file search below.
        if (ArchiveChangeDir(a, path, &rec, &isLast) == 0 || !isLast) {
            // A folder, or a folder on the way is missing: only the last
            // component may name the file.
            a->currentDir = saved;
            return -1;
        }
    }
    const int64_t found = FindInDir(a, a->currentDir, rec, false);
    a->currentDir = saved;
    return found;
}

// ---------------------------------------------------------------- table

int ArchiveOpen(const char* name, int hint) {
    // The hint saves the scan but is only trusted after comparing the path, because the slot may
    // have been closed and given to another archive since.
    if (hint >= 0 && hint < kMaxArchives && g_archive.table[hint] &&
        !strcmp(g_archive.table[hint]->path, name)) {
        g_archive.table[hint]->useCount += 1;
        return hint;
    }
    // An archive nobody uses still counts as open here, so reopening it costs no file access.
    for (int i = 0; i < kMaxArchives; ++i) {
        if (g_archive.table[i] && !strcmp(g_archive.table[i]->path, name)) {
            g_archive.table[i]->useCount += 1;
            return i;
        }
    }
    if (strlen(name) >= kArchivePathSize) return -1;
    int slot = 0;
    while (slot < kMaxArchives && g_archive.table[slot]) ++slot;
    if (slot == kMaxArchives) {
        // Unused archives are kept until the table is full and are closed only now; if all slots
        // are in use, the open fails.
        ArchiveCloseUnused();
        slot = 0;
        while (slot < kMaxArchives && g_archive.table[slot]) ++slot;
        if (slot == kMaxArchives) return -1;
    }

    // The names are upper-cased; the files on disk are found whatever their case.
    char real[kArchivePathSize];
    if (SysResolvePathNoCase(name, real, sizeof real, TextIsUtf8() ? 0 : 1) != 0) return -1;
    PlainStream* s = PlainStreamOpen(real, 0);
    if (!s) return -1;
    // Zeroed memory lets FreeArchive run after any failure below, with info still null.
    Archive* a = static_cast<Archive*>(EngineAllocZero(sizeof(Archive), "QvArchive_", __LINE__));
    if (!a) {
        PlainStreamClose(s);
        return -1;
    }
    a->stream = s;
    a->fileSize = s->size;
    ArchiveMakeKey(g_archive.settings.useKeyString ? g_archive.settings.keyString : nullptr,
                   a->key);
    if (!ReadHeader(s, a->key, &a->header)) {
        // Whichever key opens the header stays in a->key and descrambles the information block and
        // the member data later on.
        memcpy(a->key, kArchiveSecondKey, sizeof a->key);
        if (!ReadHeader(s, a->key, &a->header)) {
            FreeArchive(a);
            return -1;
        }
    }
    const ArchiveHeader& h = a->header;
    // The information block must lie in the file and hold the root record.
    if (static_cast<uint64_t>(h.infoOffset) + h.infoSize > static_cast<uint64_t>(a->fileSize) ||
        static_cast<uint64_t>(h.dirTable) + kArchiveDirRecordSize > h.infoSize ||
        h.fileTable > h.infoSize || h.dataStart > a->fileSize) {
        FreeArchive(a);
        return -1;
    }
    a->info = static_cast<unsigned char*>(EngineAlloc(h.infoSize, "QvArchive_", __LINE__));
    if (!a->info || PlainStreamSeek(s, h.infoOffset, kSeekSet) != 0 ||
        PlainStreamRead(a->info, 1, h.infoSize, s) != h.infoSize) {
        FreeArchive(a);
        return -1;
    }
    // The block starts at infoOffset in the file, so the key phase follows from that offset and
    // not from zero.
    ArchiveScramble(a->info, h.infoSize, h.infoOffset, a->key);
    a->currentDir = 0;
    a->useCount = 1;
    memcpy(a->path, name, strlen(name) + 1);
    // Entered only after every check has passed, so a failed open never leaves an archive in the
    // table.
    g_archive.table[slot] = a;
    return slot;
}

// Gives back one use and nothing more. The archive stays open at zero, which makes the next open
// of the same name cheap.
void ArchiveRelease(int index) {
    if (index < 0 || index >= kMaxArchives || !g_archive.table[index]) return;
    g_archive.table[index]->useCount -= 1;
}

// Archives still in use stay in the table. Forgetting lastUsed makes the next open search all
// folder prefixes again.
void ArchiveClearTable() {
    ArchiveCloseUnused();
    g_archive.lastUsed.name[0] = '\0';
    g_archive.lastUsed.prefixLength = 0;
    g_archive.lastUsed.index = -1;
}

// Slots are emptied in place and the others do not move, because open members refer to their
// archive by index.
void ArchiveCloseUnused() {
    for (int i = 0; i < kMaxArchives; ++i) {
        Archive* a = g_archive.table[i];
        if (a && a->useCount <= 0) {
            FreeArchive(a);
            g_archive.table[i] = nullptr;
        }
    }
}

// ---------------------------------------------------------------- members

namespace {

// Member state for the entry at entryOffset: 0, or -1 when its data does not
// lie inside the archive or does not decompress.
int SetUpMember(Archive* a, uint32_t entryOffset, ArchiveMember* m) {
    ArchiveEntry e;
    if (ArchiveReadEntry(a, entryOffset, &e) != 0) return -1;
    *m = ArchiveMember{};
    m->entry = entryOffset;
    m->size = e.size;
    // dataOrDir counts from dataStart; the sum is the absolute file position that reading and
    // descrambling need.
    m->dataPos = static_cast<int64_t>(a->header.dataStart) + e.dataOrDir;
    const bool packed = a->header.version >= 2 && e.packedSize != kArchiveNone;
    // Data stored as is needs no buffer, only proof that it ends inside the file; copy stays null
    // and ArchiveMemberRead goes to the stream.
    if (!packed) return m->dataPos + m->size <= a->fileSize ? 0 : -1;

    // Compressed: a block that cannot hold the size it claims is refused
    // before anything is allocated for it.
    if (m->dataPos + static_cast<int64_t>(e.packedSize) > a->fileSize ||
        e.packedSize < kArchiveCompressedHeader || e.size > kArchiveMaxMemberCopy ||
        static_cast<uint64_t>(e.size) > static_cast<uint64_t>(e.packedSize) * 2049)
        return -1;
    // Even the best token yields 8195 bytes from 4 (key, code, length byte, one distance byte), a
    // ratio just under 2049, so a larger claimed size cannot be true.
    unsigned char* packedBytes =
        static_cast<unsigned char*>(EngineAlloc(e.packedSize, "QvArchive_", __LINE__));
    if (!packedBytes) return -1;
    // An empty member still gets one byte: a non-null copy is what marks a member as decompressed
    // for ArchiveMemberRead.
    m->copy = static_cast<unsigned char*>(EngineAlloc(e.size ? e.size : 1, "QvArchive_", __LINE__));
    int result = -1;
    if (m->copy && PlainStreamSeek(a->stream, m->dataPos, kSeekSet) == 0 &&
        PlainStreamRead(packedBytes, 1, e.packedSize, a->stream) == e.packedSize) {
        ArchiveScramble(packedBytes, e.packedSize, static_cast<uint64_t>(m->dataPos), a->key);
        // The size in the block's own header must agree with the entry: any other result,
        // including a smaller one, refuses the member.
        if (Decompress(packedBytes, e.packedSize, m->copy, e.size) == static_cast<int64_t>(e.size))
            result = 0;
    }
    EngineFree(packedBytes);
    if (result != 0) {
        EngineFree(m->copy);
        m->copy = nullptr;
    }
    return result;
}

}  // namespace

int ArchiveOpenMember(const char* path, OpenFile* f) {
    char norm[kArchivePathSize];
    // A path the archive search cannot read is left to the plain file.
    if (NormalizePath(path, norm, sizeof norm) != 0) return 0;

    int index = -1;
    const char* member = nullptr;
    auto& last = g_archive.lastUsed;
    // The character after the prefix must be a separator, otherwise the archive for /GAME/DATA
    // would also claim /GAME/DATA2/X.
    if (last.name[0] && !strncmp(norm, last.name, last.prefixLength) &&
        norm[last.prefixLength] == '/') {
        // Called even for the remembered archive, because each open member needs its own use and
        // the archive may have been closed meanwhile.
        index = ArchiveOpen(last.name, last.index);
        if (index < 0) return 0;
        member = norm + last.prefixLength + 1;
    } else {
        const char* p = norm + 1;
        // Tries the shortest prefix first: /GAME/DATA/IMG/A.PNG looks for /GAME.QVA, then
        // /GAME/DATA.QVA, then /GAME/DATA/IMG.QVA (with the default extension). The first that
        // opens covers the path, and deeper ones are not tried.
        while (*p) {
            const char* e = ComponentEnd(p);
            if (*e == '\0') break;  // the last component is the file itself
            char name[kArchivePathSize + 20];
            const int n = snprintf(name, sizeof name, "%.*s.%s", static_cast<int>(e - norm), norm,
                                   Extension());
            // A name cut short by snprintf or too long for the table is skipped instead of being
            // opened under a wrong name.
            if (n > 0 && static_cast<size_t>(n) < kArchivePathSize) {
                const int k = ArchiveOpen(name, -1);
                if (k >= 0) {
                    index = k;
                    memcpy(last.name, name, static_cast<size_t>(n) + 1);
                    last.prefixLength = static_cast<size_t>(e - norm);
                    last.index = k;
                    member = e + 1;
                    break;
                }
            }
            p = e + 1;
        }
        if (index < 0) return 0;
    }

    Archive* a = g_archive.table[index];
    const int64_t entry = ArchiveFindEntry(a, member);
    if (entry < 0 || SetUpMember(a, static_cast<uint32_t>(entry), &f->member) != 0) {
        // The use taken by ArchiveOpen must be returned here, since no member will be closed
        // later. The result is -1 and not 0 because the archive covers the path.
        ArchiveRelease(index);
        return -1;
    }
    f->kind = 1;
    // The index stays valid while the member is open: its use keeps ArchiveCloseUnused from
    // emptying the slot.
    f->archive = index;
    return 1;
}

// Must be called exactly once per successful open, as a second call would take away a use that
// belongs to another member.
int ArchiveMemberClose(OpenFile* f) {
    ArchiveRelease(f->archive);
    EngineFree(f->member.copy);
    f->member.copy = nullptr;
    return 0;
}

int ArchiveMemberSeek(OpenFile* f, int64_t offset, int origin) {
    ArchiveMember& m = f->member;
    int64_t target = offset;
    if (origin == kSeekCur) target = m.position + offset;
    if (origin == kSeekEnd) target = m.size + offset;
    // Targets outside the member are clamped, not refused: with size 100 and position 40, moving
    // by 80 from the current position ends at 100, and by -60 at 0.
    if (target < 0) target = 0;
    if (target > m.size) target = m.size;
    m.position = target;
    // Reads return nothing while the flag is set, so a seek is what makes the member readable
    // again.
    m.endFlag = 0;
    return 0;
}

// Whole elements, like a plain file: a caller sizing its buffer by elements
// never gets a byte count it could take for an element count.
size_t ArchiveMemberRead(void* buffer, size_t elemSize, size_t count, OpenFile* f) {
    ArchiveMember& m = f->member;
    if (!buffer || elemSize == 0 || m.endFlag) return 0;
    // The flag is raised by the read that finds nothing left, not by the one that delivers the
    // last byte.
    if (m.position >= m.size) {
        m.endFlag = 1;
        return 0;
    }
    const size_t n = ElementsThatFit(elemSize, count, static_cast<uint64_t>(m.size - m.position));
    // Fewer bytes than one element count as the end: with 10 bytes left and elements of 4, one
    // read delivers two elements and the next finds only 2 bytes and stops.
    if (n == 0) {
        m.endFlag = 1;
        return 0;
    }
    size_t bytes = n * elemSize;
    if (m.copy) {
        memcpy(buffer, m.copy + m.position, bytes);
    } else {
        Archive* a = g_archive.table[f->archive];
        const int64_t at = m.dataPos + m.position;
        // Members of one archive share its stream, so the position left by an earlier read cannot
        // be relied on.
        if (PlainStreamSeek(a->stream, at, kSeekSet) != 0) return 0;
        bytes = PlainStreamRead(buffer, 1, bytes, a->stream);
        // Only the bytes actually read are descrambled, with the key phase of their absolute
        // position, so reads may start anywhere in the member.
        ArchiveScramble(static_cast<unsigned char*>(buffer), bytes, static_cast<uint64_t>(at),
                        a->key);
    }
    m.position += static_cast<int64_t>(bytes);
    m.endFlag = 0;
    return bytes / elemSize;
}
