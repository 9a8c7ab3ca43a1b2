// The page tests' fixture: a static server for build/web on 127.0.0.1 (an
// unused port) and the system's Chromium, headless, with WebGL through
// SwiftShader. Every console error and page error is kept, so a test can
// require that there were none.
import puppeteer from 'puppeteer-core';

import {serve} from '../../../scripts/serve-web.mjs';

export {serve};

export async function launch() {
  return puppeteer.launch({
    executablePath: process.env.QV_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
           '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
}

// A new page of the browser whose console errors and page errors go into
// the returned list.
export async function openPage(browser, width = 800, height = 600) {
  const page = await browser.newPage();
  await page.setViewport({width, height});
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  return {page, errors};
}

// The canvas's pixels as {width, height, rgba: Uint8Array} (read through a
// 2D copy, so WebGL canvases need preserveDrawingBuffer).
export async function canvasPixels(page, selector = '#canvas') {
  const r = await page.evaluate((sel) => {
    const c = document.querySelector(sel);
    const copy = document.createElement('canvas');
    copy.width = c.width;
    copy.height = c.height;
    const g = copy.getContext('2d');
    g.drawImage(c, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height);
    return {width: c.width, height: c.height, data: Array.from(d.data)};
  }, selector);
  return {width: r.width, height: r.height, rgba: Uint8Array.from(r.data)};
}

// The game page's address for the given options (the replay tool's, in
// the URL's query).
export function gameQuery(options) {
  return 'pomikan.html?' + new URLSearchParams(options).toString();
}

// Resolves once test(window.qv) holds in the page, rejects after timeout ms.
export async function until(page, test, timeout, every = 50) {
  const end = Date.now() + timeout;
  for (;;) {
    const qv = await page.evaluate(() => window.qv);
    if (qv && test(qv)) return qv;
    if (Date.now() > end) throw new Error(`timed out; window.qv = ${JSON.stringify(qv)}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// Pixels of two same-sized RGBA pictures whose colour channels differ by
// more than `levels`, counting only those for which counted(x, y) holds.
export function pixelsBeyond(a, b, width, levels, counted = () => true) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    const p = i >> 2;
    if (!counted(p % width, Math.floor(p / width))) continue;
    if (Math.abs(a[i] - b[i]) > levels || Math.abs(a[i + 1] - b[i + 1]) > levels ||
        Math.abs(a[i + 2] - b[i + 2]) > levels)
      ++n;
  }
  return n;
}

// Runs body(ctx) with a server for root and a browser, closing both after;
// exits the process with 0 when body resolves and 1 when it throws.
export async function run(root, body) {
  const {server, url} = await serve(root);
  let browser;
  try {
    browser = await launch();
    await body({browser, url});
    process.exitCode = 0;
  } catch (e) {
    console.error(e && e.stack ? e.stack : e);
    process.exitCode = 1;
  } finally {
    if (browser) await browser.close();
    server.close();
  }
}
