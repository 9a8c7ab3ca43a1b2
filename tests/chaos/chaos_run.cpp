// The public calls under a hostile caller: fixed seeds of the chaos driver,
// a bounded number of calls each, in software and in hardware mode. A crash
// or a sanitizer report ends the process; the driver reports a slow call, a
// result outside the contract, a refusal that does not name its call and
// engine blocks left at EngineEnd.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "device3d/device3d.h"
#include "graphics/graphics.h"
#include "qv.h"
#include "chaos/chaos_driver.h"
#include "support/engine_env.h"
#include "support/gl_leak_check.h"

namespace {

// The calls qv.h declares.
std::set<std::string> DeclaredCalls() {
    // A declaration starts a line with its result type; the name runs up
    // to the first '('.
    std::ifstream in(QV_SOURCE_DIR "/include/qv.h");
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        bool typed = false;
        for (const char* type : {"int ", "long long ", "const char* ", "void* "})
            typed = typed || line.rfind(type, 0) == 0;
        const size_t open = line.find('(');
        if (!typed || open == std::string::npos) continue;
        size_t start = open;
        while (start > 0 && (isalnum(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '_'))
            --start;
        if (start < open) names.insert(line.substr(start, open - start));
    }
    return names;
}

TEST(ChaosTable, NamesEveryDeclaredCallOnce) {
    const std::set<std::string> declared = DeclaredCalls();
    ASSERT_GT(declared.size(), 150u) << "the declarations were not found";
    std::multiset<std::string> table;
    for (const std::string& n : ChaosCallNames()) table.insert(n);
    for (const std::string& n : declared) EXPECT_EQ(table.count(n), 1u) << n;
    for (const std::string& n : table) EXPECT_TRUE(declared.count(n)) << n << " is not in qv.h";
}

class Chaos : public EngineEnv, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    }
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }

    void Run(bool hardware, int calls) {
        ChaosOptions o;
        o.calls = calls;
        o.hardware = hardware;
        o.trace = getenv("QV_CHAOS_TRACE") != nullptr;
        o.fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        o.movieClip = QV_MOVIE_CLIPS_DIR "/silent.avi";
        ChaosSeeded source(static_cast<uint64_t>(GetParam()));
        const ChaosResult r = RunChaos(source, o);
        EXPECT_EQ(r.failure, "") << "seed " << GetParam() << ", last calls:\n" << r.recent;
        EXPECT_EQ(r.calls, calls);
    }
};

class ChaosSoftware : public Chaos {};
class ChaosHardware : public Chaos {
  protected:
    void SetUp() override {
        Chaos::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
#if defined(__SANITIZE_ADDRESS__)
        // The GL driver keeps blocks of its own to the end of the process;
        // the engine's are checked by its allocation tracker.
        __lsan_disable();
#endif
        SkipLeakCheckAtExitWithGl();
        SetHardwareRender(1);
        ChangeWindowMode(1);
        const bool ready = EngineInit() == 0 && Device3DReady() && !g_screenMode.softwareRender;
        EngineEnd();
        if (!ready) GTEST_SKIP() << "no GL context can be made here";
    }
};

TEST_P(ChaosSoftware, KeepsEveryContract) {
    Run(false, 5000);
}

TEST_P(ChaosHardware, KeepsEveryContract) {
    Run(true, 3000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosSoftware, ::testing::Values(1, 2, 3, 4));
INSTANTIATE_TEST_SUITE_P(Seeds, ChaosHardware, ::testing::Values(1, 2));

}  // namespace
