// Reads an arbitrary input recording: the whole-file check, then playback
// frame by frame as the engine's poll does it (events applied to the input
// state, held keys, clock reads), until the recording ends or stops itself.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "input/input_local.h"

namespace {

char g_path[64];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int complete = 0;
    InputRecordingCheck(data, size, &complete);
    if (!g_path[0]) {
        snprintf(g_path, sizeof g_path, "/tmp/qv-input-fuzz-%d.qvi", static_cast<int>(getpid()));
        atexit([] { unlink(g_path); });
    }
    FILE* f = fopen(g_path, "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    if (StartInputPlaybackInternal(g_path) != 0) return 0;
    g_input.textInput.active = 1;
    for (int poll = 0; poll < 100000 && InputPlaybackActive(); ++poll) {
        // A few clock reads of both kinds; a mismatch ends the playback.
        for (int i = 0; i < 3 && InputPlaybackActive(); ++i) InputClockRead(i & 1, i);
        if (!InputPlaybackActive()) break;
        ReplayPollBegin(0);
        InputFrame frame{};
        ReplayEvent e;
        while (ReplayNextEvent(&e)) ApplyInputEvent(e, &frame);
        ReplayDeviceKeys(g_input.deviceKeys);
    }
    if (InputPlaybackActive()) StopInputPlaybackInternal();
    g_input = InputState{};
    return 0;
}
