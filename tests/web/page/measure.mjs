// Figures of the game's page in headless Chromium (software mode), printed
// as text; not a test. The frame: the program's own time from one present
// to the next (scene logic, drawing, the present's conversion and the
// canvas's putImageData, without the browser's turns), over the golden key
// script with the clock fixed, as game_frame/ours measures it natively. The
// start: page load to the first title frame on the canvas, in normal mode.
// The download: the page's files.
//
// usage: node measure.mjs [WEB_DIR] [KEYS_FILE] [FRAMES] [LOADS]
import fs from 'node:fs';
import path from 'node:path';
import {run, openPage} from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const webDir = path.resolve(process.argv[2] || path.join(here, '../../../build/web'));
const keysFile = process.argv[3] || path.join(here, '../../data/game/golden_keys.txt');
const frames = Number(process.argv[4] || 1500);
const loads = Number(process.argv[5] || 5);
const keys = fs.readFileSync(keysFile, 'utf8').split(/\s+/).filter(Boolean).join(',');

async function until(page, test, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const qv = await page.evaluate(() => window.qv);
    if (qv && test(qv)) return qv;
    if (Date.now() > end) throw new Error(`timed out; window.qv = ${JSON.stringify(qv)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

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
    const q = new URLSearchParams({seed: 2026, keys, clock: 'fixed', frames, renderer: 'software', bench: 1});
    await page.goto(url + 'pomikan.html?' + q);
    const qv = await until(page, (s) => s.ended, 300000);
    // Frame 1 also finishes the start: passes 2..N, as natively.
    const s = stats(qv.frameMs.slice(1));
    const show = stats(qv.showMs.slice(1));
    console.log(`page frame (ms, ${s.n} passes): mean ${f(s.mean)} median ${f(s.median)} ` +
                `p95 ${f(s.p95)} max ${f(s.max)}; of it on the canvas: mean ${f(show.mean)} ` +
                `median ${f(show.median)}; final score ${qv.score}`);
    await page.close();
  }

  const starts = [];
  for (let i = 0; i < loads; ++i) {
    const {page} = await openPage(browser);
    await page.goto(url + 'pomikan.html?renderer=software');
    const qv = await until(page, (s) => s.firstFrameMs > 0, 60000);
    starts.push(qv.firstFrameMs);
    await page.close();
  }
  const s = stats(starts);
  console.log(`load to first title frame (ms, ${s.n} loads): median ${s.median.toFixed(0)} ` +
              `min ${Math.min(...starts).toFixed(0)} max ${s.max.toFixed(0)}`);
});
