/*
 * Opens, reads, seeks and closes streams through the public file calls and through the stream
 * tables, and checks results, positions, end flags and the number of memory blocks left. The
 * fixture notes g_mem.count before the test body, so a test can compare it after closing its
 * streams to see that their memory came back. Parameterized cases run once per built-in table; the
 * others use the archive-aware table, a memory stream, a ReaderStream that holds a table and a
 * handle together, or a table supplied by the host. The selected table is global state, so it is
 * chosen before a file is opened and a host table is taken out again with
 * SelectFileAccess(nullptr).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "file/file.h"
#include "file/file_local.h"
#include "platform/system.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace {

// The fixed seed gives the same bytes in every run, so a mismatch can be reproduced. Pseudo-random
// content also makes a read from a wrong offset fail the comparison, which a constant fill would
// let pass.
std::string Pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// A fresh log in a temporary folder and the default access table.
class FileLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        SysClockSetManual(1, 0);
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        g_file.settings.plainOnly = 0;
        SelectFileAccess(nullptr);
        // Taken last, so that blocks allocated while the log and the table are set up do not count
        // as left over by the test.
        baseBlocks = g_mem.count;
    }
    void TearDown() override {
        // The log state is reset while the folder still exists: dir is a member, destroyed only
        // after TearDown has run.
        g_log = LogState{};
        SysClockSetManual(0, 0);
    }
    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    TempDir dir;
    int baseBlocks = 0;
};

// The same cases run on both built-in tables.
class BothTables : public FileLayer, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        // The base class selects a table with plainOnly 0. Storing the parameter and selecting
        // again puts the wanted table in place before the test body runs.
        FileLayer::SetUp();
        g_file.settings.plainOnly = GetParam();
        SelectFileAccess(nullptr);
    }
};

// The lambda names the runs, so a failure reads File/BothTables.WholeElementsThenEndFlag/PlainOnly
// instead of ending in /1.
INSTANTIATE_TEST_SUITE_P(File, BothTables, ::testing::Values(0, 1), [](const auto& info) {
    return info.param ? "PlainOnly" : "ArchiveAware";
});

}  // namespace

TEST_P(BothTables, WholeElementsThenEndFlag) {
    const std::string data = Pattern(100);
    const FileHandle h = FileOpen(dir.Write("a.bin", data).c_str(), 0, 0);
    ASSERT_NE(h, 0u);
    // Position 78 of 100 leaves 22 bytes: five whole 4-byte elements, 20 bytes, and a tail of two.
    // The read therefore stops at 98.
    ASSERT_EQ(FileSeek(h, -22, kSeekEnd), 0);
    unsigned char buf[40] = {};
    EXPECT_EQ(FileRead(buf, 4, 10, h), 5u);
    EXPECT_EQ(memcmp(buf, data.data() + 78, 20), 0);
    EXPECT_EQ(FileTell(h), 98);
    // Getting fewer elements than asked for does not raise the end flag. Only the next read, which
    // finds no whole element, does, and it leaves the position at 98.
    EXPECT_EQ(FileEof(h), 0);
    EXPECT_EQ(FileRead(buf, 4, 10, h), 0u) << "two bytes left are less than an element";
    EXPECT_EQ(FileEof(h), -1);
    EXPECT_EQ(FileTell(h), 98);

    // A seek clears the end flag; beyond the end is allowed and reads nothing.
    EXPECT_EQ(FileSeek(h, 10, kSeekEnd), 0);
    EXPECT_EQ(FileEof(h), 0);
    EXPECT_EQ(FileTell(h), 110);
    EXPECT_EQ(FileRead(buf, 1, 1, h), 0u);
    EXPECT_EQ(FileEof(h), -1);
    // A refused seek must not move the stream, so the position stays at 110.
    EXPECT_EQ(FileSeek(h, -1, kSeekSet), -1) << "before the start";
    EXPECT_EQ(FileTell(h), 110);

    // Plenty of data follows position 4, so the 0 from the next read can only come from the
    // element size.
    ASSERT_EQ(FileSeek(h, 4, kSeekSet), 0);
    EXPECT_EQ(FileRead(buf, 0, 10, h), 0u) << "element size 0";
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_P(BothTables, OverflowingCountIsCutToWholeElementsLeft) {
    const std::string data = Pattern(40);
    const FileHandle h = FileOpen(dir.Write("a.bin", data).c_str(), 0, 0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(FileSeek(h, 4, kSeekSet), 0);
    std::vector<unsigned char> buf(64);
    // With a 64-bit size_t the count is 2^62 - 1, and eight times that wraps round to 2^64 - 8, so
    // the plain product is no usable byte count. From position 4 there are 36 bytes left, which
    // hold four whole elements: 32 bytes, well inside the 64-byte buffer.
    EXPECT_EQ(FileRead(buf.data(), 8, SIZE_MAX / 4, h), 4u);
    EXPECT_EQ(memcmp(buf.data(), data.data() + 4, 32), 0);
    EXPECT_EQ(FileClose(h), 0);
}

// Random reads and seeks against a model of the stream: the read buffer must
// never show stale or misplaced bytes.
TEST_P(BothTables, RandomReadsAndSeeksMatchTheFile) {
    const std::string data = Pattern(300000, 7);
    const FileHandle h = FileOpen(dir.Write("big.bin", data).c_str(), 0, 0);
    ASSERT_NE(h, 0u);
    std::mt19937 rng(3);
    // The model is this one number: the offset the stream should be at. It changes only after a
    // call has given the expected result.
    int64_t pos = 0;
    std::vector<unsigned char> buf(100000);
    for (int step = 0; step < 3000; ++step) {
        const int op = rng() % 8;
        if (op == 0) {
            // Targets reach up to 49 bytes past the end, so reads that must return nothing are
            // covered too.
            const int64_t target = rng() % (data.size() + 50);
            ASSERT_EQ(FileSeek(h, target, kSeekSet), 0);
            pos = target;
            continue;
        }
        if (op == 1) {
            const int64_t delta = static_cast<int64_t>(rng() % 2000) - 1000;
            // A move to before the start would be refused, so the step is skipped and the model
            // needs no case for it.
            if (pos + delta < 0) continue;
            ASSERT_EQ(FileSeek(h, delta, kSeekCur), 0);
            pos += delta;
            continue;
        }
        const size_t elem = 1 + rng() % 8;
        // One operation in eight may be large: at most 12000 elements of 8 bytes, 96000 bytes,
        // which fits the 100000-byte buffer. The others ask for at most 320 bytes.
        const size_t count = op == 2 ? (1 + rng() % 12000) : (1 + rng() % 40);
        // Past the end this is 0 rather than negative. At offset 299990 with 8-byte elements, 10
        // bytes are left and the expected count is at most 1.
        const int64_t left = pos < static_cast<int64_t>(data.size()) ? data.size() - pos : 0;
        const size_t expect = std::min<int64_t>(count, left / elem);
        ASSERT_EQ(FileRead(buf.data(), elem, count, h), expect) << "step " << step;
        ASSERT_EQ(memcmp(buf.data(), data.data() + pos, expect * elem), 0) << "step " << step;
        pos += expect * elem;
        ASSERT_EQ(FileTell(h), pos);
    }
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_P(BothTables, MissingFileGivesZeroSilently) {
    EXPECT_EQ(FileOpen(dir.File("none.bin").c_str(), 0, 0), 0u);
    EXPECT_EQ(FileOpen(dir.path().c_str(), 0, 0), 0u) << "a folder is no file";
    EXPECT_EQ(FileOpen(nullptr, 0, 0), 0u);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_P(BothTables, ForeignEmptyAndStaleHandlesFail) {
    const FileHandle h = FileOpen(dir.Write("a.bin", "abcd").c_str(), 0, 0);
    ASSERT_NE(h, 0u);
    // The slot number of h under the tag of the other built-in table, which the selected table
    // must not accept.
    const FileHandle other =
        GetParam() ? (h & 0xFFFu) | kOpenFileTag : kPlainHandleTag | (1u << 12) | (h & 0xFFFu);
    // In order: no handle, h without its top four bits, the neighbouring slot that was never
    // opened, an index beyond the 512 table entries, the foreign handle, and all bits set.
    const FileHandle bad[] = {0u, h & 0x0FFFFFFFu, h + 1, kOpenFileTag | 600u, other, 0xFFFFFFFFu};
    for (FileHandle b : bad) {
        SCOPED_TRACE(b);
        char c;
        EXPECT_EQ(FileClose(b), -1);
        EXPECT_EQ(FileTell(b), -1);
        EXPECT_EQ(FileSeek(b, 0, kSeekSet), -1);
        EXPECT_EQ(FileRead(&c, 1, 1, b), 0u);
        EXPECT_EQ(FileEof(b), -1);
        EXPECT_EQ(FileIdle(b), -1);
    }
    // The failed closes above must not have touched the one stream that is really open.
    EXPECT_EQ(FileIdle(h), 1);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(FileClose(h), -1) << "closed twice";
    EXPECT_EQ(FileTell(h), -1);

    // A handle given out later for the same slot is not the old one.
    const FileHandle again = FileOpen(dir.File("a.bin").c_str(), 0, 0);
    ASSERT_NE(again, 0u);
    // Checked for the plain-only table alone. An archive-aware handle is just the table index
    // under the tag, so reusing the entry gives the same value again.
    if (GetParam()) {
        EXPECT_NE(again, h);
    }
    EXPECT_EQ(FileClose(again), 0);
}

TEST_F(FileLayer, ArchiveAwareHandlesAreTableIndicesWithTopBitsSet) {
    const std::string path = dir.Write("a.bin", "x");
    const FileHandle a = FileOpen(path.c_str(), 0, 0);
    const FileHandle b = FileOpen(path.c_str(), 0, 0);
    EXPECT_EQ(a, 0xF0000000u);
    EXPECT_EQ(b, 0xF0000001u);
    EXPECT_EQ(FileClose(a), 0);
    EXPECT_EQ(FileOpen(path.c_str(), 0, 0), 0xF0000000u) << "first free entry is reused";
}

TEST_F(FileLayer, OpenFileTableHolds512) {
    const std::string path = dir.Write("a.bin", "x");
    std::vector<FileHandle> open;
    for (int i = 0; i < kMaxOpenFiles; ++i) {
        open.push_back(FileOpen(path.c_str(), 0, 0));
        ASSERT_NE(open.back(), 0u) << i;
    }
    EXPECT_EQ(FileOpen(path.c_str(), 0, 0), 0u);
    EXPECT_NE(Log().find(Sjis("同時に開けるファイルの数が限界を超えました\r\n")),
              std::string::npos);
    EXPECT_EQ(FileClose(open[100]), 0);
    // The reused entry gives back the same handle value, so the list still names every open stream
    // and the loop below can close them all.
    EXPECT_EQ(FileOpen(path.c_str(), 0, 0), open[100]);
    for (FileHandle h : open) EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

// Unlike a file stream, a memory stream delivers an incomplete last element and counts it as one.
TEST_F(FileLayer, MemoryStreamElementsTailAndEndFlag) {
    const std::string data = Pattern(100);
    const StreamTable* t = MemoryStreamTable();
    MemoryStream* m = MemoryStreamOpen(data.data(), 100);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_mem.count, baseBlocks + 1);
    const StreamHandle s = reinterpret_cast<StreamHandle>(m);
    ASSERT_EQ(t->seek(s, -22, kSeekEnd), 0);
    unsigned char buf[40] = {};
    EXPECT_EQ(t->read(buf, 4, 10, s), 5u);
    EXPECT_EQ(memcmp(buf, data.data() + 78, 20), 0);
    // The fill makes it visible if the read writes more than the two bytes that are left.
    memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(t->read(buf, 4, 1, s), 1u) << "the last two bytes count as one element";
    EXPECT_EQ(memcmp(buf, data.data() + 98, 2), 0);
    EXPECT_EQ(buf[2], 0xAA) << "nothing copied past the data";
    EXPECT_EQ(t->tell(s), 100);
    // Position 100 is the end, yet the flag stays clear until a read finds nothing at all.
    EXPECT_EQ(t->eof(s), 0);
    EXPECT_EQ(t->read(buf, 4, 1, s), 0u);
    EXPECT_EQ(t->eof(s), 1);
    EXPECT_EQ(t->idle(s), 1);

    // Nothing asked for copies nothing, even with a partial element left.
    ASSERT_EQ(t->seek(s, -2, kSeekEnd), 0);
    EXPECT_EQ(t->read(buf, 4, 0, s), 0u);
    EXPECT_EQ(t->read(buf, 0, 5, s), 0u);
    EXPECT_EQ(t->tell(s), 98);

    EXPECT_EQ(t->close(s), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(FileLayer, MemoryStreamSeekClamps) {
    const char data[50] = {};
    MemoryStream* m = MemoryStreamOpen(data, 50);
    ASSERT_NE(m, nullptr);
    const StreamTable* t = MemoryStreamTable();
    const StreamHandle s = reinterpret_cast<StreamHandle>(m);
    // Targets are clamped to 0..50 instead of being refused as a file stream does: from 20, a move
    // of -30 ends at 0 and the seek still returns 0.
    struct Case {
        int64_t start, offset;
        int origin;
        int64_t expect;
    } cases[] = {
        {20, -5, kSeekSet, 0},  {20, 60, kSeekSet, 50}, {20, 7, kSeekSet, 7},
        {20, 5, kSeekCur, 25},  {20, -30, kSeekCur, 0}, {20, 40, kSeekCur, 50},
        {20, -3, kSeekEnd, 47}, {20, 10, kSeekEnd, 50}, {20, -80, kSeekEnd, 0},
        {20, 9, 7, 9},  // an unknown origin counts from the start
    };
    char c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        // Reading at the end raises the flag, so the last check can show that the seek cleared it.
        // The start position is then stored directly, because a seek would clear the flag too
        // early.
        m->position = 50;
        t->read(&c, 1, 1, s);
        ASSERT_EQ(t->eof(s), 1);
        m->position = k.start;
        EXPECT_EQ(t->seek(s, k.offset, k.origin), 0);
        EXPECT_EQ(t->tell(s), k.expect);
        EXPECT_EQ(t->eof(s), 0) << "a seek clears the end flag";
    }
    EXPECT_EQ(t->close(s), 0);
}

TEST_F(FileLayer, MemoryStreamRefusesBadBlocks) {
    EXPECT_EQ(MemoryStreamOpen(nullptr, 10), nullptr);
    EXPECT_EQ(MemoryStreamOpen("abc", -1), nullptr);
    // A null block is accepted when its length is 0 and gives a stream that is at its end from the
    // start.
    MemoryStream* empty = MemoryStreamOpen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    char c;
    const StreamTable* t = MemoryStreamTable();
    EXPECT_EQ(t->read(&c, 1, 1, reinterpret_cast<StreamHandle>(empty)), 0u);
    EXPECT_EQ(t->eof(reinterpret_cast<StreamHandle>(empty)), 1);
    EXPECT_EQ(t->close(reinterpret_cast<StreamHandle>(empty)), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(FileLayer, FileStreamForwardsToTheCurrentTable) {
    const std::string data = Pattern(10);
    ReaderStream r;
    ASSERT_EQ(ReaderStreamOpenFile(&r, dir.Write("a.bin", data).c_str()), 0);
    // The reader carries its own copy of the table, so its users call through r.table without
    // knowing which kind of stream is behind it.
    EXPECT_EQ(memcmp(&r.table, FileStreamTable(), sizeof r.table), 0);
    char buf[12];
    EXPECT_EQ(r.table.read(buf, 1, 12, r.handle), 10u);
    EXPECT_EQ(r.table.read(buf, 1, 1, r.handle), 0u);
    EXPECT_EQ(r.table.eof(r.handle), -1) << "-1 for a file stream at the end";
    EXPECT_EQ(r.table.seek(r.handle, 3, kSeekSet), 0);
    EXPECT_EQ(r.table.tell(r.handle), 3);
    EXPECT_EQ(r.table.idle(r.handle), 1);
    EXPECT_EQ(ReaderStreamClose(&r), 0);
    EXPECT_EQ(r.handle, 0u);

    EXPECT_EQ(ReaderStreamOpenFile(&r, dir.File("none").c_str()), -1);
    // The open failed, so there is no stream to close and the close reports it.
    EXPECT_EQ(ReaderStreamClose(&r), -1);

    ASSERT_EQ(ReaderStreamOpenMemory(&r, data.data(), 10), 0);
    EXPECT_EQ(r.table.read(buf, 1, 12, r.handle), 10u);
    EXPECT_EQ(r.table.read(buf, 1, 1, r.handle), 0u);
    // The end value depends on the kind of stream, so code reading through a ReaderStream has to
    // test for nonzero, not for 1 or -1.
    EXPECT_EQ(r.table.eof(r.handle), 1) << "1 for a memory stream at the end";
    EXPECT_EQ(ReaderStreamClose(&r), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

namespace {
int g_hostOpens = 0;
FileHandle HostOpen(const char*, int, int) {
    ++g_hostOpens;
    return 77;
}
// Doubling the handle shows that both the argument and the result pass through the table: 5 comes
// back as 10.
int64_t HostTell(FileHandle f) {
    return f * 2;
}
}  // namespace

TEST_F(FileLayer, HostTableIsCopiedAndEmptySlotsFail) {
    // Value-initialization leaves the other entries null. Those are the empty slots that must give
    // each call's failure value below.
    FileAccessTable host{};
    host.open = HostOpen;
    host.tell = HostTell;
    SelectFileAccess(&host);
    host.open = nullptr;  // the engine keeps its own copy
    EXPECT_EQ(FileOpen("x", 0, 0), 77u);
    EXPECT_EQ(g_hostOpens, 1);
    EXPECT_EQ(FileTell(5), 10);
    char c;
    EXPECT_EQ(FileClose(77), -1);
    EXPECT_EQ(FileSeek(77, 0, 0), -1);
    EXPECT_EQ(FileRead(&c, 1, 1, 77), 0u);
    EXPECT_EQ(FileEof(77), -1);
    EXPECT_EQ(FileSetDir(dir.path().c_str()), -1);
    // Filled beforehand, so the check shows that a failing call still leaves an empty string.
    char buf[8] = "zz";
    EXPECT_EQ(FileGetDir(buf, sizeof buf), -1);
    EXPECT_EQ(buf[0], '\0');

    SelectFileAccess(nullptr);
    EXPECT_EQ(FileOpen("definitely-not-here", 0, 0), 0u);
    // The count has not moved, so the open went to a built-in table and not to the host's
    // function.
    EXPECT_EQ(g_hostOpens, 1);
}

TEST_F(FileLayer, CurrentDirectoryThroughTheTable) {
    char before[4096];
    ASSERT_EQ(FileGetDir(before, sizeof before), 0);
    ASSERT_EQ(FileSetDir(dir.path().c_str()), 0);
    char now[4096];
    ASSERT_EQ(FileGetDir(now, sizeof now), 0);
    // The temporary path may contain symbolic links, so the expected text is its resolved form.
    // Given a null buffer, realpath allocates the result, which is why it is freed here.
    char* real = realpath(dir.path().c_str(), nullptr);
    EXPECT_STREQ(now, real);
    free(real);
    dir.Write("rel.bin", "hello");
    const FileHandle h = FileOpen("rel.bin", 0, 0);
    EXPECT_NE(h, 0u) << "relative paths follow the current directory";
    FileClose(h);
    char tiny[4];
    EXPECT_EQ(FileGetDir(tiny, sizeof tiny), -1);
    // The current directory belongs to the whole process; left changed, it would affect the tests
    // that run later.
    ASSERT_EQ(FileSetDir(before), 0);
}
