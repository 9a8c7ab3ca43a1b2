// The web example (build/web/example/) in headless Chromium against the same
// program built natively, both in hardware mode: the native build through
// OpenGL ES 2.0, the page through WebGL 1. The page's last frame (the back
// screen read from WebGL, /shot.png of its files) must match the native
// frame within the hardware tests' tolerance: no channel more than 2 levels
// off on 99.9% of the pixels. The text's band is left out of that count
// (FreeType draws the native glyphs, stb_truetype the page's) and must have
// ink in both. The log must say that the device opened on WebGL, and the
// console must have no error. The canvas shows the frame itself.
//
// usage: node example_page.mjs EXAMPLE_DIR NATIVE_SHOT.png FRAMES
import fs from 'node:fs';
import {run, openPage, canvasPixels} from './harness.mjs';

const [root, nativeShot, frames] = process.argv.slice(2);
// Where the example writes its text (examples/web/example.cpp), with room
// for the rasterisers' differences.
const kTextBand = {x1: 30, y1: 410, x2: 420, y2: 455};

function check(ok, what) {
  if (!ok) throw new Error(what);
}

run(root, async ({browser, url}) => {
  const {page, errors} = await openPage(browser, 800, 700);
  await page.goto(`${url}example.html?frames=${frames}&shot=1`);
  await page.waitForFunction(() => Module.logLines.some((l) => l.startsWith('example: ')),
                             {timeout: 120000});
  const lines = await page.evaluate(() => Module.logLines);
  check(lines.some((l) => l.includes('The 3D device started normally')),
        'the log does not say that the 3D device started:\n' + lines.join('\n'));
  check(lines.some((l) => /GL: OpenGL ES 2\.0 \(.*WebGL.*\)/.test(l)),
        'the device is not on WebGL:\n' + lines.join('\n'));

  const result = await page.evaluate(async (nativeBytes, band) => {
    async function decode(bytes) {
      const blob = new Blob([Uint8Array.from(bytes)], {type: 'image/png'});
      const bitmap = await createImageBitmap(blob, {colorSpaceConversion: 'none',
                                                    premultiplyAlpha: 'none'});
      const c = document.createElement('canvas');
      c.width = bitmap.width;
      c.height = bitmap.height;
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      return g.getImageData(0, 0, c.width, c.height);
    }
    const web = await decode(FS.readFile('/shot.png'));
    const native = await decode(nativeBytes);
    if (web.width !== native.width || web.height !== native.height)
      return {size: `${web.width}x${web.height} on the web, ${native.width}x${native.height} natively`};
    let compared = 0, beyond = 0, webInk = 0, nativeInk = 0;
    for (let y = 0; y < web.height; ++y)
      for (let x = 0; x < web.width; ++x) {
        const i = (y * web.width + x) * 4;
        const inBand = x >= band.x1 && x < band.x2 && y >= band.y1 && y < band.y2;
        if (inBand) {
          // The text is white on the panel's dark blue.
          if (web.data[i] > 160 && web.data[i + 2] > 160) ++webInk;
          if (native.data[i] > 160 && native.data[i + 2] > 160) ++nativeInk;
          continue;
        }
        ++compared;
        for (let c = 0; c < 3; ++c)
          if (Math.abs(web.data[i + c] - native.data[i + c]) > 2) {
            ++beyond;
            break;
          }
      }
    return {compared, beyond, webInk, nativeInk, width: web.width, height: web.height,
            shot: Array.from(web.data)};
  }, Array.from(fs.readFileSync(nativeShot)), kTextBand);

  check(!result.size, 'frame sizes differ: ' + result.size);
  console.log(`${result.beyond} of ${result.compared} pixels beyond 2 levels; ` +
              `text ink ${result.webInk} on the web, ${result.nativeInk} natively`);
  check(result.beyond <= result.compared / 1000, 'the page draws another picture than the native build');
  check(result.webInk > 100 && result.nativeInk > 100, 'the text is missing');

  // The canvas shows this frame: the device draws the back screen on it.
  const canvas = await canvasPixels(page);
  check(canvas.width === result.width && canvas.height === result.height, 'canvas size');
  let off = 0;
  for (let i = 0; i < canvas.rgba.length; i += 4)
    for (let c = 0; c < 3; ++c)
      if (canvas.rgba[i + c] !== result.shot[i + c]) {
        ++off;
        break;
      }
  check(off === 0, `the canvas differs from the frame on ${off} pixels`);
  console.log(lines.filter((l) => l.startsWith('example: ')).join('\n'));
  check(errors.length === 0, 'console errors:\n' + errors.join('\n'));
});
