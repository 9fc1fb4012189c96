// The web page's weight and speed in headless Chromium: the transfer size of
// each part of the page, before and after compression, and the median time
// from navigation to the "? " prompt and from the file being given to the
// end of the work path.
// Targets: the program (its .wasm and emscripten's JavaScript glue) at most
// 150 KB before compression; the work path finished within 200 ms of the
// file being given.
//
//   node bench/web.mjs [path/to/build/web/page] [runs]
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launch } from '../test/web/browser.mjs';
import { serve } from '../test/web/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = process.argv[2] ?? join(here, '..', 'build', 'web', 'page');
const runs = Number(process.argv[3] ?? 9);
if (!existsSync(join(pageDir, 'index.html'))) {
  console.error(`no page at ${pageDir}; build the web preset first`);
  process.exit(2);
}

const parts = [
  ['program', ['glimro.wasm', 'glimro.js']],
  ['page', ['index.html', 'page.js', 'folder.js', 'outcome.js', 'drop.js', 'adopted_styles.js', 'style.css', 'sw.js', 'icon.svg', 'manifest.webmanifest']],
  ['xterm.js', ['xterm.mjs', 'xterm.css']],
];
const kb = (n) => (n / 1000).toFixed(1).padStart(7);
let total = 0;
let totalGzip = 0;
let program = 0;
console.log('transfer size            raw KB   gzip KB');
for (const [part, files] of parts) {
  let raw = 0;
  let gzip = 0;
  for (const file of files) {
    const bytes = readFileSync(join(pageDir, file));
    const packed = gzipSync(bytes, { level: 9 }).length;
    console.log(`  ${file.padEnd(20)} ${kb(bytes.length)}   ${kb(packed)}`);
    raw += bytes.length;
    gzip += packed;
  }
  console.log(`${part.padEnd(22)} ${kb(raw)}   ${kb(gzip)}`);
  if (part === 'program') program = raw;
  total += raw;
  totalGzip += gzip;
}
console.log(`${'all'.padEnd(22)} ${kb(total)}   ${kb(totalGzip)}`);
console.log(`program (wasm + glue) ${kb(program)} KB raw (target <= 150)`);

const work = mkdtempSync(join(tmpdir(), 'glimro-bench-'));
const accepted = join(work, 'KEEN1.EXE');
const rejected = join(work, 'OTHER.EXE');
writeFileSync(accepted, Buffer.alloc(100644, 0x5a));
writeFileSync(rejected, Buffer.alloc(1000, 0x5a));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serve(pageDir);
const chromium = await launch();
const toPrompt = [];
const loaded = [];
const workPath = [];
const workPathFolder = [];
try {
  for (let i = 0; i < runs; i++) {
    for (const [file, wanted] of [
      [rejected, 'prompt'],
      [accepted, 'work'],
      [accepted, 'folder'],
    ]) {
      // A fresh context each time: nothing cached from the run before.
      const context = await chromium.browser.createBrowserContext();
      const page = await context.newPage();
      await page.goto(server.url, { waitUntil: 'load' });
      await page.waitForFunction(() => window.glimroPage !== undefined);
      if (wanted === 'folder') {
        // The origin's private folder, as the directory picker would give
        // a folder of the disk.
        await page.evaluate(async (base64) => {
          const game = await (await navigator.storage.getDirectory()).getDirectoryHandle('game', { create: true });
          const writer = await (await game.getFileHandle('KEEN1.EXE', { create: true })).createWritable();
          await writer.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
          await writer.close();
          window.showDirectoryPicker = async () => game;
        }, readFileSync(file).toString('base64'));
        await page.click('#folder');
      } else {
        await (await page.$('#exe')).uploadFile(file);
      }
      if (wanted === 'prompt') {
        await page.waitForFunction(() => window.glimroPage.waitingForKey(), { timeout: 10000 });
        const t = await page.evaluate(() => ({
          prompt: performance.now(),
          load: performance.getEntriesByType('navigation')[0].loadEventEnd,
        }));
        toPrompt.push(t.prompt);
        loaded.push(t.load);
      } else {
        await page.waitForFunction(() => window.glimroPage.times.length > 0, { timeout: 10000 });
        const t = await page.evaluate(() => window.glimroPage.times[0]);
        (wanted === 'work' ? workPath : workPathFolder).push(t.ended - t.given);
      }
      await context.close();
    }
  }
} finally {
  await chromium.close();
  await server.close();
}
const ms = (v) => `${v.toFixed(1).padStart(7)} ms`;
console.log(`\nheadless Chromium, median of ${runs} runs`);
console.log(`navigation to the page loaded      ${ms(median(loaded))}`);
console.log(`navigation to the "? " prompt      ${ms(median(toPrompt))}  (the file given at once after load)`);
console.log(`file given to the work path done   ${ms(median(workPath))}  (target <= 200 ms)`);
console.log(`folder given to the work path done ${ms(median(workPathFolder))}  (the origin's private folder)`);
