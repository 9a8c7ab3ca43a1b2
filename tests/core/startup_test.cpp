#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/memory.h"
#include "core/window.h"
#include "qv.h"
#include "support/engine_env.h"

using Startup = EngineEnv;

TEST_F(Startup, Dump) {
    SetLogOutputFlag(1);
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EngineEnd();
    for (auto& l : LogLines()) printf("%s\n", l.c_str());
}
