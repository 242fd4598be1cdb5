// The page in headless chromium over one file, opened from file:// with the network refused:
// prints as JSON the time from the page's load to ready, the time from the click on Start to
// the totals shown, the renderer's memory before and at its peak during the run (VmRSS of
// the browser's renderer processes, sampled every 20 ms), the time a jump into the middle of
// the dump takes to paint, and the page's size.
//   node bench/web_run.mjs PAGE FILE   (run from a folder holding puppeteer-core, see web_run.sh)
import { statSync, readFileSync, readdirSync } from 'node:fs';
import { openPage, chooseFile, text } from './browser.mjs';

const [pagePath, file] = process.argv.slice(2);
const began = performance.now();
const { browser, page, refused } = await openPage(pagePath);
const readyMs = performance.now() - began;

// The renderer processes: the browser's children started with --type=renderer.
function rendererRss() {
  const root = browser.process().pid;
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const below = (pid) => { for (let p = pid; p; p = parents.get(p)) if (p === root) return true; return false; };
  let kb = 0;
  for (const pid of parents.keys()) {
    if (!below(pid))
      continue;
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer'))
        continue;
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    } catch { /* gone */ }
  }
  return kb * 1024;
}

await chooseFile(page, file);
const before = rendererRss();
let peak = before;
const sampler = setInterval(() => { peak = Math.max(peak, rendererRss()); }, 20);
// Sampled from the click until the totals are shown (the page then sets runMs), then the run's
// end (its lines painted) is awaited.
const runs = await page.evaluate(() => window.velmirak.runs);
await page.click('#startButton');
await page.waitForFunction(() => window.velmirak.runMs !== undefined);
clearInterval(sampler);
peak = Math.max(peak, rendererRss());
await page.waitForFunction((n) => window.velmirak.runs > n, {}, runs);
const runMs = await page.evaluate(() => window.velmirak.runMs);
const heapBytes = (await page.evaluate(() => window.velmirak.stats())).heapBytes;
const lines = Number(await page.$eval('#dumpScroll', (e) => e.max));

// The jump: #N of the middle line typed, Enter, until its lines are painted.
await page.$eval('#goTo', (e, v) => { e.value = v; }, '#' + Math.floor(lines / 2));
await page.focus('#goTo');
const jumpMs = await page.evaluate(async () => {
  const t = performance.now();
  document.getElementById('goTo').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  await window.velmirak.idle();
  await new Promise((r) => requestAnimationFrame(() => r()));
  return performance.now() - t;
});

console.log(JSON.stringify({
  file, bytes: statSync(file).size, pageBytes: statSync(pagePath).size, readyMs: Math.round(readyMs),
  runMs: Math.round(runMs), rendererBeforeMB: Math.round(before / 2 ** 20), rendererPeakMB: Math.round(peak / 2 ** 20),
  growthMB: Math.round((peak - before) / 2 ** 20), wasmHeapMB: Math.round(heapBytes / 2 ** 20), jumpMs: Math.round(jumpMs * 10) / 10,
  totals: await text(page, 'landTilesTotal'), error: await text(page, 'errorText'), refused,
}));
await browser.close();
