// The page's worker: the core (the script before this one in the worker's source) over the
// user's file, mounted read-only so that it is read in slices, never whole. Runs and reads
// lines on request; every answer is one message back.
'use strict';
let core = null;
const ready = createCore({ print() {}, printErr() {} }).then((m) => {
  core = m;
  readInChunks(core.FS);
});

// The slices FileReaderSync gives are freed only when the collector runs, and a worker busy
// in the core allocates too little of anything else for it to run: without a nudge the
// slices read pile up to about half the file. Short-lived arrays make it run now and then.
let nudged = null;
function nudgeCollector() {
  for (let i = 0; i < 32; i++)
    nudged = new Array(16384).fill(i);
}

// The core reads in blocks of 256 KB; each FileReaderSync call costs far more than its bytes,
// so the file is read in slices of chunkBytes and the core's reads are served from the last.
// A read elsewhere (a jump in the dump) reads one slice there.
const chunkBytes = 8 << 20;
function readInChunks(FS) {
  const reader = new FileReaderSync();
  let cached = null;
  FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const file = stream.node.contents;
    if (position >= file.size)
      return 0;
    const n = Math.min(length, file.size - position);
    const c = cached;
    const end = c ? c.start + c.bytes.length : 0;
    if (!c || c.file !== file || position < c.start || position + n > end) {
      // A read that goes on from the slice before, or from the start, is a run's: it takes a
      // whole slice; one elsewhere only what it asks for.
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
  run({ name, ids }) {
    const result = JSON.parse(call('velmirakRun', ['string'], [name]));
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
  tallySome() {
    return { done: core.ccall('velmirakTallySome', 'number', [], []) === 1 };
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

onmessage = async (event) => {
  await ready;
  const m = event.data;
  let answer;
  try {
    answer = handlers[m.type](m);
  } catch (e) {
    answer = { error: String(e && e.message || e) };
  }
  postMessage({ type: m.type, id: m.id, ...answer });
};
