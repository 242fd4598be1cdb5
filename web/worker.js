// The page's worker: the core (the script before this one in the worker's source) over the
// user's file, mounted read-only so that it is read in slices, never whole. Runs and reads
// lines on request; every answer is one message back.
'use strict';
let core = null;
const ready = createCore({ print() {}, printErr() {} }).then((m) => {
  core = m;
  readFile(core.FS, core.Asyncify);
  // The readers start with the worker, ready for the first run.
  ahead.available();
});

// For the tests: delays at random of up to delayMs before each answer and of up to
// sliceDelayMs before each slice read ahead, and the slice that holds byte shortAt read one
// byte short.
const hostile = { delayMs: 0, sliceDelayMs: 0, shortAt: -1 };
const hostileDelay = (most) => Math.random() * most;

// Why the last read failed, in the browser's words, for the run's error text.
let readFault = '';
function failRead(text) {
  readFault = text;
  throw new core.FS.ErrnoError(29); // EIO: an I/O error for the core
}

// Two ways to read the user's file. A run walks it from start to end: slices of it are read
// ahead by a few reader workers, in parallel and while the core walks the slice before, into
// buffers that go back and forth between the workers and are never let go, so that the slices
// leave no garbage behind. The core's read (a pread) waits for a slice by suspending the run:
// the core is built with asyncify. Any other read (the lines in sight, a find) is served
// synchronously from a slice read by FileReaderSync.
const sliceBytes = 4 << 20;
const readerCount = 3;
const buffersPerReader = 2;
const retireBytes = 64 << 20;

// A reader worker: fills the buffer it is given with the slice [start, end) of the file and
// hands it back with what it was asked for, the file it read (its source number) and how many
// bytes it read. The file comes with the first slice asked of it.
const readerSource = `'use strict';
let file = null;
let fileSource = 0;
// A stream is held until it is read: one that only its reader refers to may be collected
// while it is read, and its read then never ends.
const reading = new Set();
onmessage = async ({ data }) => {
  const { run, start, end, delayMs, short } = data;
  if (data.file) {
    file = data.file;
    fileSource = data.source;
  }
  const source = fileSource;
  const blob = file;
  let buffer = data.buffer;
  let got = 0;
  let failure = '';
  try {
    if (delayMs)
      await new Promise((resolve) => setTimeout(resolve, delayMs));
    const want = end - start - (short ? 1 : 0);
    if (typeof ReadableStreamBYOBReader === 'function') {
      const stream = blob.slice(start, start + want).stream();
      reading.add(stream);
      try {
        const reader = stream.getReader({ mode: 'byob' });
        while (got < want) {
          const { done, value } = await reader.read(new Uint8Array(buffer, got, want - got));
          if (value)
            buffer = value.buffer;
          if (done)
            break;
          got += value.byteLength;
        }
        // Let go of the stream now rather than when it is collected.
        reader.cancel().catch(() => {});
      } finally {
        reading.delete(stream);
      }
    } else {
      const bytes = new Uint8Array(await blob.slice(start, start + want).arrayBuffer());
      new Uint8Array(buffer).set(bytes.subarray(0, buffer.byteLength));
      got = Math.min(bytes.length, buffer.byteLength);
    }
  } catch (e) {
    failure = String(e && e.message || e);
  }
  // A stream that failed may keep the buffer it was reading into.
  const kept = buffer.byteLength > 0;
  postMessage({ run, source, start, end, got, failure, buffer: kept ? buffer : null }, kept ? [buffer] : []);
};`;

// Tells the files read ahead apart: each File its number.
const sources = new WeakMap();
let lastSource = 0;
function sourceOf(file) {
  if (!sources.has(file))
    sources.set(file, ++lastSource);
  return sources.get(file);
}

// The slices a run reads ahead: asked for in file order, round robin over the readers, as
// many at once as there are buffers. Each slice comes back with the read-ahead (run), the
// file (source) and the place it was asked for, and is taken only if all three are this
// read-ahead's and every byte asked for came.
const ahead = {
  readers: null,
  free: [],           // the buffers not lent to a reader
  run: 0,             // a new one at each start or jump: slices of an earlier one are dropped
  file: null,
  source: 0,
  next: 0,            // where the next slice asked for starts
  asked: new Map(),   // slice start -> end, asked for and not yet taken
  arrived: new Map(), // slice start -> slice
  current: null,      // the slice the core reads from
  cursor: 0,          // where the slice after current starts
  turn: 0,
  wake: null,
  fault: '',          // why this read-ahead failed; every read of it fails after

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
    const reader = { worker: new Worker(this.readerUrl), given: 0, pending: 0, retired: false, source: 0 };
    reader.worker.onmessage = ({ data }) => {
      if (--reader.pending === 0 && reader.retired)
        reader.worker.terminate();
      this.came(data);
    };
    // A reader that failed gives no slice back: the read that waits for one fails.
    reader.worker.onerror = (e) => {
      this.failed(`A reader of the file failed: ${e.message}`);
    };
    return reader;
  },
  // Reads ahead from position in file; what was read ahead before is dropped.
  restart(file, position) {
    this.run++;
    for (const slice of this.arrived.values())
      this.free.push(slice.buffer);
    this.arrived.clear();
    this.asked.clear();
    if (this.current)
      this.free.push(this.current.buffer);
    this.current = null;
    this.fault = '';
    this.file = file;
    this.source = file ? sourceOf(file) : 0;
    this.next = this.cursor = position;
    this.request();
  },
  request() {
    while (this.file && this.free.length && this.next < this.file.size) {
      const start = this.next;
      const end = Math.min(start + sliceBytes, this.file.size);
      this.next = end;
      this.asked.set(start, end);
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
      // The file goes to a reader with the first slice asked of it, not with each: every copy
      // of a File sent is one more handle on it that the reader's collector is slow to free.
      const file = reader.source === this.source ? null : this.file;
      reader.source = this.source;
      reader.worker.postMessage({
        run: this.run, source: this.source, file, start, end, buffer,
        delayMs: hostileDelay(hostile.sliceDelayMs), short: start <= hostile.shortAt && hostile.shortAt < end,
      }, [buffer]);
    }
  },
  came(slice) {
    if (!slice.buffer)
      slice.buffer = new ArrayBuffer(sliceBytes);
    if (slice.run !== this.run) {
      // Read for an earlier read-ahead: its buffer is lent again.
      this.free.push(slice.buffer);
      this.request();
      return;
    }
    if (slice.source !== this.source || this.asked.get(slice.start) !== slice.end) {
      this.failed(`The browser gave bytes ${slice.start} to ${slice.end} of another file or place than asked for.`);
      return;
    }
    this.arrived.set(slice.start, slice);
    if (slice.start === this.cursor)
      this.wakeUp();
  },
  failed(text) {
    this.fault ||= text;
    this.wakeUp();
  },
  wakeUp() {
    const wake = this.wake;
    this.wake = null;
    if (wake)
      wake();
  },
  // The slice that holds position, if it is here; null if it is still being read. Slices
  // before it are let go, their buffers lent again. A slice that failed or came short fails
  // the read.
  sliceAt(file, position) {
    const c = this.current;
    if (file === this.file && c && position >= c.start && position < c.end && !this.fault)
      return c;
    // Another file, behind what is read ahead, or far beyond it: read ahead from here.
    const behind = c ? position < c.start : position < this.cursor;
    if (file !== this.file || behind || position >= this.next + sliceBytes)
      this.restart(file, position);
    while (!this.fault && (!this.current || position >= this.current.end)) {
      const slice = this.arrived.get(this.cursor);
      if (!slice)
        return null;
      this.arrived.delete(this.cursor);
      this.asked.delete(this.cursor);
      if (this.current)
        this.free.push(this.current.buffer);
      this.current = slice;
      this.cursor = slice.end;
      this.request();
      const want = slice.end - slice.start;
      if (slice.failure)
        this.fault = `The browser could not read ${file.name} at byte ${slice.start}: ${slice.failure}`;
      else if (slice.got !== want)
        this.fault = `The browser read ${slice.got} bytes of ${file.name} at byte ${slice.start} where ${want} were asked for.`;
    }
    if (this.fault)
      failRead(this.fault);
    return this.current;
  },
  // Drops what was read ahead (a run ended or stopped, another file); the buffers stay.
  stop() {
    if (this.readers)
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

// True while a call that may suspend (a run, a stretch of the tally) is in the core.
let streaming = false;

// The slices FileReaderSync gives are freed only when the collector runs, and a worker busy
// in the core allocates too little of anything else for it to run: without a nudge the
// slices read pile up. Short-lived arrays make it run now and then.
let nudged = null;
function nudgeCollector() {
  for (let i = 0; i < 32; i++)
    nudged = new Array(16384).fill(i);
}

// A read elsewhere than a run's (a jump in the dump) reads one slice of chunkBytes there, or
// only what it asks for when it is not the slice after the last.
const chunkBytes = 8 << 20;
function readFile(FS, Asyncify) {
  const reader = new FileReaderSync();
  let cached = null;
  // The run's reads: from the slices read ahead, the run suspended while one is awaited.
  const readAhead = (file, buffer, offset, n, position) => {
    if (Asyncify.state === Asyncify.State.Rewinding)
      Asyncify.handleSleep(() => {}); // woken: the rewind ends here, the read is made again
    const slice = ahead.sliceAt(file, position);
    if (!slice) {
      Asyncify.handleSleep((wake) => { ahead.wake = () => wake(0); });
      return 0; // unwinding: the core does not see it
    }
    const from = position - slice.start;
    const m = Math.min(n, slice.end - position);
    buffer.set(new Uint8Array(slice.buffer, from, m), offset);
    return m;
  };
  // Only a read at an offset (pread) may suspend: one that moves the file's position would
  // move it again when it is made again.
  let atOffset = false;
  const read = FS.read;
  FS.read = function (stream, buffer, offset, length, position) {
    atOffset = position !== undefined;
    return read.apply(this, arguments);
  };
  FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const file = stream.node.contents;
    if (position >= file.size)
      return 0;
    const n = Math.min(length, file.size - position);
    if (streaming && atOffset)
      return readAhead(file, buffer, offset, n, position);
    const c = cached;
    const end = c ? c.start + c.bytes.length : 0;
    if (!c || c.file !== file || position < c.start || position + n > end) {
      // A read that goes on from the slice before, or from the start, takes a whole slice;
      // one elsewhere only what it asks for.
      const onward = position === 0 || (c && c.file === file && position >= c.start && position <= end);
      const want = Math.min(onward ? Math.max(n, chunkBytes) : n, file.size - position);
      // The slice before is let go before the nudge, so that the collector frees it.
      cached = null;
      nudgeCollector();
      let bytes;
      try {
        bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + want)));
      } catch (e) {
        // The browser could not read the file (moved, deleted, no longer allowed).
        failRead(`The browser could not read ${file.name} at byte ${position}: ${e && e.message || e}`);
      }
      if (bytes.length !== want)
        failRead(`The browser read ${bytes.length} bytes of ${file.name} at byte ${position} where ${want} were asked for.`);
      cached = { file, start: position, bytes };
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

// Calls the core with the run's reads served from the slices read ahead (when the readers
// could be started), the call suspended while one is awaited.
async function streamed(name, returns, types, args) {
  streaming = ahead.available();
  try {
    return await core.ccall(name, returns, types, args, { async: true });
  } finally {
    streaming = false;
  }
}

const handlers = {
  open({ file }) {
    ahead.stop();
    mount(file);
    const listed = call('velmirakMembers', ['string'], [file.name]);
    if (listed.startsWith('!'))
      return { members: null, error: listed.slice(1) };
    return { members: listed === '' ? null : listed.slice(0, -1).split('\n') };
  },
  async run({ name, ids }) {
    readFault = '';
    progressPosted = -1;
    const result = JSON.parse(await streamed('velmirakRun', 'string', ['string'], [name]));
    ahead.stop();
    // The core words the failure as an I/O error; the browser's reason follows it. A run
    // whose read failed is never shown as a clean one.
    if (readFault)
      result.error = result.error ? result.error + '\n' + readFault : readFault;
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
    const done = await streamed('velmirakTallySome', 'number', [], []) === 1;
    if (done)
      ahead.stop();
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
  hostile({ delayMs, sliceDelayMs, shortAt }) {
    Object.assign(hostile, { delayMs, sliceDelayMs, shortAt });
    return {};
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

// One message at a time, each answered before the next is taken: a run that waits for a
// slice is still in the core.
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
    if (hostile.delayMs)
      await new Promise((resolve) => setTimeout(resolve, hostileDelay(hostile.delayMs)));
    postMessage({ type: m.type, id: m.id, ...answer });
  });
};
