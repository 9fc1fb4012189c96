// The page in headless Chromium, as a user would have it: a KEEN1.EXE given
// through the file input or a folder through the folder button, keys typed
// on the page's terminal, the screen read back from it, the files read back
// from the download links and from the folder.
//
//   node test/web/page_test.mjs CASE
//
// GLIMRO_PAGE: the built page (build/web/page). GLIMRO_NATIVE, when set: the
// native program, run on the same files for the bytes and reports to match.
// GLIMRO_WEB_ARTIFACTS: where screenshots go.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './browser.mjs';
import { serve } from './server.mjs';

const pageDir = process.env.GLIMRO_PAGE;
const native = process.env.GLIMRO_NATIVE && existsSync(process.env.GLIMRO_NATIVE) ? process.env.GLIMRO_NATIVE : null;
const artifacts = process.env.GLIMRO_WEB_ARTIFACTS ?? join(tmpdir(), 'glimro-web');

const gameLength = 100644;
const tileBlock = { start: 0x1360a, length: 8192 };
const patchScript = Buffer.from('\r\n#\'Patch\' the tiles for Keen 1.34:\r\n%patchfile $1340A "TILES.TLI"\r\n', 'latin1');

// A game-sized file whose every byte tells where it came from.
function game(length = gameLength, seed = 1) {
  const bytes = Buffer.alloc(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

const tilesOf = (exe) => exe.subarray(tileBlock.start, tileBlock.start + tileBlock.length);

// The native program in a directory holding `files` (name: bytes, or null
// for a directory); what it left there and what it wrote to standard output.
function runNative(files) {
  const directory = mkdtempSync(join(tmpdir(), 'glimro-native-'));
  try {
    for (const [name, bytes] of Object.entries(files)) {
      if (bytes === null) mkdirSync(join(directory, name));
      else writeFileSync(join(directory, name), bytes);
    }
    let output;
    try {
      output = execFileSync(native, [], { cwd: directory, input: '', stdio: ['pipe', 'pipe', 'inherit'] });
    } catch (error) {
      output = error.stdout; // the exit status is 1 after a failure
    }
    const left = {};
    for (const name of ['TILES.TLI', 'PAT.TXT']) {
      const path = join(directory, name);
      if (existsSync(path)) left[name] = statSync(path).isDirectory() ? null : readFileSync(path);
    }
    return { output: output.toString('latin1'), left };
  } finally {
    rmSync(directory, { recursive: true, force: true });
  }
}

// The address in a report line.
const addressIn = (line) => line.slice(line.lastIndexOf(' ') + 1);

// The native program's report line for a failure in a directory of `files`.
const nativeReport = (files) => runNative(files).output.split('\r\n')[1];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function rows(page) {
  return page.evaluate(() => window.glimroPage.rows());
}

// Waits until the screen's rows satisfy `test`; fails with the screen.
async function untilScreen(page, test, what, ms = 5000) {
  const deadline = Date.now() + ms;
  let screen;
  while (Date.now() < deadline) {
    screen = await rows(page);
    if (test(screen)) return screen;
    await sleep(20);
  }
  assert.fail(`${what}; the screen shows:\n${screen.join('\n')}`);
}

async function finished(page) {
  await page.waitForSelector('#result:not([hidden])', { timeout: 10000 });
  return page.evaluate(() => window.glimroPage.runs.at(-1));
}

// The download links after a run: name, download name, size text, bytes.
async function downloads(page) {
  const files = await page.$$eval('#files li', async (items) =>
    Promise.all(
      items.map(async (item) => {
        const link = item.querySelector('a');
        const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
        return { name: link.textContent, download: link.download, text: item.textContent, bytes: Array.from(bytes) };
      }),
    ),
  );
  return Object.fromEntries(files.map((f) => [f.name, { ...f, bytes: Buffer.from(f.bytes) }]));
}

async function giveFile(page, bytes) {
  const path = join(mkdtempSync(join(tmpdir(), 'glimro-upload-')), 'keen1.exe');
  writeFileSync(path, bytes);
  await (await page.$('#exe')).uploadFile(path);
}

// A folder of the origin's private file system, the same interface as the
// directory picker's, made with `files` (name: base64 bytes, or null for a
// folder) and handed to the page as if the user had picked it; `prepare`,
// if given, runs in the page between the two.
async function pickFolder(page, files, prepare = null) {
  await page.evaluate(async (files) => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry('game', { recursive: true }).catch(() => {});
    const game = await root.getDirectoryHandle('game', { create: true });
    for (const [name, base64] of Object.entries(files)) {
      if (base64 === null) {
        await game.getDirectoryHandle(name, { create: true });
        continue;
      }
      const writer = await (await game.getFileHandle(name, { create: true })).createWritable();
      await writer.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
      await writer.close();
    }
    window.showDirectoryPicker = async () => game;
  }, Object.fromEntries(Object.entries(files).map(([n, b]) => [n, b === null ? null : b.toString('base64')])));
  if (prepare) await page.evaluate(prepare);
  // With the keyboard alone, as a user without a mouse would.
  await page.focus('#folder');
  await page.keyboard.press('Enter');
}

// What the picked folder holds now: name to bytes (null for a folder).
async function folderContents(page) {
  const entries = await page.evaluate(async () => {
    const game = await (await navigator.storage.getDirectory()).getDirectoryHandle('game');
    const found = {};
    for await (const [name, handle] of game.entries()) {
      found[name] = handle.kind === 'file' ? Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer())) : null;
    }
    return found;
  });
  return Object.fromEntries(Object.entries(entries).map(([n, b]) => [n, b === null ? null : Buffer.from(b)]));
}

async function screenshot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, `${name}.png`) });
}

// The key wait drops keys typed before and during its delay: the key that
// ends it is pressed once the program waits for it.
async function pressWhenWaiting(page, key) {
  await page.waitForFunction(() => window.glimroPage.waitingForKey(), { timeout: 5000 });
  await page.keyboard.press(key);
}

async function ctrl(page, key) {
  await page.keyboard.down('Control');
  await page.keyboard.press(key);
  await page.keyboard.up('Control');
}

const blankScreen = (screen) => screen.every((row) => row === '');

const cases = {
  // The work path through the file input: the download links hold exactly
  // the bytes the native program writes, and the screen stays empty.
  async 'work-path-file-input'(page) {
    const exe = game();
    await giveFile(page, exe);
    const run = await finished(page);
    assert.deepEqual(run, { status: 0, failure: null });
    const files = await downloads(page);
    assert.deepEqual(Object.keys(files).sort(), ['PAT.TXT', 'TILES.TLI']);
    assert.ok(files['TILES.TLI'].bytes.equals(tilesOf(exe)), 'TILES.TLI is the tile block');
    assert.ok(files['PAT.TXT'].bytes.equals(patchScript), 'PAT.TXT is the patch script');
    assert.equal(files['TILES.TLI'].download, 'TILES.TLI');
    assert.equal(files['PAT.TXT'].download, 'PAT.TXT');
    assert.match(files['TILES.TLI'].text, /8,192 bytes/);
    assert.match(files['PAT.TXT'].text, /68 bytes/);
    assert.match(await page.$eval('#status', (e) => e.textContent), /exit status 0/);
    assert.ok(blankScreen(await rows(page)), 'the work path shows nothing');
    if (native) {
      const { left } = runNative({ 'KEEN1.EXE': exe });
      assert.ok(files['TILES.TLI'].bytes.equals(left['TILES.TLI']), 'the same TILES.TLI as the native program');
      assert.ok(files['PAT.TXT'].bytes.equals(left['PAT.TXT']), 'the same PAT.TXT as the native program');
    }
    await screenshot(page, 'work-path-file-input');
  },

  // The work path in a folder whose files have lower-case names: keen1.exe
  // is read, the old, longer tiles.tli is replaced (not joined by a second
  // TILES.TLI), and PAT.TXT is made with the program's spelling.
  async 'work-path-folder'(page) {
    const exe = game(gameLength, 7);
    await pickFolder(page, { 'keen1.exe': exe, 'tiles.tli': Buffer.alloc(20000, 0x55) });
    const run = await finished(page);
    assert.deepEqual(run, { status: 0, failure: null });
    const folder = await folderContents(page);
    assert.deepEqual(Object.keys(folder).sort(), ['PAT.TXT', 'keen1.exe', 'tiles.tli']);
    assert.ok(folder['tiles.tli'].equals(tilesOf(exe)), 'tiles.tli holds the tile block, nothing more');
    assert.ok(folder['PAT.TXT'].equals(patchScript), 'PAT.TXT is the patch script');
    assert.ok(folder['keen1.exe'].equals(exe), 'the game is only read');
    const files = await downloads(page);
    assert.ok(files['tiles.tli'].bytes.equals(tilesOf(exe)));
    assert.ok(files['PAT.TXT'].bytes.equals(patchScript));
    assert.match(await page.$eval('#files-note', (e) => e.textContent), /in the folder game/);
    if (native) {
      const { left } = runNative({ 'KEEN1.EXE': exe });
      assert.ok(folder['tiles.tli'].equals(left['TILES.TLI']));
      assert.ok(folder['PAT.TXT'].equals(left['PAT.TXT']));
    }
    await screenshot(page, 'work-path-folder');
  },

  // Any other length: the advice, the prompt, the line editor, "Redo from
  // start", the function-key line, the beep, Ctrl-C with "*Break*" and the
  // key wait, then a second run continuing below the first.
  async 'rejection-path'(page) {
    await giveFile(page, game(gameLength - 1));
    await untilScreen(page, (s) => s[2] === '? ', 'the prompt');
    assert.deepEqual((await rows(page)).slice(0, 3), [
      'I canot recognize this executable!',
      'Possibly you need to PK decompress it?',
      '? ',
    ]);
    assert.deepEqual(await page.evaluate(() => window.glimroPage.cursor()), { row: 3, column: 3 });

    // A line with a comma, typed with a slip and mended.
    await page.keyboard.type('a, x');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('b');
    await untilScreen(page, (s) => s[2] === '? a, b', 'the edited line');
    await page.keyboard.press('Enter');
    await untilScreen(page, (s) => s[5] === '? ', 'a new prompt');
    assert.deepEqual((await rows(page)).slice(2, 6), ['? a, b', '', 'Redo from start', '? ']);

    // Ctrl-T: the function keys' numbers on row 25. Ctrl-G: the beep.
    await ctrl(page, 't');
    await untilScreen(page, (s) => s[24].startsWith('1       2       3'), 'the function-key line');
    assert.equal((await rows(page))[24], '1       2       3       4       5       6       7       8       9       10'.padEnd(80));
    const beepsBefore = await page.evaluate(() => window.glimroPage.beeps.length);
    await ctrl(page, 'g');
    await page.waitForFunction((n) => window.glimroPage.beeps.length > n, { timeout: 3000 }, beepsBefore);
    assert.equal(await page.evaluate(() => window.glimroPage.beeps.at(-1)), 'running', 'the beep is played');

    // Tab is the editor's: blanks to the next multiple of 8. Esc clears.
    await page.keyboard.type('ab');
    await page.keyboard.press('Tab');
    await page.keyboard.type('c');
    await untilScreen(page, (s) => s[5] === '? ab      c', 'the line with a tab');
    await page.keyboard.press('Escape');
    await untilScreen(page, (s) => s[5] === '?'.padEnd(11), 'the line cleared, its cells blanked');

    // Overwrite at the start, then Ctrl-C from the end of the text.
    await page.keyboard.type('never mind');
    await page.keyboard.press('Home');
    await page.keyboard.type('N');
    await page.keyboard.press('End');
    await ctrl(page, 'c');
    await untilScreen(page, (s) => s[6] === 'Hit any key to return to system', 'the key wait');
    assert.deepEqual((await rows(page)).slice(5, 7), ['? Never mind*Break*', 'Hit any key to return to system']);
    // Keys typed during the key wait's delay are dropped; the wait holds.
    await page.keyboard.type('zz');
    await sleep(500);
    assert.equal(await page.evaluate(() => window.glimroPage.running()), true, 'the key wait waits for a key');
    assert.equal(await page.$eval('#result', (e) => e.hidden), true);
    await screenshot(page, 'rejection-path-key-wait');
    await pressWhenWaiting(page, 'q');
    const run = await finished(page);
    assert.deepEqual(run, { status: 1, failure: null });
    const screen = await rows(page);
    assert.equal(screen[24].trim(), '', 'the function-key line is gone at the end');
    assert.equal(screen[7], '', 'the key is not echoed');
    assert.deepEqual(await page.evaluate(() => window.glimroPage.cursor()), { row: 8, column: 1 });
    assert.equal(await page.$$eval('#files li', (items) => items.length), 0, 'nothing was written');
    await screenshot(page, 'rejection-path');

    // Run again, with the keyboard: the next run starts where the cursor is.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
    await page.keyboard.press('Enter');
    await giveFile(page, Buffer.alloc(10));
    await untilScreen(page, (s) => s[9] === '? ', 'the second run\'s prompt');
    assert.equal((await rows(page))[7], 'I canot recognize this executable!');
    await page.keyboard.type('"a, b"');
    await page.keyboard.press('Enter');
    assert.deepEqual(await finished(page), { status: 1, failure: null });
  },

  // A folder without the game: KEEN1.EXE is made empty, as DOS's open made
  // it, and rejected; the page lists it among the files written.
  async 'missing-game'(page) {
    await pickFolder(page, {});
    await untilScreen(page, (s) => s[2] === '? ', 'the prompt');
    await page.keyboard.press('Enter');
    assert.deepEqual(await finished(page), { status: 1, failure: null });
    const folder = await folderContents(page);
    assert.deepEqual(Object.keys(folder), ['KEEN1.EXE']);
    assert.equal(folder['KEEN1.EXE'].length, 0);
    const files = await downloads(page);
    assert.deepEqual(Object.keys(files), ['KEEN1.EXE']);
    assert.match(files['KEEN1.EXE'].text, /0 bytes/);
  },

  // A failing file operation: PAT.TXT is a folder. The report line is the
  // native program's, the key wait follows, and TILES.TLI, opened before,
  // is left empty.
  async 'failure-report'(page) {
    const exe = game();
    await pickFolder(page, { 'KEEN1.EXE': exe, 'TILES.TLI': Buffer.from('old tiles'), 'PAT.TXT': null });
    await untilScreen(page, (s) => s[3] === 'Hit any key to return to system', 'the report and the key wait');
    const screen = await rows(page);
    assert.equal(screen[0], '');
    assert.match(screen[1], /^Path\/File access error in module GLIMRO {3}at address [0-9A-F]{4}:[0-9A-F]{4}$/);
    assert.equal(screen[2], '');
    if (native) {
      const { output, left } = runNative({ 'KEEN1.EXE': exe, 'TILES.TLI': Buffer.from('old tiles'), 'PAT.TXT': null });
      assert.equal(screen[1], output.split('\r\n')[1], 'the native program\'s report');
      assert.equal(left['TILES.TLI'].length, 0);
    }
    await screenshot(page, 'failure-report');
    await pressWhenWaiting(page, 'Enter');
    assert.deepEqual(await finished(page), { status: 1, failure: null });
    const folder = await folderContents(page);
    assert.equal(folder['TILES.TLI'].length, 0, 'TILES.TLI is cut to length 0');
    assert.equal(folder['PAT.TXT'], null);
  },

  // A folder the user let the page read but not change: its files cannot be
  // made or written, as on a write-protected disk. TILES.TLI is the first
  // file made: "Permission denied".
  async 'read-only-folder'(page) {
    const exe = game();
    await pickFolder(page, { 'KEEN1.EXE': exe }, () => {
      // The origin's own folder is always the page's to change; refusing as
      // the browser refuses a folder granted for reading only stands in.
      const refuse = () => Promise.reject(new DOMException('Not allowed to change the folder.', 'NotAllowedError'));
      const get = FileSystemDirectoryHandle.prototype.getFileHandle;
      FileSystemDirectoryHandle.prototype.getFileHandle = function (name, options) {
        return options?.create ? refuse() : get.call(this, name, options);
      };
      FileSystemFileHandle.prototype.createWritable = refuse;
    });
    await untilScreen(page, (s) => s[3] === 'Hit any key to return to system', 'the report and the key wait');
    const report = (await rows(page))[1];
    assert.match(report, /^Permission denied in module GLIMRO {3}at address [0-9A-F]{4}:[0-9A-F]{4}$/);
    if (native) {
      // At the open of TILES.TLI, where the native program fails when it
      // cannot make TILES.TLI (here: a directory of that name is in the way).
      assert.equal(addressIn(report), addressIn(nativeReport({ 'KEEN1.EXE': exe, 'TILES.TLI': null })));
    }
    await pressWhenWaiting(page, 'Enter');
    assert.deepEqual(await finished(page), { status: 1, failure: null });
    const folder = await folderContents(page);
    assert.deepEqual(Object.keys(folder), ['KEEN1.EXE']);
    assert.ok(folder['KEEN1.EXE'].equals(exe));
  },

  // PAT.TXT held by another (a worker's sync access handle locks it, as
  // another tab of the page might): a sharing violation, "Permission denied".
  async 'file-held-elsewhere'(page) {
    await pickFolder(page, { 'KEEN1.EXE': game(), 'PAT.TXT': Buffer.from('held') }, async () => {
      const source = `onmessage = async () => {
        const game = await (await navigator.storage.getDirectory()).getDirectoryHandle('game');
        self.held = await (await game.getFileHandle('PAT.TXT')).createSyncAccessHandle();
        postMessage('held');
      };`;
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      await new Promise((resolve) => {
        worker.onmessage = resolve;
        worker.postMessage('hold');
      });
    });
    await untilScreen(page, (s) => s[3] === 'Hit any key to return to system', 'the report and the key wait');
    const report = (await rows(page))[1];
    assert.match(report, /^Permission denied in module GLIMRO {3}at address [0-9A-F]{4}:[0-9A-F]{4}$/);
    if (native) {
      // At the open of PAT.TXT, as DOS's sharing checks refuse it there.
      assert.equal(addressIn(report), addressIn(nativeReport({ 'KEEN1.EXE': game(), 'PAT.TXT': null })));
    }
    await pressWhenWaiting(page, 'Enter');
    assert.deepEqual(await finished(page), { status: 1, failure: null });
    const folder = await folderContents(page);
    assert.equal(folder['PAT.TXT'].toString(), 'held', 'the held file is as it was');
    assert.equal(folder['TILES.TLI'].length, 0);
  },

  // The browser's full disk (its quota) met while TILES.TLI is written:
  // "Disk full", and the file keeps what was written before.
  async 'disk-full'(page) {
    await page.evaluate(() => {
      // The origin's quota is far away; a writer that refuses past 1,024
      // bytes of a file, as a full disk would, stands in for it.
      const write = FileSystemWritableFileStream.prototype.write;
      FileSystemWritableFileStream.prototype.write = async function (chunk) {
        if (chunk?.position >= 1024) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        return write.call(this, chunk);
      };
    });
    await pickFolder(page, { 'KEEN1.EXE': game() });
    await untilScreen(page, (s) => s[3] === 'Hit any key to return to system', 'the report and the key wait');
    assert.match((await rows(page))[1], /^Disk full in module GLIMRO {3}at address [0-9A-F]{4}:[0-9A-F]{4}$/);
    // Any key ends the key wait, Ctrl-C too: it is no break there.
    await page.waitForFunction(() => window.glimroPage.waitingForKey(), { timeout: 5000 });
    await ctrl(page, 'c');
    assert.deepEqual(await finished(page), { status: 1, failure: null });
    const folder = await folderContents(page);
    assert.ok(folder['TILES.TLI'].equals(tilesOf(game()).subarray(0, 1024)), 'the two writes before the full disk');
    assert.equal(folder['PAT.TXT'].length, 0);
  },
};

async function main() {
  const name = process.argv[2];
  const test = cases[name];
  if (!test) {
    console.error(`no case ${name}; the cases: ${Object.keys(cases).join(', ')}`);
    process.exit(2);
  }
  assert.ok(pageDir && existsSync(join(pageDir, 'index.html')), 'GLIMRO_PAGE names the built page');
  const server = await serve(pageDir);
  const chromium = await launch();
  const errors = [];
  try {
    const page = await chromium.browser.newPage();
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    // Everything the page loads comes with it, from where it is served.
    page.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith(server.url) && !/^(data|blob):/.test(url)) errors.push(`loaded from elsewhere: ${url}`);
    });
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.glimroPage !== undefined);
    await test(page);
    assert.deepEqual(errors, [], 'no errors on the page');
  } finally {
    await chromium.close();
    await server.close();
  }
  console.log(`ok ${name}${native ? '' : ' (no native program to compare with)'}`);
}

await main();
