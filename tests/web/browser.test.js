// The page itself, opened from disk in Debian's headless Chromium: what it
// shows and saves against the program's own test build at the same second,
// what it does at the edges, and how it looks from a phone to a desktop.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { WEB_BUILD, WIDTH, HEIGHT, tempDir, runNative, pictureMismatches } = require('./support');
const { PAGE_URL, openPage, openTab, choose, enterSecond, convert, setChoices, waitForRuns, runsOf, screenshot } = require('./browsers');
const { SECOND, nativeFiles, assertCanvasIs, defineMainCases } = require('./main_cases');
const { python } = require('./support');

const { pictures, session: mainSession } = defineMainCases('chromium');
const { work, scene } = pictures;
const sceneBytes = fs.readFileSync(scene);

// A copy of a picture under another name.
function copyAs(from, name) {
  const to = path.join(tempDir('tavelin-named-'), name);
  fs.copyFileSync(from, to);
  return to;
}

const notPicture = path.join(work, 'notapic.png');
fs.writeFileSync(notPicture, 'hello\n');

function statusOf(page) {
  return page.$eval('#status', (status) => status.textContent);
}

function offeredNames(page) {
  return page.$$eval('#downloads a:not([hidden])', (links) => links.map((link) => link.download));
}

// Drops files on the heading, far from the file field, as a person drags
// them from a file manager. files: paths.
async function dropFiles(page, files) {
  const carried = files.map((file) => ({ name: path.basename(file), data: fs.readFileSync(file).toString('base64') }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, data } of list) {
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    }
    const target = document.querySelector('h1');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, carried);
}

function hintOf(page) {
  return page.$eval('#hint', (line) => (line.hidden ? '' : line.textContent));
}

// The addresses of the offered downloads, and whether each still opens.
function offeredUrls(page) {
  return page.$$eval('#downloads a:not([hidden])', (links) => links.map((link) => link.href));
}
function urlsOpen(page, urls) {
  return page.evaluate((list) => Promise.all(list.map((url) => fetch(url).then(() => true, () => false))), urls);
}

function downloadsShown(page) {
  return page.$eval('#downloads', (downloads) => !downloads.hidden);
}

// The second the last run used, as the field shows it.
function fieldSecond(page) {
  return page.$eval('#seed', (field) => field.value);
}

test('chromium: a picture of another size than the stereogram\'s says it was scaled', async () => {
  const { page } = mainSession();
  for (const [file, choices, status] of [
    ['small.png', [], /^small\.png \(depths from its brightness, scaled from 320 × 240\) with seed/],
    ['small.png', ['--size=320x240'], /^small\.png \(depths from its brightness\), --size=320x240, with seed/],
    ['grey.png', ['--size=800x600'], /^grey\.png \(depths from its brightness, scaled from 640 × 480\), --size=800x600, with seed/],
    ['few.gif', ['--size=320x240'], /^few\.gif \(depths from its brightness\), --size=320x240, with seed/],
  ]) {
    await setChoices(page, choices);
    await convert(page, path.join(work, file), SECOND);
    assert.match(await statusOf(page), status);
  }
  await setChoices(page, []);
});

test('chromium: the help opens from its link by the keyboard, a short how-to first and the details folded; Esc closes it', async () => {
  const { page } = mainSession();
  assert.equal(await page.$eval('#help', (help) => help.hidden), true);
  await page.focus('#help-link');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#help', (help) => help.hidden), false);
  const help = await page.$eval('#help', (section) => ({
    first: section.querySelector('h2').nextElementSibling.tagName,
    steps: [...section.querySelectorAll('.howto li')].map((item) => item.textContent),
    folded: !section.querySelector('details').open,
    text: section.textContent,
  }));
  assert.equal(help.first, 'OL');
  assert.match(help.steps.join(' '), /white near and black\s+far.*make a depth map from it first/s);
  assert.ok(help.folded, 'the details are folded');
  assert.match(help.text, /same rules as the\s+program/);
  assert.doesNotMatch(help.text, /README|Pillow recipe/);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#help', (section) => section.hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'help-link', 'the focus goes back to the link');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#help', (section) => section.hidden), true);
});

test('chromium: the help link is named "Help" and the stereogram is an image with a name, as a screen reader tells them', async () => {
  const page = await openTab(mainSession());
  try {
    const named = async () => {
      const found = {};
      const walk = (node) => {
        if (node.role === 'link' && /help/i.test(node.name)) found.link = node.name;
        if (node.role === 'image' || node.role === 'img') found.image = node.name;
        (node.children || []).forEach(walk);
      };
      walk(await page.accessibility.snapshot());
      return found;
    };
    assert.deepEqual(await named(), { link: 'Help', image: 'No stereogram yet' });
    await choose(page, scene);
    assert.match((await named()).image, /^Random-dot stereogram of scene\.pcx with seed \d+$/);
  } finally {
    await page.close();
  }
});

test('chromium: the page opened from disk asks nothing of the network', () => {
  const { requests } = mainSession();
  const foreign = requests.filter((url) => !/^(file|data|blob):/.test(url));
  assert.deepEqual(foreign, []);
  assert.ok(requests[0].startsWith('file://'));
});

test('chromium: a browser without WebAssembly SIMD is told what the page needs', async () => {
  const page = await mainSession().browser.newPage();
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

// The download names for an input: never the input's own, the PNG always a
// .png, all as the program names them (and, where the program would not
// write one, because it is the input's name, not offered). A picture the
// browser decodes also offers the depth PCX file made of it.
const NAMES = [
  { input: 'depth.png', from: 'grey.png', offered: ['depth.srd', 'depth.pc$', 'depth-stereogram.png'] },
  { input: 'DEPTH.PNG', from: 'grey.png', offered: ['DEPTH.srd', 'DEPTH.pc$', 'DEPTH-stereogram.png'] },
  { input: 'depth', from: 'grey.png', offered: ['depth.srd', 'depth.pc$', 'depth.png'] },
  { input: 'holiday.photo.v2.png', from: 'grey.png',
    offered: ['holiday.srdto.v2.pcx', 'holiday.photo.v2.pc$', 'holiday.photo.v2-stereogram.png'] },
  { input: '-dash.png', from: 'grey.png', offered: ['-dash.srd', '-dash.pc$', '-dash-stereogram.png'] },
  { input: 'pic.png.pcx', from: 'scene', offered: ['pic.srd.pcx', 'pic.png.pc$', 'pic.png.png'] },
  { input: 'a.srd.pcx', from: 'scene', offered: ['a.srd.pc$', 'a.srd.png'] },
  { input: 'scene', from: 'scene', offered: ['scene.srd', 'scene.pc$', 'scene.png'] },
  { input: 'photo.gif', from: 'few.gif', offered: ['photo.srd', 'photo.pc$', 'photo.png', 'photo.pcx'] },
];

// Each fault seen on the page, with the check that it is gone.
const FAULTS = [
  { fault: 'a seed of 2^32 or more gives the program\'s picture of that seed, and 0 is taken', async check(page) {
    await choose(page, scene);
    for (const [typed, shown] of [['4294967296', '4294967296'], ['99999999999', '99999999999'],
      [String(2 ** 32 + SECOND), String(2 ** 32 + SECOND)], ['000000099999999999', '99999999999'], ['0', '0'], ['000', '0'],
      ['9223372036854775807', '9223372036854775807']]) {
      const runs = await runsOf(page);
      await enterSecond(page, typed);
      await waitForRuns(page, runs + 1);
      assert.equal(await fieldSecond(page), shown);
      assert.match(await statusOf(page), new RegExp(`with seed ${shown}$|with seed ${shown},`));
      await assertCanvasIs(page, nativeFiles(scene, shown).files['scene.srd']);
    }
  } },
  { fault: 'a seed the page cannot take is refused with one line, quoted in part, and the field keeps the last good one', async check(page) {
    await choose(page, scene);
    const before = await runsOf(page);
    await enterSecond(page, '1234');
    await waitForRuns(page, before + 1);
    const runs = await runsOf(page);
    for (const typed of ['-5', '1.5', '1e3', 'abc', '', '12 34', '0x10']) {
      const refused = await page.$eval('body', (body) => Number(body.dataset.refused || 0));
      await enterSecond(page, typed);
      await page.waitForFunction((n) => Number(document.body.dataset.refused || 0) > n, {}, refused);
      assert.equal(await fieldSecond(page), '1234', `after ${JSON.stringify(typed)}`);
      const notice = await page.$eval('#notice', (line) => (line.hidden ? '' : line.textContent));
      assert.match(notice, /not a seed .*whole number, 0 or more.*1234/);
      assert.equal(notice.split('\n').length, 1);
    }
    // A pasted paragraph is quoted only in part.
    const refused = await page.$eval('body', (body) => Number(body.dataset.refused || 0));
    await page.$eval('#seed', (field, text) => { field.value = text; }, 'A pasted paragraph, '.repeat(5000));
    await page.focus('#seed');
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => Number(document.body.dataset.refused || 0) > n, {}, refused);
    const notice = await page.$eval('#notice', (line) => line.textContent);
    assert.match(notice, /^\u201cA pasted paragraph,\u2026\u201d is not a seed/);
    assert.ok(notice.length < 200, `${notice.length} characters`);
    assert.equal(await runsOf(page), runs, 'no run was made');
    await assertCanvasIs(page, nativeFiles(scene, 1234).files['scene.srd']);
    await enterSecond(page, '1235');
    await waitForRuns(page, runs + 1);
    assert.equal(await page.$eval('#notice', (line) => line.hidden), true, 'a good second clears the line');
  } },
  { fault: 'no download is named as the input, the PNG is always a .png, the .srd and .pc$ keep the program\'s names', async check(page) {
    for (const c of NAMES) {
      await choose(page, copyAs(c.from === 'scene' ? scene : path.join(work, c.from), c.input));
      const offered = await offeredNames(page);
      assert.deepEqual([...offered].sort(), [...c.offered].sort(), c.input);
      for (const name of offered) assert.notEqual(name.toLowerCase(), c.input.toLowerCase());
      assert.equal(offered.filter((name) => name.endsWith('.png')).length, 1);
      if (c.from !== 'few.gif') {
        // The program run on the picture under that name saves these files,
        // and with --png the PNG file alone.
        const bytes = c.from === 'scene' ? sceneBytes : fs.readFileSync(path.join(work, c.from));
        const stored = c.from === 'scene' && !c.input.includes('.pcx') ? `${c.input}.pcx` : c.input;
        const saved = (options) => Object.keys(runNative(c.input, stored, bytes, 1, options).files);
        assert.deepEqual([...saved(['--']), ...saved(['--png', '--'])].sort(), [...offered].sort());
      }
    }
  } },
  { fault: 'the downloads of earlier runs are let go: their addresses no longer open, the newest ones do', async check(page) {
    await choose(page, scene);
    const first = await offeredUrls(page);
    assert.equal(first.length, 3);
    const runs = await runsOf(page);
    await page.click('#again');
    await waitForRuns(page, runs + 1);
    const second = await offeredUrls(page);
    assert.deepEqual(await urlsOpen(page, first), [false, false, false], 'the first run\'s');
    assert.deepEqual(await urlsOpen(page, second), [true, true, true], 'the second run\'s');
    await choose(page, notPicture);
    assert.deepEqual(await urlsOpen(page, second), [false, false, false], 'after a file of which nothing is made');
  } },
  { fault: 'several files dropped: the first is used, and the page says so', async check(page) {
    const runs = await runsOf(page);
    await dropFiles(page, [path.join(work, 'grey.png'), scene, path.join(work, 'colour.png')]);
    await waitForRuns(page, runs + 1);
    assert.match(await statusOf(page), /^grey\.png /);
    assert.match(await hintOf(page), /^3 files were dropped; only the first, grey\.png, is used\./);
    await dropFiles(page, [scene]);
    await waitForRuns(page, runs + 2);
    assert.equal(await hintOf(page), '', 'one file dropped needs no word');
  } },
  { fault: 'a picture over 16384 x 16384 pixels, where Chromium\'s canvas stays blank, is refused with one line, not made a flat scene', async check(page) {
    const huge = path.join(work, 'huge.jpg');
    if (!fs.existsSync(huge)) python("import sys\nfrom PIL import Image\nImage.new('L', (16400, 16400), 200).save(sys.argv[1], quality=10)", [huge]);
    await choose(page, scene);
    await choose(page, huge);
    assert.match(await statusOf(page),
      /^huge\.jpg: refused: 16400 × 16400 pixels, more than the 33554432 pixels the converter reads, so nothing was made\.[^\n]*$/);
    assert.equal(await downloadsShown(page), false);
    await assertCanvasIs(page, new Uint8Array(38400));
  } },
  { fault: 'a browser whose canvas holds fewer pixels than the picture (as a phone\'s Safari, 4096 x 4096) refuses it with one line', async check(page) {
    // Such a canvas draws nothing and reads back as transparent, with no error.
    await page.evaluate(() => {
      const read = CanvasRenderingContext2D.prototype.getImageData;
      CanvasRenderingContext2D.prototype.getImageData = function (...args) {
        const data = read.apply(this, args);
        if (this.canvas.width * this.canvas.height > 4096 * 4096) data.data.fill(0);
        return data;
      };
    });
    const wide = path.join(work, 'wide.gif');
    if (!fs.existsSync(wide)) python("import sys\nfrom PIL import Image\nImage.new('L', (8000, 4000), 99).save(sys.argv[1])", [wide]);
    await choose(page, scene);
    await choose(page, wide);
    assert.match(await statusOf(page),
      /^wide\.gif: at 8000 × 4000 pixels the picture is larger than this browser can draw, so nothing was made\./);
    assert.equal(await downloadsShown(page), false);
    await assertCanvasIs(page, new Uint8Array(38400));
  } },
  { fault: 'a file the browser cannot read as a picture is said to be so, and nothing is offered', async check(page) {
    await choose(page, scene);
    await (await page.$('#picture')).uploadFile(notPicture);
    await page.waitForFunction(() => /could not read/.test(document.getElementById('status').textContent));
    assert.match(await statusOf(page), /^notapic\.png: this browser could not read the picture/);
    assert.equal(await downloadsShown(page), false);
    assert.deepEqual(await offeredNames(page), []);
    assert.deepEqual(await page.$$eval('#problems li', (items) => items.length), 0);
    assert.equal(await page.$eval('#again', (button) => button.disabled), true);
    assert.equal(await page.$eval('#fullscreen', (button) => button.disabled), true);
    await assertCanvasIs(page, new Uint8Array(38400));
  } },
  { fault: 'the newest choice wins: a conversion overtaken by a later choice is dropped', async check(page) {
    // The browser's decoding of the first picture is held until the second
    // has been shown, so the older one finishes last.
    await page.evaluate(() => {
      const decode = window.createImageBitmap;
      window.createImageBitmap = (...args) => new Promise((resolve) => {
        window.releaseDecoding = () => resolve(decode(...args));
      });
    });
    try {
      const dropped = await page.$eval('body', (body) => Number(body.dataset.dropped || 0));
      await (await page.$('#picture')).uploadFile(path.join(work, 'grey.png'));
      await page.waitForFunction(() => typeof window.releaseDecoding === 'function');
      await choose(page, scene);
      await page.evaluate(() => window.releaseDecoding());
      await page.waitForFunction((n) => Number(document.body.dataset.dropped || 0) > n, {}, dropped);
    } finally {
      await page.evaluate(() => { delete window.createImageBitmap; });
    }
    const second = await fieldSecond(page);
    assert.match(await statusOf(page), /^scene\.pcx with seed/);
    assert.deepEqual((await offeredNames(page)).sort(), ['scene.pc$', 'scene.png', 'scene.srd']);
    await assertCanvasIs(page, nativeFiles(scene, second).files['scene.srd']);
    const runs = await runsOf(page);
    await page.click('#again');
    await waitForRuns(page, runs + 1);
    assert.match(await statusOf(page), /^scene\.pcx with seed/, 'Make again uses the newest picture');
  } },
  { fault: '"?" opens the help away from the seed field, and is typed into the field', async check(page) {
    await choose(page, scene);
    await page.$eval('#help', (help) => { help.hidden = true; });
    await page.focus('#seed');
    await page.keyboard.press('End');
    await page.keyboard.type('?');
    assert.match(await fieldSecond(page), /\?$/, 'the key reached the field');
    assert.equal(await page.$eval('#help', (help) => help.hidden), true);
    await page.focus('#fullscreen');
    await page.keyboard.type('?');
    await page.waitForFunction(() => !document.getElementById('help').hidden);
    await page.keyboard.type('?');
    await page.waitForFunction(() => document.getElementById('help').hidden);
  } },
  { fault: 'a modifier key pressed alone does not end full screen; another key does', async check(page) {
    await choose(page, scene);
    await page.evaluate(() => {
      window.keysSeen = [];
      document.addEventListener('keyup', (event) => window.keysSeen.push(event.key));
    });
    await page.focus('#fullscreen');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    for (const key of ['Shift', 'Control', 'Alt', 'Meta']) {
      await page.keyboard.press(key);
      await page.waitForFunction((k) => window.keysSeen.includes(k), {}, key);
      assert.notEqual(await page.evaluate(() => document.fullscreenElement), null, `after ${key}`);
    }
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.fullscreenElement === null);
  } },
];

for (const { fault, check } of FAULTS) {
  test(`chromium: ${fault}`, async () => {
    const page = await openTab(mainSession());
    try {
      await check(page);
    } finally {
      await page.close();
    }
  });
}

test('chromium: "Try the example" shows the example\'s stereogram, and a picture dropped anywhere is converted', async () => {
  const own = await openPage('chromium');
  try {
    const { page } = own;
    const runs = await runsOf(page);
    await page.click('#example');
    await waitForRuns(page, runs + 1);
    assert.match(await statusOf(page), /^scene\.pcx with seed/);
    assert.deepEqual((await offeredNames(page)).sort(), ['scene.pc$', 'scene.png', 'scene.srd']);
    await assertCanvasIs(page, nativeFiles(scene, await fieldSecond(page)).files['scene.srd']);

    await dropFiles(page, [path.join(work, 'grey.png')]);
    await waitForRuns(page, runs + 2);
    assert.match(await statusOf(page), /^grey\.png \(depths from its brightness\) with seed/);
    assert.equal(await page.$eval('#picture', (input) => input.files[0] && input.files[0].name), 'grey.png',
      'the file field names the dropped picture');
    assert.equal(await page.$eval('#drop', (overlay) => overlay.hidden), true);
    await assertCanvasIs(page, nativeFiles(path.join(work, 'grey.png'), await fieldSecond(page)).files['grey.srd']);
    assert.deepEqual(own.requests.filter((url) => !/^(file|data|blob):/.test(url)), [], 'the example needs no network');
  } finally {
    await own.browser.close();
  }
});

// The first visit from a phone to a desktop. The screenshots are kept in the
// web build folder, to be looked at.
const SHOTS = path.join(WEB_BUILD, 'screenshots');
for (const [width, height, ratio] of [[360, 740, 2], [768, 1024, 1], [1280, 720, 1]]) {
  test(`chromium: the page reads well ${width} px wide`, async () => {
    const own = await openPage('chromium', { viewport: { width, height, deviceScaleFactor: ratio, isMobile: width < 500 } });
    try {
      const { page } = own;
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SHOTS, `first-visit-${width}.png`) });
      const runs = await runsOf(page);
      await page.click('#example');
      await waitForRuns(page, runs + 1);
      await page.screenshot({ path: path.join(SHOTS, `example-${width}.png`) });
      const look = await page.evaluate(() => {
        const box = (id) => {
          const { left, top, right, bottom, width } = document.getElementById(id).getBoundingClientRect();
          return { left, top, right, bottom, width };
        };
        const label = document.querySelector('label[for=seed]').getBoundingClientRect();
        const field = box('seed');
        const view = document.getElementById('view');
        return {
          innerWidth, scrollWidth: document.documentElement.scrollWidth,
          secondOnOneLine: label.top < field.bottom && field.top < label.bottom && label.right <= field.left,
          example: box('example').bottom <= innerHeight,
          lead: document.querySelector('.lead').textContent,
          note: document.getElementById('seed-note').textContent,
          view: box('view').width, canvas: box('stereogram'),
          innerScroll: view.scrollHeight > view.clientHeight,
        };
      });
      assert.equal(look.innerWidth, width);
      assert.ok(look.scrollWidth <= width, `nothing sticks out sideways: ${look.scrollWidth}`);
      assert.ok(look.secondOnOneLine, '"Seed" and its field share a line');
      assert.ok(look.example, '"Try the example" is on the first screen');
      assert.match(look.lead, /two white squares near the bottom become three/);
      assert.match(look.note, /same seed gives the same picture/);
      assert.ok(look.view >= Math.min(width, 640), 'the view is as wide as the screen or the picture');
      assert.ok(look.canvas.right <= width, 'the picture fits the width');
      // After the example the picture is in view, a phone's scrolled to it,
      // and the view itself has no scroll bar over the picture.
      assert.ok(look.canvas.top >= 0 && look.canvas.bottom <= height, `the whole picture is on the screen: ${JSON.stringify(look.canvas)}`);
      assert.equal(look.innerScroll, false, 'no scroll bar inside the view');

      // The choices are folded on a first visit; unfolded, each label keeps
      // to its field and nothing sticks out.
      assert.equal(await page.$eval('#choices', (details) => details.open), false, 'the choices start folded');
      await page.click('#choices summary');
      await page.waitForFunction(() => document.getElementById('choices').open);
      await page.screenshot({ path: path.join(SHOTS, `choices-${width}.png`) });
      const unfolded = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        split: [...document.querySelectorAll('.choices .field')].filter((field) => {
          const [a, b] = [...field.children].map((child) => child.getBoundingClientRect());
          return !(a.top < b.bottom && b.top < a.bottom);
        }).map((field) => field.textContent.trim()),
      }));
      assert.ok(unfolded.scrollWidth <= width, `nothing sticks out sideways: ${unfolded.scrollWidth}`);
      assert.deepEqual(unfolded.split, [], 'each choice shares a line with its label');
    } finally {
      await own.browser.close();
    }
  });
}

// Waits until full screen is laid out: the view fills the screen and the
// canvas is at the scale it should be.
function waitForFullScreen(page, scale) {
  return page.waitForFunction((s) => {
    const view = document.getElementById('view');
    const canvas = document.getElementById('stereogram');
    return document.fullscreenElement === view && view.clientWidth === innerWidth &&
      view.clientHeight === innerHeight && canvas.width === 640 * s;
  }, {}, scale);
}

// The largest scale at which the dots, which repeat every 90 picture pixels,
// lie under 6 cm apart on a screen of 96 CSS pixels an inch, ratio device
// pixels each: CSS's inch is all the browser tells of the glass.
function scaleUnder6cm(ratio) {
  let scale = 1;
  while (((scale + 1) * 90) / (96 * ratio) * 2.54 < 6) ++scale;
  return scale;
}

// Full-screen: the whole screenshot, black but for the picture at the largest
// whole scale in device pixels that keeps the dots under 6 cm apart, centred
// on whole device pixels; on a screen smaller than the picture, cropped
// evenly on each side where that keeps the guide squares (rows 456..465),
// which on 600 x 400 it would not: rows 76..475 are shown, not 40..439. A
// large screen of low density (1920 x 1440 at a ratio of 1) would fit a
// scale of 3, whose dots lie 7.1 cm apart.
for (const [ratio, screenWidth, screenHeight, cropped] of [[1, 800, 600], [1.5, 800, 600], [2, 800, 600], [1, 1920, 1440],
  [1, 600, 400, [-20, -76]]]) {
  test(`chromium: full screen is pixel-exact at a device pixel ratio of ${ratio} on ${screenWidth} x ${screenHeight}`, async () => {
    const own = await openPage('chromium', { ratio, screenWidth, screenHeight });
    try {
      const { page } = own;
      await convert(page, scene, SECOND);
      const bits = nativeFiles(scene, SECOND).files['scene.srd'];
      if (ratio !== 1) {
        // In the page too, the picture lies on whole device pixels, up to
        // where the view ends.
        const place = await page.evaluate(() => {
          const canvas = document.getElementById('stereogram').getBoundingClientRect();
          const view = document.getElementById('view').getBoundingClientRect();
          return { left: canvas.left * devicePixelRatio, top: canvas.top * devicePixelRatio,
            width: canvas.width * devicePixelRatio, bottom: Math.min(canvas.bottom, view.bottom, innerHeight) * devicePixelRatio };
        });
        // Layout keeps 1/64 of a CSS pixel, so a place of 2/3 of one is a
        // hair off; painting then snaps it to the device pixel.
        for (const key of ['left', 'top', 'width']) {
          assert.ok(Math.abs(place[key] - Math.round(place[key])) < 0.05, JSON.stringify(place));
          place[key] = Math.round(place[key]);
        }
        const shot = await screenshot(page);
        const scale = place.width / WIDTH;
        const area = { x0: place.left, y0: place.top, x1: place.left + place.width, y1: Math.floor(place.bottom) };
        assert.equal(pictureMismatches(shot, bits, { left: place.left, top: place.top, scale, area }), 0, 'the view in the page');
      }
      const width = screenWidth * ratio, height = screenHeight * ratio;
      const scale = Math.max(1, Math.min(Math.floor(Math.min(width / WIDTH, height / HEIGHT)), scaleUnder6cm(ratio)));
      const [left, top] = cropped || [Math.trunc((width - WIDTH * scale) / 2), Math.trunc((height - HEIGHT * scale) / 2)];
      await page.focus('#fullscreen');
      await page.keyboard.press('Enter');
      await waitForFullScreen(page, scale);
      const shot = await screenshot(page);
      assert.deepEqual([shot.width, shot.height], [width, height]);
      assert.equal(pictureMismatches(shot, bits, { left, top, scale }), 0, `scale ${scale} at ${left}, ${top}`);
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
