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
const { openPage, convert, canvasImage, downloadAll } = require('./browsers');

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
// typed, and the downloads offered.
function mainCases(pictures) {
  const { work, scene, old } = pictures;
  return [
    { what: 'a PCX picture', file: scene, program: scene, second: SECOND,
      offered: ['scene.pc$', 'scene.png', 'scene.srd'] },
    { what: 'a PCX file the program refuses: its reason, and the flat scene', file: old, program: old, second: SECOND,
      offered: ['old.pc$', 'old.png', 'old.srd'], problems: ['tavelin: old.pcx: not a version 5 PCX file'] },
    { what: 'a colour PNG: the depths of Pillow\'s grey conversion', file: path.join(work, 'colour.png'),
      program: path.join(work, 'colour.pcx'), second: SECOND + 1,
      offered: ['colour.pc$', 'colour.pcx', 'colour.srd', 'colour-stereogram.png'], depthPcx: 'colour.pcx' },
    { what: 'a grey PNG: the depths of Pillow\'s grey conversion', file: path.join(work, 'grey.png'),
      program: path.join(work, 'grey.pcx'), second: SECOND + 2,
      offered: ['grey.pc$', 'grey.pcx', 'grey.srd', 'grey-stereogram.png'], depthPcx: 'grey.pcx' },
  ];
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

      const files = await downloadAll(session);
      assert.deepEqual(Object.keys(files).sort(), [...c.offered].sort());
      for (const name of [`${stem}.srd`, `${stem}.pc$`]) assert.ok(files[name].equals(native.files[name]), `${name} byte for byte`);
      assertPngIs(files[c.offered.find((name) => name.endsWith('.png'))], bits);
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
  return { pictures, session: () => session };
}

module.exports = { SECOND, makePictures, nativeFiles, assertCanvasIs, assertPngIs, defineMainCases };
