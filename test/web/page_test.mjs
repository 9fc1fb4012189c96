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
import {
  addressIn,
  artifacts,
  blankScreen,
  ctrl,
  downloads,
  finished,
  folderContents,
  game,
  gameLength,
  giveFile,
  native,
  nativeReport,
  patchScript,
  pickFolder,
  pressWhenWaiting,
  rows,
  runNative,
  screenshot,
  sleep,
  tileBlock,
  tilesOf,
  untilScreen,
  runCase,
} from './page.mjs';

// Served beside the page for the case of a file another holds: a worker of
// the page's origin, as the page's policy lets in no other.
const heldFileWorker = `onmessage = async () => {
  const game = await (await navigator.storage.getDirectory()).getDirectoryHandle('game');
  self.held = await (await game.getFileHandle('PAT.TXT')).createSyncAccessHandle();
  postMessage('held');
};`;
const testRoutes = { '/held-file-worker.js': { type: 'text/javascript', body: heldFileWorker } };

const cases = {
  // The work path through the file input: the download links hold exactly
  // the bytes the native program writes, and the screen stays empty.
  async 'work-path-file-input'(page) {
    const exe = game();
    await giveFile(page, exe);
    const run = await finished(page);
    assert.deepEqual(run, { status: 0, failure: null, outcome: 'written' });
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
    assert.deepEqual(run, { status: 0, failure: null, outcome: 'written' });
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
    assert.deepEqual(run, { status: 1, failure: null, outcome: 'break' });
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
    assert.deepEqual(await finished(page), { status: 1, failure: null, outcome: 'not-recognised' });
  },

  // A folder without the game: KEEN1.EXE is made empty, as DOS's open made
  // it, and rejected; the page lists it among the files written.
  async 'missing-game'(page) {
    await pickFolder(page, {});
    await untilScreen(page, (s) => s[2] === '? ', 'the prompt');
    await page.keyboard.press('Enter');
    assert.deepEqual(await finished(page), { status: 1, failure: null, outcome: 'not-recognised' });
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
    assert.deepEqual(await finished(page), { status: 2, failure: null, outcome: 'failure' });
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
    assert.deepEqual(await finished(page), { status: 2, failure: null, outcome: 'failure' });
    const folder = await folderContents(page);
    assert.deepEqual(Object.keys(folder), ['KEEN1.EXE']);
    assert.ok(folder['KEEN1.EXE'].equals(exe));
  },

  // PAT.TXT held by another (a worker's sync access handle locks it, as
  // another tab of the page might): a sharing violation, "Permission denied".
  async 'file-held-elsewhere'(page) {
    await pickFolder(page, { 'KEEN1.EXE': game(), 'PAT.TXT': Buffer.from('held') }, async () => {
      const worker = new Worker('held-file-worker.js');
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
    assert.deepEqual(await finished(page), { status: 2, failure: null, outcome: 'failure' });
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
    assert.deepEqual(await finished(page), { status: 2, failure: null, outcome: 'failure' });
    const folder = await folderContents(page);
    assert.ok(folder['TILES.TLI'].equals(tilesOf(game()).subarray(0, 1024)), 'the two writes before the full disk');
    assert.equal(folder['PAT.TXT'].length, 0);
  },
};


await runCase(cases, testRoutes);
