// The page as a small browser tool, in headless Chromium: on a phone, with
// its on-screen keys, as a screen reader reads it, the outcome in words, a
// dropped file, a new choice over a run under way, a program that cannot
// load, offline, in a dark scheme, and under its own policy.
//
//   node test/web/tool_test.mjs CASE
//
// The environment is page_test.mjs's.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  ctrl,
  downloads,
  finished,
  game,
  gameLength,
  giveFile,
  pageDir,
  patchScript,
  pickFolder,
  pressWhenWaiting,
  rows,
  runCase,
  screenshot,
  sleep,
  tilesOf,
  untilScreen,
} from './page.mjs';
import { serve } from './server.mjs';

const advice = ['I canot recognize this executable!', 'Possibly you need to PK decompress it?'];
const fnKeyLine = '1       2       3       4       5       6       7       8       9       10'.padEnd(80);

const prompted = (page, row = 2) => untilScreen(page, (s) => s[row] === '? ', 'the prompt');
const tap = (page, key) => page.click(`#keys [data-key="${key}"]`);

async function result(page) {
  await page.waitForSelector('#result:not([hidden])', { timeout: 10000 });
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    meaning: document.getElementById('meaning').textContent,
    run: window.glimroPage.runs.at(-1),
  }));
}

// Every text of the accessibility tree as a screen reader has it, and every
// node that is a control, with its name.
async function accessible(page) {
  const tree = await page.accessibility.snapshot({ interestingOnly: false });
  const texts = [];
  const controls = [];
  const walk = (node) => {
    if (node.name) texts.push(node.name);
    if (['button', 'textbox', 'link', 'checkbox', 'combobox'].includes(node.role)) controls.push(node);
    for (const child of node.children ?? []) walk(child);
  };
  walk(tree);
  return { texts, controls };
}

// Waits until the accessibility tree holds a text that passes `test`.
async function untilAccessible(page, test, what) {
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    const { texts } = await accessible(page);
    if (texts.some((t) => test(t.trim()))) return;
    await sleep(50);
  }
  assert.fail(`${what} is not in the accessibility tree`);
}

// A file of `length` bytes that takes no room: a sparse file.
function largeFile(length) {
  const path = join(mkdtempSync(join(tmpdir(), 'glimro-large-')), 'KEEN1.EXE');
  writeFileSync(path, '');
  truncateSync(path, length);
  return path;
}

const luminance = (rgb) => {
  const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
};

const cases = {
  // At a phone's widths, with touch: nothing scrolls sideways, all 80
  // columns are on the screen, the advice lines stand whole in the
  // terminal's rows, and a tap on Enter ends the prompt.
  async phone(page) {
    for (const width of [320, 390, 768]) {
      await page.setViewport({ width, height: 800, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.glimroPage !== undefined);
      await giveFile(page, Buffer.alloc(10));
      await prompted(page);
      assert.deepEqual((await rows(page)).slice(0, 2), advice, `the advice at ${width} px`);
      const fit = await page.evaluate(() => {
        const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
        return {
          scrollWidth: document.documentElement.scrollWidth,
          innerWidth,
          left: screen.left,
          right: screen.right,
        };
      });
      const seen = `at ${width} px: ${JSON.stringify(fit)}`;
      assert.ok(fit.scrollWidth <= fit.innerWidth, `nothing scrolls sideways ${seen}`);
      assert.ok(fit.left >= 0 && fit.right <= fit.innerWidth, `the 80 columns are on the screen ${seen}`);
      const enter = await page.$('#keys [data-key="enter"]');
      const box = await enter.boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= width, `the keys are on the screen at ${width} px`);
      await enter.tap();
      assert.equal((await result(page)).run.outcome, 'not-recognised');
      await screenshot(page, `phone-${width}`);
    }
  },

  // Each key under the screen sends what the keyboard's key sends, and the
  // line editor does with it what it does with the key.
  async 'on-screen-keys'(page) {
    await giveFile(page, Buffer.alloc(10));
    await prompted(page);
    const sentBy = async (act) => {
      const before = await page.evaluate(() => window.glimroPage.sent.length);
      await act();
      await sleep(30);
      return page.evaluate((n) => window.glimroPage.sent.slice(n), before);
    };
    // At the empty prompt, where none of these ends the line.
    const keys = [
      ['ctrl-t', () => ctrl(page, 't')],
      ['escape', () => page.keyboard.press('Escape')],
      ['tab', () => page.keyboard.press('Tab')],
      ['insert', () => page.keyboard.press('Insert')],
      ['home', () => page.keyboard.press('Home')],
      ['left', () => page.keyboard.press('ArrowLeft')],
      ['up', () => page.keyboard.press('ArrowUp')],
      ['down', () => page.keyboard.press('ArrowDown')],
      ['right', () => page.keyboard.press('ArrowRight')],
      ['end', () => page.keyboard.press('End')],
    ];
    const compare = async (key, press) => {
      const byKey = await sentBy(press);
      const byButton = await sentBy(() => tap(page, key));
      assert.equal(byKey.length, 1, `the ${key} key sends once`);
      assert.deepEqual(byButton, [{ data: byKey[0].data, by: 'button' }], `the ${key} button sends what the key sends`);
    };
    for (const [key, press] of keys) await compare(key, press);
    // Esc waits a moment for the rest of a sequence, as a terminal's must.
    const cleared = async () => {
      await tap(page, 'escape');
      await page.waitForFunction(() => window.glimroPage.cursor().column === 3, { timeout: 3000 });
      await untilScreen(page, (s) => /^\? *$/.test(s[2]), 'the line cleared');
    };
    await cleared();

    // What the line editor does with each, from the buttons alone.
    const steps = [
      [() => page.keyboard.type('a,b'), 'a,b'],
      [() => tap(page, 'home').then(() => page.keyboard.type('x')), 'x,b'],
      [() => tap(page, 'insert').then(() => page.keyboard.type('y')), 'xy,b'],
      [() => tap(page, 'end').then(() => page.keyboard.type('c')), 'xy,bc'],
      [async () => { await tap(page, 'left'); await tap(page, 'left'); await page.keyboard.type('z'); }, 'xy,zc'],
      [() => tap(page, 'right').then(() => page.keyboard.type('d')), 'xy,zcd'],
      [() => tap(page, 'tab').then(() => page.keyboard.type('e')), 'xy,zcd  e'],
    ];
    for (const [act, line] of steps) {
      await act();
      await untilScreen(page, (s) => s[2].trimEnd() === `? ${line}`, `the line ${line}`);
    }
    const beeps = await page.evaluate(() => window.glimroPage.beeps.length);
    await tap(page, 'up');
    await tap(page, 'down');
    await page.waitForFunction((n) => window.glimroPage.beeps.length === n + 2, { timeout: 3000 }, beeps);
    await cleared();
    await page.keyboard.type('a,b');
    const enterKey = await sentBy(() => page.keyboard.press('Enter'));
    await prompted(page, 5);
    await page.keyboard.type('a,b');
    const enterButton = await sentBy(() => tap(page, 'enter'));
    assert.deepEqual(enterButton, [{ data: enterKey[0].data, by: 'button' }], 'the enter button sends what the key sends');
    await untilScreen(page, (s) => s[7] === 'Redo from start' && s[8] === '? ', 'the line refused twice');
    await tap(page, 'ctrl-t');
    await untilScreen(page, (s) => s[24] === fnKeyLine, 'the function-key line');
    await page.keyboard.type('q');
    await tap(page, 'ctrl-c');
    await untilScreen(page, (s) => s[8] === '? q*Break*' && s[9] === 'Hit any key to return to system', 'the break');
    await page.waitForFunction(() => window.glimroPage.waitingForKey(), { timeout: 5000 });
    const byKey = await sentBy(() => ctrl(page, 'c'));
    assert.equal((await result(page)).run.outcome, 'break');
    assert.deepEqual(byKey.map((k) => k.data), ['\x03'], 'the Ctrl-C button sent what the key sends');
  },

  // What the program writes is text in the accessibility tree, a new line
  // is announced in a live region, and every control has a name.
  async 'screen-reader'(page) {
    const named = async () => {
      const { controls } = await accessible(page);
      const unnamed = controls.filter((c) => !c.name?.trim());
      assert.deepEqual(unnamed, [], 'every control has a name');
    };
    await named();
    await giveFile(page, Buffer.alloc(10));
    await prompted(page);
    const live = () => page.$eval('#screen [aria-live]', (e) => e.textContent);
    await page.waitForFunction(
      (line) => document.querySelector('#screen [aria-live]').textContent.includes(line),
      { timeout: 3000 },
      advice[1],
    );
    assert.ok((await live()).includes(advice[0]), 'the advice is announced');
    for (const line of [...advice, '?']) await untilAccessible(page, (t) => t === line, `"${line}"`);
    await page.keyboard.type('a,b');
    await page.keyboard.press('Enter');
    await untilScreen(page, (s) => s[4] === 'Redo from start', 'the refusal');
    await page.waitForFunction(() => document.querySelector('#screen [aria-live]').textContent.includes('Redo from start'), {
      timeout: 3000,
    });
    await untilAccessible(page, (t) => t === 'Redo from start', '"Redo from start"');
    await page.keyboard.press('Enter');
    await result(page);
    await named();

    // A failure report, in a second run.
    await page.click('#again');
    await pickFolder(page, { 'KEEN1.EXE': game(), 'PAT.TXT': null });
    await page.waitForFunction(() => window.glimroPage.waitingForKey(), { timeout: 5000 });
    await untilAccessible(page, (t) => /^Path\/File access error in module GLIMRO {3}at address/.test(t), 'the report');
    assert.match(await live(), /Path\/File access error in module GLIMRO/);
    await page.keyboard.press('Enter');
    const { meaning } = await result(page);
    await untilAccessible(page, (t) => t.includes(meaning), 'the outcome');
  },

  // The outcome in words beside the screen, for each way the program ends.
  // The exit status is shown as it is; the words come from the status and
  // the screen together.
  async outcome(page) {
    const failingFolder = { 'KEEN1.EXE': game(), 'PAT.TXT': null };
    const outcomes = [
      {
        give: () => giveFile(page, game()),
        kind: 'written',
        meaning: /^KEEN1\.EXE is the 100,644-byte executable glimro knows/,
        files: ['PAT.TXT', 'TILES.TLI'],
      },
      {
        give: () => giveFile(page, Buffer.alloc(10)),
        end: 'Enter',
        kind: 'not-recognised',
        meaning: /^This KEEN1\.EXE is 10 bytes, not the 100,644-byte executable glimro knows/,
        files: [],
      },
      {
        give: () => giveFile(page, game(gameLength + 1)),
        end: 'Enter',
        kind: 'not-recognised',
        meaning: /^This KEEN1\.EXE is 100,645 bytes, not/,
        files: [],
      },
      {
        give: () => pickFolder(page, { 'KEEN1.EXE': Buffer.alloc(0) }),
        end: 'Enter',
        kind: 'not-recognised',
        meaning: /^This KEEN1\.EXE is 0 bytes, not/,
        files: [],
      },
      {
        give: () => pickFolder(page, {}),
        end: 'Enter',
        kind: 'not-recognised',
        meaning: /^There was no KEEN1\.EXE: glimro made an empty one \(0 bytes\)/,
        files: ['KEEN1.EXE'],
      },
      {
        give: () => giveFile(page, Buffer.alloc(10)),
        end: 'ctrl-c',
        kind: 'break',
        meaning: /Ctrl-C \(\*Break\*\)\. Nothing was written/,
        files: [],
      },
      {
        give: () => pickFolder(page, failingFolder),
        kind: 'failure',
        meaning: /^A file operation failed with "Path\/File access error": a file could not be made or opened/,
        files: ['TILES.TLI'],
      },
    ];
    for (const { give, end, kind, meaning, files } of outcomes) {
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.glimroPage !== undefined);
      await give();
      if (end === 'Enter') {
        await prompted(page);
        await page.keyboard.press('Enter');
      } else if (end === 'ctrl-c') {
        await prompted(page);
        await ctrl(page, 'c');
      }
      if (kind === 'break' || kind === 'failure') await pressWhenWaiting(page, 'Enter');
      const shown = await result(page);
      assert.equal(shown.run.outcome, kind);
      assert.equal(shown.status, `glimro ended with exit status ${shown.run.status}.`);
      assert.equal(shown.run.status === 0, kind === 'written', 'exit status 0 only when the files were written');
      assert.match(shown.meaning, meaning);
      assert.deepEqual(Object.keys(await downloads(page)).sort(), files);
    }
  },

  // A file dropped on the page: while it is dragged, the page says where it
  // goes; dropped, it runs as one chosen with the button.
  async drop(page) {
    const exe = game(gameLength, 3);
    await page.evaluate((base64) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'keen1 (2).exe'));
      window.dragged = transfer;
      const enter = new DragEvent('dragenter', { dataTransfer: transfer, bubbles: true, cancelable: true });
      document.querySelector('h1').dispatchEvent(enter);
    }, exe.toString('base64'));
    const zone = await page.$eval('#drop', (e) => ({
      hidden: e.hidden,
      text: e.textContent.trim(),
      rect: e.getBoundingClientRect().toJSON(),
    }));
    assert.equal(zone.hidden, false, 'the drop zone shows while a file is dragged');
    assert.match(zone.text, /^Drop KEEN1\.EXE here/);
    assert.deepEqual([zone.rect.x, zone.rect.y], [0, 0], 'the whole page takes the drop');
    await page.evaluate(() => {
      const carrying = { dataTransfer: window.dragged, bubbles: true, cancelable: true };
      const over = new DragEvent('dragover', carrying);
      document.querySelector('#screen').dispatchEvent(over);
      window.overTaken = over.defaultPrevented;
      document.querySelector('#screen').dispatchEvent(new DragEvent('drop', carrying));
    });
    assert.equal(await page.evaluate(() => window.overTaken), true, 'the page takes the file where it is dragged');
    assert.equal((await result(page)).run.outcome, 'written');
    assert.equal(await page.$eval('#drop', (e) => e.hidden), true);
    const files = await downloads(page);
    assert.ok(files['TILES.TLI'].bytes.equals(tilesOf(exe)));
    assert.ok(files['PAT.TXT'].bytes.equals(patchScript));
  },

  // A large file, then the right one: at once, and once the first waits at
  // its prompt. Only the second's outcome shows, and no file is read whole.
  async 'last-choice'(page) {
    const large = largeFile(2 ** 30);
    const exe = game(gameLength, 5);
    const choices = [
      { moment: 'at once', second: exe },
      { moment: 'at the prompt', second: exe },
      // The second waits at its own prompt, and the keys are its alone.
      { moment: 'at the prompt', second: Buffer.alloc(10) },
    ];
    for (const { moment, second } of choices) {
      const what = `${moment}, then ${second.length} bytes`;
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.glimroPage !== undefined);
      await (await page.$('#exe')).uploadFile(large);
      if (moment === 'at the prompt') await prompted(page);
      await giveFile(page, second);
      if (second !== exe) {
        await page.waitForFunction(() => window.glimroPage.waitingForKey(), { timeout: 5000 });
        await page.keyboard.type('x');
        await untilScreen(page, (s) => s[2] === '? x', `the line typed, ${what}`);
        await page.keyboard.press('Enter');
      }
      const shown = await result(page);
      assert.equal(await page.evaluate(() => window.glimroPage.runs.length), 1, `one run ended, ${what}`);
      if (second === exe) {
        assert.equal(shown.run.outcome, 'written', what);
        assert.deepEqual(await rows(page), Array(25).fill(''), `nothing of the first run shows, ${what}`);
        assert.ok((await downloads(page))['TILES.TLI'].bytes.equals(tilesOf(exe)), what);
      } else {
        assert.match(shown.meaning, /^This KEEN1\.EXE is 10 bytes, not/, what);
        assert.deepEqual(await rows(page), [...advice, '? x', ...Array(22).fill('')], `only the second run shows, ${what}`);
      }
      const reads = await page.evaluate(() => window.blobReads);
      assert.ok(Math.max(0, ...reads) <= 32, `reads of at most 32 bytes, ${what}: ${reads.slice(0, 9)}`);
    }
  },

  // A program that cannot be loaded: the page says so, and why, at once and
  // when a file is given, and is not left running.
  async 'not-loaded'(page, context) {
    const failures = [
      {
        routes: { '/glimro.wasm': { status: 404 } },
        says: /could not be loaded: the server answered "404 Not Found" when asked for glimro\.wasm/,
      },
      {
        routes: { '/glimro.wasm': { body: 'not a program', type: 'application/wasm' } },
        says: /could not be loaded: glimro\.wasm is not a program this browser can run/,
      },
      { routes: { '/glimro.js': { status: 404 } }, says: /could not be loaded: its script, glimro\.js, did not load/ },
    ];
    context.expected.push(/status of 404/);
    for (const { routes, says } of failures) {
      const server = await serve(pageDir, routes);
      try {
        await page.goto(server.url, { waitUntil: 'load' });
        await page.waitForSelector('#load-failure:not([hidden])', { timeout: 5000 });
        assert.match(await page.$eval('#load-failure', (e) => e.textContent), says);
        assert.equal(await page.$eval('#load-failure', (e) => e.getAttribute('role')), 'alert');
        await giveFile(page, game());
        const shown = await result(page);
        assert.match(shown.status, says);
        assert.equal(await page.$eval('#running', (e) => e.hidden), true, 'not left running');
      } finally {
        await server.close();
      }
    }
  },

  // After the first visit, with the server gone: the page loads from its
  // service worker and does the work. Its manifest makes it installable.
  async offline(page, context) {
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 5000 });
    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'the page can be installed');
    await context.server.close();
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => window.glimroPage !== undefined);
    const exe = game(gameLength, 9);
    await giveFile(page, exe);
    assert.equal((await result(page)).run.outcome, 'written');
    const files = await downloads(page);
    assert.ok(files['TILES.TLI'].bytes.equals(tilesOf(exe)));
    assert.ok(files['PAT.TXT'].bytes.equals(patchScript));
  },

  // The page and its controls dark where the system asks for it, light
  // otherwise; the screen keeps the PC's colours in both.
  async 'colour-scheme'(page) {
    for (const scheme of ['light', 'dark']) {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      await giveFile(page, Buffer.alloc(10));
      await prompted(page, scheme === 'light' ? 2 : 5);
      const colours = await page.evaluate(() => {
        const of = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          page: of('body').backgroundColor,
          text: of('body').color,
          button: of('#keys button').backgroundColor,
          buttonText: of('#keys button').color,
          input: of('#exe').color,
          screen: of('#screen').backgroundColor,
          rows: of('.xterm-rows').color,
        };
      });
      const dark = scheme === 'dark';
      assert.equal(luminance(colours.page) < 0.2, dark, `the page, ${scheme}: ${colours.page}`);
      assert.equal(luminance(colours.text) > 0.7, dark, `the text, ${scheme}: ${colours.text}`);
      assert.equal(luminance(colours.button) < 0.3, dark, `a button, ${scheme}: ${colours.button}`);
      assert.equal(luminance(colours.buttonText) > 0.7, dark, `a button's text, ${scheme}: ${colours.buttonText}`);
      assert.equal(luminance(colours.input) > 0.7, dark, `the file input's text, ${scheme}: ${colours.input}`);
      assert.equal(colours.screen, 'rgb(0, 0, 0)', `the screen is black, ${scheme}`);
      assert.equal(colours.rows, 'rgb(170, 170, 170)', `the text on the screen is light grey, ${scheme}`);
      await screenshot(page, `scheme-${scheme}`);
      await page.keyboard.press('Enter');
      await result(page);
      await page.click('#again');
    }
  },

  // The page's policy is its own (a meta element), lets in no inline
  // script or style, and refuses one that is put in; the page's own files
  // hold none. The small things of a browser tool are there.
  async policy(page, context) {
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (e) => e.content);
    const directives = Object.fromEntries(
      policy.split(';').map((directive) => {
        const [name, ...values] = directive.trim().split(/\s+/);
        return [name, values];
      }),
    );
    assert.deepEqual(directives['default-src'], ["'self'"]);
    assert.deepEqual(directives['script-src'], ["'self'", "'wasm-unsafe-eval'"]);
    for (const values of Object.values(directives)) {
      assert.ok(!values.includes("'unsafe-inline'") && !values.includes("'unsafe-eval'"), policy);
    }
    const html = readFileSync(join(pageDir, 'index.html'), 'utf8');
    assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/, 'no inline script in the page');
    assert.doesNotMatch(html, /<style|\sstyle=|\son[a-z]+=/, 'no inline style or handler in the page');

    context.expected.push(/violates the following Content Security Policy directive/);
    const refused = await page.evaluate(async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (event) => violations.push(event.effectiveDirective));
      const script = document.createElement('script');
      script.textContent = 'window.inlineRan = true;';
      document.head.append(script);
      const styled = document.createElement('p');
      styled.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.append(styled);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return { ran: window.inlineRan ?? false, colour: getComputedStyle(styled).color, violations };
    });
    assert.equal(refused.ran, false, 'an inline script is refused');
    assert.notEqual(refused.colour, 'rgb(1, 2, 3)', 'an inline style is refused');
    assert.deepEqual(refused.violations.sort(), ['script-src-elem', 'style-src-attr']);

    const basics = await page.evaluate(async () => ({
      lang: document.documentElement.lang,
      title: document.title,
      icon: (await fetch(document.querySelector('link[rel=icon]').href)).status,
      noscript: document.querySelector('noscript').textContent,
    }));
    assert.equal(basics.lang, 'en');
    assert.match(basics.title, /^glimro: make the tile patch for KEEN1\.EXE/);
    assert.equal(basics.icon, 200);
    assert.match(basics.noscript, /JavaScript/);
    // The page still works under it.
    await giveFile(page, game());
    assert.equal((await result(page)).run.outcome, 'written');
  },
};

// The blobs the page reads, by size, from before the page's own scripts.
cases['last-choice'].before = (page) =>
  page.evaluateOnNewDocument(() => {
    const read = Blob.prototype.arrayBuffer;
    window.blobReads = [];
    Blob.prototype.arrayBuffer = function () {
      window.blobReads.push(this.size);
      return read.call(this);
    };
  });

await runCase(cases);
