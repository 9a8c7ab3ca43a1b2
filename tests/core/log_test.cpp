/*
 * Checks the log by writing to a file in a temporary folder and comparing its bytes. The log state
 * is the global g_log, so tests reset it first, then name the folder, then call LogStart, which
 * opens a new empty log. A clock set by hand makes the time stamps exact, and the tracked block
 * count in g_mem shows whether work buffers were given back.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "platform/system.h"
#include "qv.h"
#include "support/temp_dir.h"

namespace {

// A log in a fresh folder with a stopped clock at 1000 ms.
class LogFile : public ::testing::Test {
  protected:
    // The clock is stopped before LogStart because stamps count from the start of the log: text
    // logged at 1000 ms gets the stamp 0.
    void SetUp() override {
        SysClockSetManual(1, 1000);
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
    }
    void TearDown() override {
        // Forgets the folder, which is deleted with the fixture, so later log calls do not aim at
        // it.
        g_log = LogState{};
        SysClockSetManual(0, 0);
    }
    std::string Contents() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    TempDir dir;
};

std::string Convert(const std::string& in) {
    // In the worst case every byte is a line feed and becomes two, plus the terminator: "\n\n"
    // needs 4 + 1 bytes. The returned length then trims the string.
    std::string out(in.size() * 2 + 1, '\0');
    out.resize(LogConvertLineEnds(in.c_str(), out.data()));
    return out;
}

}  // namespace

TEST(LogLineEnds, ConversionTable) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc", "abc"},
        {"abc\n", "abc\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        // From the first LF that already has its CR the text is copied as is.
        {"a\r\nb\nc\n", "a\r\nb\nc\n"},
        {"x\ny\r\nz\n", "x\r\ny\r\nz\n"},
        // A lead byte followed by a line feed is a single byte: the LF counts.
        {"\x82\n", "\x82\r\n"},
        // A two-byte character whose trail byte is 0x5C stays intact.
        {"\x95\x5c\n", "\x95\x5c\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(c.in), c.out) << "input " << c.in;
}

TEST_F(LogFile, StampIndentAndMidLineRules) {
    LogAdd("start\n");
    SysClockAdvance(5);
    LogAdd("step... ");
    SysClockAdvance(7);
    LogAdd("done\n");  // completes the same line: one stamp only
    LogIndent();
    LogIndent();
    SysClockAdvance(1);
    // A line feed inside one text starts no new stamp or indent, so "second" stands bare at the
    // start of its line.
    LogAdd("deep\nsecond\n");
    LogUnindent();
    LogUnindent();
    LogUnindent();  // stays at 0
    LogAdd("flat\n");
    // The clock reads 5 at "step", 12 at "done" and 13 from "deep" on; 12 never shows because
    // "done" continues an open line.
    EXPECT_EQ(Contents(), "0:start\r\n5:step... done\r\n13:\t\tdeep\r\nsecond\r\n13:flat\r\n");
    EXPECT_EQ(g_log.indentDepth, 0);
}

TEST_F(LogFile, LogAddAlwaysReturnsMinusOne) {
    EXPECT_EQ(LogAdd("x\n"), -1);
    EXPECT_EQ(LogAddFormat("%d", 3), -1);
}

TEST_F(LogFile, StartEmptiesAnOldLog) {
    LogAdd("old\n");
    LogStart();
    LogAdd("new\n");
    EXPECT_EQ(Contents(), "0:new\r\n");
}

TEST_F(LogFile, SwitchedOffWritesNothingAndOnAgainResumes) {
    EXPECT_EQ(SetLogOutputFlag(0), 0);
    // Text logged while the output is off is dropped, not kept for later.
    LogAdd("hidden\n");
    EXPECT_EQ(SetLogOutputFlag(1), 0);
    LogAdd("shown\n");
    EXPECT_EQ(Contents(), "0:shown\r\n");
}

TEST_F(LogFile, FormatAppendsALineFeed) {
    // The format ends without a line feed; the call adds one, and it reaches the file as CR LF.
    LogAddFormat("value %d and %s", 42, "text");
    EXPECT_EQ(Contents(), "0:value 42 and text\r\n");
}

TEST_F(LogFile, OverlongFormattedTextIsCutOnACharacterBoundary) {
    // 1021 ASCII bytes, then a two-byte character that would straddle the cut.
    std::string longText(1021, 'a');  // 1022 bytes fit before the line feed
    // The character would need bytes 1022 and 1023, but only 1022 fit. Keeping its first byte
    // alone would leave a broken character, so both go and 1021 bytes remain.
    longText += "\x82\xa0";
    longText += std::string(100, 'b');
    // An equal count afterwards means that each tracked block taken during the call was freed
    // again.
    const int before = g_mem.count;
    LogAddFormat("%s", longText.c_str());
    EXPECT_EQ(g_mem.count, before);
    const std::string got = Contents();
    EXPECT_EQ(got, "0:" + std::string(1021, 'a') + "\r\n");

    // A cut that splits no character keeps 1022 bytes.
    g_log.midLine = 0;
    // Starting again empties the file, so the comparison below sees the second text only.
    LogStart();
    LogAddFormat("%s", std::string(3000, 'c').c_str());
    EXPECT_EQ(Contents(), "0:" + std::string(1022, 'c') + "\r\n");
}

TEST_F(LogFile, LongTextsUseATrackedWorkBufferAndFreeIt) {
    const int before = g_mem.count;
    const std::string text = std::string(600, 'z') + "\n";
    LogAdd(text.c_str());
    EXPECT_EQ(g_mem.count, before);
    EXPECT_EQ(Contents(), "0:" + std::string(600, 'z') + "\r\n");
}

TEST(Log, NothingIsWrittenBeforeTheFolderIsKnown) {
    TempDir dir;
    g_log = LogState{};
    char cwd[4096];
    ASSERT_EQ(SysGetCurrentDir(cwd, sizeof cwd), 0);
    // With no folder set, a log opened by its bare name would land in the current folder, so that
    // is moved to where the test can look for it.
    ASSERT_EQ(SysSetCurrentDir(dir.path().c_str()), 0);
    LogStart();
    LogAdd("too early\n");
    // The current folder belongs to the whole process and is put back before the check, so later
    // tests are not left in a deleted one.
    SysSetCurrentDir(cwd);
    EXPECT_FALSE(SysFileExists(dir.File("AppLog.txt").c_str()));
}

TEST(Log, DatedNameCarriesTheStartTime) {
    TempDir dir;
    g_log = LogState{};
    // Must come after the reset, which would clear it, and before LogStart, after which the name
    // is read.
    g_log.settings.datedName = 1;
    LogSetFolder(dir.path().c_str());
    LogStart();
    const std::string name = g_log.fileName;
    EXPECT_EQ(name.rfind("AppLog", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    int y, mo, d, h, mi, s;
    // A result of 6 means every number of the date and time was read. It says nothing about the
    // ending, which is why ".txt" is compared separately.
    EXPECT_EQ(sscanf(name.c_str(), "AppLog%d_%d_%d_%d_%d_%d.txt", &y, &mo, &d, &h, &mi, &s), 6);
    EXPECT_GE(y, 2024);
    EXPECT_TRUE(SysFileExists(dir.File(name).c_str()));
    g_log = LogState{};
}

TEST(Log, TextsAreStoredAsShiftJisBytes) {
#if QV_SJIS_TEXTS
    TempDir dir;
    g_log = LogState{};
    SysClockSetManual(1, 0);
    LogSetFolder(dir.path().c_str());
    LogStart();
    void* p = EngineAlloc(4, "QvWin", 7);
    MemHeaderOf(p)->f.line = 8;  // damage the header
    EXPECT_EQ(MemCheck(), -1);
    // The header is put right again before the block is freed, so that EngineFree meets the values
    // it was allocated with.
    MemHeaderOf(p)->f.line = 7;
    EngineFree(p);
    // "以下のメモリ確保情報が破損しました" in Shift-JIS
    const unsigned char sjis[] = {0x88, 0xc8, 0x89, 0xba, 0x82, 0xcc, 0x83, 0x81, 0x83,
                                  0x82, 0x83, 0x8a, 0x8a, 0x6d, 0x95, 0xdb, 0x8f, 0xee,
                                  0x95, 0xf1, 0x82, 0xaa, 0x94, 0x6a, 0x91, 0xb9, 0x82,
                                  0xb5, 0x82, 0xdc, 0x82, 0xb5, 0x82, 0xbd};
    const std::string expected =
        "0:" + std::string(reinterpret_cast<const char*>(sjis), sizeof sjis) + "\tsize:4(";
    // Only the beginning is compared; what follows the bracket is left open.
    EXPECT_EQ(ReadFileBytes(dir.File("AppLog.txt")).substr(0, expected.size()), expected);
    g_log = LogState{};
    SysClockSetManual(0, 0);
#else
    GTEST_SKIP() << "this compiler keeps UTF-8 texts";
#endif
}

// EXPECT_EXIT runs the block in a child process, so its changes to g_log and the shutdown hook do
// not reach this one. An exit code of -1 arrives as 255, its low eight bits.
TEST(LogDeathTest, FatalLogsShutsDownAndExitsWithMinusOne) {
    TempDir dir;
    const std::string path = dir.File("AppLog.txt");
    EXPECT_EXIT(
        {
            g_log = LogState{};
            LogSetFolder(dir.path().c_str());
            LogStart();
            g_logFatalShutdown = [] { LogAdd("shut-down ran\n"); };
            LogFatal("cannot go on");
        },
        ::testing::ExitedWithCode(255), "");
    // The child's file outlives it, because the folder was made by this process. It must hold both
    // the fatal text and the line from the hook, which shows that the log still works during the
    // shutdown.
    const std::string log = ReadFileBytes(path);
    EXPECT_NE(log.find("cannot go on\r\n"), std::string::npos);
    EXPECT_NE(log.find("shut-down ran"), std::string::npos);
}
