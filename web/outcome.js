// What a run of the program means, in words beside its screen: the files
// written, a KEEN1.EXE that is not the one the program knows (and its size),
// a failure report's meaning, or the break.
const gameLength = 100644;
const sizes = new Intl.NumberFormat('en');
export const bytesText = (count) => `${sizes.format(count)} ${count === 1 ? 'byte' : 'bytes'}`;

// What a failure report's text means on this page.
const failureMeanings = {
  'Permission denied':
    'the browser would not let glimro change a file: the folder was given for reading only, ' +
    'or another tab holds the file.',
  'Disk full': 'the disk, or the storage the browser gives this page, is full. What was written before stays.',
  'Path/File access error':
    'a file could not be made or opened: something of that name that is not a file ' +
    '(a folder, for example) is in the way.',
  'Disk not ready': 'a file went away or changed while glimro had it open.',
  'File already open': 'two of the names are the same file.',
  'Path not found': 'a folder on the way to a file is not there.',
  'File not found': 'a file glimro needs is not there.',
  'Too many files': 'the browser would not let glimro open another file.',
};

// How the run ended, from what the screen shows above the cursor (the key
// wait follows a failure report or a break) and from the exit status: 0
// when both files were written, whatever the statuses of the other endings.
// `rows`: the screen's rows as text; `below`: the cursor's row, from 0;
// `noted`: the length of KEEN1.EXE as the program found it, and whether it
// made it.
export function outcomeOf(status, rows, below, noted) {
  if (rows[below - 1] === 'Hit any key to return to system') {
    if (rows[below - 2]?.endsWith('*Break*')) return { kind: 'break' };
    const report = /^(.+) in module GLIMRO {3}at address [0-9A-F]{4}:[0-9A-F]{4}$/.exec(rows[below - 3] ?? '');
    if (report) return { kind: 'failure', text: report[1] };
  }
  if (status === 0) return { kind: 'written' };
  if (noted.gameLength !== null && noted.gameLength !== gameLength) {
    return { kind: 'not-recognised', length: noted.gameLength, made: noted.made };
  }
  return { kind: 'other' };
}

const known = `the ${sizes.format(gameLength)}-byte executable glimro knows`;

export function meaningOf(outcome) {
  switch (outcome.kind) {
    case 'written':
      return `KEEN1.EXE is ${known}: glimro wrote its tile block and the patch script.`;
    case 'not-recognised':
      if (outcome.made) {
        return `There was no KEEN1.EXE: glimro made an empty one (0 bytes), which is not ${known}. Nothing else was written.`;
      }
      return (
        `This KEEN1.EXE is ${bytesText(outcome.length)}, not ${known}: it may be packed and need ` +
        'decompressing, or be of another version. Nothing was written.'
      );
    case 'failure':
      return `A file operation failed with "${outcome.text}": ${failureMeanings[outcome.text] ?? 'the report names it.'}`;
    case 'break':
      return 'The prompt was ended with Ctrl-C (*Break*). Nothing was written.';
    default:
      return '';
  }
}
