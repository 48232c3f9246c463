// The page's main cases, the same in every browser: a PCX picture, a PCX file
// the program refuses and PNG pictures, each against the program's own test
// build at the same second: the canvas, the problem lines and every download
// byte for byte.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const { SOURCE_DIR, WIDTH, HEIGHT, randomBytes, pcxFile, encodeRows, tempDir, runNative, pictureMismatches, python } =
  require('./support');
const { openPage, choose, convert, canvasImage, downloadAll } = require('./browsers');

const SECOND = 1797457671;

// Pictures: the example, a version 3 PCX file and, made by Pillow, a colour
// and a grey PNG with the PCX files that Pillow's grey conversion makes of
// them.
function makePictures() {
  const work = tempDir('tavelin-web-test-');
  const pictures = { work, scene: path.join(SOURCE_DIR, 'examples', 'scene.pcx'), old: path.join(work, 'old.pcx') };
  fs.writeFileSync(pictures.old, pcxFile({ version: 3, data: encodeRows(randomBytes(WIDTH * HEIGHT, 5), WIDTH, HEIGHT) }));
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
# Pictures cut short in the middle of their picture data, and whole ones of
# the same kinds.
for kind in ('png', 'jpg', 'gif'):
    grey.save(folder + '/whole.' + kind)
    data = open(folder + '/whole.' + kind, 'rb').read()
    open(folder + '/cut.' + kind, 'wb').write(data[:len(data) // 2])
`, [work]);
  return pictures;
}

// The program's files for a picture at a second, run under the picture's name.
function nativeFiles(pcxPath, second) {
  const name = path.basename(pcxPath);
  return runNative(name, name, fs.readFileSync(pcxPath), second);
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
  return [
    { what: 'a PCX picture', file: scene, program: scene, second: SECOND,
      offered: ['scene.png', 'scene.srd', 'scene.pc$'] },
    { what: 'a PCX file the program refuses: its reason, the flat scene, nothing to save, and what to do instead',
      file: old, program: old, second: SECOND, offered: [],
      problems: ['tavelin: old.pcx: not a version 5 PCX file'],
      hint: /^Nothing to save: the file was refused.* Drop the depth picture itself instead \(a PNG/ },
    { what: 'a colour PNG: the depths of Pillow\'s grey conversion, and a word that brightness is taken as depth',
      file: path.join(work, 'colour.png'), program: path.join(work, 'colour.pcx'), second: SECOND + 1,
      offered: ['colour-stereogram.png', 'colour.srd', 'colour.pc$', 'colour.pcx'], depthPcx: 'colour.pcx',
      hint: /brightness is used as depth.*A photo is not a depth map: make one from it first/ },
    { what: 'a grey PNG: the depths of Pillow\'s grey conversion', file: path.join(work, 'grey.png'),
      program: path.join(work, 'grey.pcx'), second: SECOND + 2,
      offered: ['grey-stereogram.png', 'grey.srd', 'grey.pc$', 'grey.pcx'], depthPcx: 'grey.pcx' },
  ];
}

// Files of which nothing is made, each with its one line, and whole files of
// the same kinds, which are made.
function refusalCases(pictures) {
  const { work } = pictures;
  const cut = 'the file ends before the picture does \\(it was cut short\\), so nothing was made\\.';
  return [
    ...['png', 'jpg', 'gif'].map((kind) => ({ file: path.join(work, `cut.${kind}`), status: new RegExp(`^cut\\.${kind}: ${cut}$`) })),
    ...['png', 'jpg', 'gif'].map((kind) => ({ file: path.join(work, `whole.${kind}`), status: new RegExp(`^whole\\.pcx \\(.*\\) at second`) })),
  ];
}

function hintOf(page) {
  return page.$eval('#hint', (line) => (line.hidden ? '' : line.textContent));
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
      const first = await convert(page, c.file, c.second);
      assert.ok(Math.abs(first - Date.now() / 1000) < 60, 'the first run is of the current second');
      const native = nativeFiles(c.program, c.second);
      const stem = path.basename(c.program, '.pcx');
      const bits = native.files[`${stem}.srd`];
      assert.deepEqual(native.problems, c.problems || []);
      assert.deepEqual(await page.$$eval('#problems li', (items) => items.map((item) => item.textContent)), native.problems);
      await assertCanvasIs(page, bits);
      const hint = await hintOf(page);
      if (c.hint) assert.match(hint, c.hint);
      else assert.equal(hint, '');

      const files = await downloadAll(session);
      assert.deepEqual(Object.keys(files), c.offered);
      assert.equal(await page.$eval('#downloads', (downloads) => downloads.hidden), c.offered.length === 0);
      if (c.offered.length === 0) return;
      for (const name of [`${stem}.srd`, `${stem}.pc$`]) assert.ok(files[name].equals(native.files[name]), `${name} byte for byte`);
      assertPngIs(files[c.offered[0]], bits);
      if (c.depthPcx) {
        // The depth picture the page made, read by Pillow, against Pillow's own.
        const saved = path.join(tempDir('tavelin-depth-'), c.depthPcx);
        fs.writeFileSync(saved, files[c.depthPcx]);
        const same = python(`
import sys
from PIL import Image
print(list(Image.open(sys.argv[1]).getdata()) == list(Image.open(sys.argv[2]).getdata()))
`, [saved, c.program]);
        assert.equal(same.trim(), 'True');
      }
    });
  }
  test(`${kind}: a picture cut short is refused with one line and nothing made; a whole one is made`, async () => {
    const { page } = session;
    await choose(page, pictures.scene);
    for (const c of refusalCases(pictures)) {
      await choose(page, c.file);
      const status = await page.$eval('#status', (line) => line.textContent);
      assert.match(status, c.status, c.file);
      if (/nothing was made/.test(status)) {
        assert.equal(await page.$eval('#downloads', (downloads) => downloads.hidden), true);
        await assertCanvasIs(page, new Uint8Array(38400));
      }
    }
  });
  return { pictures, session: () => session };
}

module.exports = { SECOND, makePictures, nativeFiles, assertCanvasIs, assertPngIs, defineMainCases };
