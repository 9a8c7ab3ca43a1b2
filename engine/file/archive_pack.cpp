// Packing a folder into an archive, and reading a whole archive image for the
// tool (list, extract, verify) and the fuzzer. The runtime reader is in
// archive.cpp; both use the same checked lookups.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "file/archive.h"

namespace fs = std::filesystem;

namespace {

// Turns a folder tree into one scrambled archive in memory, and turns such bytes back into a
// member list and member contents. Packing builds a sorted tree of nodes, walks it breadth first
// into growing buffers for data, names and file entries, then adds the directory table and a
// header. Loading finds the key under which the header parses, unscrambles a copy and walks the
// directory records, checking offsets as it goes. Reading a member needs an image that loaded
// successfully, because it relies on that header and copy. Failures return -1 with a message in
// error.
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(std::vector<unsigned char>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v->push_back(static_cast<unsigned char>(x >> (8 * i)));
}
void Put16(std::vector<unsigned char>* v, uint32_t x) {
    v->push_back(static_cast<unsigned char>(x));
    v->push_back(static_cast<unsigned char>(x >> 8));
}

struct Node {
    std::string name;  // bytes of the name on disk
    fs::path path;
    bool dir = false;
    std::vector<Node> children;
};

// Fills node->children from dir, then recurses. The order is fixed: list everything, sort, then
// descend, because growing or sorting the vector would move the nodes that the recursive calls
// write into.
int Scan(const fs::path& dir, Node* node, int depth, std::string* error) {
    // The root is depth 0, so 128 levels below it still pass and level 129 fails, which bounds the
    // recursion.
    if (depth > 128) {
        *error = "folders nested too deeply: " + dir.string();
        return -1;
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        *error = "cannot read folder " + dir.string() + ": " + ec.message();
        return -1;
    }
    for (const fs::directory_entry& e : it) {
        Node child;
        child.name = e.path().filename().string();
        child.path = e.path();
        // symlink_status does not follow links, so a link to a folder is not entered and cannot
        // lead the scan round in a loop. status below does follow them, so a link to a regular
        // file is packed with its target's contents.
        const fs::file_status link = e.symlink_status(ec);
        if (fs::is_directory(link)) {
            child.dir = true;
        } else if (!fs::is_regular_file(e.status(ec))) {
            continue;  // sockets, devices, links to folders: not archive material
        }
        node->children.push_back(std::move(child));
    }
    std::sort(node->children.begin(), node->children.end(),
              [](const Node& a, const Node& b) { return a.name < b.name; });
    // Names are matched upper-cased: two that differ only in case would clash.
    std::set<std::string> seen;
    for (Node& c : node->children) {
        std::vector<unsigned char> rec;
        if (ArchiveMakeNameRecord(c.name.data(), c.name.size(), &rec) != 0) {
            *error = "name too long: " + c.path.string();
            return -1;
        }
        // The record holds the upper-cased name, so a.txt and A.txt give equal bytes and the
        // second insert fails.
        if (!seen.insert(std::string(rec.begin(), rec.end())).second) {
            *error = "names differ only in case: " + c.path.string();
            return -1;
        }
        if (c.dir && Scan(c.path, &c, depth + 1, error) != 0) return -1;
    }
    return 0;
}

bool ReadWhole(const fs::path& p, std::vector<unsigned char>* out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff n = in.tellg();
    if (n < 0) return false;
    in.seekg(0);
    out->resize(static_cast<size_t>(n));
    return n == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), n));
}

// Upper-cased name, then the name as it was (same length), both padded.
void AppendName(const std::string& name, std::vector<unsigned char>* names) {
    const size_t start = names->size();
    ArchiveMakeNameRecord(name.data(), name.size(), names);
    // The record is a 4-byte head and the padded upper-cased name, so the rest after the head is
    // the room the second copy gets. With 8 padded bytes, the original name starts 12 bytes after
    // the record does.
    const size_t padded = names->size() - start - 4;
    const size_t at = names->size();
    names->resize(at + padded, 0);
    memcpy(names->data() + at, name.data(), name.size());
}

}  // namespace

// Builds the image in out, which stays untouched on failure because it is cleared only after the
// last check. Name offsets count from the start of the information block, entry offsets from the
// file table, and dataOrDir from the data start for a file or from the directory table for a
// folder.
int ArchivePackFolder(const char* dir, const ArchivePackOptions& options,
                      std::vector<unsigned char>* out, std::string* error) {
    if (options.version < 0 || options.version > 3) {
        *error = "version must be 0..3";
        return -1;
    }
    Node root;
    root.dir = true;
    root.path = dir;
    if (!fs::is_directory(root.path)) {
        *error = std::string("not a folder: ") + dir;
        return -1;
    }
    if (Scan(root.path, &root, 0, error) != 0) return -1;

    const uint16_t version = static_cast<uint16_t>(options.version);
    const bool compress = options.compress && version >= 2;
    std::vector<unsigned char> names, files, data;
    struct DirInfo {
        const Node* node;
        uint32_t self, parent, first, count;
    };
    // Serves both as work queue and as directory table: index times record size is a record's
    // offset. The root has neither an entry nor a parent, hence the two kArchiveNone.
    std::vector<DirInfo> dirs = {{&root, kArchiveNone, kArchiveNone, 0, 0}};
    std::vector<unsigned char> contents, packed;
    for (size_t di = 0; di < dirs.size(); ++di) {
        // The pointer is copied out because push_back below may move dirs; the nodes themselves
        // stay where they are.
        const Node* d = dirs[di].node;
        // All children of one folder are appended before the next folder is taken, so first and
        // count describe one unbroken run of entries.
        dirs[di].first = static_cast<uint32_t>(files.size());
        dirs[di].count = static_cast<uint32_t>(d->children.size());
        for (const Node& c : d->children) {
            const uint32_t entryOffset = static_cast<uint32_t>(files.size());
            const uint32_t nameOffset = static_cast<uint32_t>(names.size());
            AppendName(c.name, &names);
            uint32_t dataOrDir = 0, size = 0, packedSize = kArchiveNone;
            if (c.dir) {
                // This is the record the folder is about to get. With only the root queued,
                // dirs.size() is 1, so the first subfolder points one record into the table.
                dataOrDir = static_cast<uint32_t>(dirs.size() * kArchiveDirRecordSize);
                dirs.push_back(
                    {&c, entryOffset, static_cast<uint32_t>(di * kArchiveDirRecordSize), 0, 0});
            } else {
                if (!ReadWhole(c.path, &contents)) {
                    *error = "cannot read " + c.path.string();
                    return -1;
                }
                if (contents.size() >= kArchiveMaxMemberCopy || data.size() > 0xF0000000u) {
                    *error = "too large for an archive: " + c.path.string();
                    return -1;
                }
                dataOrDir = static_cast<uint32_t>(data.size());
                size = static_cast<uint32_t>(contents.size());
                packed.clear();
                if (compress && !contents.empty())
                    ArchiveCompress(contents.data(), contents.size(), &packed);
                // The packed form is kept only if smaller: 100 bytes that pack to 100 or more are
                // stored raw and packedSize stays kArchiveNone, which is how ArchiveImageRead
                // tells the two apart.
                if (!packed.empty() && packed.size() < contents.size()) {
                    packedSize = static_cast<uint32_t>(packed.size());
                    data.insert(data.end(), packed.begin(), packed.end());
                } else {
                    data.insert(data.end(), contents.begin(), contents.end());
                }
            }
            Put32(&files, nameOffset);
            Put32(&files, c.dir ? kArchiveAttrDirectory : 0x20);
            // These 24 bytes stay zero. An entry is 40 bytes with them, or 44 from version 2 on,
            // and has to match the step ArchiveEntrySize gives the loader.
            files.resize(files.size() + 24, 0);
            Put32(&files, dataOrDir);
            Put32(&files, size);
            if (version >= 2) Put32(&files, packedSize);
        }
    }
    std::vector<unsigned char> dirTable;
    for (const DirInfo& d : dirs) {
        Put32(&dirTable, d.self);
        Put32(&dirTable, d.parent);
        Put32(&dirTable, d.count);
        Put32(&dirTable, d.first);
    }
    const uint64_t infoSize = names.size() + files.size() + dirTable.size();
    const uint64_t total = kArchiveHeaderSize + data.size() + infoSize;
    // This also covers the 32-bit casts made while building: no table offset exceeds the total, so
    // if the total fits, none of them was cut.
    if (total > 0xFFFFFFFFu) {
        *error = "archive would pass 4 GB";
        return -1;
    }
    out->clear();
    out->reserve(total);
    out->push_back('Q');
    out->push_back('V');
    Put16(out, version);
    Put32(out, static_cast<uint32_t>(infoSize));
    Put32(out, static_cast<uint32_t>(kArchiveHeaderSize));
    // The information block follows the data, and the two fields after its size count from its
    // start. With 50 bytes of names and 80 of entries they are 50 and 130.
    Put32(out, static_cast<uint32_t>(kArchiveHeaderSize + data.size()));
    Put32(out, static_cast<uint32_t>(names.size()));
    Put32(out, static_cast<uint32_t>(names.size() + files.size()));
    out->insert(out->end(), data.begin(), data.end());
    out->insert(out->end(), names.begin(), names.end());
    out->insert(out->end(), files.begin(), files.end());
    out->insert(out->end(), dirTable.begin(), dirTable.end());

    uint8_t key[12];
    if (options.secondKey)
        memcpy(key, kArchiveSecondKey, sizeof key);
    else
        ArchiveMakeKey(options.keyString.empty() ? nullptr : options.keyString.c_str(), key);
    ArchiveScramble(out->data(), out->size(), 0, key);
    return 0;
}

// Resets out, then fills in the header, an unscrambled copy of bytes and the member list. After -1
// it may hold a partial result that must not be used.
int ArchiveImageLoad(const unsigned char* bytes, size_t size, const char* keyString,
                     ArchiveImage* out, std::string* error) {
    *out = ArchiveImage{};
    if (size < kArchiveHeaderSize) {
        *error = "shorter than an archive header";
        return -1;
    }
    Archive& a = out->archive;
    ArchiveMakeKey(keyString && *keyString ? keyString : nullptr, a.key);
    unsigned char raw[kArchiveHeaderSize];
    memcpy(raw, bytes, sizeof raw);
    ArchiveScramble(raw, sizeof raw, 0, a.key);
    if (ArchiveParseHeader(raw, &a.header) != 0) {
        memcpy(a.key, kArchiveSecondKey, sizeof a.key);
        // Unscrambling works in place, so the header is copied afresh before the second key is
        // tried. a.key keeps the key that worked, for the whole image below.
        memcpy(raw, bytes, sizeof raw);
        ArchiveScramble(raw, sizeof raw, 0, a.key);
        if (ArchiveParseHeader(raw, &a.header) != 0) {
            *error = "not an archive (signature or version) for this key";
            return -1;
        }
    }
    const ArchiveHeader& h = a.header;
    // The sums are done in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass.
    // The directory table needs room for at least the root record.
    if (static_cast<uint64_t>(h.infoOffset) + h.infoSize > size ||
        static_cast<uint64_t>(h.dirTable) + kArchiveDirRecordSize > h.infoSize ||
        h.fileTable > h.infoSize || h.dataStart > size) {
        *error = "header points outside the file";
        return -1;
    }
    out->data.assign(bytes, bytes + size);
    ArchiveScramble(out->data.data(), size, 0, a.key);
    // Points into out->data, so that vector must not be resized while the archive is in use.
    a.info = out->data.data() + h.infoOffset;
    a.fileSize = static_cast<int64_t>(size);

    // Breadth first, each directory record once: records that point back up
    // or at each other cannot make the walk go round.
    struct Pending {
        uint32_t dir;
        std::string path;
    };
    std::vector<Pending> queue = {{0, ""}};
    std::set<uint32_t> visited = {0};
    const uint32_t step = ArchiveEntrySize(h.version);
    for (size_t qi = 0; qi < queue.size(); ++qi) {
        const Pending cur = queue[qi];
        ArchiveDirRecord d;
        if (ArchiveReadDir(&a, cur.dir, &d) != 0) {
            *error = "directory record outside the information block";
            return -1;
        }
        if (static_cast<uint64_t>(d.count) * step > h.infoSize) {
            *error = "directory holds more entries than fit";
            return -1;
        }
        for (uint32_t i = 0; i < d.count; ++i) {
            const uint64_t off = static_cast<uint64_t>(d.first) + static_cast<uint64_t>(i) * step;
            ArchiveEntry e;
            if (off > 0xFFFFFFFFu || ArchiveReadEntry(&a, static_cast<uint32_t>(off), &e) != 0) {
                *error = "file table entry outside the information block";
                return -1;
            }
            if (static_cast<uint64_t>(e.nameOffset) + 4 > h.infoSize) {
                *error = "name outside the information block";
                return -1;
            }
            const unsigned char* rec = a.info + e.nameOffset;
            // The length counts units of four bytes: 3 units mean 12 bytes of padded name after
            // the 4-byte head.
            const uint64_t units = rec[0] | (rec[1] << 8);
            const uint64_t bytesLen = 4 * units;
            if (units == 0 || e.nameOffset + 4 + bytesLen > h.infoSize) {
                *error = "name outside the information block";
                return -1;
            }
            const char* upper = reinterpret_cast<const char*>(rec + 4);
            const size_t len = strnlen(upper, bytesLen);
            if (len == 0 || len == bytesLen) {
                *error = "name record without its terminator";
                return -1;
            }
            std::string name(upper, len);
            // The packer keeps the name as it was behind the upper-cased one.
            if (e.nameOffset + 4 + 2 * bytesLen <= h.infoSize) {
                const char* orig = upper + bytesLen;
                std::vector<unsigned char> r1, r2;
                // The second copy is used only if it has the same length and upper-cases to the
                // same record. Otherwise these bytes may belong to something else, and the
                // upper-cased name stays.
                if (strnlen(orig, bytesLen) == len && ArchiveMakeNameRecord(orig, len, &r1) == 0 &&
                    ArchiveMakeNameRecord(upper, len, &r2) == 0 && r1 == r2)
                    name.assign(orig, len);
            }
            if (name == "." || name == ".." || name.find('/') != std::string::npos) {
                *error = "unsafe member name '" + name + "'";
                return -1;
            }
            if (out->members.size() >= (1u << 20)) {
                *error = "too many entries";
                return -1;
            }
            const std::string path = cur.path.empty() ? name : cur.path + "/" + name;
            const bool isDir = (e.attributes & kArchiveAttrDirectory) != 0;
            out->members.push_back({path, isDir ? 1 : 0, e, static_cast<uint32_t>(off)});
            if (isDir) {
                // The root's offset 0 is in the set from the start, so a folder entry that points
                // back to the root fails here too.
                if (!visited.insert(e.dataOrDir).second) {
                    *error = "directory '" + path + "' appears twice in the tree";
                    return -1;
                }
                queue.push_back({e.dataOrDir, path});
            }
        }
    }
    return 0;
}

// Expects a file entry of this image; a folder's dataOrDir is a directory-table offset and means
// nothing here. The image is already unscrambled, so a raw member is a plain copy.
int ArchiveImageRead(const ArchiveImage& image, const ArchiveEntry& e,
                     std::vector<unsigned char>* out, std::string* error) {
    const ArchiveHeader& h = image.archive.header;
    const uint64_t at = static_cast<uint64_t>(h.dataStart) + e.dataOrDir;
    const bool packed = h.version >= 2 && e.packedSize != kArchiveNone;
    if (!packed) {
        if (at + e.size > image.data.size()) {
            *error = "data outside the file";
            return -1;
        }
        out->assign(image.data.begin() + static_cast<std::ptrdiff_t>(at),
                    image.data.begin() + static_cast<std::ptrdiff_t>(at + e.size));
        return 0;
    }
    if (at + e.packedSize > image.data.size() || e.packedSize < kArchiveCompressedHeader) {
        *error = "compressed data outside the file";
        return -1;
    }
    // Bounds the size before out is allocated from it: a packed size of 10 admits at most 20490
    // bytes.
    if (e.size > kArchiveMaxMemberCopy ||
        static_cast<uint64_t>(e.size) > static_cast<uint64_t>(e.packedSize) * 2049) {
        *error = "size after decompression does not fit the compressed size";
        return -1;
    }
    const unsigned char* src = image.data.data() + at;
    if (Get32(src) != e.size) {
        *error = "compressed block and file table disagree on the size";
        return -1;
    }
    out->resize(e.size);
    if (Decompress(src, e.packedSize, out->data(), out->size()) != static_cast<int64_t>(e.size)) {
        *error = "compressed data is damaged";
        return -1;
    }
    return 0;
}
