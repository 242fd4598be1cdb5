// The page: the window's controls over the worker that holds the core. The worker reads the
// user's file; the page asks it for the lines in sight, the pairs and the IDs.txt bytes.
const $ = (id) => document.getElementById(id);
const lineHeight = 16;
const workerUrl = URL.createObjectURL(new Blob([$('workerSource').textContent], { type: 'text/javascript' }));

let worker = null;
let nextId = 1;
const waiting = new Map();
let file = null;        // the file chosen
let members = null;     // a package's member names, null for a facet file
let mountedFile = null; // the file the worker has mounted
let running = false;
let lines = 0;          // the dump's lines
let top = 0;            // the first line in sight
let selected = -1;      // the line found or gone to
let textPieces = null;  // a save's text as it comes

function startWorker() {
  worker = new Worker(workerUrl);
  mountedFile = null;
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      $('progressBar').max = Math.max(1, data.size);
      $('progressBar').value = data.position;
    } else if (data.type === 'textPiece') {
      textPieces(data.text);
    } else if (waiting.has(data.id)) {
      waiting.get(data.id)(data);
      waiting.delete(data.id);
    }
  };
}
function ask(message) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({ ...message, id });
  });
}

function showError(text) {
  $('errorText').textContent = text;
  $('errorText').hidden = !text;
}
function setRunning(on) {
  running = on;
  $('startButton').disabled = on || !file;
  $('stopButton').disabled = !on;
  $('fileInput').disabled = on;
  for (const id of ['saveDump', 'showMap', 'findNext', 'findPrevious'])
    $(id).disabled = on || lines === 0;
}

// --- The file ---

async function choose(chosen) {
  if (running || !chosen)
    return;
  file = chosen;
  showError('');
  // Start waits for the file to be opened; a file chosen meanwhile takes over.
  $('startButton').disabled = true;
  const opened = await ask({ type: 'open', file: chosen });
  if (file !== chosen)
    return opened;
  mountedFile = chosen;
  members = opened.members;
  const list = $('memberList');
  list.replaceChildren();
  if (members) {
    list.append(new Option('All members', '*'));
    for (const m of members)
      list.append(new Option(m, m));
    list.selectedIndex = members.length === 1 ? 1 : 0;
  }
  list.hidden = !members;
  if (opened.error)
    showError(opened.error);
  $('runName').textContent = chosen.name;
  $('startButton').disabled = false;
  window.velmirak.chosen++;
  return opened;
}

// Each run and each Stop takes the next number: a run that was stopped sees it and goes no
// further.
let runNumber = 0;
async function start() {
  if (running || !file || $('startButton').disabled)
    return;
  // Running from the click on: a second click starts no second run.
  const mine = ++runNumber;
  setRunning(true);
  showError('');
  if (mountedFile !== file) {
    await ask({ type: 'open', file });
    if (mine !== runNumber)
      return;
    mountedFile = file;
  }
  const name = members ? file.name + '/' + $('memberList').value : file.name;
  lines = 0;
  selected = -1;
  top = 0;
  $('progressBar').value = 0;
  $('pairList').replaceChildren();
  $('dumpView').textContent = '';
  const began = performance.now();
  const result = await ask({ type: 'run', name, ids: $('exportIds').checked });
  if (mine !== runNumber)
    return;
  lines = result.lines;
  $('pairCount').textContent = result.pairCount;
  if (result.completed) {
    $('delimitersTotal').textContent = result.delimiters;
    $('landTilesTotal').textContent = result.landTiles;
    $('staticTilesTotal').textContent = result.staticTiles;
    $('progressBar').value = $('progressBar').max;
  }
  window.velmirak.runMs = performance.now() - began;
  showPairs(result.pairs);
  setRunning(false);
  updateScroll();
  await paint();
  tallyWhenIdle();
  if (result.ids !== undefined)
    download(new Blob([result.ids], { type: 'text/plain' }), 'IDs.txt');
  showError(result.error);
  window.velmirak.runs++;
}

function stop() {
  if (!running)
    return;
  runNumber++;
  worker.terminate();
  for (const resolve of waiting.values())
    resolve({ stopped: true, lines: 0, pairs: [], text: '', done: true, error: '' });
  waiting.clear();
  startWorker();
  lines = 0;
  $('pairList').replaceChildren();
  $('dumpView').textContent = '';
  updateScroll();
  setRunning(false);
  window.velmirak.runs++;
}

function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// --- The ID list ---

function showPairs(pairs) {
  const rows = [];
  for (let i = 0; i < pairs.length; i += 2) {
    const tr = document.createElement('tr');
    tr.innerHTML = '<td></td><td></td>';
    tr.cells[0].textContent = pairs[i];
    tr.cells[1].textContent = pairs[i + 1];
    rows.push(tr);
  }
  $('pairList').replaceChildren(...rows);
}

// Each row's tooltip counts the land tiles behind it: counted in pieces after the run, between
// the page's other requests, and shown when a row is first hovered.
let tallyRun = 0;
async function tallyWhenIdle() {
  const mine = ++tallyRun;
  while (mine === tallyRun && lines && !running && !(await ask({ type: 'tallySome' })).done)
    await new Promise((r) => setTimeout(r, 0));
}
$('pairList').addEventListener('mouseover', async (e) => {
  const tr = e.target.closest('tr');
  if (!tr || tr.title || running)
    return;
  const { text } = await ask({ type: 'tooltip', row: tr.sectionRowIndex });
  tr.title = text;
});

// --- The dump: only the lines in sight are made ---

function rowsInSight() {
  return Math.max(1, Math.floor($('dumpView').clientHeight / lineHeight));
}
function lastTop() {
  return Math.max(0, lines - rowsInSight());
}
function updateScroll() {
  const s = $('dumpScroll');
  s.max = String(lastTop());
  s.value = String(top);
}
let painting = null;
let paintAgain = false;
async function paint() {
  if (painting) {
    paintAgain = true;
    return painting;
  }
  painting = (async () => {
    do {
      paintAgain = false;
      const first = top;
      const answer = lines ? await ask({ type: 'lines', first, count: rowsInSight() }) : { text: '' };
      $('dumpView').textContent = answer.text.replace(/\n$/, '');
    } while (paintAgain);
  })();
  await painting;
  painting = null;
}
function scrollTo(line) {
  top = Math.min(Math.max(0, Math.floor(line)), lastTop());
  updateScroll();
  return paint();
}
function show(line) {
  selected = line;
  const rows = rowsInSight();
  if (line < top || line >= top + rows)
    return scrollTo(line - Math.floor(rows / 2));
  return paint();
}

$('dumpScroll').addEventListener('input', () => scrollTo(Number($('dumpScroll').value)));
$('dumpFrame').addEventListener('wheel', (e) => {
  e.preventDefault();
  scrollTo(top + Math.sign(e.deltaY) * 3);
}, { passive: false });
$('dumpFrame').addEventListener('keydown', (e) => {
  const rows = rowsInSight();
  const moves = {
    ArrowDown: top + 1, ArrowUp: top - 1, PageDown: top + rows, PageUp: top - rows,
    Home: e.ctrlKey ? 0 : null, End: e.ctrlKey ? lines : null,
  };
  const to = moves[e.key];
  if (to === undefined || to === null)
    return;
  e.preventDefault();
  scrollTo(to);
});
new ResizeObserver(() => { updateScroll(); paint(); }).observe($('dumpView'));

// --- Find and go to ---

async function find(backward) {
  const text = $('findText').value;
  if (running || !lines || !text)
    return;
  $('findMessage').textContent = 'Searching...';
  const from = backward ? (selected >= 0 ? selected : top) : selected + 1;
  const { line } = await ask({ type: 'find', text, matchCase: $('findCase').checked,
                               wholeLine: $('findWhole').checked, from, backward });
  if (line < 0) {
    $('findMessage').textContent = 'Not found';
    return;
  }
  const wrapped = backward ? line >= from : line < from;
  $('findMessage').textContent = wrapped ? (backward ? 'Wrapped to the bottom' : 'Wrapped to the top') : '';
  await show(line);
}
$('findNext').addEventListener('click', () => find(false));
$('findPrevious').addEventListener('click', () => find(true));
$('findText').addEventListener('keydown', (e) => { if (e.key === 'Enter') find(e.shiftKey); });

async function goTo(where) {
  if (running)
    return;
  const text = where.trim();
  let m = /^#\s*(\d{1,19})$/.exec(text);
  if (m) {
    const n = Number(m[1]);
    if (n === 0 || n > lines)
      return showError(`There is no line ${m[1]}: the dump has ${lines} lines.`);
    showError('');
    return show(n - 1);
  }
  m = /^(-?\d{1,18})\s*,\s*(-?\d{1,18})$/.exec(text);
  if (!m)
    return showError('Type a block position as X, Y (for example 29, 7) or a line number as #N.');
  const x = Number(m[1]);
  const y = Number(m[2]);
  const { line } = await ask({ type: 'block', x, y });
  if (line < 0)
    return showError(`There is no land tile at block ${x}, ${y}.`);
  showError('');
  return show(line);
}
let goingTo = null;
$('goTo').addEventListener('keydown', (e) => {
  if (e.key === 'Enter')
    goingTo = goTo($('goTo').value).finally(() => { goingTo = null; });
});

// --- Saving the dump: streamed to a file where the browser lets the page write one ---

async function saveDump() {
  if (running || !lines)
    return;
  const name = file.name.replace(/\.[^.]*$/, '') + '.txt';
  let writable = null;
  if (window.showSaveFilePicker) {
    try {
      const handle = await window.showSaveFilePicker({ suggestedName: name });
      writable = await handle.createWritable();
    } catch (e) {
      if (e.name === 'AbortError')
        return;
    }
  }
  const parts = [];
  let written = Promise.resolve();
  textPieces = (text) => {
    if (writable)
      written = written.then(() => writable.write(text));
    else
      parts.push(text);
  };
  await ask({ type: 'text', first: 0, end: lines });
  textPieces = null;
  if (writable) {
    await written;
    await writable.close();
  } else {
    download(new Blob(parts, { type: 'text/plain' }), name);
  }
}
$('saveDump').addEventListener('click', saveDump);

// --- The map: one pixel per land tile, zoomed and moved; hover names the tile, a click goes
// to its line ---

let mapZoom = 1;
let mapSize = { width: 0, height: 0 };
async function drawMap() {
  const { map, rgba } = await ask({ type: 'map', tileColours: $('mapTiles').checked });
  const canvas = $('mapCanvas');
  if (map.tooLarge || !rgba) {
    $('mapHover').textContent = map.tooLarge ? `${map.width} \u00d7 ${map.height}: too large for the page's map`
                                             : 'The dump holds no land tiles';
    canvas.width = canvas.height = 1;
    mapSize = { width: 0, height: 0 };
    return;
  }
  canvas.width = map.width;
  canvas.height = map.height;
  canvas.getContext('2d').putImageData(new ImageData(rgba, map.width, map.height), 0, 0);
  mapSize = map;
  $('mapHover').textContent = `${map.width} \u00d7 ${map.height}, ${map.tiles} land tiles`;
}
function zoomMap(zoom) {
  mapZoom = Math.min(64, Math.max(1 / 64, zoom));
  $('mapCanvas').style.width = `${mapSize.width * mapZoom}px`;
  $('mapCanvas').style.height = `${mapSize.height * mapZoom}px`;
  $('mapZoom').textContent = `${Math.round(mapZoom * 100)} %`;
}
function fitMap() {
  const frame = $('mapFrame');
  if (!mapSize.width)
    return;
  // The largest power of two that fits the frame's height, as the window's map opens.
  zoomMap(2 ** Math.floor(Math.log2(Math.min(frame.clientHeight / mapSize.height, frame.clientWidth / mapSize.width) || 1)));
}
async function showMap() {
  if (running || !lines)
    return;
  $('mapDialog').showModal();
  await drawMap();
  fitMap();
}
function mapTile(e) {
  const r = $('mapCanvas').getBoundingClientRect();
  return { x: Math.floor((e.clientX - r.left) / mapZoom), y: Math.floor((e.clientY - r.top) / mapZoom) };
}
$('showMap').addEventListener('click', showMap);
$('mapClose').addEventListener('click', () => $('mapDialog').close());
$('mapFit').addEventListener('click', fitMap);
$('mapTiles').addEventListener('change', async () => { await drawMap(); zoomMap(mapZoom); });
$('mapFrame').addEventListener('wheel', (e) => {
  e.preventDefault();
  zoomMap(mapZoom * (e.deltaY < 0 ? 2 : 0.5));
}, { passive: false });
let dragFrom = null;
$('mapFrame').addEventListener('mousedown', (e) => {
  dragFrom = { x: e.clientX, y: e.clientY, left: $('mapFrame').scrollLeft, top: $('mapFrame').scrollTop, moved: false };
});
window.addEventListener('mouseup', () => { setTimeout(() => { dragFrom = null; }, 0); });
let hoverAsked = 0;
$('mapFrame').addEventListener('mousemove', async (e) => {
  if (dragFrom && (e.buttons & 1)) {
    dragFrom.moved = true;
    $('mapFrame').scrollLeft = dragFrom.left - (e.clientX - dragFrom.x);
    $('mapFrame').scrollTop = dragFrom.top - (e.clientY - dragFrom.y);
    return;
  }
  const { x, y } = mapTile(e);
  if (x < 0 || y < 0 || x >= mapSize.width || y >= mapSize.height)
    return;
  const mine = ++hoverAsked;
  const { text } = await ask({ type: 'tileAt', x, y });
  if (mine !== hoverAsked)
    return;
  const parts = text.split('\n');
  // Block X = x, Y = y, then LandTile, Z, KRGraphic, UOGraphic.
  $('mapHover').textContent = text ? [parts[0], parts[2], parts[4], parts[3]].join('   ') : `Block X = ${x}, Y = ${y}: no land tile`;
});
$('mapCanvas').addEventListener('click', async (e) => {
  if (dragFrom && dragFrom.moved)
    return;
  const { x, y } = mapTile(e);
  const { line } = await ask({ type: 'block', x, y });
  if (line >= 0) {
    $('mapDialog').close();
    await show(line);
  }
});
$('mapSave').addEventListener('click', async () => {
  if (!mapSize.width)
    return;
  const { png } = await ask({ type: 'mapPng' });
  download(new Blob([png], { type: 'image/png' }), file.name.replace(/\.[^.]*$/, '') + '.png');
});

// --- Wiring ---

$('fileInput').addEventListener('change', () => choose($('fileInput').files[0]));
$('startButton').addEventListener('click', start);
$('stopButton').addEventListener('click', stop);
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', async (e) => {
  e.preventDefault();
  const dropped = e.dataTransfer.files[0];
  if (!dropped || running)
    return;
  // A dropped file is read at once; a package first shows its members.
  const opened = await choose(dropped);
  if (!opened.members && !opened.error)
    start();
});

startWorker();
// For the tests and the benchmark: the worker is ready; the lines asked for are shown; how
// many files were taken and how many runs ended (completed, failed or stopped).
window.velmirak = {
  chosen: 0,
  runs: 0,
  ready: ask({ type: 'lines', first: 0, count: 0 }).then(() => true),
  stats: () => ask({ type: 'stats' }),
  // Hostile timing: each answer delayed at random by up to delayMs, each slice read ahead by
  // up to sliceDelayMs, the slice read ahead that holds byte shortAt read one byte short.
  hostile: ({ delayMs = 0, sliceDelayMs = delayMs, shortAt = -1 } = {}) =>
    ask({ type: 'hostile', delayMs, sliceDelayMs, shortAt }),
  idle: async () => { while (painting || goingTo) await (painting || goingTo); },
};
