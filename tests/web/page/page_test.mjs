// The game's page in headless Chromium against the native replay:
//  - deterministic mode (seed, key script, fixed clock, software): the
//    canvas after frame N is the native replay's picture of pass N;
//  - normal mode: the title shows, a canvas that changes its kind of context
//    is replaced and drawn on, a real Space starts a run, the Web Audio
//    graph runs and the mixer has made sound, Escape ends the game;
//  - a damaged data file gives the native log's lines and a clean end;
//  - no console errors anywhere.
//
// usage: node page_test.mjs WEB_DIR WORK_DIR
// WORK_DIR holds what page_web_test.sh made natively: shot_NNNNN.rgba (raw
// RGBA of the native pictures) and damaged-NAME.log (the native log with
// data/NAME cut as kDamaged says; the script keeps the same table).
import fs from 'node:fs';
import path from 'node:path';
import {run, openPage, canvasPixels, gameQuery as query, until} from './harness.mjs';

const [webDir, work] = process.argv.slice(2);
const kScript = {seed: 7, keys: '1-1:space,30-40:space,150-151:space'};
const kShotFrames = [40, 100, 160];
// Damaged files and the bytes kept of each (the readers accept a sound or a
// JPEG cut at half, playing or showing what is there).
const kDamaged = [
  {name: 'img_wall.bmp', keep: 'half'},
  {name: 'wav_get.wav', keep: 20},
  {name: 'img_title.jpg', keep: 300},
];
const failures = [];

function fail(what) {
  failures.push(what);
  console.log('FAIL ' + what);
}

function ended(page, timeout = 60000) {
  return until(page, (qv) => qv.ended, timeout);
}

function noErrors(what, errors) {
  if (errors.length) fail(`${what}: console errors: ${errors.join(' | ')}`);
}

// The application log's lines from the game's own part (after the engine's
// start, before its end), without the times.
function gamePart(bytes) {
  const lines = Buffer.from(bytes).toString('latin1').split(/\r?\n/).map((l) => l.replace(/^\d+:/, ''));
  const from = lines.findIndex((l) => l.includes('\x95\xb6\x8e\x9a\x83R\x81[\x83h'));  // 文字コード
  const to = lines.findIndex((l, i) => i > from && l.startsWith('DirectDraw '));
  return lines.slice(from + 1, to).join('\n');
}

await run(webDir, async ({browser, url}) => {
  // Deterministic mode: one load per picture, each stopping at its frame.
  for (const frames of kShotFrames) {
    const {page, errors} = await openPage(browser);
    await page.goto(url + query({...kScript, clock: 'fixed', frames, renderer: 'software'}));
    await ended(page);
    const qv = await page.evaluate(() => window.qv);
    if (qv.frame !== frames) fail(`frames=${frames}: the page stopped at frame ${qv.frame}`);
    const got = await canvasPixels(page);
    const want = fs.readFileSync(path.join(work, `shot_${String(frames).padStart(5, '0')}.rgba`));
    if (got.rgba.length !== want.length) {
      fail(`frame ${frames}: canvas ${got.width}x${got.height}, native ${want.length / 4} pixels`);
    } else {
      let differ = 0;
      for (let i = 0; i < want.length; i += 4)
        if (got.rgba[i] !== want[i] || got.rgba[i + 1] !== want[i + 1] || got.rgba[i + 2] !== want[i + 2])
          ++differ;
      if (differ) fail(`frame ${frames}: ${differ} pixels differ from the native replay's`);
    }
    noErrors(`frames=${frames}`, errors);
    await page.close();
  }

  // Normal mode: real clock, real keys.
  {
    const {page, errors} = await openPage(browser);
    await page.goto(url + query({renderer: 'software'}));
    await until(page, (qv) => qv.frame >= 10, 60000);
    if ((await page.evaluate(() => window.qv.scene)) !== 1) fail('normal mode: no title scene');
    const title = await canvasPixels(page);
    let lit = 0;
    for (let i = 0; i < title.rgba.length; i += 4)
      if (title.rgba[i] | title.rgba[i + 1] | title.rgba[i + 2]) ++lit;
    if (lit < title.rgba.length / 8) fail(`normal mode: the title is not on the canvas (${lit} lit pixels)`);
    // A GL context asked for on the 2D canvas gets a fresh element, and the
    // next present a fresh 2D one again; the picture and the keys go on.
    const swap = await page.evaluate(() => {
      const first = document.querySelector('#canvas');
      Module._qv_test_canvas_for(1);
      const glCanvas = document.querySelector('#canvas');
      window.qvGlCanvas = glCanvas;
      return {replaced: glCanvas !== first, gl: !!glCanvas.getContext('webgl'),
              size: [glCanvas.width, glCanvas.height], frame: window.qv.frame};
    });
    if (!swap.replaced || !swap.gl) fail(`canvas swap: ${JSON.stringify(swap)}`);
    if (swap.size[0] !== 640 || swap.size[1] !== 480) fail(`canvas swap: size ${swap.size}`);
    await until(page, (qv) => qv.frame >= swap.frame + 5, 30000);
    if (!(await page.evaluate(() => document.querySelector('#canvas') !== window.qvGlCanvas)))
      fail('canvas swap: the present kept the GL canvas');
    const after = await canvasPixels(page);
    let litAfter = 0;
    for (let i = 0; i < after.rgba.length; i += 4)
      if (after.rgba[i] | after.rgba[i + 1] | after.rgba[i + 2]) ++litAfter;
    if (litAfter < after.rgba.length / 8) fail(`canvas swap: no picture on the new canvas (${litAfter})`);
    await page.keyboard.down('Space');
    await until(page, (qv) => qv.scene === 2, 30000).catch(() => fail('normal mode: Space did not start a run'));
    await page.keyboard.up('Space');
    // Left alone, the bird falls into the floor: the crash is heard.
    await until(page, (qv) => qv.audioPeak > 0 && qv.audioFrames > 0, 30000).catch(() => fail('sound: no samples mixed and played'));
    const state = await page.evaluate(() => Module.qvAudioOut && Module.qvAudioOut.ctx.state);
    if (state !== 'running') fail(`sound: the audio context is ${state}`);
    await page.keyboard.press('Escape');
    await ended(page, 30000).catch(() => fail('normal mode: Escape did not end the game'));
    noErrors('normal mode', errors);
    await page.close();
  }

  // Damaged files: the native log's lines, and the game ends as it should.
  for (const {name, keep} of kDamaged) {
    const {page, errors} = await openPage(browser);
    const options = {seed: 1, frames: 3, clock: 'fixed', renderer: 'software', log: 1, damage: 'data/' + name};
    if (keep !== 'half') options.keep = keep;
    await page.goto(url + query(options));
    await ended(page);
    const log = await page.evaluate(() => Array.from(FS.readFile('/AppLog.txt')));
    const native = fs.readFileSync(path.join(work, `damaged-${name}.log`));
    const got = gamePart(log), want = gamePart(native);
    if (!want.includes(name)) fail(`${name}: the native log does not name the file`);
    if (got !== want) fail(`${name}: the page's log differs:\n--- page\n${got}\n--- native\n${want}`);
    if ((await page.evaluate(() => window.qv.frame)) !== 3) fail(`${name}: the game did not run its 3 frames`);
    noErrors(name, errors);
    await page.close();
  }

  if (failures.length) throw new Error(`${failures.length} page checks failed`);
  console.log('the page matches the native game');
});
