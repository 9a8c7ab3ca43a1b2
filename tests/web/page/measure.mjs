// Figures of the game's page in headless Chromium, printed as text; not a
// test. The frame: the program's own time from one present to the next
// (scene logic, drawing, the present's conversion and the canvas's
// putImageData, without the browser's turns), over the golden key script
// with the clock fixed, as game_frame/ours measures it natively. The start:
// page load to the first title frame on the canvas, in normal mode. The
// download: the page's files. Software mode unless --renderer hardware
// (WebGL; natively game_frame_gl/ours); in hardware mode the WebGL calls
// and the present's read of the back target are in the frame's time.
//
// The native frame: game_frame/ours of the release bench binary, when
// there is one, run after the page on the same machine, and the ratio of
// the two.
//
// With QV_PROFILE=FILE the frame pass also runs under the browser's CPU
// profiler (the profile is written to FILE, for DevTools) and its time is
// split by where it went: the game's logic, the engine's draws, the
// present's conversions, putImageData, the ASYNCIFY unwinds and rewinds,
// and the yields. Names come with a page linked with --profiling-funcs;
// the profiler's own cost makes the frame slower than without it.
//
// usage: node measure.mjs [--renderer software|hardware] [WEB_DIR] [KEYS_FILE] [FRAMES] [LOADS]
//   QV_BENCH=path/to/qv-bench (default build/release/bin/qv-bench; none: skip)
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {run, openPage, until as untilEvery} from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const args = process.argv.slice(2);
let renderer = 'software';
const at = args.indexOf('--renderer');
if (at >= 0) {
  renderer = args[at + 1];
  args.splice(at, 2);
}
if (renderer !== 'software' && renderer !== 'hardware') {
  console.error('usage: node measure.mjs [--renderer software|hardware] [WEB_DIR] [KEYS_FILE] [FRAMES] [LOADS]');
  process.exit(2);
}
const webDir = path.resolve(args[0] || path.join(here, '../../../build/web'));
const keysFile = args[1] || path.join(here, '../../data/game/golden_keys.txt');
const frames = Number(args[2] || 1500);
const loads = Number(args[3] || 5);
const keys = fs.readFileSync(keysFile, 'utf8').split(/\s+/).filter(Boolean).join(',');

const until = (page, test, timeout) => untilEvery(page, test, timeout, 100);

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  return {n: v.length, mean, median: v[v.length >> 1], p95: v[Math.floor(v.length * 0.95)], max: v[v.length - 1]};
}

const f = (x) => x.toFixed(3);

// The part of the frame a sample belongs to, from its stack (leaf first):
// the nearest frame whose function one of the rows names.
const kParts = [
  ['putImageData', (n) => n === 'PagePut' || n === 'putImageData'],
  ['yield', (n) => n === 'PageNextFrame' || /emscripten_sleep|requestAnimationFrame/.test(n)],
  ['asyncify', (n) => /^asyncify_|Asyncify|handleSleep|maybeStopUnwind|handleAsync|whenDone/.test(n)],
  ['page conversion', (n) => /PageShow|WebPageShow/.test(n)],
  ['present conversion', (n) => /DispPresentFrame|ConvertBackScreenForPresent|CopyMemImgToImage/.test(n)],
  ['draws', (n) => /blit|Blit|MemImg|memimg|Shape|Draw|Glyph|Font|Text(Out)?/.test(n)],
  ['sound', (n) => /Mix|mix|Sound|Audio|mpg123|vorbis/.test(n)],
];

// Milliseconds per part over the profile, and the functions with the most
// self time.
function splitProfile(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const partOf = new Map();
  const part = (id) => {
    if (partOf.has(id)) return partOf.get(id);
    const name = byId.get(id).callFrame.functionName;
    let p = null;
    if (/^\((idle|program|garbage collector|root)\)$/.test(name)) p = name;
    else for (const [label, test] of kParts) if (test(name)) { p = label; break; }
    if (!p) {
      const up = parent.get(id);
      p = up === undefined ? 'logic' : part(up);
      if (p === '(root)') p = 'logic';
    }
    partOf.set(id, p);
    return p;
  };
  const ms = new Map(), self = new Map();
  const {samples, timeDeltas} = profile;
  for (let i = 0; i < samples.length; ++i) {
    const dt = (timeDeltas[i + 1] ?? 0) / 1000;
    const p = part(samples[i]);
    ms.set(p, (ms.get(p) || 0) + dt);
    const name = byId.get(samples[i]).callFrame.functionName || '(anonymous)';
    self.set(name, (self.get(name) || 0) + dt);
  }
  return {ms, self};
}

// The same frame natively (game_frame/ours, game_frame_gl/ours in hardware
// mode): the mean pass in ms (wall and CPU), or null.
function nativeFrame() {
  const bin = process.env.QV_BENCH ??
      path.join(here, '../../../build/release/bin/qv-bench');
  if (!bin || !fs.existsSync(bin)) return null;
  const name = renderer === 'hardware' ? 'game_frame_gl/ours' : 'game_frame/ours';
  const out = execFileSync(bin, [`--benchmark_filter=^${name}`, '--benchmark_format=json'],
                           {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']});
  const runs = JSON.parse(out).benchmarks.filter((b) => b.run_type === 'iteration');
  if (!runs.length) return null;
  const mean = (k) => runs.reduce((a, b) => a + b[k], 0) / runs.length;
  return {wall: mean('real_time'), cpu: mean('cpu_pass_ms')};
}

let lastMean = 0;
await run(webDir, async ({browser, url}) => {
  const sizes = ['pomikan.html', 'pomikan.js', 'pomikan.wasm', 'pomikan.data']
      .map((n) => [n, fs.statSync(path.join(webDir, n)).size]);
  const total = sizes.reduce((a, [, s]) => a + s, 0);
  console.log('download: ' + sizes.map(([n, s]) => `${n} ${s}`).join(', ') +
              `; total ${total} bytes (${(total / 1048576).toFixed(2)} MiB)`);

  {
    const {page} = await openPage(browser);
    const q = new URLSearchParams({seed: 2026, keys, clock: 'fixed', frames, renderer, bench: 1, log: 1});
    const profileFile = process.env.QV_PROFILE;
    let cdp;
    if (profileFile) {
      cdp = await page.target().createCDPSession();
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', {interval: 100});
      await cdp.send('Profiler.start');
    }
    await page.goto(url + 'pomikan.html?' + q);
    const qv = await until(page, (s) => s.ended, 300000);
    if (cdp) {
      const {profile} = await cdp.send('Profiler.stop');
      fs.writeFileSync(profileFile, JSON.stringify(profile));
      const {ms, self} = splitProfile(profile);
      const n = qv.frameMs.length;
      const parts = [...ms].filter(([k]) => k !== '(idle)').sort((a, b) => b[1] - a[1]);
      console.log(`profile (ms a frame over ${n} frames, the start included): ` +
                  parts.map(([k, v]) => `${k} ${f(v / n)}`).join(', '));
      const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
      for (const [name, v] of top) console.log(`  ${f(v / n)}  ${name.slice(0, 110)}`);
    }
    // Frame 1 also finishes the start: passes 2..N, as natively.
    const s = stats(qv.frameMs.slice(1));
    const show = stats((qv.showMs || [0, 0]).slice(1));  // none when the device shows the frames
    lastMean = s.mean;
    console.log(`page frame, ${renderer} (ms, ${s.n} passes): mean ${f(s.mean)} median ${f(s.median)} ` +
                `p95 ${f(s.p95)} max ${f(s.max)}; of it on the canvas: mean ${f(show.mean)} ` +
                `median ${f(show.median)}; final score ${qv.score}`);
    // Which device drew: the engine's log names the GL context it opened.
    const log = new TextDecoder('shift_jis').decode(
        Uint8Array.from(await page.evaluate(() => Array.from(FS.readFile('/AppLog.txt')))));
    const gl = log.split(/\r?\n/).find((l) => l.includes('GL: '));
    console.log('device: ' + (gl ? gl.replace(/^\d+:\s*/, '') : 'none (software)'));
    if (renderer === 'hardware' && !gl) throw new Error('the page did not open the 3D device');
    await page.close();
  }

  const native = nativeFrame();
  if (native && lastMean) {
    console.log(`native ${renderer === 'hardware' ? 'game_frame_gl' : 'game_frame'}/ours (ms): wall ${f(native.wall)} cpu ${f(native.cpu)}; ` +
                `page mean / native wall ${(lastMean / native.wall).toFixed(2)}x`);
  }

  const starts = [];
  for (let i = 0; i < loads; ++i) {
    const {page} = await openPage(browser);
    await page.goto(url + 'pomikan.html?renderer=' + renderer);
    const qv = await until(page, (s) => s.firstFrameMs > 0, 60000);
    starts.push(qv.firstFrameMs);
    await page.close();
  }
  const s = stats(starts);
  console.log(`load to first title frame (ms, ${s.n} loads): median ${s.median.toFixed(0)} ` +
              `min ${Math.min(...starts).toFixed(0)} max ${s.max.toFixed(0)}`);
});
