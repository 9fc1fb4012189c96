// The game's folder, as the program's drive C: sees it.
//
// The program's DOS (src/platform/web/files.cpp) asks the folder for a few
// things only: open an entry of exactly the name given (its bytes are read
// as the program asks for them, a slice of the file at a time), make a new
// one, list a folder's names, read and write at an offset, cut at a length,
// tell which file an open one is, close. It keeps the file pointer and
// everything else DOS keeps itself: the cut of a create (nothing here cuts
// a file before the program knows it is none that it holds under another
// name), and how a name is found whatever its case, from the listings
// (src/platform/name_lookup.h). Each answer
// is a handle, a count or 0, or a negated condition number: the browser's
// rejection by its name (conditions, below), which the program's own error
// table (src/platform/web/errors.cpp) turns into what DOS would have said.
//
// Two kinds of folder:
// - DirectoryStore: a folder of the user's disk that the page was let into
//   (the directory picker), or the origin's private file system (the same
//   interface). What the program writes goes back into it; a file is
//   committed when the program closes it.
// - MemoryStore: the file the user gave through the file input, alone in a
//   folder that lives in the page. What the program writes stays in the page,
//   for the download links.
//

// The browser's conditions, numbered as src/platform/web/errors.h has them.
export const condition = Object.freeze({
  NotFoundError: 1,
  TypeMismatchError: 2,
  NotAllowedError: 3,
  NoModificationAllowedError: 4,
  QuotaExceededError: 5,
  InvalidStateError: 6,
  NotReadableError: 7,
  SecurityError: 8,
  TypeError: 9,
  AbortError: 10,
  other: 11,
  noSuchDirectory: 12,
  nameTaken: 16,
});

// DOS gives out handles from 5 on: 0 to 4 are the standard ones.
const firstHandle = 5;

function conditionOf(error) {
  if (error instanceof FolderError) return error.condition;
  return condition[error?.name] ?? condition.other;
}

class FolderError extends Error {
  constructor(which) {
    super(`folder: condition ${which}`);
    this.condition = which;
  }
}

function grown(bytes, length) {
  if (length <= bytes.length) return bytes;
  let room = Math.max(bytes.length * 2, 512);
  while (room < length) room *= 2;
  const larger = new Uint8Array(room);
  larger.set(bytes);
  return larger;
}

// The bytes of one file as the program has them, with their length. Every
// handle on the file shares it, as DOS's handles share the file. A file
// opened is a Blob (a File) that is read a slice at a time, so a large
// file costs nothing to open; it is taken into memory only once written.
class Contents {
  constructor(source) {
    this.blob = source instanceof Blob ? source : null;
    this.bytes = this.blob ? null : source;
    this.length = this.blob ? this.blob.size : source.length;
  }
  async read(offset, into) {
    if (offset >= this.length) return 0;
    const count = Math.min(into.length, this.length - offset);
    if (this.blob) into.set(new Uint8Array(await this.blob.slice(offset, offset + count).arrayBuffer()));
    else into.set(this.bytes.subarray(offset, offset + count));
    return count;
  }
  async #own() {
    if (!this.blob) return;
    this.bytes = new Uint8Array(await this.blob.arrayBuffer());
    this.blob = null;
  }
  async write(offset, data) {
    await this.#own();
    // Past the end, the gap reads as zero bytes, as on DOS.
    const end = offset + data.length;
    this.bytes = grown(this.bytes, end);
    if (offset > this.length) this.bytes.fill(0, this.length, offset);
    this.bytes.set(data, offset);
    this.length = Math.max(this.length, end);
  }
  async cut(length) {
    if (length === 0 && this.blob) {
      this.blob = null; // nothing of the file is kept: no need to read it
      this.bytes = new Uint8Array(0);
    }
    await this.#own();
    this.bytes = grown(this.bytes, length);
    if (length > this.length) this.bytes.fill(0, this.length, length);
    this.length = length;
  }
  copy() {
    return this.bytes ? this.bytes.slice(0, this.length) : new Uint8Array(0);
  }
}

// A folder of the browser's file system (FileSystemDirectoryHandle). Each
// name is taken exactly as given.
export class DirectoryStore {
  constructor(root, label = root.name) {
    this.root = root;
    this.label = label;
  }

  async names(directory) {
    const names = [];
    for await (const name of directory.keys()) names.push(name);
    return names;
  }

  async directory(parts) {
    let directory = this.root;
    for (const part of parts) {
      try {
        directory = await directory.getDirectoryHandle(part);
      } catch (error) {
        if (error?.name === 'TypeMismatchError' || error?.name === 'NotFoundError') {
          throw new FolderError(condition.noSuchDirectory);
        }
        throw error;
      }
    }
    return directory;
  }

  // The file's handle; null if there is none.
  async find(directory, name) {
    try {
      return new DirectoryEntry(await directory.getFileHandle(name));
    } catch (error) {
      if (error?.name !== 'NotFoundError') throw error;
    }
    return null;
  }

  // A new file; a name there already is taken.
  async make(directory, name) {
    if ((await this.find(directory, name)) !== null) throw new FolderError(condition.nameTaken);
    return new DirectoryEntry(await directory.getFileHandle(name, { create: true }));
  }
}

class DirectoryEntry {
  constructor(handle) {
    this.handle = handle;
    this.name = handle.name;
    this.writer = null;
  }
  async contents() {
    return this.handle.getFile();
  }
  // Whether the file may be written now: a file another holds (a worker's
  // sync access handle, an exclusive writer) refuses at the open, as DOS's
  // sharing checks refused it there. A writer is made and dropped unused;
  // the file stays as it is. A folder the page may only read is no refusal
  // yet: DOS opens a file on a write-protected disk for writing, and the
  // first write fails.
  async probe() {
    let writer;
    try {
      writer = await this.handle.createWritable({ keepExistingData: false });
    } catch (error) {
      if (error?.name === 'NotAllowedError') return;
      throw error;
    }
    await writer.abort();
  }
  // One file under two names, where the browser tells.
  async sameAs(other) {
    return other instanceof DirectoryEntry && (await this.handle.isSameEntry(other.handle));
  }
  async #writer() {
    this.writer ??= await this.handle.createWritable({ keepExistingData: true });
    return this.writer;
  }
  async write(offset, data) {
    await (await this.#writer()).write({ type: 'write', position: offset, data });
  }
  async cut(length) {
    await (await this.#writer()).truncate(length);
  }
  async commit() {
    const writer = this.writer;
    this.writer = null;
    if (writer) await writer.close();
  }
}

// Files that live in the page: name to bytes.
export class MemoryStore {
  constructor(files = new Map(), label = 'this page') {
    this.files = files;
    this.label = label;
  }
  async directory(parts) {
    if (parts.length > 0) throw new FolderError(condition.noSuchDirectory);
    return this;
  }
  async names() {
    return [...this.files.keys()];
  }
  async find(directory, name) {
    return this.files.has(name) ? new MemoryEntry(this.files, name) : null;
  }
  async make(directory, name) {
    if (this.files.has(name)) throw new FolderError(condition.nameTaken);
    this.files.set(name, new Uint8Array(0));
    return new MemoryEntry(this.files, name);
  }
}

class MemoryEntry {
  constructor(files, name) {
    this.files = files;
    this.name = name;
  }
  async contents() {
    const bytes = this.files.get(this.name);
    return bytes instanceof Blob ? bytes : bytes.slice();
  }
  async probe() {}
  // The page's files have one name each.
  async sameAs() {
    return false;
  }
  // The bytes are kept by the folder's Contents; at close they become the
  // file's.
  async write() {}
  async cut() {}
  async commit(contents) {
    this.files.set(this.name, contents.blob ?? contents.copy());
  }
}

// The folder the program runs in, over either store.
export class Folder {
  #store;
  #handles = new Map(); // DOS handle: { entry, contents }
  #open = new Map(); // file name: { key, keys, entry, contents, users, identity }
  #touched = new Map(); // file name: contents, for every file created or written
  #nextHandle = firstHandle;
  #nextIdentity = 1;

  constructor(store) {
    this.#store = store;
  }

  get label() {
    return this.#store.label;
  }

  #split(path) {
    const parts = path.split('/');
    return { directories: parts.slice(0, -1), name: parts[parts.length - 1] };
  }

  // The file open already that an entry is: by directory and name, or by
  // another name where the store tells that two entries are one file.
  async #known(key, entry) {
    const named = this.#open.get(key);
    if (named) return named;
    for (const file of new Set(this.#open.values())) {
      if (await file.entry.sameAs(entry)) return file;
    }
    return null;
  }

  // The same file opened twice shares its bytes and its identity.
  #attach(key, known, entry, bytes) {
    const file = known ?? {
      key,
      keys: new Set(),
      entry,
      contents: new Contents(bytes),
      users: 0,
      identity: this.#nextIdentity++,
    };
    file.keys.add(key);
    this.#open.set(key, file);
    file.users += 1;
    const handle = this.#nextHandle++;
    this.#handles.set(handle, file);
    return handle;
  }

  async open(path, forWriting) {
    try {
      const { directories, name } = this.#split(path);
      const directory = await this.#store.directory(directories);
      const entry = await this.#store.find(directory, name);
      if (entry === null) return -condition.NotFoundError;
      const key = [...directories, entry.name].join('/');
      const known = await this.#known(key, entry);
      if (forWriting) await (known?.entry ?? entry).probe();
      return this.#attach(key, known, entry, known ? null : await entry.contents());
    } catch (error) {
      return -conditionOf(error);
    }
  }

  // A new file of exactly the name given: the program found none there.
  async make(path) {
    try {
      const { directories, name } = this.#split(path);
      const directory = await this.#store.directory(directories);
      const entry = await this.#store.make(directory, name);
      const key = [...directories, entry.name].join('/');
      const handle = this.#attach(key, await this.#known(key, entry), entry, new Uint8Array(0));
      this.#touched.set(key, this.#handles.get(handle).contents);
      return handle;
    } catch (error) {
      return -conditionOf(error);
    }
  }

  // The names in a folder ("" the root), or a negated condition.
  async names(path) {
    try {
      const directory = await this.#store.directory(path === '' ? [] : path.split('/'));
      return await this.#store.names(directory);
    } catch (error) {
      return -conditionOf(error);
    }
  }

  // The same number for every handle on one file; 0 for no handle.
  identity(handle) {
    return this.#handles.get(handle)?.identity ?? 0;
  }

  size(handle) {
    return this.#handles.get(handle)?.contents.length ?? 0;
  }

  async read(handle, offset, into) {
    const file = this.#handles.get(handle);
    if (!file) return -condition.other;
    try {
      return await file.contents.read(offset, into);
    } catch (error) {
      return -conditionOf(error);
    }
  }

  async write(handle, offset, data) {
    const file = this.#handles.get(handle);
    if (!file) return -condition.other;
    try {
      await file.entry.write(offset, data);
      await file.contents.write(offset, data);
      this.#touched.set(file.key, file.contents);
      return data.length;
    } catch (error) {
      return -conditionOf(error);
    }
  }

  async truncate(handle, length) {
    const file = this.#handles.get(handle);
    if (!file) return -condition.other;
    try {
      await file.entry.cut(length);
      await file.contents.cut(length);
      this.#touched.set(file.key, file.contents);
      return 0;
    } catch (error) {
      return -conditionOf(error);
    }
  }

  async close(handle) {
    const file = this.#handles.get(handle);
    if (!file) return -condition.other;
    this.#handles.delete(handle);
    file.users -= 1;
    if (file.users === 0) for (const key of file.keys) this.#open.delete(key);
    try {
      await file.entry.commit(file.contents);
      return 0;
    } catch (error) {
      return -conditionOf(error);
    }
  }

  // After a program that stopped without closing its files (it cannot,
  // unless the page itself failed): what it wrote is kept, as DOS keeps what
  // reached the disk.
  async release() {
    for (const file of new Set(this.#open.values())) await file.entry.commit(file.contents).catch(() => {});
    this.#open.clear();
    this.#handles.clear();
  }

  // Every file the program created or wrote, with its bytes as it left them.
  written() {
    return [...this.#touched].map(([name, contents]) => ({ name, bytes: contents.copy() }));
  }
}
