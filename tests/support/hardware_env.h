// The engine started windowed on a GL device (Mesa's software rasteriser
// through the offscreen video driver is enough), for tests that draw the
// same sequence in hardware mode and then in software mode and compare the
// presented frames. Tests skip where no GL context can be made.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "device3d/device3d.h"
#include "display/display.h"
#include "display/screen.h"
#include "graphics/graph_fixture.h"
#include "qv.h"
#include "support/engine_env.h"
#include "support/gl_leak_check.h"

class HardwareEnv : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
#if defined(__SANITIZE_ADDRESS__)
        // The GL driver keeps blocks of its own to the end of the process;
        // the engine's allocations are checked by its tracker instead.
        __lsan_disable();
#endif
        SkipLeakCheckAtExitWithGl();
    }
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }

    // Starts the engine windowed at the given depth; false when no GL
    // context could be made (the engine then runs in software mode).
    bool Start(int depth) {
        g_screenMode.colorDepth = depth;
        ChangeWindowMode(1);
        if (EngineInit() != 0) return false;
        return Device3DReady() && !g_screenMode.softwareRender;
    }

    // load() makes the sequence's graphs; it runs again after the switch
    // to software mode, which deletes every graph.
    void BothModes(const std::function<void()>& load, const std::function<void()>& draw,
                   Picture* hw, Picture* sw) {
        load();
        *hw = PresentedFrame(draw);
        ASSERT_EQ(SetHardwareRender(0), 0);
        ASSERT_EQ(g_screenMode.softwareRender, 1);
        load();
        *sw = PresentedFrame(draw);
    }

    // Pixels whose channels differ by more than `levels` in two frames.
    static long PixelsBeyond(const Picture& a, const Picture& b, int levels) {
        long n = 0;
        for (size_t i = 0; i < a.px.size(); ++i)
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int(a.px[i] >> s & 0xFF) - int(b.px[i] >> s & 0xFF)) > levels) {
                    ++n;
                    break;
                }
        return n;
    }
};
