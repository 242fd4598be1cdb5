// The page's worker: the core (the script before this one in the worker's source) over the
// user's file, mounted read-only so that it is read in slices, never whole. Runs and reads
// lines on request; every answer is one message back.
'use strict';
let core = null;
const ready = createCore({ print() {}, printErr() {} }).then((m) => {
  core = m;
  readInChunks(core.FS, core.Asyncify);
  // The readers start with the worker, ready for the first run.
  ahead.available();
});

// Two ways to read the user's file. A run walks it from start to end: slices of it are read
// ahead by a few reader workers, in parallel and while the core walks the slice before, into
// buffers that go back and forth between the workers and are never let go, so that the slices
// leave no garbage behind. The core's synchronous read waits for a slice by suspending the
// run (the core is built with asyncify). Any other read (the lines in sight, a find) is
// served synchronously from a slice read by FileReaderSync.
const sliceBytes = 4 << 20;
const readerCount = 3;
const buffersPerReader = 2;
const retireBytes = 64 << 20;

// A reader worker: fills the buffer it is given with a slice of the file and hands it back.
const readerSource = `'use strict';
onmessage = async ({ data }) => {
  const { generation, file, start, end } = data;
  let buffer = data.buffer;
  const want = end - start;
  try {
    if (typeof ReadableStreamBYOBReader === 'function') {
      const reader = file.slice(start, end).stream().getReader({ mode: 'byob' });
      let got = 0;
      while (got < want) {
        const { done, value } = await reader.read(new Uint8Array(buffer, got, want - got));
        if (value)
          buffer = value.buffer;
        if (done)
          break;
        got += value.byteLength;
      }
      if (got < want)
        throw new Error('short read');
    } else {
      new Uint8Array(buffer).set(new Uint8Array(await file.slice(start, end).arrayBuffer()));
    }
    postMessage({ generation, start, end, buffer }, [buffer]);
  } catch {
    // A stream that failed may keep the buffer it was reading into.
    const kept = buffer.byteLength > 0;
    postMessage({ generation, start, end, buffer: kept ? buffer : null, failed: true }, kept ? [buffer] : []);
  }
};`;

// The slices a run reads ahead: requested in file order, round robin over the readers, as
// many at once as there are buffers.
const ahead = {
  readers: null,
  free: [],         // the buffers not lent to a reader
  generation: 0,    // the slices of an earlier file or position are dropped when they come
  file: null,
  next: 0,          // where the next slice requested starts
  arrived: new Map(), // slice start -> slice
  current: null,    // the slice the core reads from
  cursor: 0,        // where the slice after current starts
  turn: 0,
  wake: null,

  available() {
    if (this.readers)
      return true;
    if (typeof Worker !== 'function')
      return false;
    try {
      this.readerUrl = URL.createObjectURL(new Blob([readerSource], { type: 'text/javascript' }));
      this.readers = [];
      for (let i = 0; i < readerCount; i++)
        this.readers.push(this.newReader());
      for (let i = 0; i < readerCount * buffersPerReader; i++)
        this.free.push(new ArrayBuffer(sliceBytes));
      return true;
    } catch {
      this.readers = null;
      return false;
    }
  },
  newReader() {
    const reader = { worker: new Worker(this.readerUrl), given: 0, pending: 0, retired: false };
    reader.worker.onmessage = ({ data }) => {
      if (--reader.pending === 0 && reader.retired)
        reader.worker.terminate();
      this.came(data);
    };
    return reader;
  },
  // Reads ahead from position in file; what was read ahead before is dropped.
  restart(file, position) {
    this.generation++;
    for (const slice of this.arrived.values())
      this.free.push(slice.buffer);
    this.arrived.clear();
    if (this.current)
      this.free.push(this.current.buffer);
    this.current = null;
    this.file = file;
    this.next = this.cursor = position;
    this.request();
  },
  request() {
    while (this.file && this.free.length && this.next < this.file.size) {
      const start = this.next;
      const end = Math.min(start + sliceBytes, this.file.size);
      this.next = end;
      const buffer = this.free.pop();
      const i = this.turn++ % this.readers.length;
      let reader = this.readers[i];
      // The browser leaves garbage in a reader for each slice read, which its collector is
      // slow to free: a reader is let go after a stretch of the file, its garbage with it.
      if (reader.given >= retireBytes) {
        reader.retired = true;
        if (reader.pending === 0)
          reader.worker.terminate();
        reader = this.readers[i] = this.newReader();
      }
      reader.given += end - start;
      reader.pending++;
      reader.worker.postMessage({ generation: this.generation, file: this.file, start, end, buffer }, [buffer]);
    }
  },
  came(slice) {
    if (!slice.buffer)
      slice.buffer = new ArrayBuffer(sliceBytes);
    if (slice.generation !== this.generation) {
      this.free.push(slice.buffer);
      this.request();
      return;
    }
    this.arrived.set(slice.start, slice);
    if (this.wake && slice.start === this.cursor) {
      const wake = this.wake;
      this.wake = null;
      wake();
    }
  },
  // The slice that holds position, if it is here; null if it is still being read. Slices
  // before it are let go, their buffers lent again.
  sliceAt(file, position) {
    const c = this.current;
    if (file === this.file && c && position >= c.start && position < c.end)
      return c;
    // Behind or far beyond what is read ahead: read ahead from here.
    if (file !== this.file || position < this.cursor - (c ? c.end - c.start : 0) || position >= this.next + sliceBytes)
      this.restart(file, position);
    while (position >= this.cursor || !this.current || position < this.current.start) {
      const slice = this.arrived.get(this.cursor);
      if (!slice)
        return null;
      this.arrived.delete(this.cursor);
      if (this.current)
        this.free.push(this.current.buffer);
      this.current = slice;
      this.cursor = slice.end;
      this.request();
      if (slice.failed)
        return slice;
    }
    return this.current;
  },
  // Drops what was read ahead (a run ended or stopped); the buffers stay for the next run.
  stop() {
    this.restart(null, 0);
  },
};

// The run's progress, posted when it moved on by a 256th of the file: a message at every
// checkpoint (each 32 KB) would cost the page more than the bar shows, and pile up garbage.
let progressPosted = -1;
function showProgress(position, size) {
  if (position > 0 && position < size && position >= progressPosted && position - progressPosted < size / 256)
    return;
  progressPosted = position;
  postMessage({ type: 'progress', position, size });
}

// True while a call that may suspend (a run) is in the core.
let streaming = false;

// The slices FileReaderSync gives are freed only when the collector runs, and a worker busy
// in the core allocates too little of anything else for it to run: without a nudge the
// slices read pile up. Short-lived arrays make it run now and then.
let nudged = null;
function nudgeCollector() {
  for (let i = 0; i < 32; i++)
    nudged = new Array(16384).fill(i);
}

const chunkBytes = 8 << 20;
function readInChunks(FS, Asyncify) {
  const reader = new FileReaderSync();
  let cached = null;
  // The run's reads: from the slices read ahead, the run suspended while one is awaited.
  const readAhead = (file, buffer, offset, n, position) => {
    if (Asyncify.state === Asyncify.State.Rewinding)
      Asyncify.handleSleep(() => {}); // woken: the rewind ends here
    const slice = ahead.sliceAt(file, position);
    if (!slice) {
      Asyncify.handleSleep((wake) => { ahead.wake = () => wake(0); });
      return 0; // unwinding: the value is not used, the read is made again on waking
    }
    if (slice.failed)
      throw new FS.ErrnoError(29);
    const from = position - slice.start;
    const m = Math.min(n, slice.end - position);
    buffer.set(new Uint8Array(slice.buffer, from, m), offset);
    return m;
  };
  FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const file = stream.node.contents;
    if (position >= file.size)
      return 0;
    const n = Math.min(length, file.size - position);
    if (streaming)
      return readAhead(file, buffer, offset, n, position);
    const c = cached;
    const end = c ? c.start + c.bytes.length : 0;
    if (!c || c.file !== file || position < c.start || position + n > end) {
      // A read that goes on from the slice before, or from the start, takes a whole slice;
      // one elsewhere only what it asks for.
      const onward = position === 0 || (c && c.file === file && position >= c.start && position <= end);
      const want = onward ? Math.max(n, chunkBytes) : n;
      // The slice before is let go before the nudge, so that the collector frees it.
      cached = null;
      nudgeCollector();
      try {
        cached = { file, start: position, bytes: new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + want))) };
      } catch {
        // The browser could not read the file (moved, deleted, no longer allowed): an I/O
        // error for the core.
        throw new FS.ErrnoError(29);
      }
    }
    const from = position - cached.start;
    buffer.set(cached.bytes.subarray(from, from + n), offset);
    return n;
  };
}
let mounted = false;

function mount(file) {
  const FS = core.FS;
  if (mounted) {
    FS.chdir('/');
    FS.unmount('/in');
  } else {
    FS.mkdir('/in');
  }
  FS.mount(FS.filesystems.WORKERFS, { files: [file] }, '/in');
  mounted = true;
  // Relative names, so that the texts name the file as the user chose it.
  FS.chdir('/in');
}

const call = (name, types, args) => core.ccall(name, types === null ? null : 'string', types || [], args || []);

const handlers = {
  open({ file }) {
    mount(file);
    const listed = call('velmirakMembers', ['string'], [file.name]);
    if (listed.startsWith('!'))
      return { members: null, error: listed.slice(1) };
    return { members: listed === '' ? null : listed.slice(0, -1).split('\n') };
  },
  async run({ name, ids }) {
    // With the readers, the run suspends while it waits for a slice; without, it reads
    // synchronously.
    streaming = ahead.available();
    let result;
    try {
      result = JSON.parse(await core.ccall('velmirakRun', 'string', ['string'], [name], { async: true }));
    } finally {
      streaming = false;
      ahead.stop();
    }
    if (ids && result.completed)
      result.ids = call('velmirakIds');
    return result;
  },
  lines({ first, count }) {
    return { first, text: call('velmirakLines', ['number', 'number'], [first, count]) };
  },
  find({ text, matchCase, wholeLine, from, backward }) {
    return { line: core.ccall('velmirakFind', 'number', ['string', 'number', 'number', 'number', 'number'],
                              [text, matchCase ? 1 : 0, wholeLine ? 1 : 0, from, backward ? 1 : 0]) };
  },
  block({ x, y }) {
    return { line: core.ccall('velmirakBlockLine', 'number', ['number', 'number'], [x, y]) };
  },
  async tallySome() {
    // The tally walks the file as a run does, a stretch at a time.
    streaming = ahead.available();
    let done = true;
    try {
      done = await core.ccall('velmirakTallySome', 'number', [], [], { async: true }) === 1;
    } finally {
      streaming = false;
      if (done)
        ahead.stop();
    }
    return { done };
  },
  tooltip({ row }) {
    return { text: call('velmirakTooltip', ['number'], [row]) };
  },
  map({ tileColours }) {
    const map = JSON.parse(core.ccall('velmirakMap', 'string', ['number'], [tileColours ? 1 : 0]));
    if (map.tooLarge || map.width === 0)
      return { map };
    // RGBA for the canvas, row by row from grey and alpha or RGBA.
    const rgba = new Uint8ClampedArray(map.width * map.height * 4);
    const rowBytes = map.width * map.channels;
    for (let y = 0; y < map.height; y++) {
      const at = core.ccall('velmirakMapRow', 'number', ['number'], [y]);
      const row = core.HEAPU8.subarray(at, at + rowBytes);
      const out = y * map.width * 4;
      if (map.channels === 4) {
        rgba.set(row, out);
      } else {
        for (let x = 0; x < map.width; x++) {
          rgba[out + 4 * x] = rgba[out + 4 * x + 1] = rgba[out + 4 * x + 2] = row[2 * x];
          rgba[out + 4 * x + 3] = row[2 * x + 1];
        }
      }
    }
    return { map, rgba };
  },
  mapPng() {
    const at = core.ccall('velmirakMapPng', 'number', [], []);
    const size = core.ccall('velmirakPngSize', 'number', [], []);
    return { png: core.HEAPU8.slice(at, at + size) };
  },
  tileAt({ x, y }) {
    return { text: call('velmirakTileAt', ['number', 'number'], [x, y]) };
  },
  // The WebAssembly memory's size, for the benchmark.
  stats() {
    return { heapBytes: core.HEAPU8.length };
  },
  text({ first, end }) {
    // The whole dump in pieces, each a message, so that no piece holds it all.
    const piece = 65536;
    for (let at = first; at < end; at += piece)
      postMessage({ type: 'textPiece', text: call('velmirakLines', ['number', 'number'], [at, Math.min(piece, end - at)]) });
    return {};
  },
};

// One message at a time: a run that waits for a slice is still in the core.
let queue = ready;
onmessage = (event) => {
  const m = event.data;
  queue = queue.then(async () => {
    let answer;
    try {
      answer = await handlers[m.type](m);
    } catch (e) {
      answer = { error: String(e && e.message || e) };
    }
    postMessage({ type: m.type, id: m.id, ...answer });
  });
};
