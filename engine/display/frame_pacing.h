// Frame pacing: with a target rate set, each present sleeps until the next
// frame deadline; and the length of the last frame, measured between
// presents. The deadlines run on from a fixed origin (frame k is due at
// origin + k x period), so rounding never accumulates; a present that comes
// more than a frame late starts the deadlines again from itself instead of
// racing through the frames it missed.
#pragma once

#include <cstdint>

inline constexpr int kMaxTargetFrameRate = 1000;

struct FramePacingSettings {
    int targetFps;  // frames per second, 0: no pacing (the default)
};

// Run state, cleared with the display (FramePacingReset).
struct FramePacingRun {
    int pacedFps;           // the rate the origin belongs to; 0: start again at the next present
    int64_t originNs;       // on the SysClockNowNs clock
    int64_t frames;         // the next deadline is frame `frames` after the origin
    int64_t presents;       // presents since the display was made
    int64_t lastPresentNs;  // when the last present returned
    int64_t lastFrameUs;    // between the last two presents; 0 before the second
};

struct FramePacingState {
    FramePacingSettings settings;  // survives EngineEnd
    FramePacingRun run;
};
inline FramePacingState g_pacing{};

// 0..kMaxTargetFrameRate (the caller refuses anything else); the deadlines
// start again from the next present. Always 0.
int SetTargetFrameRateInternal(int fps);
// The end of every present: sleeps until the frame's deadline when pacing
// is on, then notes the present's time for the frame duration.
void PaceFrameAfterPresent();
// Microseconds between the last two presents, 0 before the second.
int64_t LastFrameDurationUs();
// The deadline of frame k after the origin at fps frames per second.
int64_t FrameDeadlineNs(int64_t originNs, int64_t k, int fps);
void FramePacingReset();
