// The page itself, opened from disk in Debian's headless Chromium: what it
// shows and saves against the program's own test build at the same second.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const puppeteer = require('puppeteer-core');
const { SOURCE_DIR, WEB_BUILD, WIDTH, HEIGHT, randomBytes, pcxFile, encodeRows, tempDir, runNative, python } =
  require('./support');

const PAGE_URL = 'file://' + path.join(WEB_BUILD, 'tavelin.html');
const SECOND = 1797457671;
const work = tempDir('tavelin-web-test-');

// Pictures: two PCX files and, made by Pillow, a colour and a grey PNG with
// the PCX files the README's Pillow command makes of them.
const scenePcx = path.join(SOURCE_DIR, 'examples', 'scene.pcx');
const oldPcx = path.join(work, 'old.pcx');
fs.writeFileSync(oldPcx, pcxFile({ version: 3, data: encodeRows(randomBytes(WIDTH * HEIGHT, 5), WIDTH, HEIGHT) }));
python(`
import sys
from PIL import Image
folder = sys.argv[1]
colour = Image.new('RGB', (640, 480))
colour.putdata([((x * 7 + y * 3) & 255, (x * y >> 8) & 255, (x ^ y) & 255) for y in range(480) for x in range(640)])
colour.save(folder + '/colour.png')
grey = Image.new('L', (640, 480))
grey.putdata([max(0, 255 - int(((x - 320) ** 2 + (y - 240) ** 2) ** 0.5)) for y in range(480) for x in range(640)])
grey.save(folder + '/grey.png')
grey.resize((320, 240)).save(folder + '/small.png')
for name in ('colour', 'grey'):
    Image.open(folder + '/' + name + '.png').convert('L').resize((640, 480)).convert('P').save(folder + '/' + name + '.pcx', format='PCX')
`, [work]);

function nativeFiles(pcxPath, second) {
  const name = path.basename(pcxPath);
  return runNative(name, name, fs.readFileSync(pcxPath), second);
}

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // Containers often give /dev/shm only 64 MB.
  '--disable-dev-shm-usage'];

// The screen is given in device pixels.
async function openPage(ratio, screenWidth = 800, screenHeight = 600) {
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: tempDir('tavelin-chromium-'),
    args: [...FLAGS, `--screen-info={${screenWidth * ratio}x${screenHeight * ratio} devicePixelRatio=${ratio}}`,
      `--window-size=${screenWidth},${screenHeight}`],
    defaultViewport: null,
  });
  const page = (await browser.pages())[0] || (await browser.newPage());
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(PAGE_URL);
  await page.waitForSelector('body[data-ready]');
  return { browser, page, requests };
}

// Picks a file, waits for its run, then makes the run of `second` by typing
// it into the field and pressing Enter.
async function convert(page, file, second) {
  const runs = await page.$eval('body', (body) => Number(body.dataset.runs || 0));
  await (await page.$('#picture')).uploadFile(file);
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, {}, runs);
  const shown = Number(await page.$eval('#second', (field) => field.value));
  await page.focus('#second');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.type(String(second));
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n + 1, {}, runs);
  return shown;
}

// Mismatching device pixels of the view's canvas against the bitmap.
function canvasMismatches(page, bitmap) {
  return page.evaluate((bits) => {
    const canvas = document.getElementById('stereogram');
    const scale = canvas.width / 640;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let wrong = 0;
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        const px = Math.floor(x / scale), py = Math.floor(y / scale);
        const lit = (bits[py * 80 + (px >> 3)] >> (7 - (px & 7))) & 1;
        const i = 4 * (y * canvas.width + x);
        if (data[i] !== lit * 255 || data[i + 1] !== lit * 255 || data[i + 2] !== lit * 255 || data[i + 3] !== 255) ++wrong;
      }
    }
    return wrong + (Number.isInteger(scale) && canvas.height === 480 * scale ? 0 : 1);
  }, Array.from(bitmap));
}

async function downloadAll(browser, page, folder) {
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  const names = await page.$$eval('#downloads a:not([hidden])', (links) => links.map((link) => link.download));
  for (const link of await page.$$('#downloads a:not([hidden])')) await link.click();
  const deadline = Date.now() + 20000;
  while (!names.every((name) => fs.existsSync(path.join(folder, name)))) {
    if (Date.now() > deadline) throw new Error(`downloads missing: ${names} got ${fs.readdirSync(folder)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return names;
}

function pngBits(bytes) {
  const png = PNG.sync.read(bytes);
  return png;
}

let session;
before(async () => { session = await openPage(1); });
after(async () => { if (session) await session.browser.close(); });

test('a PCX picture: the view and the downloads are the program\'s at that second', async () => {
  const { page, browser } = session;
  const shown = await convert(page, scenePcx, SECOND);
  assert.ok(Math.abs(shown - Date.now() / 1000) < 5, 'the first run is of the current second');
  const native = nativeFiles(scenePcx, SECOND);
  assert.equal(await canvasMismatches(page, native.files['scene.srd']), 0);

  const folder = tempDir('tavelin-downloads-');
  const names = await downloadAll(browser, page, folder);
  assert.deepEqual(names.sort(), ['scene.pc$', 'scene.png', 'scene.srd']);
  assert.ok(fs.readFileSync(path.join(folder, 'scene.srd')).equals(native.files['scene.srd']));
  assert.ok(fs.readFileSync(path.join(folder, 'scene.pc$')).equals(native.files['scene.pc$']));
  const png = pngBits(fs.readFileSync(path.join(folder, 'scene.png')));
  assert.equal(png.width, WIDTH);
  assert.equal(png.height, HEIGHT);
  const bits = native.files['scene.srd'];
  let wrong = 0;
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      const lit = (bits[y * 80 + (x >> 3)] >> (7 - (x & 7))) & 1;
      const i = 4 * (y * WIDTH + x);
      if (png.data[i] !== lit * 255 || png.data[i + 1] !== lit * 255 || png.data[i + 2] !== lit * 255) ++wrong;
    }
  }
  assert.equal(wrong, 0, 'the PNG is the stereogram');
});

test('a refused PCX file shows the program\'s reason, and the flat scene', async () => {
  const { page } = session;
  await convert(page, oldPcx, SECOND);
  const native = nativeFiles(oldPcx, SECOND);
  assert.deepEqual(native.problems, ['tavelin: old.pcx: not a version 5 PCX file']);
  assert.deepEqual(await page.$$eval('#problems li', (items) => items.map((item) => item.textContent)), native.problems);
  assert.equal(await canvasMismatches(page, native.files['old.srd']), 0);
});

for (const name of ['colour', 'grey']) {
  test(`a ${name} PNG gives the depths of the README's Pillow command`, async () => {
    const { page, browser } = session;
    await convert(page, path.join(work, `${name}.png`), SECOND + 1);
    const native = nativeFiles(path.join(work, `${name}.pcx`), SECOND + 1);
    assert.deepEqual(await page.$$eval('#problems li', (items) => items.length), 0, 'no problem left from before');
    assert.equal(await canvasMismatches(page, native.files[`${name}.srd`]), 0);
    const folder = tempDir('tavelin-downloads-');
    await downloadAll(browser, page, folder);
    assert.ok(fs.readFileSync(path.join(folder, `${name}.srd`)).equals(native.files[`${name}.srd`]));
    // The depth picture the page made, read by Pillow, against Pillow's own.
    const same = python(`
import sys
from PIL import Image
print(list(Image.open(sys.argv[1]).getdata()) == list(Image.open(sys.argv[2]).getdata()))
`, [path.join(folder, `${name}.pcx`), path.join(work, `${name}.pcx`)]);
    assert.equal(same.trim(), 'True');
  });
}

test('a picture of another size says it was scaled by the browser', async () => {
  const { page } = session;
  await convert(page, path.join(work, 'small.png'), SECOND);
  assert.match(await page.$eval('#status', (status) => status.textContent), /scaled by the browser from 320 × 240/);
});

test('the help opens under "?" from the keyboard', async () => {
  const { page } = session;
  assert.equal(await page.$eval('#help', (help) => help.hidden), true);
  await page.focus('#help-link');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#help', (help) => help.hidden), false);
  assert.match(await page.$eval('#help', (help) => help.textContent), /scaled by the\s+browser/);
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#help', (help) => help.hidden), true);
});

test('the page opened from disk asks nothing of the network', () => {
  const foreign = session.requests.filter((url) => !/^(file|data|blob):/.test(url));
  assert.deepEqual(foreign, []);
  assert.ok(session.requests[0].startsWith('file://'));
});

test('a browser without WebAssembly SIMD is told what the page needs', async () => {
  const page = await session.browser.newPage();
  try {
    await page.evaluateOnNewDocument(() => {
      const validate = WebAssembly.validate;
      WebAssembly.validate = (bytes) => !Array.from(bytes).includes(253) && validate(bytes);
    });
    await page.goto(PAGE_URL);
    assert.match(await page.$eval('#status', (status) => status.textContent), /needs WebAssembly with SIMD/);
    assert.equal(await page.$eval('#picture', (input) => input.disabled), true);
  } finally {
    await page.close();
  }
});

// Full-screen: the whole screenshot, black but for the picture at the largest
// whole scale in device pixels, centred on whole device pixels.
for (const [ratio, screenWidth, screenHeight] of [[1, 800, 600], [1.5, 800, 600], [2, 800, 600], [1, 1920, 1440]]) {
  test(`full screen is pixel-exact at a device pixel ratio of ${ratio} on ${screenWidth} x ${screenHeight}`, async () => {
    const own = await openPage(ratio, screenWidth, screenHeight);
    try {
      const { page } = own;
      await convert(page, scenePcx, SECOND);
      if (ratio !== 1) {
        // In the page too, the picture lies on whole device pixels.
        const place = await page.evaluate(() => {
          const canvas = document.getElementById('stereogram').getBoundingClientRect();
          const view = document.getElementById('view').getBoundingClientRect();
          return { left: canvas.left * devicePixelRatio, top: canvas.top * devicePixelRatio,
            width: canvas.width * devicePixelRatio, bottom: Math.min(canvas.bottom, view.bottom) * devicePixelRatio };
        });
        // Layout keeps 1/64 of a CSS pixel, so a place of 2/3 of one is a
        // hair off; painting then snaps it to the device pixel.
        for (const key of Object.keys(place)) {
          assert.ok(Math.abs(place[key] - Math.round(place[key])) < 0.05, JSON.stringify(place));
          place[key] = Math.round(place[key]);
        }
        const shot = PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
        const bits = nativeFiles(scenePcx, SECOND).files['scene.srd'];
        const scale = place.width / WIDTH;
        let wrong = 0;
        for (let y = place.top; y < Math.floor(place.bottom); ++y) {
          for (let x = place.left; x < place.left + place.width; ++x) {
            const px = Math.floor((x - place.left) / scale), py = Math.floor((y - place.top) / scale);
            const lit = (bits[py * 80 + (px >> 3)] >> (7 - (px & 7))) & 1;
            if (shot.data[4 * (y * shot.width + x)] !== lit * 255) ++wrong;
          }
        }
        assert.equal(wrong, 0, 'the view in the page');
      }
      await page.focus('#fullscreen');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.fullscreenElement !== null);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const shot = PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
      const width = screenWidth * ratio, height = screenHeight * ratio;
      assert.deepEqual([shot.width, shot.height], [width, height]);
      const scale = Math.floor(Math.min(width / WIDTH, height / HEIGHT));
      const left = Math.floor((width - WIDTH * scale) / 2), top = Math.floor((height - HEIGHT * scale) / 2);
      const bits = nativeFiles(scenePcx, SECOND).files['scene.srd'];
      let wrong = 0;
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const px = Math.floor((x - left) / scale), py = Math.floor((y - top) / scale);
          const inside = x >= left && y >= top && px < WIDTH && py < HEIGHT;
          const lit = inside ? (bits[py * 80 + (px >> 3)] >> (7 - (px & 7))) & 1 : 0;
          const i = 4 * (y * width + x);
          if (shot.data[i] !== lit * 255 || shot.data[i + 1] !== lit * 255 || shot.data[i + 2] !== lit * 255) ++wrong;
        }
      }
      assert.equal(wrong, 0, `scale ${scale} at ${left}, ${top}`);
      // A key ends full screen; so does a click.
      await page.keyboard.press('x');
      await page.waitForFunction(() => document.fullscreenElement === null);
      await page.click('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement !== null);
      await page.mouse.click(10, 10);
      await page.waitForFunction(() => document.fullscreenElement === null);
    } finally {
      await own.browser.close();
    }
  });
}
