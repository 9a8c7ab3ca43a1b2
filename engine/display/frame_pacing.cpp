#include "display/frame_pacing.h"

#include "platform/sleep.h"

int SetTargetFrameRateInternal(int fps) {
    g_pacing.settings.targetFps = fps;
    g_pacing.run.pacedFps = 0;
    return 0;
}

int64_t FrameDeadlineNs(int64_t originNs, int64_t k, int fps) {
    // Whole seconds and the rest apart, so that k x 10^9 cannot overflow
    // however long the program runs.
    return originNs + k / fps * 1000000000LL + k % fps * 1000000000LL / fps;
}

void PaceFrameAfterPresent() {
    FramePacingRun& r = g_pacing.run;
    const int fps = g_pacing.settings.targetFps;
    int64_t now = SysClockNowNs();
    if (fps <= 0) {
        r.pacedFps = 0;
    } else if (r.pacedFps != fps) {
        // The first paced present (or a new rate): its own time is the
        // origin, and the next present is due one period later.
        r.pacedFps = fps;
        r.originNs = now;
        r.frames = 1;
    } else {
        const int64_t due = FrameDeadlineNs(r.originNs, r.frames, fps);
        const int64_t period = 1000000000LL / fps;
        if (now - due > period) {
            // More than a frame behind (a long load, a stop in a debugger,
            // an inactive window): no burst of unpaced frames to catch up.
            r.originNs = now;
            r.frames = 1;
        } else {
            if (now < due) {
                SysSleepUntilNs(due);
                now = SysClockNowNs();
            }
            r.frames += 1;
        }
    }
    if (r.presents > 0) r.lastFrameUs = (now - r.lastPresentNs) / 1000;
    r.lastPresentNs = now;
    r.presents += 1;
}

int64_t LastFrameDurationUs() {
    return g_pacing.run.lastFrameUs;
}

void FramePacingReset() {
    g_pacing.run = FramePacingRun{};
}
