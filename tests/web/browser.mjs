// Opens the page from file:// in Debian's chromium, headless, with every request beyond
// the page refused; shared by the tests and the benchmark.
import puppeteer from 'puppeteer-core';
import { pathToFileURL } from 'node:url';

export async function openPage(pagePath, { downloads } = {}) {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--allow-file-access-from-files'],
  });
  const page = await browser.newPage();
  const url = pathToFileURL(pagePath).href;
  const refused = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const u = request.url();
    if (u === url || u.startsWith('blob:') || u.startsWith('data:'))
      request.continue();
    else {
      refused.push(u);
      request.abort();
    }
  });
  if (downloads) {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.evaluate(() => window.velmirak.ready);
  return { browser, page, refused, errors };
}

// Chooses the file in the page's file input and waits for the page to have taken it: the
// page counts the files it took, so that an answer still on its way is not mistaken for
// this one's. The input is emptied first, so that choosing the same file again is a choice.
export async function chooseFile(page, filePath) {
  const before = await page.evaluate(() => window.velmirak.chosen);
  const input = await page.$('#fileInput');
  await input.evaluate((e) => { e.value = ''; });
  await input.uploadFile(filePath);
  await page.waitForFunction((n) => window.velmirak.chosen > n, {}, before);
}

// Presses Start and waits for that run's end (the page counts the runs that ended).
export async function run(page) {
  const before = await page.evaluate(() => window.velmirak.runs);
  await page.click('#startButton');
  await page.waitForFunction((n) => window.velmirak.runs > n, {}, before);
}

export const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
