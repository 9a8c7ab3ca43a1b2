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
// usage: node measure.mjs [--renderer software|hardware] [WEB_DIR] [KEYS_FILE] [FRAMES] [LOADS]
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

await run(webDir, async ({browser, url}) => {
  const sizes = ['pomikan.html', 'pomikan.js', 'pomikan.wasm', 'pomikan.data']
      .map((n) => [n, fs.statSync(path.join(webDir, n)).size]);
  const total = sizes.reduce((a, [, s]) => a + s, 0);
  console.log('download: ' + sizes.map(([n, s]) => `${n} ${s}`).join(', ') +
              `; total ${total} bytes (${(total / 1048576).toFixed(2)} MiB)`);

  {
    const {page} = await openPage(browser);
    const q = new URLSearchParams({seed: 2026, keys, clock: 'fixed', frames, renderer, bench: 1, log: 1});
    await page.goto(url + 'pomikan.html?' + q);
    const qv = await until(page, (s) => s.ended, 300000);
    // Frame 1 also finishes the start: passes 2..N, as natively.
    const s = stats(qv.frameMs.slice(1));
    const show = stats(qv.showMs.slice(1));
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
