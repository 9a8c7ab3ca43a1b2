// A test environment for the whole engine: a fresh current folder (the log
// lands there), a private folder for the duplicate-start lock, the manual
// clock, and a window that counts as active whatever the video driver says.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/system.h"
#include "qv.h"
#include "platform/window.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

class EngineEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        SysClockSetManual(1, 100000);
        WinTestForceActive(1);
    }
    void TearDown() override {
        // A failing test shows its log (Shift-JIS) to help the reader.
        if (HasFailure() && getenv("QV_TEST_SHOW_LOG")) fprintf(stderr, "%s", Log().c_str());
        WinTestForceActive(0);
        SysClockSetManual(0, 0);
        if (chdir(oldCwd) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd;
    }

    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }

    // The log's lines without their "ms:" stamps and CR LF ends.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string all = Log();
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find("\r\n", at);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(at, end - at);
            size_t colon = 0;
            while (colon < line.size() && isdigit(static_cast<unsigned char>(line[colon]))) ++colon;
            if (colon > 0 && colon < line.size() && line[colon] == ':') line.erase(0, colon + 1);
            lines.push_back(line);
            at = end + 2;
        }
        return lines;
    }

    TempDir dir;
    char oldCwd[4096];
};

// The engine started windowed for each test and ended after it.
class StartedEngineEnv : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
    }
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }
};

// Matches text against a pattern where "*" stands for any run of bytes.
// ('*' never occurs inside a two-byte Shift-JIS character.)
inline bool GlobMatch(const char* p, const char* t) {
    if (*p == '\0') return *t == '\0';
    if (*p == '*') {
        for (const char* s = t;; ++s) {
            if (GlobMatch(p + 1, s)) return true;
            if (*s == '\0') return false;
        }
    }
    return *p == *t && GlobMatch(p + 1, t + 1);
}
