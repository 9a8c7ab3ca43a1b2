// Web Audio for the browser build's mixer: an AudioContext whose script
// processor pulls the mixed frames from a ring the message pump fills. The
// ring holds a second; a page left behind by more than a quarter of one
// drops the oldest frames rather than playing late.
#include "platform/web/audio_out_web.h"

#include <emscripten.h>

#include <cstdlib>

#include "platform/web/window_web.h"

namespace {

int g_peak = 0;

// clang-format off
EM_JS(void, AudioOutPeakJs, (int peak), {
    var qv = (globalThis.qv = globalThis.qv || {});
    qv.audioPeak = peak;
});

EM_JS(void, AudioOutPushJs, (const int16_t* samples, int frames, int channels, int rate), {
    var o = Module.qvAudioOut;
    if (!o) {
        var Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
        if (!Ctx) return;
        var ctx;
        try { ctx = new Ctx({sampleRate: rate}); } catch (e) { ctx = new Ctx(); }
        var size = ctx.sampleRate;
        o = Module.qvAudioOut = {ctx: ctx, rate: rate, left: new Float32Array(size),
                                 right: new Float32Array(size), size: size, w: 0, r: 0,
                                 started: false, played: 0};
        var node = ctx.createScriptProcessor(2048, 0, 2);
        node.onaudioprocess = function(ev) {
            var l = ev.outputBuffer.getChannelData(0), rr = ev.outputBuffer.getChannelData(1);
            var n = l.length, have = o.w - o.r;
            // Wait for a block and a half before playing, so that the pump's
            // steps do not run the ring dry at once.
            if (!o.started && have < n * 1.5) { l.fill(0); rr.fill(0); return; }
            o.started = true;
            for (var i = 0; i < n; ++i) {
                if (o.r < o.w) {
                    var k = o.r % o.size;
                    l[i] = o.left[k];
                    rr[i] = o.right[k];
                    ++o.r;
                } else {
                    l[i] = 0; rr[i] = 0;
                }
            }
            if (o.r >= o.w) o.started = false;
            o.played += n;
            var qv = (globalThis.qv = globalThis.qv || {});
            qv.audioFrames = o.played;
        };
        node.connect(ctx.destination);
        o.node = node;
        var resume = function() { if (ctx.state !== "running") ctx.resume(); };
        ["keydown", "mousedown", "pointerdown", "touchstart"].forEach(function(t) {
            globalThis.addEventListener(t, resume, true);
        });
        resume();
    }
    if (o.ctx.state !== "running") return;  // nothing heard until it runs
    var step = rate / o.ctx.sampleRate;
    var count = Math.floor(frames / step);
    // Locals and a wrapping index: this loop runs over every sample of
    // every block, inside the game's frame.
    var heap = HEAP16, base = samples >> 1, left = o.left, right = o.right, size = o.size;
    var stereo = channels == 2, k = o.w % size;
    for (var i = 0; i < count; ++i) {
        var at = base + (step === 1 ? i : Math.floor(i * step)) * channels;
        var l = heap[at] / 32768;
        left[k] = l;
        right[k] = stereo ? heap[at + 1] / 32768 : l;
        if (++k === size) k = 0;
    }
    o.w += count;
    var most = Math.floor(o.ctx.sampleRate / 4);
    if (o.w - o.r > most) o.r = o.w - most;
});
// clang-format on

}  // namespace

void AudioOutWebFeed(const int16_t* samples, int frames, int channels, int rate) {
    if (!samples || frames <= 0 || channels < 1 || channels > 2 || rate <= 0) return;
    int peak = g_peak;
    for (int i = 0; i < frames * channels; ++i) {
        const int v = abs(static_cast<int>(samples[i]));
        if (v > peak) peak = v;
    }
    if (!WebInPage()) {
        g_peak = peak;
        return;
    }
    if (peak != g_peak) AudioOutPeakJs(peak);
    g_peak = peak;
    AudioOutPushJs(samples, frames, channels, rate);
}

int AudioOutWebPeak() {
    return g_peak;
}
