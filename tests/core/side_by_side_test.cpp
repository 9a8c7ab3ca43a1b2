// Programs built on the engine side by side, each a process of its own in
// one lock folder: two different programs (and this test, a third) all
// start; a second copy of one program is refused with the log line, unless
// it turned the check off.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qv.h"
#include "support/engine_env.h"

namespace {

// One running demo: its folder (log, stop file) and its output pipe.
struct Demo {
    std::string folder;
    FILE* out = nullptr;
    std::string first;  // first line printed

    // Starts program in folder (made here) and reads its first line.
    void Start(const std::string& program, const std::string& dir, const std::string& args = "") {
        folder = dir;
        mkdir(folder.c_str(), 0700);
        const std::string cmd = "cd '" + folder + "' && exec '" + program + "' " + args;
        out = popen(cmd.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char line[256] = "";
        if (fgets(line, sizeof line, out)) first = line;
        while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
    }
    // Asks it to end; its exit status.
    int Stop() {
        FILE* f = fopen((folder + "/stop").c_str(), "w");
        if (f) fclose(f);
        char line[256];
        while (out && fgets(line, sizeof line, out)) {
        }
        const int status = out ? pclose(out) : -1;
        out = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const { return ReadFileBytes(folder + "/AppLog.txt"); }
};

using SideBySide = EngineEnv;

TEST_F(SideBySide, DifferentProgramsRunTogetherAndACopyIsRefused) {
#if !defined(QV_SIDE_DEMO) || !defined(QV_SIDE_DEMO_OTHER)
    GTEST_SKIP() << "the side-by-side demos were not built";
#else
    Demo first, other, copy, allowed;
    first.Start(QV_SIDE_DEMO, dir.File("first"));
    ASSERT_EQ(first.first, "started") << first.Log();
    other.Start(QV_SIDE_DEMO_OTHER, dir.File("other"));
    EXPECT_EQ(other.first, "started") << other.Log();

    // This test is a program too.
    ChangeWindowMode(1);
    EXPECT_EQ(EngineInit(), 0);
    EngineEnd();

    copy.Start(QV_SIDE_DEMO, dir.File("copy"));
    EXPECT_EQ(copy.first, "init-failed");
    EXPECT_EQ(copy.Stop(), 2);
    EXPECT_NE(copy.Log().find(Sjis("二重起動されています、ソフトを終了します")), std::string::npos);

    allowed.Start(QV_SIDE_DEMO, dir.File("allowed"), "--no-check");
    EXPECT_EQ(allowed.first, "started");
    EXPECT_EQ(allowed.Stop(), 0);
    EXPECT_NE(allowed.Log().find(Sjis("二重起動されていますが続行します")), std::string::npos);

    EXPECT_EQ(other.Stop(), 0);
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_NE(first.Log().find(Sjis("二重起動はされていませんでした")), std::string::npos);

    // Once the first copy has ended, the program starts again.
    Demo again;
    again.Start(QV_SIDE_DEMO, dir.File("again"));
    EXPECT_EQ(again.first, "started");
    EXPECT_EQ(again.Stop(), 0);
#endif
}

}  // namespace
