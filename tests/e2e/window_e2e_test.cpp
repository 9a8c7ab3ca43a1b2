// The engine in a real X window under Xvfb: a presented frame is what a
// screenshot of the window shows, keys sent through the X server reach
// CheckKeyDown, and closing the window ends the program through
// ProcessMessage returning -1.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "e2e/e2e_script.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

TEST(WindowEndToEnd, FrameKeysAndCloseUnderXvfb) {
#if !defined(QV_WINDOW_DEMO) || !defined(QV_X11_CLOSE)
    GTEST_SKIP() << "the demo or the X11 close helper was not built";
#else
    for (const char* tool : {"xvfb-run", "xdotool", "import"})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    // Other programs on the machine may run virtual servers too: start the
    // search for a free display number somewhere of this process's own.
    const std::string server = std::to_string(200 + getpid() % 700);
    const std::string cmd =
        "xvfb-run -a -n " + server + " -s '-screen 0 1024x768x24 -noreset' bash " + QV_E2E_SCRIPT +
        " " + QV_WINDOW_DEMO + " " + QV_X11_CLOSE + " " + dir.path() + " 2>&1 </dev/null";
    std::string all;
    ASSERT_TRUE(RunAndRead(cmd, &all));
    std::map<std::string, std::string> seen = ReportLines(all);
    SCOPED_TRACE(all);
    EXPECT_EQ(seen["ready"], "yes");
    EXPECT_EQ(seen["size"], "640x480");
    EXPECT_EQ(seen["pixel100,100"], "srgb(255,0,0)");
    EXPECT_EQ(seen["pixel540,100"], "srgb(0,0,255)");
    EXPECT_EQ(seen["pixel320,240"], "srgb(0,255,0)");
    EXPECT_EQ(seen["space-down"], "yes");
    EXPECT_EQ(seen["space-up"], "yes");
    EXPECT_EQ(seen["escape-down"], "yes");
    EXPECT_EQ(seen["escape-up"], "yes");
    EXPECT_EQ(seen["process-message"], "-1");
    EXPECT_EQ(seen["exit"], "0");
    // The log after EngineEnd lists no engine blocks.
    const std::string log = ReadFileBytes(dir.File("AppLog.txt"));
    EXPECT_NE(log.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos);
#endif
}

// Losing the X server ends the program as a closed window does:
// ProcessMessage returns -1, EngineEnd runs to its end, the log says once
// that the display connection was lost, and the process exits normally.
TEST(WindowEndToEnd, LostDisplayServerEndsCleanly) {
#if !defined(QV_WINDOW_DEMO) || !defined(QV_DISPLAY_LOST_SCRIPT)
    GTEST_SKIP() << "the demo was not built";
#else
    if (!Have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    const std::string display = std::to_string(200 + (getpid() + 350) % 700);
    const std::string cmd = std::string("bash ") + QV_DISPLAY_LOST_SCRIPT + " " + QV_WINDOW_DEMO +
                            " " + dir.path() + " " + display + " 2>&1 </dev/null";
    std::string all;
    ASSERT_TRUE(RunAndRead(cmd, &all));
    std::map<std::string, std::string> seen = ReportLines(all);
    SCOPED_TRACE(all);
    ASSERT_EQ(seen["xvfb"], "");
    ASSERT_EQ(seen["ready"], "yes");
    EXPECT_EQ(seen["hung"], "");
    EXPECT_EQ(seen["terminate"], "");
    EXPECT_EQ(seen["process-message"], "-1");
    EXPECT_EQ(seen["ended"], "yes");
    EXPECT_EQ(seen["exit"], "0");
    const std::string log = ReadFileBytes(dir.File("AppLog.txt"));
    const std::string lost = Sjis("ディスプレイとの接続が切れました");
    const size_t at = log.find(lost);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(log.find(lost, at + 1), std::string::npos);
    EXPECT_NE(log.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos);
#endif
}

// Text typed through the X server (xdotool type: ASCII, accented Latin and
// Japanese, a BackSpace) arrives in GetTextInput in either encoding.
TEST(WindowEndToEnd, TypedTextArrivesInUtf8AndShiftJisUnderXvfb) {
#if !defined(QV_TEXT_DEMO) || !defined(QV_TEXT_E2E_SCRIPT)
    GTEST_SKIP() << "the text demo was not built";
#else
    for (const char* tool : {"xvfb-run", "xdotool"})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    const struct {
        const char* encoding;
        const char* hex;  // "Hi Café ñ 日本語"
    } cases[] = {
        {"utf8", "486920436166c3a920c3b120e697a5e69cace8aa9e"},
        {"sjis", "4869204361663f203f2093fa967b8cea"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string server = std::to_string(200 + (getpid() + 150) % 700);
        const std::string cmd = "timeout -k 5 60 xvfb-run -a -n " + server +
                                " -s '-screen 0 1024x768x24 -noreset' bash " + QV_TEXT_E2E_SCRIPT +
                                " " + QV_TEXT_DEMO + " " + c.encoding + " " + dir.path() +
                                " 2>&1 </dev/null";
        // xdotool types a character the keyboard map lacks through a key it
        // remaps for each one: on a loaded machine the program may read the
        // key after the next remap. That is xdotool's race, so a second try
        // is allowed; the engine's part is what arrives when the keys do.
        std::string all;
        std::map<std::string, std::string> seen;
        for (int attempt = 0; attempt < 2 && seen["text"] != c.hex; ++attempt) {
            all.clear();
            ASSERT_TRUE(RunAndRead(cmd, &all));
            seen = ReportLines(all);
        }
        SCOPED_TRACE(all);
        EXPECT_EQ(seen["enter"], "yes") << c.encoding;
        EXPECT_EQ(seen["text"], c.hex) << c.encoding;
    }
#endif
}
