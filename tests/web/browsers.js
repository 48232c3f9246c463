// The page opened from disk in Debian's headless Chromium or Firefox ESR, both
// driven by the same puppeteer-core (Firefox over WebDriver BiDi), and what
// the suites do with it: choose a picture, run a second, read the canvas,
// take the downloads.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const puppeteer = require('puppeteer-core');
const { WEB_BUILD, tempDir } = require('./support');

const PAGE_URL = 'file://' + path.join(WEB_BUILD, 'tavelin.html');

const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // Containers often give /dev/shm only 64 MB.
  '--disable-dev-shm-usage'];

// The screen is given in CSS pixels; Chromium's is ratio times as many device
// pixels. Firefox takes no screen: its window is the given size.
// viewport, when given, is set on the page before it opens (the way to a
// window narrower than headless Chromium's smallest).
async function openPage(kind, { ratio = 1, screenWidth = 800, screenHeight = 600, viewport } = {}) {
  const downloads = tempDir('tavelin-downloads-');
  let browser;
  if (kind === 'chromium') {
    browser = await puppeteer.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      userDataDir: tempDir('tavelin-chromium-'),
      args: [...CHROMIUM_FLAGS, `--screen-info={${screenWidth * ratio}x${screenHeight * ratio} devicePixelRatio=${ratio}}`,
        `--window-size=${screenWidth},${screenHeight}`],
      defaultViewport: null,
    });
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  } else {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: '/usr/bin/firefox-esr',
      headless: true,
      userDataDir: tempDir('tavelin-firefox-'),
      args: [`--width=${screenWidth}`, `--height=${screenHeight}`],
      defaultViewport: { width: screenWidth, height: screenHeight },
      extraPrefsFirefox: {
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
      },
    });
  }
  const page = (await browser.pages())[0] || (await browser.newPage());
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  if (viewport) await page.setViewport(viewport);
  await page.goto(PAGE_URL);
  await page.waitForSelector('body[data-ready]');
  return { kind, browser, page, requests, downloads };
}

// A fresh page in a browser already open: cheaper than another browser.
async function openTab(session) {
  const page = await session.browser.newPage();
  await page.goto(PAGE_URL);
  await page.waitForSelector('body[data-ready]');
  return page;
}

function runsOf(page) {
  return page.$eval('body', (body) => Number(body.dataset.runs || 0));
}

function waitForRuns(page, count) {
  return page.waitForFunction((n) => Number(document.body.dataset.runs || 0) >= n, {}, count);
}

// Picks a file in the field and waits for its run. The field is emptied
// first: the same file picked again would change nothing, and run nothing.
async function choose(page, file) {
  const runs = await runsOf(page);
  await page.$eval('#picture', (field) => { field.value = ''; });
  await (await page.$('#picture')).uploadFile(file);
  await waitForRuns(page, runs + 1);
}

// Types text into the second field, replacing what is there, and presses Enter.
async function enterSecond(page, text) {
  await page.focus('#seed');
  await page.$eval('#seed', (field) => field.select());
  await page.keyboard.press('Backspace');
  await page.keyboard.type(String(text));
  await page.keyboard.press('Enter');
}

// Picks a file, waits for its run, then makes the run of `second` by typing
// it into the field and pressing Enter. Returns the second of the first run.
async function convert(page, file, second) {
  await choose(page, file);
  const shown = Number(await page.$eval('#seed', (field) => field.value));
  const runs = await runsOf(page);
  await enterSecond(page, second);
  await waitForRuns(page, runs + 1);
  return shown;
}

// Fills the fields under "More choices" as a person would, from options as
// the program takes them (["--size=800x600", "--cross-eyed"]): each field is
// named as its option; one not given is left empty. The next run uses them;
// ticking the box makes a run of its own.
async function setChoices(page, options = []) {
  if (!(await page.$eval('#choices', (details) => details.open))) await page.click('#choices summary');
  for (const field of await page.$$('#choices input')) {
    const { id, type, checked } = await field.evaluate((input) => ({ id: input.id, type: input.type, checked: input.checked }));
    const option = `--${id}`;
    if (type === 'checkbox') {
      if (checked !== options.includes(option)) await field.click();
    } else {
      const given = options.find((word) => word.startsWith(`${option}=`));
      await field.click({ count: 3 });
      await page.keyboard.press('Backspace');
      if (given !== undefined) await page.keyboard.type(given.slice(option.length + 1));
    }
  }
}

// The view's canvas as the page drew it, every device pixel of it.
async function canvasImage(page) {
  const url = await page.$eval('#stereogram', (canvas) => canvas.toDataURL('image/png'));
  return PNG.sync.read(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

async function screenshot(page) {
  return PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
}

// Clicks every offered download, one at a time, each once the one before
// has arrived whole. Returns the names offered.
async function downloadAll(session) {
  const { page, downloads } = session;
  for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name), { force: true });
  const names = await page.$$eval('#downloads a:not([hidden])', (links) => links.map((link) => link.download));
  const links = await page.$$('#downloads a:not([hidden])');
  const limit = Number(process.env.TAVELIN_TEST_WAIT_MS || 30000);
  for (let i = 0; i < links.length; ++i) {
    await links[i].click();
    const deadline = Date.now() + limit;
    const arrived = () => {
      const present = fs.readdirSync(downloads);
      return names.slice(0, i + 1).every((name) => present.includes(name) && fs.statSync(path.join(downloads, name)).size > 0) &&
        !present.some((name) => /\.(part|crdownload)$/.test(name) || /^\.com\.google\.Chrome/.test(name));
    };
    while (!arrived()) {
      if (Date.now() > deadline) throw new Error(`downloads missing: ${names} got ${fs.readdirSync(downloads)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const files = {};
  for (const name of names) files[name] = fs.readFileSync(path.join(downloads, name));
  return files;
}

module.exports = { PAGE_URL, openPage, openTab, choose, enterSecond, convert, setChoices, waitForRuns, runsOf, canvasImage, screenshot,
  downloadAll };
