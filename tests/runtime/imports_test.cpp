// What the lower layers may call above them is handed over once: the
// runtime fills every import record when the engine starts, and nothing
// rewrites them while it runs, whatever the screens become.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "display/screen.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "qv.h"
#include "runtime/window.h"
#include "sound/sound.h"
#include "support/engine_env.h"
#include "support/gl_leak_check.h"

namespace {

// The bytes of every import record.
std::vector<unsigned char> Records() {
    std::vector<unsigned char> out;
    auto add = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    add(&g_graphicsImports, sizeof g_graphicsImports);
    add(&g_displayImports, sizeof g_displayImports);
    add(&g_inputImports, sizeof g_inputImports);
    add(&g_movieImports, sizeof g_movieImports);
    add(&g_networkImports, sizeof g_networkImports);
    add(&g_soundImports, sizeof g_soundImports);
    return out;
}

class Imports : public EngineEnv {};

TEST_F(Imports, FilledAtStartAndNeverRewritten) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SkipLeakCheckAtExitWithGl();
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    const std::vector<unsigned char> started = Records();
    // Every slot holds a function, the front-screen ones the display's.
    EXPECT_EQ(g_graphicsImports.frontBeforeDraw, &ScreenFrontBeforeDraw);
    EXPECT_EQ(g_graphicsImports.frontAfterDraw, &ScreenFrontAfterDraw);
    EXPECT_EQ(g_soundImports.pump, &ProcessMessageInternal);
    // The screens change kind and size; the records stay as they were.
    SetHardwareRender(0);
    EXPECT_EQ(Records(), started);
    SetHardwareRender(1);
    EXPECT_EQ(Records(), started);
    ChangeWindowMode(1);
    EXPECT_EQ(SetTargetScreen(SCREEN_FRONT), 0);
    EXPECT_EQ(DrawFilledBox(0, 0, 10, 10, 0xFFFFFF), 0);
    EXPECT_EQ(Records(), started);
    EngineEnd();
}

}  // namespace
