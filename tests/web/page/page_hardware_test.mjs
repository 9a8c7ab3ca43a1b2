// The game's page in headless Chromium in hardware mode (WebGL 1) against
// the native replay in hardware mode on OpenGL ES 2.0: with the seed, the
// key script and the fixed clock, the canvas after frame N must match the
// native picture of pass N within the hardware tests' tolerance (no colour
// channel more than 2 levels off on 99.9% of the pixels). The game's text
// is drawn from its bitmap font through the same textures on both sides,
// so no part of the picture is left out. The page's log must say that the
// 3D device opened on WebGL and that the game draws with it (a page that
// fell back to software mode would draw the same picture), and the console
// must have no error.
//
// usage: node page_hardware_test.mjs WEB_DIR WORK_DIR
// WORK_DIR holds what page_hardware_web_test.sh made natively:
// shot_NNNNN.rgba, raw RGBA of the native pictures.
import fs from 'node:fs';
import path from 'node:path';
import {run, openPage, canvasPixels, gameQuery, until, pixelsBeyond} from './harness.mjs';

const [webDir, work] = process.argv.slice(2);
const kScript = {seed: 7, keys: '1-1:space,30-40:space,150-151:space'};
const kShotFrames = [40, 100, 160];
const kLevels = 2;
const kShareBeyond = 1 / 1000;
// Lines the log must hold (the engine's own texts).
const kLogLines = [
  {what: 'the 3D device was not made', test: (l) => l.includes('３Ｄデバイスの作成に成功しました')},
  {what: 'the device is not on WebGL', test: (l) => /GL: OpenGL ES 2\.0 \(.*WebGL.*\)/.test(l)},
  {what: 'the game does not draw with the 3D device', test: (l) => l.includes('３Ｄグラフィック描画機能を使用します')},
];
const failures = [];

function fail(what) {
  failures.push(what);
  console.log('FAIL ' + what);
}

await run(webDir, async ({browser, url}) => {
  for (const frames of kShotFrames) {
    const {page, errors} = await openPage(browser);
    await page.goto(url + gameQuery({...kScript, clock: 'fixed', frames, renderer: 'hardware', log: 1}));
    const qv = await until(page, (s) => s.ended, 120000);
    if (qv.frame !== frames) fail(`frames=${frames}: the page stopped at frame ${qv.frame}`);

    const logBytes = await page.evaluate(() => Array.from(FS.readFile('/AppLog.txt')));
    const log = new TextDecoder('shift_jis').decode(Uint8Array.from(logBytes)).split(/\r?\n/);
    for (const {what, test} of kLogLines)
      if (!log.some(test)) fail(`frames=${frames}: ${what}:\n${log.join('\n')}`);

    const got = await canvasPixels(page);
    const want = fs.readFileSync(path.join(work, `shot_${String(frames).padStart(5, '0')}.rgba`));
    if (got.rgba.length !== want.length) {
      fail(`frame ${frames}: canvas ${got.width}x${got.height}, native ${want.length / 4} pixels`);
    } else {
      const beyond = pixelsBeyond(got.rgba, want, got.width, kLevels);
      const pixels = want.length / 4;
      console.log(`frame ${frames}: ${beyond} of ${pixels} pixels beyond ${kLevels} levels`);
      if (beyond > pixels * kShareBeyond) fail(`frame ${frames}: the page draws another picture than the native replay`);
    }
    if (errors.length) fail(`frames=${frames}: console errors: ${errors.join(' | ')}`);
    await page.close();
  }

  if (failures.length) throw new Error(`${failures.length} page checks failed`);
  console.log('the page in hardware mode matches the native game');
});
