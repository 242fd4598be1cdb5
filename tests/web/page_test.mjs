// The page in headless chromium, opened from file:// with every request beyond it refused:
// for each kind of input its totals, IDs.txt, lines in sight and error texts are those of
// facetdump over the same file.
// Environment: VELMIRAK_PAGE, FACETDUMP, FACETGEN.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, readdirSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openPage, chooseFile, run, text } from './browser.mjs';

const pagePath = process.env.VELMIRAK_PAGE;
const facetdump = process.env.FACETDUMP;
const facetgen = process.env.FACETGEN;
const dir = mkdtempSync(join(tmpdir(), 'velmirak-web-'));
const downloads = join(dir, 'downloads');

// facetdump over name in dir: the dump's lines, then the summary, IDs.txt and the error line.
function facetdumpOver(name) {
  const ids = join(dir, 'expected-IDs.txt');
  rmSync(ids, { force: true });
  const dumped = spawnSync(facetdump, ['--jobs', '1', name], { cwd: dir, maxBuffer: 1 << 30 });
  const lines = dumped.stdout.toString('latin1').split('\n');
  lines.pop();
  const r = spawnSync(facetdump, ['--jobs', '1', '--no-dump', '--summary', '--ids', ids, name], { cwd: dir });
  // Over several members the summary of their total comes last.
  const summary = r.stdout.toString().split('\n').slice(-5, -1);
  return {
    lines, summary: summary.length === 4 ? summary : null, ids: existsSync(ids) ? readFileSync(ids) : null,
    error: r.stderr.toString().trim().replace(/^facetdump: /, ''),
  };
}

function write(name, bytes) {
  writeFileSync(join(dir, name), bytes);
  return name;
}
function generated(name, args) {
  execFileSync(facetgen, [...args, join(dir, name)]);
  return name;
}

let browser;
let page;
let refused;
let pageErrors;
before(async () => {
  ({ browser, page, refused, errors: pageErrors } = await openPage(pagePath, { downloads }));
});
after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

async function runFile(name, member) {
  await chooseFile(page, join(dir, name));
  if (member !== undefined)
    await page.select('#memberList', member);
  rmSync(downloads, { recursive: true, force: true });
  await run(page);
}
// The lines in sight.
const shown = async () => {
  const t = await text(page, 'dumpView');
  return t === '' ? [] : t.split('\n');
};
async function downloaded(name) {
  const file = join(downloads, name);
  for (let i = 0; i < 100 && !(existsSync(file) && readdirSync(downloads).every((f) => !f.endsWith('.crdownload'))); i++)
    await new Promise((r) => setTimeout(r, 50));
  return readFileSync(file);
}

// Pages through the dump: the top, the middle after Go To #N, the end after Ctrl+End.
async function checkLines(expected) {
  const rows = (await shown()).length;
  if (expected.length === 0) {
    assert.equal(await text(page, 'dumpView'), '');
    return;
  }
  assert.deepEqual(await shown(), expected.slice(0, rows), 'top');
  const middle = Math.floor(expected.length / 2);
  await page.$eval('#goTo', (e, v) => { e.value = v; }, '#' + (middle + 1));
  await page.focus('#goTo');
  await page.keyboard.press('Enter');
  await page.evaluate(() => window.velmirak.idle());
  // The line gone to is in sight, and the lines from the first in sight are the dump's.
  const inSight = await shown();
  const first = Number(await page.$eval('#dumpScroll', (e) => e.value));
  assert.ok(first <= middle && middle < first + inSight.length, 'middle in sight');
  assert.deepEqual(inSight, expected.slice(first, first + inSight.length), 'middle');
  await page.focus('#dumpFrame');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.evaluate(() => window.velmirak.idle());
  const end = await shown();
  const last = Number(await page.$eval('#dumpScroll', (e) => e.value));
  assert.equal(last + end.length, expected.length, 'the last line in sight');
  assert.deepEqual(end, expected.slice(last), 'end');
}

// Runs the case's file in the page and checks the totals, IDs.txt, the ID list, the lines in
// sight and the error text against facetdump's.
async function checkCase(c) {
  const name = c.file();
  await page.$eval('#exportIds', (e) => { e.checked = true; });
  await runFile(name, c.member);
  const expected = facetdumpOver(c.member === undefined ? name : `${name}/${c.member}`);
  const error = await text(page, 'errorText');
  if (expected.error === '')
    assert.equal(error, '');
  else if (c.member === '*')
    assert.equal(error, expected.error);
  else
    assert.ok(expected.error.endsWith(': ' + error) && error !== '', `${error} in ${expected.error}`);
  if (expected.summary) {
    const totals = [];
    for (const id of ['pairCount', 'delimitersTotal', 'landTilesTotal', 'staticTilesTotal'])
      totals.push(await text(page, id));
    assert.deepEqual(totals, expected.summary);
    assert.deepEqual(await downloaded('IDs.txt'), expected.ids);
    const rows = await page.$$eval('#pairList tr', (trs) => trs.map((tr) => `${tr.cells[0].textContent} / ${tr.cells[1].textContent}`));
    assert.deepEqual(rows, expected.ids.toString().split('\r\n').slice(1, -1));
  }
  await checkLines(expected.lines);
}

// The page reads a run's file ahead in slices of 4 MB: these are larger.
const sliceBytes = 4 << 20;
const severalSlices = [
  { what: 'a file of several slices', file: () => generated('slices.dat', ['--blocks', '150', '--seed', '21']) },
  { what: 'all members of a package of several slices', member: '*', file: () => generated('ps.uop', ['--package', '--members', '3', '--blocks', '70', '--seed', '23']) },
];

describe('the page gives what facetdump gives', () => {
  const cases = [
    { what: 'a generated file', file: () => generated('facet0_0_1.dat', ['--blocks', '6', '--seed', '3']) },
    { what: 'random bytes', file: () => write('random.dat', Buffer.from(Array.from({ length: 50000 }, (_, i) => (i * 7919 + (i >> 3) * 31) & 255))) },
    { what: 'a cut file', file: () => {
      const name = generated('whole.dat', ['--blocks', '3', '--seed', '5']);
      const bytes = readFileSync(join(dir, name));
      return write('cut.dat', bytes.subarray(0, bytes.length - 7));
    } },
    { what: 'an empty file', file: () => write('empty.dat', Buffer.alloc(0)) },
    { what: "a package's stored member", member: 'p_0_2.dat', file: () => generated('p.uop', ['--package', '--members', '3', '--blocks', '1']) },
    { what: "a package's zlib member", member: 'p_0_1.dat', file: () => 'p.uop' },
    ...severalSlices,
    { what: 'all members with a damaged one', member: '*', file: () => {
      const name = generated('pd.uop', ['--package', '--members', '3', '--blocks', '1']);
      const bytes = readFileSync(join(dir, name));
      for (let i = bytes.length - 20000; i < bytes.length - 19900; i++)
        bytes[i] ^= 0x5a;
      return write(name, bytes);
    } },
  ];
  for (const c of cases)
    test(c.what, () => checkCase(c));
});

// Every answer of the page's worker and every slice it reads ahead comes late by a random
// time, so that slices come out of order and the run waits for them: the results stay
// facetdump's, and a slice that comes short fails the run with the browser's reason.
describe('hostile timing', () => {
  before(() => page.evaluate(() => window.velmirak.hostile({ delayMs: 30 })));
  after(() => page.evaluate(() => window.velmirak.hostile()));
  for (const c of severalSlices)
    test(c.what, () => checkCase(c));

  test('a slice read short is an error, never an end of the data', async () => {
    await page.evaluate((at) => window.velmirak.hostile({ delayMs: 30, shortAt: at }), sliceBytes + 1000);
    for (const [name, member] of [['slices.dat'], ['ps.uop', '*']]) {
      const before = await text(page, 'landTilesTotal');
      await runFile(name, member);
      // The core's I/O error (a member's, or the package's), then the browser's reason.
      assert.match(await text(page, 'errorText'),
        new RegExp(`I/O error[^]*\\nThe browser read ${sliceBytes - 1} bytes of ${name.replace('.', '\\.')} at byte \\d+ where ${sliceBytes} were asked for\\.$`));
      assert.equal(await text(page, 'landTilesTotal'), before);
    }
  });
});

describe('find', () => {
  test('next, previous, wrap and not found as the window says them', async () => {
    const name = generated('find.dat', ['--blocks', '2', '--seed', '9']);
    await runFile(name);
    const lines = facetdumpOver(name).lines;
    const want = lines.filter((l) => l === 'Block X = 1, Y = 3');
    assert.equal(want.length, 1);
    const findNext = async (q, { whole = false, matchCase = false, backward = false } = {}) => {
      await page.$eval('#findText', (e, v) => { e.value = v; }, q);
      await page.$eval('#findWhole', (e, v) => { e.checked = v; }, whole);
      await page.$eval('#findCase', (e, v) => { e.checked = v; }, matchCase);
      await page.click(backward ? '#findPrevious' : '#findNext');
      await page.waitForFunction(() => document.getElementById('findMessage').textContent !== 'Searching...');
      return text(page, 'findMessage');
    };
    assert.equal(await findNext('Block X = 1, Y = 3', { whole: true }), '');
    assert.ok((await shown()).includes(want[0]));
    assert.equal(await findNext('Block X = 1, Y = 3', { whole: true }), 'Wrapped to the top');
    assert.equal(await findNext('Block X = 1, Y = 3', { whole: true, backward: true }), 'Wrapped to the bottom');
    assert.equal(await findNext('block x = 1, y = 3', { whole: true, matchCase: true }), 'Not found');
    assert.equal(await findNext('no such text'), 'Not found');
  });

  test('go to a block and the window\'s messages for a bad one', async () => {
    await page.$eval('#goTo', (e) => { e.value = '1, 7'; });
    await page.focus('#goTo');
    await page.keyboard.press('Enter');
    await page.evaluate(() => window.velmirak.idle());
    assert.ok((await shown()).includes('Block X = 1, Y = 7'));
    for (const [where, message] of [
      ['5000, 70', 'There is no land tile at block 5000, 70.'],
      ['#0', /^There is no line 0: the dump has \d+ lines\.$/],
      ['nine', 'Type a block position as X, Y (for example 29, 7) or a line number as #N.'],
    ]) {
      await page.$eval('#goTo', (e, v) => { e.value = v; }, where);
      await page.focus('#goTo');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('errorText').textContent !== '');
      const shownText = await text(page, 'errorText');
      if (message instanceof RegExp)
        assert.match(shownText, message);
      else
        assert.equal(shownText, message);
      await page.$eval('#errorText', (e) => { e.textContent = ''; });
    }
  });
});

test('a dropped file is read at once', async () => {
  const name = generated('dropped.dat', ['--blocks', '1', '--seed', '11']);
  const bytes = readFileSync(join(dir, name)).toString('base64');
  await page.evaluate((b64, fileName) => {
    const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([raw], fileName));
    document.getElementById('dumpFrame').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, bytes, name);
  const expected = facetdumpOver(name);
  await page.waitForFunction((want) => document.getElementById('landTilesTotal').textContent === want, {}, expected.summary[2]);
  assert.deepEqual((await shown()).slice(0, 3), expected.lines.slice(0, 3));
});


describe('save, map and stop', () => {
  let name;
  before(async () => {
    name = generated('saved.dat', ['--blocks', '2', '--seed', '13']);
    await runFile(name);
  });

  test('a save writes what facetdump prints, streamed to a picked file or downloaded', async () => {
    const expected = spawnSync(facetdump, ['--jobs', '1', name], { cwd: dir, maxBuffer: 1 << 30 }).stdout;
    // Where the page may write a file: a picked file's writable, here one that keeps its pieces.
    const streamed = await page.evaluate(async () => {
      const pieces = [];
      const saved = new Promise((resolve) => {
        window.showSaveFilePicker = async () => ({
          createWritable: async () => ({ write: async (t) => { pieces.push(t); }, close: async () => resolve() }),
        });
      });
      document.getElementById('saveDump').click();
      await saved;
      return pieces.join('');
    });
    assert.ok(streamed === expected.toString('latin1'), 'the streamed text is facetdump\'s');
    await page.evaluate(() => { delete window.showSaveFilePicker; });
    rmSync(downloads, { recursive: true, force: true });
    await page.click('#saveDump');
    assert.deepEqual(await downloaded('saved.txt'), expected);
  });

  test('the map saves the PNG files facetdump draws, and a click goes to the tile\'s line', async () => {
    const pictures = {};
    for (const kind of ['heightmap', 'tilemap']) {
      execFileSync(facetdump, ['--no-dump', `--${kind}`, join(dir, `${kind}.png`), name], { cwd: dir });
      pictures[kind] = readFileSync(join(dir, `${kind}.png`));
    }
    await page.click('#showMap');
    await page.waitForFunction(() => /land tiles$/.test(document.getElementById('mapHover').textContent));
    for (const [kind, tiles] of [['heightmap', false], ['tilemap', true]]) {
      await page.$eval('#mapTiles', (e, on) => {
        if (e.checked !== on) {
          e.checked = on;
          e.dispatchEvent(new Event('change'));
        }
      }, tiles);
      await page.waitForFunction(() => /land tiles$/.test(document.getElementById('mapHover').textContent));
      rmSync(downloads, { recursive: true, force: true });
      await page.click('#mapSave');
      assert.deepEqual(await downloaded('saved.png'), pictures[kind], kind);
    }
    // The tile at column 3, row 5, at the map's zoom.
    await page.evaluate(() => {
      const canvas = document.getElementById('mapCanvas');
      const r = canvas.getBoundingClientRect();
      const zoom = r.width / canvas.width;
      canvas.dispatchEvent(new MouseEvent('click', { clientX: r.left + (3.5 * zoom), clientY: r.top + (5.5 * zoom), bubbles: true }));
    });
    await page.waitForFunction(() => !document.getElementById('mapDialog').open);
    await page.evaluate(() => window.velmirak.idle());
    assert.ok((await shown()).includes('Block X = 3, Y = 5'));
  });

  test('Stop ends a run and the page reads again', async () => {
    const before = await text(page, 'landTilesTotal');
    const big = generated('big.dat', ['--blocks', '300', '--seed', '17']);
    await chooseFile(page, join(dir, big));
    // Its slices come a minute late at most: the run is still going when Stop is pressed.
    await page.evaluate(() => window.velmirak.hostile({ sliceDelayMs: 60000 }));
    await page.click('#startButton');
    // The worker's run has begun when the progress bar takes its size.
    const size = statSync(join(dir, big)).size;
    await page.waitForFunction((n) => document.getElementById('progressBar').max === n, {}, size);
    await page.click('#stopButton');
    await page.waitForFunction(() => !document.getElementById('startButton').disabled);
    // The totals are the last completed run's, as the window keeps them.
    assert.equal(await text(page, 'landTilesTotal'), before);
    rmSync(join(dir, big));
    await chooseFile(page, join(dir, name));
    await run(page);
    assert.equal(await text(page, 'landTilesTotal'), facetdumpOver(name).summary[2]);
  });

  test('a file gone after it was chosen is an I/O error at Start', async () => {
    const gone = generated('gone.dat', ['--blocks', '80', '--seed', '19']);
    const before = await text(page, 'landTilesTotal');
    await chooseFile(page, join(dir, gone));
    rmSync(join(dir, gone));
    await run(page);
    assert.match(await text(page, 'errorText'), /^I\/O error.*\nThe browser could not read gone\.dat at byte 0: /);
    assert.equal(await text(page, 'landTilesTotal'), before);
  });
});

test('the page made no request beyond itself and raised no error', () => {
  assert.deepEqual(refused, []);
  assert.deepEqual(pageErrors, []);
});
