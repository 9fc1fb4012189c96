// The page around the program: the choice of the game's folder or of its
// KEEN1.EXE, the terminal that is the PC's screen and keyboard, the run, and
// what the run left (its exit status, the files it wrote, their download
// links). Nothing leaves the page: the program runs here, on the files the
// user gave it.
import { Terminal } from './xterm.mjs';
import createGlimro from './glimro.js';
import { DirectoryStore, Folder, MemoryStore } from './folder.js';

const $ = (id) => document.getElementById(id);

// The program, compiled once; each run is a new instance of it, as each run
// of a DOS program is a fresh load.
const compiled = (async () => {
  const url = new URL('glimro.wasm', import.meta.url);
  try {
    return await WebAssembly.compileStreaming(fetch(url));
  } catch {
    // A static server that does not say application/wasm.
    const response = await fetch(url);
    return WebAssembly.compile(await response.arrayBuffer());
  }
})();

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

const terminal = new Terminal({
  cols: 80,
  rows: 25,
  scrollback: 0,
  cursorBlink: true,
  fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
  fontSize: 16,
  theme: pcColours,
});
terminal.open($('screen'));

// What was typed, as the bytes a terminal sends, until the program takes it.
let running = false;
let typed = [];
let wake = null;
let waitsForUser = false; // the program waits for a key with no time limit
let firstWait = null; // when the run first did so
const encoder = new TextEncoder();

function keysCame() {
  const resolve = wake;
  wake = null;
  waitsForUser = false;
  if (resolve) resolve();
}

terminal.onData((data) => {
  if (!running) return;
  typed.push(...encoder.encode(data));
  keysCame();
});
terminal.onBinary((data) => {
  if (!running) return;
  for (let i = 0; i < data.length; i++) typed.push(data.charCodeAt(i) & 0xff);
  keysCame();
});
// Tab is the line editor's key while the program runs; otherwise it moves
// on through the page, as everywhere else.
terminal.attachCustomKeyEventHandler((event) => running || event.key !== 'Tab');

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

// The line to the terminal as src/platform/web/terminal.cpp sees it.
const screen = {
  size() {
    return { columns: terminal.cols, rows: terminal.rows };
  },
  write(bytes) {
    terminal.write(bytes);
  },
  takeKeys(into) {
    const count = Math.min(into.length, typed.length);
    into.set(typed.splice(0, count));
    return count;
  },
  // A wait with a time limit is for the rest of an escape sequence or for
  // the terminal's answer to the position request; one without, for the user.
  awaitKeys(milliseconds) {
    if (typed.length > 0) return Promise.resolve();
    return new Promise((resolve) => {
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
  },
  discardKeys() {
    typed = [];
  },
};

function drawn() {
  return new Promise((resolve) => terminal.write('', resolve));
}

// One run of the program in the folder; its exit status.
async function runProgram(folder) {
  let stopped;
  const aborted = new Promise((resolve, reject) => {
    stopped = reject;
  });
  const program = await createGlimro({
    folder,
    screen,
    instantiateWasm(imports, done) {
      compiled.then((module) => WebAssembly.instantiate(module, imports)).then((instance) => done(instance, null), stopped);
      return {};
    },
    onAbort: (reason) => stopped(new Error(`the program stopped: ${reason}`)),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  });
  return Promise.race([program.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true }), aborted]);
}

const sizes = new Intl.NumberFormat('en');
let links = [];

function showResult(status, folder, failure) {
  $('status').textContent = failure
    ? `glimro could not run to its end (${failure.message}).`
    : `glimro ended with exit status ${status}${status === 0 ? ': both files were written.' : '.'}`;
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
    item.append(link, ` ${sizes.format(file.bytes.length)} ${file.bytes.length === 1 ? 'byte' : 'bytes'}`);
    list.append(item);
  }
  $('result').hidden = false;
  $('again').focus();
}

// `given`: when the user gave the file or the folder (performance.now()).
async function run(store, given) {
  if (running) return;
  readyTheSound();
  const folder = new Folder(store);
  $('choose').hidden = true;
  $('result').hidden = true;
  $('running').hidden = false;
  typed = [];
  firstWait = null;
  await drawn();
  running = true;
  terminal.focus();
  let status = null;
  let failure = null;
  try {
    status = await runProgram(folder);
  } catch (error) {
    failure = error;
    await folder.release();
  }
  running = false;
  wake = null;
  waitsForUser = false;
  await drawn();
  $('running').hidden = true;
  page.runs.push({ status, failure: failure?.message ?? null });
  page.times.push({ given, firstWait, ended: performance.now() });
  showResult(status, folder, failure);
}

$('again').addEventListener('click', () => {
  $('result').hidden = true;
  $('choose').hidden = false;
  $('exe').value = '';
  ($('folder').hidden ? $('exe') : $('folder')).focus();
});

$('exe').addEventListener('change', async () => {
  const given = performance.now();
  const file = $('exe').files[0];
  if (!file) return;
  // The file stands in the page's folder as KEEN1.EXE whatever it was
  // called: a browser's download may have renamed it "KEEN1 (1).EXE".
  const bytes = new Uint8Array(await file.arrayBuffer());
  await run(new MemoryStore(new Map([['KEEN1.EXE', bytes]]), null), given);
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

// What the page shows, for its tests and for anyone curious.
const page = {
  runs: [],
  times: [], // of each run: given, first wait for a key, end (performance.now())
  beeps,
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
};
window.glimroPage = page;
