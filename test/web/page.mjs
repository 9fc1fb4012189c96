// Driving the page in headless Chromium for the tests, as a user would:
// a KEEN1.EXE given through the file input or a folder through the folder
// button, keys typed on the page's terminal, the screen read back from it,
// the files saved from the download links and read from the folder; and
// running one named case of a table of them, in a browser of its own.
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

export const pageDir = process.env.GLIMRO_PAGE;
export const native = process.env.GLIMRO_NATIVE && existsSync(process.env.GLIMRO_NATIVE) ? process.env.GLIMRO_NATIVE : null;
export const artifacts = process.env.GLIMRO_WEB_ARTIFACTS ?? join(tmpdir(), 'glimro-web');

export const gameLength = 100644;
export const tileBlock = { start: 0x1360a, length: 8192 };
export const patchScript = Buffer.from('\r\n#\'Patch\' the tiles for Keen 1.34:\r\n%patchfile $1340A "TILES.TLI"\r\n', 'latin1');

// A game-sized file whose every byte tells where it came from.
export function game(length = gameLength, seed = 1) {
  const bytes = Buffer.alloc(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

export const tilesOf = (exe) => exe.subarray(tileBlock.start, tileBlock.start + tileBlock.length);

// The native program in a directory holding `files` (name: bytes, or null
// for a directory); what it left there and what it wrote to standard output.
export function runNative(files) {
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
      output = error.stdout; // the exit status is 2 after a failure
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
export const addressIn = (line) => line.slice(line.lastIndexOf(' ') + 1);

// The native program's report line for a failure in a directory of `files`.
export const nativeReport = (files) => runNative(files).output.split('\r\n')[1];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function rows(page) {
  return page.evaluate(() => window.glimroPage.rows());
}

// Waits until the screen's rows satisfy `test`; fails with the screen.
export async function untilScreen(page, test, what, ms = 5000) {
  const deadline = Date.now() + ms;
  let screen;
  while (Date.now() < deadline) {
    screen = await rows(page);
    if (test(screen)) return screen;
    await sleep(20);
  }
  assert.fail(`${what}; the screen shows:\n${screen.join('\n')}`);
}

export async function finished(page) {
  await page.waitForSelector('#result:not([hidden])', { timeout: 10000 });
  return page.evaluate(() => window.glimroPage.runs.at(-1));
}

// The download links after a run, each clicked as a user would and saved by
// the browser: name, the name the browser saves it as, size text, bytes.
export async function downloads(page) {
  const directory = mkdtempSync(join(tmpdir(), 'glimro-download-'));
  const session = await page.browser().target().createCDPSession();
  try {
    await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: directory, eventsEnabled: true });
    const files = {};
    for (const item of await page.$$('#files li')) {
      const { name, text } = await item.evaluate((i) => ({ name: i.querySelector('a').textContent, text: i.textContent }));
      const saved = new Promise((resolve, reject) => {
        let suggested = null;
        session.on('Browser.downloadWillBegin', (event) => {
          suggested = event.suggestedFilename;
        });
        session.on('Browser.downloadProgress', (event) => {
          if (event.state === 'completed') resolve({ guid: event.guid, suggested });
          if (event.state === 'canceled') reject(new Error(`the download of ${name} was cancelled`));
        });
      });
      await (await item.$('a')).click();
      const { guid, suggested } = await saved;
      session.removeAllListeners('Browser.downloadWillBegin');
      session.removeAllListeners('Browser.downloadProgress');
      files[name] = { name, download: suggested, text, bytes: readFileSync(join(directory, guid)) };
    }
    return files;
  } finally {
    await session.send('Browser.setDownloadBehavior', { behavior: 'default' }).catch(() => {});
    await session.detach();
    rmSync(directory, { recursive: true, force: true });
  }
}

export async function giveFile(page, bytes) {
  const path = join(mkdtempSync(join(tmpdir(), 'glimro-upload-')), 'keen1.exe');
  writeFileSync(path, bytes);
  await (await page.$('#exe')).uploadFile(path);
}

// A folder of the origin's private file system, the same interface as the
// directory picker's, made with `files` (name: base64 bytes, or null for a
// folder) and handed to the page as if the user had picked it; `prepare`,
// if given, runs in the page between the two.
export async function pickFolder(page, files, prepare = null) {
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
export async function folderContents(page) {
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

export async function screenshot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, `${name}.png`) });
}

// The key wait drops keys typed before and during its delay: the key that
// ends it is pressed once the program waits for it.
export async function pressWhenWaiting(page, key) {
  await page.waitForFunction(() => window.glimroPage.waitingForKey(), { timeout: 5000 });
  await page.keyboard.press(key);
}

export async function ctrl(page, key) {
  await page.keyboard.down('Control');
  await page.keyboard.press(key);
  await page.keyboard.up('Control');
}

export const blankScreen = (screen) => screen.every((row) => row === '');

// Runs the case named on the command line, of `cases`.
export async function runCase(cases, testRoutes = {}) {
  const name = process.argv[2];
  const test = cases[name];
  if (!test) {
    console.error(`no case ${name}; the cases: ${Object.keys(cases).join(', ')}`);
    process.exit(2);
  }
  assert.ok(pageDir && existsSync(join(pageDir, 'index.html')), 'GLIMRO_PAGE names the built page');
  const server = await serve(pageDir, { ...testRoutes, ...test.routes });
  const chromium = await launch();
  // What the console and the page said that was an error or a warning; a
  // case that brings one about on purpose names it in `expected`.
  const said = [];
  const context = { server, browser: chromium.browser, expected: [] };
  try {
    const page = await chromium.browser.newPage();
    const listen = (page) => {
      page.on('pageerror', (error) => said.push(error.message));
      page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warn') said.push(message.text());
      });
      // Everything the page loads comes with it, from where it is served:
      // the test's own servers on this machine (a case may start more).
      page.on('request', (request) => {
        const url = request.url();
        if (/^(data|blob):/.test(url)) return;
        if (new URL(url).hostname !== new URL(server.url).hostname) said.push(`loaded from elsewhere: ${url}`);
      });
    };
    listen(page);
    context.listen = listen;
    if (test.before) await test.before(page, context);
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.glimroPage !== undefined);
    await test(page, context);
    const unexpected = said.filter((text) => !context.expected.some((pattern) => pattern.test(text)));
    assert.deepEqual(unexpected, [], 'no errors or warnings on the page');
  } finally {
    await chromium.close();
    await server.close();
  }
  console.log(`ok ${name}${native ? '' : ' (no native program to compare with)'}`);
}

