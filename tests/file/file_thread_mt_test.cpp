// Threaded file streams: the worker's read-ahead cache and the ordering of
// requests. Also built under ThreadSanitizer.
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

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    std::mt19937 rng(11);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Waits (up to 10 s) for a condition the worker brings about by itself.
template <typename Pred>
bool WaitFor(Pred pred) {
    for (int i = 0; i < 10000; ++i) {
        if (pred()) return true;
        SysSleepMs(1);
    }
    // One last look, in case the condition came true during the final sleep.
    return pred();
}

// SetUp selects no table, so a test calls Use before it opens a file.
class ThreadedStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        baseBlocks = g_mem.count;
    }
    void Use(int plainOnly) {
        g_file.settings.plainOnly = plainOnly;
        SelectFileAccess(nullptr);
    }
    void TearDown() override { g_log = LogState{}; }
    // The worker record behind a handle of either built-in table.
    static ThreadedStream* Record(FileHandle h) {
        // The top four bits tell the two kinds of handle apart. Archive-aware ones are looked up
        // with OpenFileOf, plain ones by the slot number in the low 12 bits. The cast holds only
        // for streams opened with a thread, whose PlainStream part lies at the start of the larger
        // record, so others give null.
        PlainStream* s = (h & 0xF0000000u) == kOpenFileTag ? OpenFileOf(h)->plain
                                                           : g_file.plain[h & 0xFFFu].stream;
        return s && s->useThread ? reinterpret_cast<ThreadedStream*>(s) : nullptr;
    }
    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    TempDir dir;
    int baseBlocks = 0;
};

}  // namespace

TEST_F(ThreadedStreams, SequentialReadsAfterAPauseComeFromTheCache) {
    Use(0);
    const std::string data = Pattern(100000);
    const FileHandle h = FileOpen(dir.Write("a.bin", data).c_str(), 1, 0);
    ASSERT_NE(h, 0u);
    ThreadedStream* t = Record(h);
    ASSERT_NE(t, nullptr);
    // Without this wait the first read could overtake the worker, find no cached data and count as
    // a direct read.
    ASSERT_TRUE(WaitFor([&] { return t->readAheads.load() >= 1; }));

    std::string got;
    // A size that does not divide the data: 100 full pieces make 99900 bytes, and the last read
    // returns the remaining 100.
    char piece[999];
    size_t n;
    while ((n = FileRead(piece, 1, sizeof piece, h)) > 0) got.append(piece, n);
    EXPECT_EQ(got, data);
    EXPECT_EQ(t->directReads.load(), 0u) << "every piece should have come from the cache";
    EXPECT_EQ(FileEof(h), -1);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(ThreadedStreams, AReadPastTheCacheGoesToTheFileAndRestartsTheCacheBehindIt) {
    Use(0);
    const std::string data = Pattern(400000);
    const FileHandle h = FileOpen(dir.Write("a.bin", data).c_str(), 1, 0);
    ASSERT_NE(h, 0u);
    ThreadedStream* t = Record(h);
    ASSERT_TRUE(WaitFor([&] { return t->readAheads.load() >= 1; }));

    // 128 KB come from the cache, the rest straight from the file.
    std::vector<char> buf(200000);
    // The cache supplies 131072 bytes and a single direct read the other 68928, so one request is
    // joined from two sources.
    ASSERT_EQ(FileRead(buf.data(), 1, buf.size(), h), buf.size());
    EXPECT_EQ(memcmp(buf.data(), data.data(), buf.size()), 0);
    EXPECT_EQ(t->directReads.load(), 1u);

    // After the next pause the cache holds what follows.
    const uint32_t aheads = t->readAheads.load();
    ASSERT_TRUE(WaitFor([&] { return t->readAheads.load() > aheads; }));
    ASSERT_EQ(FileRead(buf.data(), 1, 50000, h), 50000u);
    EXPECT_EQ(memcmp(buf.data(), data.data() + 200000, 50000), 0);
    // Still one direct read, so the 50000 bytes from offset 200000 on came out of the refilled
    // cache.
    EXPECT_EQ(t->directReads.load(), 1u);

    // A seek empties the cache: the next read goes to the file.
    ASSERT_EQ(FileSeek(h, 10, kSeekSet), 0);
    ASSERT_EQ(FileRead(buf.data(), 4, 10, h), 10u);
    EXPECT_EQ(memcmp(buf.data(), data.data() + 10, 40), 0);
    EXPECT_EQ(FileTell(h), 50);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(ThreadedStreams, SeekReturnsBeforeTheWorkerMoves) {
    Use(1);  // the plain-only table reports pending requests
    const std::string data = Pattern(5000);
    const FileHandle h = FileOpen(dir.Write("a.bin", data).c_str(), 1, 0);
    ASSERT_NE(h, 0u);
    ThreadedStream* t = Record(h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FileIdle(h), 1);

    SysEvent gate;
    // The worker waits for this event before it carries out a request, so the pending state can be
    // checked without relying on timing.
    t->holdRequests = &gate;
    ASSERT_EQ(FileSeek(h, -100, kSeekEnd), 0);
    // The new position, 5000 - 100, is already known to the caller although the file itself has
    // not been moved.
    EXPECT_EQ(FileTell(h), 4900);
    EXPECT_EQ(FileIdle(h), 0) << "the worker has not carried out the seek yet";

    // The next request waits for the seek to finish.
    std::vector<char> buf(100);
    // This has to come before the read: the read waits for the pending seek, and the seek waits
    // for the event.
    SysEventSet(&gate);
    // The 100 bytes left hold 25 elements of 4, so the request for 30 comes back short.
    ASSERT_EQ(FileRead(buf.data(), 4, 30, h), 25u);
    EXPECT_EQ(memcmp(buf.data(), data.data() + 4900, 100), 0);
    EXPECT_EQ(FileIdle(h), 1);
    EXPECT_EQ(FileRead(buf.data(), 4, 1, h), 0u);
    EXPECT_EQ(FileEof(h), -1);
    EXPECT_EQ(FileSeek(h, -1, kSeekSet), -1);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST_F(ThreadedStreams, AFileHeldByAnotherOwnerIsRefused) {
    Use(0);
    const std::string path = dir.Write("held.bin", "data");
    const int held = SysFileOpenExclusive(path.c_str());
    ASSERT_GE(held, 0);
    EXPECT_EQ(FileOpen(path.c_str(), 1, 0), 0u);
    // A file that exists but cannot be opened is logged, whereas a missing one gives 0 without a
    // message.
    EXPECT_NE(Log().find(Sjis("ファイルのオープンに失敗しました\r\n")), std::string::npos);
    EXPECT_EQ(g_mem.count, baseBlocks);
    SysFileClose(held);

    const FileHandle h = FileOpen(path.c_str(), 1, 0);
    ASSERT_NE(h, 0u);
    // While the worker holds the file, nobody else gets it exclusively.
    EXPECT_LT(SysFileOpenExclusive(path.c_str()), 0);
    EXPECT_EQ(FileClose(h), 0);
    // This succeeds only if FileClose has already released the file by the time it returns.
    const int again = SysFileOpenExclusive(path.c_str());
    EXPECT_GE(again, 0) << "closing the stream released the file";
    SysFileClose(again);
}

TEST_F(ThreadedStreams, MissingFileGivesZeroWithoutMessage) {
    Use(0);
    EXPECT_EQ(FileOpen(dir.File("none").c_str(), 1, 0), 0u);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(g_mem.count, baseBlocks);
}

// Many streams opened, read while their workers read ahead, and closed.
TEST_F(ThreadedStreams, ReadsRaceWithReadAhead) {
    Use(1);
    const std::string data = Pattern(300000);
    const std::string path = dir.Write("a.bin", data);
    for (int round = 0; round < 4; ++round) {
        const FileHandle h = FileOpen(path.c_str(), 1, 0);
        ASSERT_NE(h, 0u);
        std::string got;
        std::vector<char> piece(7000);
        size_t n;
        int k = 0;
        while ((n = FileRead(piece.data(), 1, piece.size(), h)) > 0) {
            got.append(piece.data(), n);
            // The pauses fall at different offsets in each round: after pieces 8, 16 and so on in
            // round 0, after 1, 9 and 17 in round 1. Reads thus meet the read-ahead in different
            // states, and the joined text must be the same each time.
            if (++k % 8 == round) SysSleepMs(120);  // let the worker read ahead
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(FileClose(h), 0);
    }
    EXPECT_EQ(g_mem.count, baseBlocks);
}

TEST(TempFiles, UniqueExclusiveAndEmpty) {
    char a[4096], b[4096];
    const int fa = MakeTempFile(a, sizeof a);
    const int fb = MakeTempFile(b, sizeof b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(SysFileSize(fa), 0);
    EXPECT_EQ(SysFileWrite(fa, "abc", 3), 3);
    // Read back by name while the descriptor is still open, which shows that the returned name and
    // the descriptor belong to the same file.
    EXPECT_EQ(ReadFileBytes(a), "abc");
    char tiny[4];
    EXPECT_EQ(MakeTempFile(tiny, sizeof tiny), -1) << "a name that does not fit";
    // A caller that does not want the name may pass null and size 0 and still gets a file, unlike
    // one whose buffer is too small.
    const int fc = MakeTempFile(nullptr, 0);
    EXPECT_GE(fc, 0);
    SysFileClose(fa);
    SysFileClose(fb);
    SysFileClose(fc);
    remove(a);
    remove(b);
}
