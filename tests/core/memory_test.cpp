/*
 * Exercises the engine's block tracker through its calls and the global record g_mem: header
 * contents, list links, totals, logging, dump, damage check, platform allocator slots and forced
 * failures. The fixture starts a fresh log in a temporary folder under a manual clock, resets the
 * settings and notes the block count and byte total. Expectations can then be relative to blocks
 * that were live already. Because g_mem outlives a test, the tests free their blocks and TearDown
 * restores the settings.
 */
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace {

class Tracker : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock is put in manual mode before the log starts, so the dump tests can compare
        // whole lines, including the leading "0:".
        SysClockSetManual(1, 0);
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        g_mem.settings = MemSettings{};
        // Taken after LogStart, so anything already live by then belongs to the baseline and not
        // to the test.
        baseCount = g_mem.count;
        baseBytes = g_mem.totalBytes;
    }
    void TearDown() override {
        // Runs even after a failed ASSERT, so a test that stops early does not leave its logging
        // settings on for the next one. The log state is dropped while dir still exists.
        g_mem.settings = MemSettings{};
        g_log = LogState{};
        SysClockSetManual(0, 0);
    }
    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    TempDir dir;
    int baseCount = 0;
    int64_t baseBytes = 0;
};

}  // namespace

TEST_F(Tracker, HeaderFieldsAndTheirCopy) {
    const uint16_t id = g_mem.nextId;
    // The stored name is the last 15 characters: 22 - 15 = 7, so "src/abc" is cut and
    // "defghijklmnop.c" remains.
    void* a = EngineAlloc(10, "src/abcdefghijklmnop.c", 123);  // 22 characters
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    const MemHeader* h = MemHeaderOf(a);
    EXPECT_STREQ(h->f.source, "defghijklmnop.c");
    EXPECT_EQ(strlen(h->f.source), 15u);
    EXPECT_EQ(h->f.line, 123);
    EXPECT_EQ(h->f.size, 10);
    EXPECT_EQ(h->f.id, id);
    EXPECT_EQ(h->f.prev, nullptr);
    // The header keeps its fields twice, and MemCheck reports a block whose two records differ.
    // Code that changes f must therefore refresh copy as well.
    EXPECT_EQ(memcmp(&h->f, &h->copy, sizeof h->f), 0);

    void* b = EngineAlloc(3, "QvWin", -1);
    const MemHeader* hb = MemHeaderOf(b);
    EXPECT_STREQ(hb->f.source, "QvWin");
    // The line is kept in 16 unsigned bits, so -1 reads back as 65535.
    EXPECT_EQ(hb->f.line, 65535);
    // id + 1 is computed as int; the cast makes 65535 be followed by 0, as the 16-bit counter
    // does.
    EXPECT_EQ(hb->f.id, static_cast<uint16_t>(id + 1));
    // next leads to the older block and prev to the newer one, so adding b also writes into a's
    // header.
    EXPECT_EQ(hb->f.next, h);
    EXPECT_EQ(h->f.prev, hb);
    EXPECT_EQ(memcmp(&h->f, &h->copy, sizeof h->f), 0) << "older block's copy not refreshed";
    EXPECT_EQ(g_mem.newest, hb);
    EXPECT_EQ(g_mem.count, baseCount + 2);
    // 10 + 3 bytes: the totals count the requested sizes, without the headers.
    EXPECT_EQ(g_mem.totalBytes, baseBytes + 13);

    void* c = EngineAlloc(1, nullptr, 0);
    EXPECT_STREQ(MemHeaderOf(c)->f.source, "");

    // Unlinking a middle block joins its neighbours and refreshes their copies.
    EngineFree(b);
    EXPECT_EQ(MemHeaderOf(c)->f.next, h);
    EXPECT_EQ(h->f.prev, MemHeaderOf(c));
    EXPECT_EQ(MemCheck(), 0);
    EngineFree(c);
    EngineFree(a);
    EXPECT_EQ(g_mem.count, baseCount);
    EXPECT_EQ(g_mem.totalBytes, baseBytes);
}

TEST_F(Tracker, SourceNameShorterThanFifteenIsKeptWhole) {
    // The cases sit on both sides of the limit: 15 characters fit whole, while 16 lose the first
    // one.
    struct Case {
        const char* path;
        const char* stored;
    } cases[] = {
        {"QvGraphics", "QvGraphics"},
        {"123456789012345", "123456789012345"},
        {"1234567890123456", "234567890123456"},
        {"aaaaabbbbbcccccddddd", "bbbbbcccccddddd"},  // 20 characters: the last 15
    };
    for (const Case& c : cases) {
        void* p = EngineAlloc(10, c.path, 1);
        EXPECT_STREQ(MemHeaderOf(p)->f.source, c.stored);
        EngineFree(p);
    }
}

TEST_F(Tracker, FreeOfNullReturnsZeroAndLogsNothing) {
    // With logging on, an empty log shows that a null pointer is turned away before anything is
    // written.
    g_mem.settings.logEveryBlock = 1;
    EXPECT_EQ(EngineFree(nullptr), 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(Tracker, ZeroFilledAllocation) {
    void* p = EngineAllocZero(100, "QvSound", 5);
    ASSERT_NE(p, nullptr);
    const unsigned char* b = static_cast<unsigned char*>(p);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(b[i], 0);
    EngineFree(p);
}

TEST_F(Tracker, DumpListsLiveBlocksNewestFirstWithDataAndTotals) {
    void* a = EngineAlloc(4, "QvDraw", 10);
    memcpy(a, "AB\x01\xff", 4);
    // Ids run on from earlier allocations, so the expected text takes them from the headers.
    const int idA = MemHeaderOf(a)->f.id;
    void* b = EngineAlloc(20, "QvSound", 20);
    memcpy(b, "0123456789abcdefghij", 20);
    const int idB = MemHeaderOf(b)->f.id;
    MemDump();
    // Sizes in kb are divided by 1024: 20 gives 0.020 and 4 gives 0.004. Only the first 16 data
    // bytes are shown, so "ghij" is missing, and the bytes 01 and ff appear as dots.
    const std::string expected =
        "0:\r\n"
        "0:Alloc memory dump\r\n"
        "0:\tsize:20(0.020kb)  file:QvSound  line:20  ID:" +
        std::to_string(idB) +
        "  data:<0123456789abcdef> [30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66]\r\n"
        "0:\tsize:4(0.004kb)  file:QvDraw  line:10  ID:" +
        std::to_string(idA) + "  data:<AB..> [41 42 01 ff]\r\n";
    const std::string log = Log();
    // Only the start is compared, because blocks older than this test would be listed after these
    // two.
    ASSERT_EQ(log.substr(0, expected.size()), expected);
    EXPECT_NE(log.find("0:\tTotal size:" + std::to_string(baseBytes + 24)), std::string::npos);
    EngineFree(b);
    EngineFree(a);
}

TEST_F(Tracker, DumpAfterFreeingEverythingShowsOnlyHeadingAndZeroTotals) {
    // The expected text holds absolute totals, so a baseline above zero would make it wrong.
    ASSERT_EQ(g_mem.count, 0) << "this test expects no engine blocks at its start";
    void* a = EngineAlloc(8, "QvWin", 1);
    EngineFree(a);
    MemDump();
    EXPECT_EQ(Log(),
              "0:\r\n0:Alloc memory dump\r\n0:\tTotal size:0(0.000kb)  Alloc num:0\r\n0:\r\n");
}

TEST_F(Tracker, LoggingSettings) {
    // In these cases a 1 in the first setting logs the block, and the second setting picks blocks
    // of exactly that size: 8 matches an 8-byte block, 9 does not, and -1 matches whatever the
    // size.
    struct Case {
        MemSettings settings;
        size_t size;
        bool logged;
    } cases[] = {
        {{0, 0, 0, 0}, 8, false},
        {{0, 0, 0, 0}, 0, true},  // the start value 0 logs zero-byte
                                  // blocks
        {{1, 0, 0, 0}, 8, true},
        {{0, 8, 0, 0}, 8, true},
        {{0, 9, 0, 0}, 8, false},
        {{0, -1, 0, 0}, 8, true},
    };
    for (const Case& c : cases) {
        // Starts the log file afresh, so lines from the case before cannot satisfy or spoil this
        // one.
        LogStart();
        g_mem.settings = c.settings;
        void* p = EngineAlloc(c.size, "QvWin", 3);
        EngineFree(p);
        // Reset only after the free, which has to be logged under the case's settings too.
        g_mem.settings = MemSettings{};
        const std::string log = Log();
        EXPECT_EQ(log.find("mem alloc  \tsize:") != std::string::npos, c.logged) << log;
        EXPECT_EQ(log.find("mem free  \tsize:") != std::string::npos, c.logged) << log;
    }
}

TEST_F(Tracker, TotalsLineAfterEachOperation) {
    g_mem.settings.logTotals = 1;
    void* p = EngineAlloc(2048, "QvWin", 3);
    g_mem.settings.logTotals = 0;
    // The closing "(" ends the number, so a total of 2048 cannot be found inside 20480.
    const std::string expected = "\tTotal size:" + std::to_string(baseBytes + 2048) + "(";
    EXPECT_NE(Log().find(expected), std::string::npos);
    EXPECT_NE(Log().find("Alloc num:" + std::to_string(baseCount + 1)), std::string::npos);
    EngineFree(p);
}

TEST_F(Tracker, CheckFindsTheFirstDamagedHeader) {
    void* a = EngineAlloc(4, "QvWin", 1);
    void* b = EngineAlloc(4, "QvWin", 2);
    EXPECT_EQ(MemCheck(), 0);
    // Changes f but not copy. Block b is newer and intact, so the check has to walk past it to
    // reach a.
    MemHeaderOf(a)->f.line = 99;
    EXPECT_EQ(MemCheck(), -1);
    EXPECT_NE(Log().find("line:99"), std::string::npos);
    MemHeaderOf(a)->f.line = 1;
    EXPECT_EQ(MemCheck(), 0);
    EngineFree(b);
    EngineFree(a);
}

TEST_F(Tracker, ImpossibleSizeFailsWithADump) {
    // The cast widens the operand first; shifting a plain int by 40 would be undefined. The
    // request is for 2 to the power 40 bytes.
    EXPECT_EQ(EngineAlloc(static_cast<size_t>(1) << 40, "QvWin", 1), nullptr);
    EXPECT_NE(Log().find("Alloc memory dump"), std::string::npos);
    EXPECT_EQ(g_mem.count, baseCount);
}

// Once installed, the platform layer's blocks are tracker blocks under the
// module name and line it gives; a record missing a slot brings back the
// untracked defaults rather than pairing an allocator with a foreign free.
TEST_F(Tracker, PlatformAllocatorRecord) {
    MemInstallPlatformAllocator();
    // Installing twice must act like installing once: the two blocks below raise the count by 2,
    // not 4.
    MemInstallPlatformAllocator();
    const SysAllocator a = g_sysAllocator;
    void* p = a.alloc(24, "QvSound", 7);
    unsigned char* z = static_cast<unsigned char*>(a.allocZero(16, "QvSound", 8));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(g_mem.count, baseCount + 2);
    EXPECT_EQ(g_mem.totalBytes, baseBytes + 40);
    EXPECT_STREQ(MemHeaderOf(p)->f.source, "QvSound");
    EXPECT_EQ(MemHeaderOf(p)->f.line, 7);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(z[i], 0);
    a.free(p);
    a.free(z);
    EXPECT_EQ(g_mem.count, baseCount);

    // The missing free slot makes the whole record fall back, which also leaves the defaults in
    // place for later tests.
    SysSetAllocator(SysAllocator{EngineAlloc, EngineAllocZero, nullptr});
    const SysAllocator d = g_sysAllocator;
    EXPECT_EQ(d.alloc, SysDefaultAlloc);
    EXPECT_EQ(d.allocZero, SysDefaultAllocZero);
    EXPECT_EQ(d.free, SysDefaultFree);
    void* q = d.alloc(24, "QvSound", 9);
    EXPECT_EQ(g_mem.count, baseCount) << "untracked again";
    d.free(q);
}

// The test setting refuses exactly the chosen call (or it and all after
// it), counts from the setting, and a refusal leaves the list and totals as
// they were, with the dump an exhausted heap gives.
TEST_F(Tracker, FailureSettingRefusesTheChosenAllocations) {
    // nth counts from 1, and 0 refuses nothing. With nth 3, fromOn 0 gives 11011 and fromOn 1
    // gives 11000.
    struct Case {
        int64_t nth;
        int fromOn;
        const char* want;  // per call: 1 given, 0 refused
    } cases[] = {{0, 0, "11111"}, {3, 0, "11011"}, {3, 1, "11000"}, {1, 1, "00000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nth " << c.nth << " fromOn " << c.fromOn);
        MemSetFailure(c.nth, c.fromOn);
        void* blocks[5];
        std::string got;
        for (void*& b : blocks) {
            const int count = g_mem.count;
            b = EngineAllocZero(24, "QvTest", __LINE__);
            got += b ? '1' : '0';
            EXPECT_EQ(g_mem.count, count + (b ? 1 : 0));
        }
        EXPECT_EQ(got, c.want);
        // Refused calls are counted too, and MemSetFailure restarts the count, so it is 5 in each
        // round.
        EXPECT_EQ(MemAllocCalls(), 5);
        // Refused entries are null, which EngineFree accepts.
        for (void* b : blocks) EngineFree(b);
        EXPECT_EQ(g_mem.count, baseCount);
        EXPECT_EQ(g_mem.totalBytes, baseBytes);
        EXPECT_EQ(MemCheck(), 0);
    }
    // Ends the refusals so that later allocations succeed. The log was not restarted between
    // cases, so a dump from one of the refusals is enough below.
    MemSetFailure(0, 0);
    EXPECT_NE(Log().find("Alloc memory dump"), std::string::npos);
}
