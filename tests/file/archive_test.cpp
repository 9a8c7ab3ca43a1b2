/*
 * Checks that files packed into one archive read back through the ordinary file calls as if they
 * lay in the folder the archive is named after, and that damaged archives are refused without
 * leaking a block. The fixture tests turn a tree of names and contents into an archive image,
 * write it into a temporary current folder and read members through FileOpen. Other tests take the
 * path rules, name records, key and compressed block on their own. The archive table, last-used
 * archive, settings and block count are global, so a case that rewrites an archive must first drop
 * the one already opened.
 */
#include "file/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "file/file.h"
#include "graphics/image_read.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Tree = std::map<std::string, std::string>;  // relative path -> contents

// The same n and seed give the same bytes, so a test can call this again instead of keeping the
// data. Such bytes hold next to no repeats, so compression gains nothing on them.
std::string Random(size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Text-like data with repeats, so compression has something to find.
std::string Compressible(size_t n, unsigned seed) {
    static const char* words[] = {"potato ", "enemy ", "score ", "level\n", "the ", "wall "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 6];
    // The loop stops at or past n, so the last word may be cut to make the length exact.
    s.resize(n);
    return s;
}

// Reads four bytes, lowest first, with no range check: at + 3 must lie inside b. The top byte is
// widened to unsigned before its shift, because a byte of 0x80 or more shifted by 24 does not fit
// a signed int.
uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// The counterpart of Get32, used to plant chosen values in block headers and in descrambled
// archive images. It overwrites four existing bytes and does not grow the vector.
void Set32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

class Archives : public ::testing::Test {
  protected:
    void SetUp() override {
        SysClockSetManual(1, 0);
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        g_file.settings.plainOnly = 0;
        // The file and log state is global and may carry values from a test that ran earlier in
        // the process, so it is put into a known state before anything is opened.
        SelectFileAccess(nullptr);
        ASSERT_EQ(FileGetDir(saved, sizeof saved), 0);
        std::filesystem::create_directories(dir.File("work"));
        // Relative paths such as data/a.bin now resolve inside work, which is where Put writes.
        ASSERT_EQ(FileSetDir(dir.File("work").c_str()), 0);
        // Taken last, so blocks allocated by the set-up itself belong to the baseline and a later
        // difference comes from the test body.
        baseBlocks = g_mem.count;
    }
    void TearDown() override {
        // Leaves the temporary folder before dir, a member destroyed after TearDown, goes away.
        FileSetDir(saved);
        // Must come before the reset on the next line, which would overwrite the table's pointers
        // while their archives were still open. The reset also clears any key string a test has
        // set.
        ArchiveCloseUnused();
        g_archive = ArchiveState{};
        g_log = LogState{};
        SysClockSetManual(0, 0);
    }

    // Packs tree into an archive image (unscrambled view available through Plain()).
    Bytes Pack(const Tree& tree, ArchivePackOptions opt = {}) {
        // A counter gives every call its own source folder (src0, src1 and so on), so files of an
        // earlier tree cannot slip into a later archive.
        const std::string src = dir.File("src" + std::to_string(packs++));
        std::filesystem::create_directories(src);
        for (const auto& [path, data] : tree) {
            // A path ending in a slash stands for an empty folder and its contents are ignored.
            // For files the temporary folder's own path and one slash are cut off src again, since
            // Write takes a path relative to that folder.
            if (!path.empty() && path.back() == '/')
                std::filesystem::create_directories(src + "/" + path);
            else
                dir.Write(src.substr(dir.path().size() + 1) + "/" + path, data);
        }
        Bytes out;
        std::string error;
        // A function that returns a value cannot use ASSERT, so a failed pack is recorded here and
        // the caller goes on with whatever out holds.
        EXPECT_EQ(ArchivePackFolder(src.c_str(), opt, &out, &error), 0) << error;
        return out;
    }
    void Put(const std::string& name, const Bytes& bytes) {
        dir.Write("work/" + name, std::string(bytes.begin(), bytes.end()));
    }
    // Contents read through FileOpen, or "<none>" when the open fails.
    std::string Read(const char* path, size_t piece = 1000) {
        const FileHandle h = FileOpen(path, 0, 0);
        if (!h) return "<none>";
        std::string s;
        std::vector<char> buf(piece);
        size_t n;
        while ((n = FileRead(buf.data(), 1, piece, h)) > 0) s.append(buf.data(), n);
        // The loop ends at the first read that returns nothing, and by then the end flag has to be
        // set. This check and the close apply to every successful open, also where the caller
        // ignores the returned text.
        EXPECT_EQ(FileEof(h), -1);
        EXPECT_EQ(FileClose(h), 0);
        return s;
    }
    // Cleans up archives between cases that rewrite the same archive file.
    void Forget() {
        // A closed file leaves its archive in the table with a use count of 0, so without this the
        // next case could be answered from the previous image. Clearing lastUsed makes the next
        // lookup search from the start. Files must be closed first, as archives in use are kept.
        ArchiveCloseUnused();
        g_archive.lastUsed = {};
    }

    TempDir dir;
    char saved[4096] = {};
    // Value of g_mem.count at the end of SetUp. Tests compare against it after Forget or
    // ArchiveCloseUnused, because an archive still open holds blocks.
    int baseBlocks = 0;
    int packs = 0;
};

// Version 3 with compression on. Compression has an effect only from version 2 up.
ArchivePackOptions Compressed() {
    ArchivePackOptions o;
    o.version = 3;
    o.compress = 1;
    return o;
}

// Descrambles (or scrambles) a whole image with the default key.
void Scramble(Bytes* b) {
    // Scrambling is an exclusive-or with a repeating 12-byte key, so the same call works in both
    // directions. The offset is 0 because b starts at the first byte of the file, and the key fits
    // only archives packed without a key string or the second key.
    uint8_t key[12];
    ArchiveMakeKey(nullptr, key);
    ArchiveScramble(b->data(), b->size(), 0, key);
}

}  // namespace

// Neither the archive's name on disk nor the members' names have to match the case of the
// requested path. Relative, dotted and absolute spellings of one path must reach the same member.
TEST_F(Archives, ArchiveStandsInForItsFolderWhateverTheCaseOnDisk) {
    const Tree tree = {{"IMG_COMMON.BMP", Random(5000, 1)},
                       {"sub/Deep.txt", "deep"},
                       {"empty.bin", ""},
                       {"nothing/", ""}};
    const Bytes image = Pack(tree, Compressed());
    for (const char* name : {"DATA.QVA", "data.qva", "Data.QVA"}) {
        SCOPED_TRACE(name);
        Put(name, image);
        EXPECT_EQ(Read("data/img_common.bmp"), tree.at("IMG_COMMON.BMP"));
        EXPECT_EQ(Read("DATA/Sub/deep.TXT"), "deep");
        EXPECT_EQ(Read("./data/../data/sub/deep.txt"), "deep");
        EXPECT_EQ(Read(dir.File("work/data/sub/deep.txt").c_str()), "deep");
        EXPECT_EQ(Read("data/empty.bin"), "");
        EXPECT_EQ(Read("data/sub"), "<none>") << "a folder is not a file";
        EXPECT_EQ(Read("data/nothing"), "<none>");
        EXPECT_EQ(Read("data/sub/deep.txt/x"), "<none>");
        // Only one spelling of the archive may exist at a time, otherwise a later round could pass
        // by finding the file of an earlier one.
        std::filesystem::remove(dir.File("work/") + name);
        Forget();
    }
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(Archives, NoPlainFallBackInsideAnArchiveButPlainFilesWithout) {
    dir.Write("work/data/plain_only.bin", "plain");
    dir.Write("work/data/both.bin", "plain copy");
    // This read also shows that a search without result is not remembered: the archive put there
    // next is found although nothing is reset in between.
    EXPECT_EQ(Read("data/both.bin"), "plain copy") << "no archive yet";
    Put("DATA.QVA", Pack({{"both.bin", "archived"}}));
    EXPECT_EQ(Read("data/both.bin"), "archived");
    // The plain file exists on disk, but DATA.QVA covers the folder and has no such member, so the
    // open fails. Paths under other are not covered and go to the disk.
    EXPECT_EQ(Read("data/plain_only.bin"), "<none>");
    EXPECT_EQ(Read("other/x.bin"), "<none>");
    dir.Write("work/other/x.bin", "x");
    EXPECT_EQ(Read("other/x.bin"), "x");
}

// The order of reads matters throughout this test, since each lookup may change which archive was
// used last and so what the next one finds.
TEST_F(Archives, LastUsedArchiveIsReusedOnlyForItsOwnFolder) {
    Put("data/pack.qva", Pack({{"a.bin", "from pack"}}));
    EXPECT_EQ(Read("data/pack/a.bin"), "from pack");
    // The name is kept as a full upper-case path that begins with the temporary folder, so only
    // its last 14 characters, the length of "/DATA/PACK.QVA", are compared.
    EXPECT_EQ(std::string(g_archive.lastUsed.name)
                  .substr(std::string(g_archive.lastUsed.name).size() - 14),
              "/DATA/PACK.QVA");

    // A fresh search would now find DATA.QVA first; the last-used archive
    // still serves its own folder.
    Put("DATA.QVA", Pack({{"PACK/A.BIN", "from data"}, {"b.bin", "b"}}));
    EXPECT_EQ(Read("data/pack/a.bin"), "from pack");
    // A folder whose name merely begins the same is searched for anew.
    Put("data/package.qva", Pack({{"a.bin", "from package"}}));
    // "data/package" starts with the text "data/pack" but is another folder, so the last-used
    // archive must not serve it. The new search meets DATA.QVA before data/package.qva and stops
    // there, even though the member is missing.
    EXPECT_EQ(Read("data/package/a.bin"), "<none>") << "DATA.QVA covers it and has no such member";
    EXPECT_EQ(Read("data/b.bin"), "b");
    EXPECT_NE(std::string(g_archive.lastUsed.name).find("/DATA.QVA"), std::string::npos);
    // The same path gave "from pack" above. DATA.QVA is now the last-used archive and covers
    // data/pack as well, so its member PACK/A.BIN answers.
    EXPECT_EQ(Read("data/pack/a.bin"), "from data");

    // When the last-used archive cannot be opened again, the plain file is read.
    std::filesystem::remove(dir.File("work/DATA.QVA"));
    // Without this the archive would stay open in the table and could go on serving b.bin after
    // its file is removed. lastUsed is left as it is on purpose, since the failed reopening is
    // what is tested.
    ArchiveCloseUnused();
    dir.Write("work/data/b.bin", "plain b");
    EXPECT_EQ(Read("data/b.bin"), "plain b");
}

TEST_F(Archives, EveryVersionKeyAndCompressionReadsBack) {
    const Tree tree = {{"rand.bin", Random(70000, 2)},
                       {"text.txt", Compressible(200000, 3)},
                       {"a/b/c/zeros.bin", std::string(100000, '\0')},
                       {"a/one.bin", "1"},
                       {"a/b/empty.bin", ""},
                       {"\x95\x5C\x83\x8C.bmp", "sjis name"},  // Shift-JIS, trail byte 0x5C
                       {"lower_case_long_name.extension", "long"}};
    struct Mode {
        const char* name;
        // Only the packer is told about the second key. The reader's settings are the same as in
        // the default mode, so opening has to recognise that key by itself.
        int secondKey;
        const char* keyString;  // archive written with it and read with it set
    } modes[] = {{"default", 0, ""},
                 {"second", 1, ""},
                 {"string", 0, "pomikan"},
                 {"long string", 0, "a key string longer than twelve"}};
    for (int version = 0; version <= 3; ++version) {
        for (int compress = 0; compress <= 1; ++compress) {
            for (const Mode& m : modes) {
                SCOPED_TRACE(std::to_string(version) + " " + std::to_string(compress) + " " +
                             m.name);
                ArchivePackOptions opt;
                opt.version = version;
                opt.compress = compress;
                opt.keyString = m.keyString;
                opt.secondKey = m.secondKey;
                const Bytes image = Pack(tree, opt);
                Put("DATA.QVA", image);
                // The reader's key must be in place before the first Read of this mode, because
                // that is when the archive is opened.
                snprintf(g_archive.settings.keyString, sizeof g_archive.settings.keyString, "%s",
                         m.keyString);
                g_archive.settings.useKeyString = m.keyString[0] ? 1 : 0;
                for (const auto& [path, data] : tree) {
                    const std::string p = "data/" + path;
                    // The default piece is 1000 bytes and the second read uses 65536, so the three
                    // big members take several reads either way while the small ones fit into one.
                    EXPECT_EQ(Read(p.c_str()), data) << path;
                    EXPECT_EQ(Read(p.c_str(), 65536), data) << path;
                }
                // Compression shrinks the archive only where it may be used.
                if (version >= 2 && compress) {
                    // The 70000 random bytes cannot shrink, so the gain has to come from the text
                    // and the zeros.
                    EXPECT_LT(image.size(), 200000u);
                } else {
                    // The contents alone add up to 370014 bytes (70000 + 200000 + 100000 + 1 + 0 +
                    // 9 + 4), so an archive that stores them as they are must be larger than this
                    // limit.
                    EXPECT_GT(image.size(), 370000u);
                }

                ArchiveImage view;
                std::string error;
                // The same image goes through the in-memory reader too, which gets the key string
                // as an argument and not from g_archive.settings.
                ASSERT_EQ(ArchiveImageLoad(image.data(), image.size(), m.keyString, &view, &error),
                          0)
                    << error;
                size_t files = 0;
                for (const ArchiveImageMember& mem : view.members) {
                    if (mem.isDir) continue;
                    ++files;
                    Bytes got;
                    ASSERT_EQ(ArchiveImageRead(view, mem.entry, &got, &error), 0) << error;
                    // This lookup is exact, so the listed path must keep the original case,
                    // although FileOpen ignores case.
                    ASSERT_TRUE(tree.count(mem.path)) << mem.path;
                    EXPECT_EQ(std::string(got.begin(), got.end()), tree.at(mem.path));
                }
                // Together with the lookup above this catches a member missing from the list,
                // which the loop alone would not notice.
                EXPECT_EQ(files, tree.size());
                Forget();
            }
        }
    }
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(Archives, AWrongKeyStringDoesNotOpen) {
    ArchivePackOptions opt;
    opt.keyString = "secret";
    Put("DATA.QVA", Pack({{"a.bin", "a"}}, opt));
    // No key string is set on the reading side yet, so the open fails and does not hand out
    // scrambled bytes.
    EXPECT_EQ(Read("data/a.bin"), "<none>");
    Forget();
    snprintf(g_archive.settings.keyString, sizeof g_archive.settings.keyString, "secret");
    g_archive.settings.useKeyString = 1;
    EXPECT_EQ(Read("data/a.bin"), "a");
}

TEST_F(Archives, VersionsZeroAndOneNeverDecompress) {
    // A member whose bytes are themselves a valid compressed block.
    const std::string text = Compressible(5000, 4);
    Bytes block;
    ArchiveCompress(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &block);
    const std::string stored(block.begin(), block.end());
    for (int version = 0; version <= 1; ++version) {
        ArchivePackOptions opt;
        opt.version = version;
        // Compression is asked for, yet these versions must return the bytes exactly as stored,
        // even though they would decode as a block.
        opt.compress = 1;
        Put("DATA.QVA", Pack({{"c.bin", stored}}, opt));
        EXPECT_EQ(Read("data/c.bin"), stored);
        Forget();
    }
}

TEST_F(Archives, MemberReadsWholeElementsSeeksClampAndEndFlagSticks) {
    const std::string data = Random(100, 5);
    for (int compress = 0; compress <= 1; ++compress) {
        ArchivePackOptions opt;
        opt.compress = compress;
        Put("DATA.QVA", Pack({{"m.bin", data}, {"z.bin", std::string(4000, 'z')}}, opt));
        const FileHandle h = FileOpen("data/m.bin", 0, 0);
        ASSERT_NE(h, 0u);
        unsigned char buf[64];
        ASSERT_EQ(FileSeek(h, -22, kSeekEnd), 0);
        // Seeking to -22 from the end of 100 bytes gives position 78 with 22 bytes left. That is
        // five whole elements of 4, so 20 bytes are read and the position stops at 98, not 100.
        EXPECT_EQ(FileRead(buf, 4, 10, h), 5u);
        EXPECT_EQ(memcmp(buf, data.data() + 78, 20), 0);
        EXPECT_EQ(FileTell(h), 98);
        // Two bytes remain, too few for one element of 4: nothing is read and the end flag is set.
        EXPECT_EQ(FileRead(buf, 4, 10, h), 0u);
        EXPECT_EQ(FileEof(h), -1);
        EXPECT_EQ(FileRead(buf, 1, 2, h), 0u) << "the end flag holds until a seek";
        // A seek that does not move is enough to clear the end flag, after which the last two
        // bytes can be read.
        EXPECT_EQ(FileSeek(h, 0, kSeekCur), 0);
        EXPECT_EQ(FileRead(buf, 1, 2, h), 2u);
        EXPECT_EQ(memcmp(buf, data.data() + 98, 2), 0);
        // The rows run in order on one handle and build on each other: -200 from the current
        // position starts at the 100 left by the row before and is held at 0. Positions stay
        // within 0 to 100, and a clamped seek still returns 0. The last row passes 9 as origin and
        // lands on 7 from position 0.
        struct {
            int64_t offset;
            int origin;
            int64_t expect;
        } seeks[] = {{-5, kSeekSet, 0},   {500, kSeekSet, 100}, {-30, kSeekEnd, 70},
                     {10, kSeekEnd, 100}, {-200, kSeekCur, 0},  {7, 9, 7}};
        for (const auto& s : seeks) {
            EXPECT_EQ(FileSeek(h, s.offset, s.origin), 0);
            EXPECT_EQ(FileTell(h), s.expect);
        }
        EXPECT_EQ(FileIdle(h), 1);
        EXPECT_EQ(FileClose(h), 0);
        Forget();
    }
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(Archives, UnusedArchivesStayUntilClosed) {
    Put("DATA.QVA", Pack({{"a.bin", "a"}}));
    const FileHandle h = FileOpen("data/a.bin", 0, 0);
    ASSERT_NE(h, 0u);
    // lastUsed.index is the archive's place in the table, read while the open has just set it.
    const int index = g_archive.lastUsed.index;
    ASSERT_NE(g_archive.table[index], nullptr);
    EXPECT_EQ(g_archive.table[index]->useCount, 1);
    ArchiveCloseUnused();
    EXPECT_NE(g_archive.table[index], nullptr) << "in use";
    EXPECT_EQ(FileClose(h), 0);
    // Closing the last file only lowers the count. The entry stays until ArchiveCloseUnused, so
    // the next open can reuse it.
    EXPECT_EQ(g_archive.table[index]->useCount, 0);
    EXPECT_EQ(Read("data/a.bin"), "a");
    ArchiveCloseUnused();
    EXPECT_EQ(g_archive.table[index], nullptr);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST(ArchivePaths, Normalize) {
    char cwd[4096];
    ASSERT_EQ(SysGetCurrentDir(cwd, sizeof cwd), 0);
    std::string up = cwd;
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c -= 32;
    // In the root folder the prefix must be empty, or the expected paths would start with two
    // slashes.
    if (up == "/") up = "";
    struct Case {
        const char* in;
        std::string out;  // "" for an error
    } cases[] = {
        {"data/img.bmp", up + "/DATA/IMG.BMP"},
        {"data\\Sub\\x.bmp", up + "/DATA/SUB/X.BMP"},
        {"/abs/./x/../y", "/ABS/Y"},
        {"\\abs\\y", "/ABS/Y"},
        {"/../..", "/"},
        {"/a/..", "/"},
        {"/a//b", ""},
        {"/a/b/", ""},
        // A trail byte 0x5C is part of its character; lower-case trail bytes stay.
        {"/\x95\x5C/\x82\x61x", "/\x95\x5C/\x82\x61X"},
    };
    // The table fixes these rules: a backslash counts as a separator, ".." at the root stays at
    // the root, and an empty part, from a double or a trailing slash, is an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char out[4096];
        const int r = NormalizePath(c.in, out, sizeof out);
        if (c.out.empty()) {
            EXPECT_EQ(r, -1);
        } else {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(std::string(out), c.out);
        }
    }
    char tiny[8];
    // The result needs 9 characters and a terminator, so a buffer of 8 gives an error and not a
    // shortened path.
    EXPECT_EQ(NormalizePath("/abcdefgh", tiny, sizeof tiny), -1);
}

TEST(ArchiveNames, RecordLayout) {
    Bytes rec;
    // The record starts with two 16-bit numbers, low byte first: the count of 4-byte units and the
    // sum of the upper-case name's bytes, here 65 + 66 + 46 + 67 = 244. The zero-padded upper-case
    // name follows. The count is the length divided by 4, plus 1, so at least one zero ends the
    // name: 4 characters give 2 units, 1 character gives 1.
    ASSERT_EQ(ArchiveMakeNameRecord("ab.c", 4, &rec), 0);
    // 4 characters: two units (name and a whole unit of zeros).
    const Bytes expect = {2, 0, 'A' + 'B' + '.' + 'C', 0, 'A', 'B', '.', 'C', 0, 0, 0, 0};
    EXPECT_EQ(rec, expect);
    rec.clear();
    ASSERT_EQ(ArchiveMakeNameRecord("x", 1, &rec), 0);
    EXPECT_EQ(rec, (Bytes{1, 0, 'X', 0, 'X', 0, 0, 0}));
    EXPECT_EQ(ArchiveMakeNameRecord("", 0, &rec), -1);
}

TEST(ArchiveKeys, StringsRepeatAndDiffer) {
    uint8_t a[12], b[12], c[12], none[12], empty[12];
    ArchiveMakeKey("abc", a);
    // A short string is repeated to fill 12 bytes, so "abc" becomes "abcabcabcabc", the same as
    // the first 12 bytes here. The XYZ must have no effect.
    ArchiveMakeKey("abcabcabcabcXYZ", b);
    ArchiveMakeKey("abd", c);
    ArchiveMakeKey(nullptr, none);
    ArchiveMakeKey("", empty);
    EXPECT_EQ(memcmp(a, b, 12), 0) << "only the first 12 bytes count";
    EXPECT_NE(memcmp(a, c, 12), 0);
    EXPECT_EQ(memcmp(none, empty, 12), 0) << "an empty string is no string";
    EXPECT_NE(memcmp(none, kArchiveSecondKey, 12), 0);

    // Scrambling depends on the absolute offset only, whatever the chunking.
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    Bytes whole = data, parts = data;
    ArchiveScramble(whole.data(), whole.size(), 5, a);
    ArchiveScramble(parts.data(), 31, 5, a);
    // The second part starts at 5 + 31 = 36, the offset where the first one ended. With any other
    // offset the key would be out of step.
    ArchiveScramble(parts.data() + 31, 69, 36, a);
    EXPECT_EQ(whole, parts);
    // The key byte is picked by offset modulo 12: with start offset 5, data[7] meets a[0].
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(whole[i], data[i] ^ a[(i + 5) % 12]);
}

TEST(ArchiveCodec, HandMadeBlocks) {
    // Builds a block: output size, block size including the 9 header bytes, the key byte, then the
    // tokens.
    auto block = [](uint32_t outSize, unsigned char key, Bytes tokens) {
        Bytes b(9 + tokens.size());
        Set32(&b, 0, outSize);
        Set32(&b, 4, static_cast<uint32_t>(b.size()));
        b[8] = key;
        std::copy(tokens.begin(), tokens.end(), b.begin() + 9);
        return b;
    };
    // After the key byte comes a code: its upper five bits are the length's low part, bit 2
    // announces a further length byte, and the low two bits choose a distance of 1, 2 or 3 bytes.
    // Length is stored less 4 and distance less 1. The code (4 << 3) | 4 | 1 with length byte 1
    // gives 4 + 32 + 4 = 40 bytes, and distance bytes 3, 0 give 4, so "abcd" grows to 44 bytes.
    struct Case {
        const char* what;
        Bytes block;
        std::string out;  // "" with ok=false for a refused block
        bool ok;
    } cases[] = {
        // length 10 = 6 + 4 (code 6 << 3), distance 1 (byte 0)
        {"distance 1 repeats the last byte", block(11, 0xFF, {'A', 0xFF, 0x30, 0x00}),
         std::string(11, 'A'), true},
        {"codes above the key are one lower", block(11, 0x20, {'A', 0x20, 0x31, 0x00}),
         std::string(11, 'A'), true},
        {"key twice is the key byte", block(3, 0x41, {'x', 0x41, 0x41, 'y'}), "xAy", true},
        {"length byte and 16-bit distance",
         block(4 + 40, 0xFF, {'a', 'b', 'c', 'd', 0xFF, (4 << 3) | 4 | 1, 1, 3, 0}),
         "abcd" + std::string("abcd") + "abcd" + "abcd" + "abcd" + "abcd" + "abcd" + "abcd" +
             "abcd" + "abcd" + "abcd",
         true},
        {"24-bit distance", block(8, 0xFF, {'a', 'b', 'c', 'd', 0xFF, 0x02, 3, 0, 0}), "abcdabcd",
         true},
        {"empty", block(0, 0xFF, {}), "", true},
        {"reference before the start", block(5, 0xFF, {'A', 0xFF, 0x00, 0x01}), "", false},
        {"reference past the end", block(5, 0xFF, {'A', 0xFF, 0x30, 0x00}), "", false},
        {"distance code 3", block(5, 0xFF, {'A', 0xFF, 0x03, 0x00}), "", false},
        {"key code at the end", block(2, 0xFF, {'A', 0xFF}), "", false},
        {"distance cut off", block(5, 0xFF, {'A', 0xFF, 0x01, 0x00}), "", false},
        {"length byte cut off", block(5, 0xFF, {'A', 0xFF, 0x04}), "", false},
        {"fewer bytes than claimed", block(5, 0xFF, {'A', 'B'}), "", false},
        {"more bytes than claimed", block(1, 0xFF, {'A', 'B'}), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no destination only the header is judged and the claimed size comes back, so this
        // holds for the blocks with bad tokens as well.
        EXPECT_EQ(Decompress(c.block.data(), c.block.size(), nullptr, 0), Get32(c.block, 0));
        std::string out(Get32(c.block, 0), '\0');
        const int64_t r = Decompress(c.block.data(), c.block.size(), out.data(), out.size());
        if (c.ok) {
            EXPECT_EQ(r, static_cast<int64_t>(out.size()));
            EXPECT_EQ(out, c.out);
        } else {
            EXPECT_EQ(r, -1);
        }
    }
    // A header whose block size passes the bytes given, or is below the header.
    Bytes b = block(1, 0xFF, {'A'});
    EXPECT_EQ(Decompress(b.data(), b.size() - 1, nullptr, 0), -1);
    // A block size of 5 is less than the 9-byte header it is meant to include.
    Set32(&b, 4, 5);
    EXPECT_EQ(Decompress(b.data(), b.size(), nullptr, 0), -1);
    EXPECT_EQ(Decompress(b.data(), 8, nullptr, 0), -1);
    // A destination smaller than the size the block claims.
    b = block(11, 0xFF, {'A', 0xFF, 0x30, 0x00});
    char small[10];
    // The block claims 11 bytes and the buffer has 10, so decoding is refused.
    EXPECT_EQ(Decompress(b.data(), b.size(), small, sizeof small), -1);
}

TEST(ArchiveCodec, CompressorRoundTrips) {
    // The lengths sit at the format's limits. A reference covers at least 4 bytes, hence "abc" and
    // "abcd", and at most 31 + 255 * 32 + 4 = 8195, hence the runs of 'q' around one and three
    // longest references.
    std::vector<std::string> inputs = {"",
                                       "a",
                                       "abc",
                                       "abcd",
                                       std::string(8195, 'q'),
                                       std::string(8196 * 3 + 1, 'q'),
                                       Random(100000, 9),
                                       Compressible(300000, 10),
                                       std::string(5000, '\xFF') + Random(3000, 11)};
    // Repeats at distances past 64 KB and past the 1 MB window.
    std::string far = Random(70000, 12);
    // The second copy lies 71000 bytes after the first, more than the 65536 a 16-bit distance can
    // reach.
    inputs.push_back(far + Random(1000, 13) + far);
    std::string farther = Random(1 << 20, 14);
    inputs.push_back(farther + farther.substr(0, 50000));
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in.size());
        Bytes block;
        ArchiveCompress(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &block);
        ASSERT_EQ(Decompress(block.data(), block.size(), nullptr, 0),
                  static_cast<int64_t>(in.size()));
        std::string out(in.size(), '\0');
        ASSERT_EQ(Decompress(block.data(), block.size(), out.data(), out.size()),
                  static_cast<int64_t>(in.size()));
        // Comparing to a bool keeps a failure from printing the whole strings, which can be over a
        // megabyte long.
        EXPECT_TRUE(out == in);
    }
    Bytes zeros;
    const std::string z(100000, '\0');
    ArchiveCompress(reinterpret_cast<const unsigned char*>(z.data()), z.size(), &zeros);
    // One literal zero and 13 references of 4 bytes cover 100000 zeros, about 62 bytes with the
    // header. The limit therefore fails a compressor that does not use long references.
    EXPECT_LT(zeros.size(), 100u);
}

// Damaged archives: each must be refused (or read only what is valid) without
// reading outside a buffer or leaking a block.
TEST_F(Archives, HostileArchivesAreRefused) {
    const Bytes good = [&] {
        Bytes b = Pack({{"a.bin", Compressible(3000, 20)}, {"sub/b.bin", "bbbb"}}, Compressed());
        Scramble(&b);  // now plain bytes
        return b;
    }();
    // Header fields used here: the information block's size at 4, the data area's offset at 8, the
    // information block's offset at 12, and the file and directory tables at 16 and 20, both
    // counted from the start of that block.
    const uint32_t infoSize = Get32(good, 4), infoOff = Get32(good, 12);
    const uint32_t fileTable = Get32(good, 16), dirTable = Get32(good, 20);
    const size_t root = infoOff + dirTable;
    // A directory record keeps its number of entries at +8 and the offset of its first entry,
    // within the file table, at +12.
    const size_t first = infoOff + fileTable + Get32(good, root + 12);  // first root entry
    // Root entries are sorted: a.bin, then sub.
    const size_t aEntry = first, subEntry = first + 44;
    // Each damage works on the descrambled image and breaks one thing. The lying entry count is
    // tried with a name that does not exist, so the search cannot stop early at a match. Sizes
    // 2999 and 3001 lie one to either side of the true 3000.
    struct Case {
        const char* what;
        std::function<void(Bytes*)> damage;
        const char* path;
    } cases[] = {
        {"cut inside the header", [](Bytes* b) { b->resize(20); }, "data/a.bin"},
        {"cut inside the information block", [&](Bytes* b) { b->resize(infoOff + infoSize - 3); },
         "data/a.bin"},
        {"version 4", [](Bytes* b) { (*b)[2] = 4; }, "data/a.bin"},
        {"information block larger than the file", [&](Bytes* b) { Set32(b, 4, 0xFFFFFFF0u); },
         "data/a.bin"},
        {"directory table past the block", [&](Bytes* b) { Set32(b, 20, infoSize - 8); },
         "data/a.bin"},
        {"file table past the block", [&](Bytes* b) { Set32(b, 16, infoSize + 1); }, "data/a.bin"},
        {"name offset out of range", [&](Bytes* b) { Set32(b, aEntry, infoSize - 2); },
         "data/a.bin"},
        {"entry count lies", [&](Bytes* b) { Set32(b, root + 8, 0xFFFFFFFFu); }, "data/zz.bin"},
        {"first entry out of range", [&](Bytes* b) { Set32(b, root + 12, 0x7FFFFFF0u); },
         "data/a.bin"},
        {"folder points outside the table", [&](Bytes* b) { Set32(b, subEntry + 32, 0xFFFFFF00u); },
         "data/sub/b.bin"},
        {"data past the end", [&](Bytes* b) { Set32(b, aEntry + 32, 0xFFFFFF00u); }, "data/a.bin"},
        {"compressed size past the end", [&](Bytes* b) { Set32(b, aEntry + 40, 0x00FFFFFFu); },
         "data/a.bin"},
        {"compressed size too small", [&](Bytes* b) { Set32(b, aEntry + 40, 5); }, "data/a.bin"},
        {"size larger than the block holds", [&](Bytes* b) { Set32(b, aEntry + 36, 3001); },
         "data/a.bin"},
        {"size beyond any expansion", [&](Bytes* b) { Set32(b, aEntry + 36, 0x7FFFFFFFu); },
         "data/a.bin"},
        {"size smaller than the block holds", [&](Bytes* b) { Set32(b, aEntry + 36, 2999); },
         "data/a.bin"},
        {"token stream damaged",
         [&](Bytes* b) {
             // The compressed block starts at the data area's offset plus the entry's. Its key
             // byte is at 8, after the two sizes, and its first token at 9.
             const size_t data = Get32(*b, 8) + Get32(*b, aEntry + 32);
             (*b)[data + 9] = (*b)[data + 8];  // key code, then garbage codes
             (*b)[data + 10] = 0x03;
         },
         "data/a.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.damage(&b);
        Scramble(&b);
        Put("DATA.QVA", b);
        EXPECT_EQ(Read(c.path), "<none>");
        Forget();
        EXPECT_EQ(g_mem.count, baseBlocks);

        ArchiveImage view;
        std::string error;
        // The in-memory reader may accept some of these images, so its results are not compared.
        // What counts is that listing and reading them ends without a crash.
        if (ArchiveImageLoad(b.data(), b.size(), nullptr, &view, &error) == 0) {
            for (const ArchiveImageMember& m : view.members) {
                Bytes out;
                if (!m.isDir) ArchiveImageRead(view, m.entry, &out, &error);
            }
        }
    }

    // A folder whose record points back at the root: lookups stay finite and
    // the tool's walk refuses the loop.
    Bytes loop = good;
    // Offset 0 in the directory table is the root record, so sub now contains the root again and
    // data/sub/sub/sub/a.bin is the same member as data/a.bin.
    Set32(&loop, subEntry + 32, 0);
    Scramble(&loop);
    Put("DATA.QVA", loop);
    EXPECT_EQ(Read("data/sub/sub/sub/a.bin").substr(0, 10), Compressible(3000, 20).substr(0, 10));
    ArchiveImage view;
    std::string error;
    EXPECT_EQ(ArchiveImageLoad(loop.data(), loop.size(), nullptr, &view, &error), -1);
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
    Forget();
    EXPECT_EQ(g_mem.count, baseBlocks);
}

// Random byte damage all over an archive: whatever opens must read safely.
TEST_F(Archives, RandomDamageNeverReadsOutOfBounds) {
    Bytes good = Pack({{"a.bin", Compressible(2000, 21)},
                       {"b.bin", Random(300, 22)},
                       {"s/c.bin", Compressible(500, 23)}},
                      Compressed());
    Scramble(&good);
    // The fixed seed makes the 300 rounds damage the same bytes on every run, so a failure can be
    // repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        const int flips = 1 + rng() % 4;
        // The bytes are changed while descrambled, and any part can be hit: header, tables, names
        // or data. A round may also write a value that was already there.
        for (int f = 0; f < flips; ++f) b[rng() % b.size()] = static_cast<unsigned char>(rng());
        Scramble(&b);
        Put("DATA.QVA", b);
        // The text is dropped because damage may leave a member readable with other contents.
        // Read's own checks still apply to whatever opens.
        for (const char* p : {"data/a.bin", "data/b.bin", "data/s/c.bin"}) Read(p);
        Forget();
    }
    EXPECT_EQ(g_mem.count, baseBlocks);
}

// The game's data folder packed into DATA.QVA, with no data folder beside it:
// every file reads back byte for byte, and the images decode to the same
// pixels as from the plain files.
TEST_F(Archives, GameDataFolderReadsTheSameFromItsArchive) {
    const std::string data = std::string(QV_SOURCE_DIR) + "/data";
    ASSERT_TRUE(std::filesystem::is_directory(data));
    for (int compress = 0; compress <= 1; ++compress) {
        SCOPED_TRACE(compress);
        Bytes image;
        std::string error;
        ArchivePackOptions opt;
        opt.compress = compress;
        ASSERT_EQ(ArchivePackFolder(data.c_str(), opt, &image, &error), 0) << error;
        Put("DATA.QVA", image);
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(data)) {
            const std::string name = e.path().filename().string();
            // Read straight from the source folder by its full path, as the reference for both the
            // bytes and the pixels.
            const std::string plain = ReadFileBytes(e.path().string());
            EXPECT_EQ(Read(("data/" + name).c_str(), 4096), plain) << name;
            ++files;
            // The length test must come first, since size() - 4 would wrap round for a shorter
            // name and substr would throw.
            if (name.size() < 4 ||
                (name.substr(name.size() - 4) != ".bmp" && name.substr(name.size() - 4) != ".jpg"))
                continue;
            GraphImage fromArchive{}, fromPlain{};
            ASSERT_EQ(LoadGraphImage(("data/" + name).c_str(), nullptr, 0, 0, 0, &fromArchive,
                                     nullptr, nullptr),
                      0)
                << name;
            // The plain image is decoded from memory, with no path, so this side does not depend
            // on a file lookup.
            ASSERT_EQ(LoadGraphImage(nullptr, plain.data(), static_cast<int64_t>(plain.size()), 1,
                                     0, &fromPlain, nullptr, nullptr),
                      0);
            EXPECT_EQ(fromArchive.width, fromPlain.width);
            EXPECT_EQ(fromArchive.height, fromPlain.height);
            // The comparison below takes its byte count from one image and applies it to both, so
            // a different pitch has to stop the test here. Whole rows are compared, any padding
            // included.
            ASSERT_EQ(fromArchive.pitch, fromPlain.pitch);
            EXPECT_EQ(memcmp(fromArchive.pixels, fromPlain.pixels,
                             static_cast<size_t>(fromArchive.pitch) * fromArchive.height),
                      0)
                << name;
            // Both images must be released before the final block count, which would otherwise
            // report them as leaks.
            FreeGraphImage(&fromArchive);
            FreeGraphImage(&fromPlain);
        }
        // Keeps the test from passing on an empty or nearly empty folder, where the loop would
        // compare little or nothing.
        EXPECT_GE(files, 13);
        Forget();
    }
    EXPECT_EQ(g_mem.count, baseBlocks);
}
