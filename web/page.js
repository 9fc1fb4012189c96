// The page around the program: the choice of the game's folder or of its
// KEEN1.EXE (by the picker or by a drop), the terminal that is the PC's
// screen and keyboard with the keys a phone or a browser keeps from it, the
// run, and what the run left (its exit status and what it means, the files
// it wrote, their download links). Nothing leaves the page: the program runs
// here, on the files the user gave it, offline too once the page was seen.
import './adopted_styles.js';
import { Terminal } from './xterm.mjs';
import { DirectoryStore, Folder, MemoryStore } from './folder.js';
import { acceptDrops } from './drop.js';
import { bytesText, meaningOf, outcomeOf } from './outcome.js';

const $ = (id) => document.getElementById(id);

// Why the program could not be loaded, in the page's words.
class LoadFailure extends Error {}

// The program, compiled once; each run is a new instance of it, as each run
// of a DOS program is a fresh load.
const program = (async () => {
  let createGlimro;
  try {
    ({ default: createGlimro } = await import('./glimro.js'));
  } catch (error) {
    throw new LoadFailure(`its script, glimro.js, did not load (${error.message})`);
  }
  const url = new URL('glimro.wasm', import.meta.url);
  let response;
  try {
    response = await fetch(url);
  } catch {
    throw new LoadFailure('glimro.wasm could not be fetched: the network or the server did not answer');
  }
  if (!response.ok) {
    const answer = `${response.status} ${response.statusText}`.trim();
    throw new LoadFailure(`the server answered "${answer}" when asked for glimro.wasm`);
  }
  const compileFailure = (error) =>
    new LoadFailure(`glimro.wasm is not a program this browser can run (${error.message})`);
  try {
    return { createGlimro, module: await WebAssembly.compileStreaming(response.clone()) };
  } catch (error) {
    if (!(error instanceof TypeError)) throw compileFailure(error);
  }
  // A static server that does not say application/wasm.
  try {
    return { createGlimro, module: await WebAssembly.compile(await response.arrayBuffer()) };
  } catch (error) {
    throw compileFailure(error);
  }
})();

const loadFailureText = (error) =>
  `glimro could not be loaded: ${error instanceof LoadFailure ? error.message : `${error}`}. ` +
  'Reload the page to try again.';

program.catch((error) => {
  $('load-failure').textContent = loadFailureText(error);
  $('load-failure').hidden = false;
});

// The PC's sixteen colours (CGA), the text attribute 07h light grey on black.
const pcColours = {
  foreground: '#aaaaaa',
  background: '#000000',
  cursor: '#aaaaaa',
  black: '#000000',
  red: '#aa0000',
  green: '#00aa00',
  yellow: '#aa5500',
  blue: '#0000aa',
  magenta: '#aa00aa',
  cyan: '#00aaaa',
  white: '#aaaaaa',
  brightBlack: '#555555',
  brightRed: '#ff5555',
  brightGreen: '#55ff55',
  brightYellow: '#ffff55',
  brightBlue: '#5555ff',
  brightMagenta: '#ff55ff',
  brightCyan: '#55ffff',
  brightWhite: '#ffffff',
};

const largestFont = 16;
const terminal = new Terminal({
  cols: 80,
  rows: 25,
  scrollback: 0,
  cursorBlink: true,
  fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
  fontSize: largestFont,
  theme: pcColours,
  // The rows as text for a screen reader, and what is written announced.
  screenReaderMode: true,
});
terminal.open($('screen'));

// All 80 columns in the width the page has: the font as large as fits, up
// to 16 pixels. A cell's width is rounded to whole device pixels, so the
// size is found by trying.
function fitTerminal() {
  const box = $('screen');
  const style = getComputedStyle(box);
  const room = box.parentElement.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const width = () => terminal.element.querySelector('.xterm-screen').getBoundingClientRect().width;
  const perPixel = width() / terminal.options.fontSize;
  if (!(perPixel > 0)) return;
  let size = Math.min(largestFont, Math.floor((room / perPixel) * 4) / 4);
  terminal.options.fontSize = size;
  while (width() > room && size > 2) {
    size -= 0.25;
    terminal.options.fontSize = size;
  }
}
new ResizeObserver(fitTerminal).observe($('screen').parentElement);
document.fonts?.ready.then(fitTerminal);

// What was typed, as the bytes a terminal sends, until the program takes it.
let running = false;
let typed = [];
let wake = null;
let waitsForUser = false; // the program waits for a key with no time limit
let firstWait = null; // when the run first did so
const encoder = new TextEncoder();
const sent = []; // every key the screen was given: { data, by }

function keysCame() {
  const resolve = wake;
  wake = null;
  waitsForUser = false;
  if (resolve) resolve();
}

function typeKeys(data, by) {
  sent.push({ data, by });
  if (!running) return;
  typed.push(...encoder.encode(data));
  keysCame();
}

terminal.onData((data) => typeKeys(data, 'keyboard'));
terminal.onBinary((data) => {
  sent.push({ data, by: 'keyboard' });
  if (!running) return;
  for (let i = 0; i < data.length; i++) typed.push(data.charCodeAt(i) & 0xff);
  keysCame();
});
// Tab is the line editor's key while the program runs; otherwise it moves
// on through the page, as everywhere else.
terminal.attachCustomKeyEventHandler((event) => running || event.key !== 'Tab');

// The keys below the screen: what a phone's keyboard has no key for, and
// what a desktop browser keeps for itself (Ctrl-T opens a tab there). Each
// sends what the terminal sends for the key; the cursor keys as the
// terminal's cursor key mode has them.
const cursorKey = (final) => () => (terminal.modes.applicationCursorKeysMode ? `\x1bO${final}` : `\x1b[${final}`);
const onScreenKeys = {
  'ctrl-t': () => '\x14',
  'ctrl-c': () => '\x03',
  escape: () => '\x1b',
  tab: () => '\t',
  insert: () => '\x1b[2~',
  home: cursorKey('H'),
  left: cursorKey('D'),
  up: cursorKey('A'),
  down: cursorKey('B'),
  right: cursorKey('C'),
  end: cursorKey('F'),
  enter: () => '\r',
};
for (const button of $('keys').querySelectorAll('button')) {
  // The screen keeps the focus: the keyboard goes on typing into it.
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', () => {
    typeKeys(onScreenKeys[button.dataset.key](), 'button');
    if (running) terminal.focus();
  });
}

// The beep: a short square wave, as from the PC's speaker. Browsers let a
// page make a sound only after the user did something on it, so the sound is
// readied when the user chooses what to run.
let audio = null;
const beeps = [];

function readyTheSound() {
  try {
    audio ??= new AudioContext();
    audio.resume();
  } catch {
    audio = null;
  }
}

function beep() {
  beeps.push(audio ? audio.state : 'none');
  if (!audio) return;
  const tone = audio.createOscillator();
  const volume = audio.createGain();
  tone.type = 'square';
  tone.frequency.value = 880;
  volume.gain.value = 0.06;
  tone.connect(volume).connect(audio.destination);
  tone.start();
  tone.stop(audio.currentTime + 0.2);
}
terminal.onBell(beep);

// What an abandoned run waits on: nothing of it runs again.
const never = () => new Promise(() => {});

// The line to the terminal as src/platform/web/terminal.cpp sees it, for
// one run: once the run is abandoned, it shows nothing and waits for ever.
function screenFor(signal) {
  return {
    size() {
      return { columns: terminal.cols, rows: terminal.rows };
    },
    write(bytes) {
      if (!signal.aborted) terminal.write(bytes);
    },
    takeKeys(into) {
      if (signal.aborted) return 0;
      const count = Math.min(into.length, typed.length);
      into.set(typed.splice(0, count));
      return count;
    },
    // A wait with a time limit is for the rest of an escape sequence or for
    // the terminal's answer to the position request; one without, for the user.
    async awaitKeys(milliseconds) {
      if (signal.aborted) return never();
      if (typed.length > 0) return undefined;
      await new Promise((resolve) => {
        wake = resolve;
        if (milliseconds >= 0) {
          setTimeout(() => {
            if (wake === resolve) keysCame();
          }, milliseconds);
        } else {
          waitsForUser = true;
          firstWait ??= performance.now();
        }
      });
      return signal.aborted ? never() : undefined;
    },
    discardKeys() {
      if (!signal.aborted) typed = [];
    },
  };
}

// The folder as the program sees it, for one run: once the run is
// abandoned, an answer that comes is never given to it. The first file the
// program opens or makes is KEEN1.EXE; its length is noted.
function folderFor(folder, signal, noted) {
  const answer = async (promise) => {
    const value = await promise;
    return signal.aborted ? never() : value;
  };
  const note = (handle, made) => {
    if (handle > 0 && noted.gameLength === null) Object.assign(noted, { gameLength: folder.size(handle), made });
    return handle;
  };
  return {
    open: async (path, forWriting) => note(await answer(folder.open(path, forWriting)), false),
    make: async (path) => note(await answer(folder.make(path)), true),
    names: (path) => answer(folder.names(path)),
    size: (handle) => folder.size(handle),
    identity: (handle) => folder.identity(handle),
    read: (handle, offset, into) => answer(folder.read(handle, offset, into)),
    write: (handle, offset, data) => answer(folder.write(handle, offset, data)),
    truncate: (handle, length) => answer(folder.truncate(handle, length)),
    close: (handle) => answer(folder.close(handle)),
  };
}

function drawn() {
  return new Promise((resolve) => terminal.write('', resolve));
}

// One run of the program in the folder; its exit status.
async function runProgram(folder, signal) {
  let stopped;
  const aborted = new Promise((resolve, reject) => {
    stopped = reject;
  });
  signal.addEventListener('abort', () => stopped(signal.reason));
  const { createGlimro, module } = await Promise.race([program, aborted]);
  const instance = await Promise.race([
    createGlimro({
      folder,
      screen: screenFor(signal),
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(module, imports).then((made) => done(made, null), stopped);
        return {};
      },
      onAbort: (reason) => stopped(new Error(`the program stopped: ${reason}`)),
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    }),
    aborted,
  ]);
  return Promise.race([instance.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true }), aborted]);
}

let links = [];

function showResult(status, folder, failure, outcome) {
  $('status').textContent = failure
    ? failure instanceof LoadFailure
      ? loadFailureText(failure)
      : `glimro could not run to its end (${failure.message}).`
    : `glimro ended with exit status ${status}.`;
  $('meaning').textContent = failure ? '' : meaningOf(outcome);
  $('meaning').hidden = failure !== null;
  const list = $('files');
  list.replaceChildren();
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  const written = folder.written();
  $('files-heading').hidden = written.length === 0;
  $('files-note').hidden = written.length === 0;
  $('files-note').textContent =
    folder.label === null ? 'They are here, in this page:' : `They are in the folder ${folder.label}, and here:`;
  for (const file of written) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    const url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
    links.push(url);
    link.href = url;
    link.download = file.name.split('/').pop();
    link.textContent = file.name;
    item.append(link, ` ${bytesText(file.bytes.length)}`);
    list.append(item);
  }
  $('result').hidden = false;
  $('again').focus();
}

// The run under way, if any: a new choice abandons it.
let current = null;

async function abandon(run) {
  run.controller.abort(new DOMException('another file was chosen', 'AbortError'));
  if (!run.started) return;
  running = false;
  wake = null;
  waitsForUser = false;
  // What it wrote stays, as DOS keeps what reached the disk; the files it
  // held are let go, for the next run to open.
  await run.folder.release().catch(() => {});
  // What the run had written to the screen goes with it: the terminal
  // starts afresh, its modes too.
  await drawn();
  terminal.reset();
  typed = [];
}

// `given`: when the user gave the file or the folder (performance.now()).
async function run(store, given) {
  const previous = current;
  const controller = new AbortController();
  const { signal } = controller;
  const thisRun = { controller, started: false };
  current = thisRun;
  if (previous) await abandon(previous);
  if (signal.aborted) return;
  readyTheSound();
  const folder = new Folder(store);
  thisRun.folder = folder;
  const noted = { gameLength: null, made: false };
  $('result').hidden = true;
  $('running').hidden = false;
  typed = [];
  firstWait = null;
  await drawn();
  if (signal.aborted) return;
  thisRun.started = true;
  running = true;
  terminal.focus();
  let status = null;
  let failure = null;
  try {
    status = await runProgram(folderFor(folder, signal, noted), signal);
  } catch (error) {
    if (signal.aborted) return;
    failure = error;
    await folder.release();
  }
  if (signal.aborted) return;
  running = false;
  wake = null;
  waitsForUser = false;
  await drawn();
  if (signal.aborted) return;
  current = null;
  $('running').hidden = true;
  const outcome = failure ? null : outcomeOf(status, page.rows(), terminal.buffer.active.cursorY, noted);
  page.runs.push({ status, failure: failure?.message ?? null, outcome: outcome?.kind ?? null });
  page.times.push({ given, firstWait, ended: performance.now() });
  showResult(status, folder, failure, outcome);
}

// The file stands in the page's folder as KEEN1.EXE whatever it was called:
// a browser's download may have renamed it "KEEN1 (1).EXE". It is read only
// as the program reads it.
function runFile(file, given) {
  return run(new MemoryStore(new Map([['KEEN1.EXE', file]]), null), given);
}

$('again').addEventListener('click', () => {
  $('result').hidden = true;
  $('exe').value = '';
  ($('folder').hidden ? $('exe') : $('folder')).focus();
});

$('exe').addEventListener('change', () => {
  const given = performance.now();
  const file = $('exe').files[0];
  if (file) runFile(file, given);
});

if ('showDirectoryPicker' in window) {
  $('folder').hidden = false;
  $('folder-or').hidden = false;
  $('folder').addEventListener('click', async () => {
    let directory;
    try {
      directory = await window.showDirectoryPicker({ id: 'game', mode: 'readwrite' });
    } catch {
      return; // the user closed the picker
    }
    const given = performance.now();
    await run(new DirectoryStore(directory), given);
  });
}

// A file dropped anywhere on the page runs as one chosen with the button.
acceptDrops($('drop'), (file) => runFile(file, performance.now()));

// Kept for use offline: the page and its program (sw.js).
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').catch(() => {
    // A page opened from a file, or a browser that keeps no workers: it
    // works as long as it is open.
  });
}

// What the page shows, for its tests and for anyone curious.
const page = {
  runs: [],
  times: [], // of each run: given, first wait for a key, end (performance.now())
  beeps,
  sent,
  running: () => running,
  rows() {
    const buffer = terminal.buffer.active;
    const rows = [];
    for (let y = 0; y < terminal.rows; y++) rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    return rows;
  },
  cursor() {
    const buffer = terminal.buffer.active;
    return { row: buffer.cursorY + 1, column: buffer.cursorX + 1 };
  },
  waitingForKey: () => waitsForUser,
  fontSize: () => terminal.options.fontSize,
};
window.glimroPage = page;
