// Measures the web example's frame (draw and present, timed by the program
// itself) in headless Chromium: prints the program's own line, e.g.
// "example: 300 frames, 12.345 ms a frame (draw and present), 14.567 ms a
// frame in all".
//
// usage: node example_frame_time.mjs EXAMPLE_DIR FRAMES
import {run, openPage} from './harness.mjs';

const [root, frames] = process.argv.slice(2);

run(root, async ({browser, url}) => {
  const {page} = await openPage(browser, 800, 700);
  await page.goto(`${url}example.html?frames=${frames}`);
  await page.waitForFunction(() => Module.logLines.some((l) => l.startsWith('example: ')),
                             {timeout: 600000});
  const lines = await page.evaluate(() => Module.logLines);
  console.log(lines.filter((l) => /GL: |^example: /.test(l)).join('\n'));
});
