// The game's page: window.qv holds the frame, the scene (the trace's
// numbers), the score and whether the loop has ended, for the page's
// scripts and tests. The audio output adds audioPeak to the same object.
#include "game/page_state.h"

#include <emscripten.h>

#include "game/game.h"

// clang-format off
EM_JS(void, PageStateJs, (int frame, int sceneNow, int scoreNow, int ended), {
    var qv = (globalThis.qv = globalThis.qv || {});
    qv.frame = frame;
    qv.scene = sceneNow;
    qv.score = scoreNow;
    qv.ended = !!ended;
    if (typeof qv.audioPeak !== "number") qv.audioPeak = 0;
    if (ended && Module.setStatus) Module.setStatus("\u7d42\u4e86");  // the end
    if (frame === 1 && !qv.firstFrameMs) {
        qv.firstFrameMs = performance.now();
        if (Module.setStatus) Module.setStatus("");
    }
});
// clang-format on

void PageShowState(int pass, int ended) {
    PageStateJs(pass, scene, score, ended);
}
