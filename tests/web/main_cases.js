// The page's main cases, the same in every browser: a PCX picture, a PCX file
// the program refuses, PNG pictures and a picture the browser decodes, each
// against the program's own test build at the same second: the canvas, the
// problem lines and every download byte for byte.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const { SOURCE_DIR, WIDTH, HEIGHT, randomBytes, pcxFile, encodeRows, tempDir, runNative, pictureMismatches, python } =
  require('./support');
const { openPage, choose, convert, setChoices, runsOf, waitForRuns, canvasImage, downloadAll } = require('./browsers');

const SECOND = 1797457671;

// Pictures: the example, a version 3 PCX file and, made by Pillow, PNG
// pictures of several kinds, a palette picture both as a GIF (which the
// browser decodes) and as a PNG of the same pixels (which the program reads),
// and pictures cut short.
function makePictures() {
  const work = tempDir('tavelin-web-test-');
  const pictures = { work, scene: path.join(SOURCE_DIR, 'examples', 'scene.pcx'), old: path.join(work, 'old.pcx') };
  fs.writeFileSync(pictures.old, pcxFile({ version: 3, data: encodeRows(randomBytes(WIDTH * HEIGHT, 5), WIDTH, HEIGHT) }));
  python(`
import struct, sys
from PIL import Image
folder = sys.argv[1]
colour = Image.new('RGB', (640, 480))
colour.putdata([((x * 7 + y * 3) & 255, (x * y >> 8) & 255, (x ^ y) & 255) for y in range(480) for x in range(640)])
colour.save(folder + '/colour.png')
grey = Image.new('L', (640, 480))
grey.putdata([max(0, 255 - int(((x - 320) ** 2 + (y - 240) ** 2) ** 0.5)) for y in range(480) for x in range(640)])
grey.save(folder + '/grey.png')
grey.convert('L').resize((640, 480)).convert('P').save(folder + '/grey.pcx', format='PCX')
grey.resize((800, 600)).convert('P').save(folder + '/large.pcx', format='PCX')
grey.resize((320, 240)).save(folder + '/small.png')
# 16 bits a pixel, values that are no multiple of 257, at another size.
deep = [(x * 97 + y * 13 + (x * y) % 251) % 65536 for y in range(500) for x in range(700)]
Image.frombytes('I;16', (700, 500), struct.pack('<%dH' % len(deep), *deep)).save(folder + '/deep.png')
few = colour.resize((320, 240)).quantize(200)
few.save(folder + '/few.gif')
few.save(folder + '/few.png')
for kind in ('png', 'jpg', 'gif'):
    grey.save(folder + '/whole.' + kind)
    data = open(folder + '/whole.' + kind, 'rb').read()
    open(folder + '/cut.' + kind, 'wb').write(data[:len(data) // 2])
`, [work]);
  return pictures;
}

// The program's files for a picture at a second, run under the picture's
// name, and with --png, which saves the stereogram's PNG file alone.
function nativeFiles(picture, second, options = []) {
  const name = path.basename(picture);
  return runNative(name, name, fs.readFileSync(picture), second, options);
}

// The PNG the page offers, against the stereogram.
function assertPngIs(bytes, bits) {
  const png = PNG.sync.read(bytes);
  assert.deepEqual([png.width, png.height], [WIDTH, HEIGHT]);
  assert.equal(pictureMismatches(png, bits), 0, 'the PNG is the stereogram');
}

async function assertCanvasIs(page, bits) {
  const image = await canvasImage(page);
  const scale = image.width / WIDTH;
  assert.ok(Number.isInteger(scale) && image.height === HEIGHT * scale, `canvas ${image.width} x ${image.height}`);
  assert.equal(pictureMismatches(image, bits, { scale }), 0, 'the canvas is the stereogram');
}

// Each case: the file chosen, the picture the program is run on, the second
// typed, the downloads offered (the PNG first) and the advice shown under
// the picture's lines.
function mainCases(pictures) {
  const { work, scene, old } = pictures;
  const at = (name) => path.join(work, name);
  const colourHint = /brightness is used as depth.*A photo is not a depth map: make one from it first/;
  return [
    { what: 'a PCX picture', file: scene, program: scene, second: SECOND,
      offered: ['scene.png', 'scene.srd', 'scene.pc$'] },
    { what: 'a PCX file the program refuses: its reason, the flat scene, nothing to save, and what to do instead',
      file: old, program: old, second: SECOND, offered: [],
      problems: ['tavelin: old.pcx: not a version 5 PCX file'],
      hint: /^Nothing to save: the file was refused.* Drop the depth picture itself instead \(a PNG/ },
    { what: 'a PCX picture larger than 640 x 480: the program\'s line about it, and its files',
      file: at('large.pcx'), program: at('large.pcx'), second: SECOND + 5,
      offered: ['large.png', 'large.srd', 'large.pc$'],
      problems: ['tavelin: large.pcx: larger than 640 x 480 pixels: only its top-left 640 x 480 is used'] },
    { what: 'a colour PNG, read by the program itself, and a word that brightness is taken as depth',
      file: at('colour.png'), program: at('colour.png'), second: SECOND + 1,
      offered: ['colour-stereogram.png', 'colour.srd', 'colour.pc$'], hint: colourHint },
    { what: 'a grey PNG', file: at('grey.png'), program: at('grey.png'), second: SECOND + 2,
      offered: ['grey-stereogram.png', 'grey.srd', 'grey.pc$'] },
    { what: 'a 16-bit grey PNG of another size', file: at('deep.png'), program: at('deep.png'), second: SECOND + 3,
      offered: ['deep-stereogram.png', 'deep.srd', 'deep.pc$'] },
    { what: 'a palette GIF of another size, decoded by the browser: grey levels and fitting by the program\'s rules',
      file: at('few.gif'), program: at('few.png'), second: SECOND + 4,
      offered: ['few.png', 'few.srd', 'few.pc$', 'few.pcx'], hint: colourHint },
    // The choices, each alone and together, as the program's options.
    ...[['--size=1000x300'], ['--eye-separation=240'], ['--depth=0.5'], ['--cross-eyed'], ['--oversample=4']]
      .map((choices, i) => ({ what: `the example with ${choices.join(' ')}`, file: scene, program: scene,
        second: SECOND + 10 + i, offered: ['scene.png', 'scene.srd', 'scene.pc$'], choices })),
    { what: 'a palette GIF, decoded by the browser, at another size: scaled by the program\'s rule for PNG pictures',
      file: at('few.gif'), program: at('few.png'), second: SECOND + 15, offered: ['few.png', 'few.srd', 'few.pc$'],
      hint: colourHint, choices: ['--size=900x700', '--cross-eyed'] },
    { what: 'a grey PNG with every choice at once', file: at('grey.png'), program: at('grey.png'), second: SECOND + 20,
      offered: ['grey-stereogram.png', 'grey.srd', 'grey.pc$'],
      choices: ['--size=800x600', '--eye-separation=200', '--depth=.25', '--cross-eyed', '--oversample=3'] },
  ];
}

// Values the program refuses, each given its line, with nothing made.
const REFUSED_CHOICES = [['--size=0x0'], ['--size=9000x9000'], ['--depth=1'], ['--eye-separation=-3'], ['--oversample=99'],
  ['--size=100x100', '--eye-separation=120']];

// Files of which nothing is made, each with its line, and whole files of
// the same kinds, which are made. A PNG file is the program's to refuse.
function refusalCases(pictures) {
  const { work } = pictures;
  const cut = 'the file ends before the picture does \\(it was cut short\\), so nothing was made\\.';
  return [
    { file: path.join(work, 'cut.png'), status: /^cut\.png: nothing was made:$/, program: true },
    ...['jpg', 'gif'].map((kind) => ({ file: path.join(work, `cut.${kind}`), status: new RegExp(`^cut\\.${kind}: ${cut}$`) })),
    ...['png', 'jpg', 'gif'].map((kind) => ({ file: path.join(work, `whole.${kind}`),
      status: new RegExp(`^whole\\.${kind} \\(depths from its brightness\\) with seed`) })),
  ];
}

function hintOf(page) {
  return page.$eval('#hint', (line) => (line.hidden ? '' : line.textContent));
}

function problemsOf(page) {
  return page.$$eval('#problems li', (items) => items.map((item) => item.textContent));
}

// Defines the main cases as tests in one page of the given browser.
function defineMainCases(kind) {
  const pictures = makePictures();
  let session;
  before(async () => { session = await openPage(kind); });
  after(async () => { if (session) await session.browser.close(); });

  for (const c of mainCases(pictures)) {
    test(`${kind}: ${c.what}`, async () => {
      const { page } = session;
      const choices = c.choices || [];
      await setChoices(page, choices);
      const first = await convert(page, c.file, c.second);
      assert.ok(Math.abs(first - Date.now() / 1000) < 60, 'the first run is of the current second');
      const native = nativeFiles(c.program, c.second, choices);
      const stem = path.basename(c.program).replace(/\.[^.]*$/, '');
      const bits = native.files[`${stem}.srd`];
      assert.deepEqual(native.problems, c.problems || []);
      assert.deepEqual(await problemsOf(page), native.problems);
      // The view of a picture of another size is the display's part.
      if (!bits || bits.length === WIDTH * HEIGHT / 8) await assertCanvasIs(page, bits);
      const hint = await hintOf(page);
      if (c.hint) assert.match(hint, c.hint);
      else assert.equal(hint, '');

      const files = await downloadAll(session);
      assert.deepEqual(Object.keys(files), c.offered);
      assert.equal(await page.$eval('#downloads', (downloads) => downloads.hidden), c.offered.length === 0);
      if (c.offered.length === 0) return;
      for (const name of [`${stem}.srd`, `${stem}.pc$`]) assert.ok(files[name].equals(native.files[name]), `${name} byte for byte`);
      // The PNG is the one the program saves with --png, byte for byte, and
      // decodes, in pngjs, to the stereogram.
      const saved = Object.values(nativeFiles(c.program, c.second, [...choices, '--png']).files);
      assert.equal(saved.length, 1);
      assert.ok(files[c.offered[0]].equals(saved[0]), `${c.offered[0]} byte for byte`);
      if (choices.length === 0) assertPngIs(files[c.offered[0]], bits);
    });
  }
  test(`${kind}: a choice the program refuses gets its line, and nothing is shown or offered; a good one is made`, async () => {
    const { page } = session;
    await setChoices(page, []);
    await convert(page, pictures.scene, SECOND);
    for (const choices of REFUSED_CHOICES) {
      await setChoices(page, choices);
      await convert(page, pictures.scene, SECOND);
      const native = nativeFiles(pictures.scene, SECOND, choices);
      assert.equal(native.status, 2);
      assert.equal(native.problems.length, 1);
      const status = await page.$eval('#status', (line) => {
        const box = line.getBoundingClientRect();
        return { text: line.textContent, red: line.classList.contains('refused'), seen: box.top >= 0 && box.bottom <= innerHeight };
      });
      assert.deepEqual(status, { text: native.problems[0], red: true, seen: true }, choices.join(' '));
      assert.equal(await page.$eval('#stereogram', (canvas) => canvas.getAttribute('aria-label')), 'No stereogram yet');
      assert.deepEqual(await problemsOf(page), []);
      assert.equal(await page.$eval('#downloads', (downloads) => downloads.hidden), true);
      assert.equal(await page.$$eval('#downloads a:not([hidden])', (links) => links.length), 0);
      await assertCanvasIs(page, new Uint8Array(38400));
    }
    // The picture stays chosen: a better value and Make again make it.
    await setChoices(page, ['--depth=0.5']);
    const runs = await runsOf(page);
    await page.click('#again');
    await waitForRuns(page, runs + 1);
    await assertCanvasIs(page, nativeFiles(pictures.scene, SECOND, ['--depth=0.5']).files['scene.srd']);
    assert.equal(await page.$eval('#downloads', (downloads) => downloads.hidden), false);
    assert.equal(await page.$eval('#status', (line) => line.classList.contains('refused')), false, 'no longer red');
    await setChoices(page, []);
  });
  test(`${kind}: a picture cut short is refused with its line and nothing made; a whole one is made`, async () => {
    const { page } = session;
    await choose(page, pictures.scene);
    for (const c of refusalCases(pictures)) {
      await choose(page, c.file);
      const status = await page.$eval('#status', (line) => line.textContent);
      assert.match(status, c.status, c.file);
      const problems = await problemsOf(page);
      if (c.program) assert.deepEqual(problems, nativeFiles(c.file, SECOND).problems);
      else assert.deepEqual(problems, []);
      if (/nothing was made/.test(status)) {
        assert.equal(await page.$eval('#downloads', (downloads) => downloads.hidden), true);
        await assertCanvasIs(page, new Uint8Array(38400));
      }
    }
  });
  return { pictures, session: () => session };
}

module.exports = { SECOND, makePictures, nativeFiles, assertCanvasIs, assertPngIs, defineMainCases };
