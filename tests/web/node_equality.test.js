// The page's converter under node against the program's own test build: at
// the same second, on the same picture, the same files under the same names,
// the same transcript and the same problem lines. All cases run one after
// another in one module, as in one page, each against a fresh process.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SOURCE_DIR, WIDTH, HEIGHT, loadCore, randomBytes, pcxFile, encodeRows, runNative, tempDir, python } =
  require('./support');

const scene = fs.readFileSync(path.join(SOURCE_DIR, 'examples', 'scene.pcx'));
const busy = pcxFile({ data: encodeRows(randomBytes(WIDTH * HEIGHT, 7), WIDTH, HEIGHT) });
const small = pcxFile({ width: 320, height: 200, data: encodeRows(randomBytes(320 * 200, 9).map((v) => v & 0xf0), 320, 200) });

// PNG files of several kinds, made by Pillow, and damaged ones.
const pngs = (() => {
  const folder = tempDir('tavelin-png-');
  python(`
import struct, sys, zlib
from PIL import Image
folder = sys.argv[1]
grey = Image.new('L', (640, 480))
grey.putdata([(x * 3 + y * 5 + (x * y) % 7) & 255 for y in range(480) for x in range(640)])
grey.save(folder + '/grey.png')
deep = [(x * 97 + y * 13 + (x * y) % 251) % 65536 for y in range(300) for x in range(1000)]
Image.frombytes('I;16', (1000, 300), struct.pack('<%dH' % len(deep), *deep)).save(folder + '/deep.png')
rgba = Image.new('RGBA', (333, 777))
rgba.putdata([(x & 255, y & 255, (x * y) & 255, (x + y) & 255) for y in range(777) for x in range(333)])
rgba.save(folder + '/rgba.png')
rgba.convert('RGB').quantize(77).save(folder + '/palette.png')
grey.resize((1280, 960)).save(folder + '/interlaced.png', interlace=1)
data = open(folder + '/grey.png', 'rb').read()
open(folder + '/cut.png', 'wb').write(data[:len(data) * 2 // 3])
bad = bytearray(data)
bad[40] ^= 1
open(folder + '/badcrc.png', 'wb').write(bytes(bad))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
# 60000 x 60000 grey pixels declared, a few bytes of image data.
bomb = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 0, 0, 0, 0))
bomb += chunk(b'IDAT', zlib.compress(b'\\0' * 60001 * 4)) + chunk(b'IEND', b'')
open(folder + '/bomb.png', 'wb').write(bomb)
`, [folder]);
  const read = (name) => fs.readFileSync(path.join(folder, `${name}.png`));
  return Object.fromEntries(['grey', 'deep', 'rgba', 'palette', 'interlaced', 'cut', 'badcrc', 'bomb'].map((name) => [name, read(name)]));
})();

const CASES = [
  { what: 'the example scene', argument: 'scene.pcx', bytes: scene, second: 0 },
  { what: 'the example scene, a later second', argument: 'scene.pcx', bytes: scene, second: 1797457671 },
  { what: 'the example scene, low 16 bits all set', argument: 'scene.pcx', bytes: scene, second: 65535 },
  { what: 'the example scene, a second past 2038', argument: 'scene.pcx', bytes: scene, second: 2147487890 },
  { what: 'the example scene, a second past 2106', argument: 'scene.pcx', bytes: scene, second: 4294971538 },
  { what: 'the example scene, named without .pcx', argument: 'scene', bytes: scene, second: 65536 },
  { what: 'the example scene in 2065, past a 32-bit time_t', argument: 'scene.pcx', bytes: scene, second: 3000000000 },
  { what: 'the example scene at 2^32, where the clock wraps', argument: 'scene.pcx', bytes: scene, second: 2 ** 32 },
  { what: 'the example scene at a second beyond 2^32', argument: 'scene.pcx', bytes: scene, second: 99999999999 },
  { what: 'the example scene at the last second a 64-bit clock holds, given as digits', argument: 'scene.pcx', bytes: scene, second: '9223372036854775807' },
  { what: 'random depths everywhere', argument: 'busy.pcx', bytes: busy, second: 424242 },
  { what: 'a 320 x 200 picture', argument: 'small.pcx', bytes: small, second: 5 },
  { what: 'packets that run out before the last row', argument: 'cut.pcx', bytes: pcxFile({ data: encodeRows(randomBytes(WIDTH * 100, 3), WIDTH, 100) }), second: 77 },
  { what: 'a height of 65535 and rows of 1000 bytes', argument: 'huge.pcx', bytes: pcxFile({ ymin: 1, ymax: 65535, bytesPerLine: 1000, data: randomBytes(5000, 4) }), second: 78 },
  { what: 'a row length of 0', argument: 'zero.pcx', bytes: pcxFile({ bytesPerLine: 0, height: 3, data: [0xc4, 7, 1, 2, 0xc2, 9] }), second: 79 },
  { what: 'version 3 (refused)', argument: 'old.pcx', bytes: pcxFile({ version: 3, data: encodeRows(randomBytes(WIDTH * HEIGHT, 5), WIDTH, HEIGHT) }), second: 80 },
  { what: 'no palette at the end (refused)', argument: 'bare.pcx', bytes: pcxFile({ trailer: false, data: encodeRows(randomBytes(WIDTH * HEIGHT, 6), WIDTH, HEIGHT) }), second: 81 },
  { what: 'an empty file (refused)', argument: 'empty.pcx', bytes: Buffer.alloc(0), second: 82 },
  { what: 'a PNG named .pcx (refused)', argument: 'photo.pcx', bytes: Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), second: 83 },
  { what: 'no such file', argument: 'missing.pcx', bytes: null, second: 84 },
  { what: 'a .srd name that is the input name (not written)', argument: 'a.srd.pcx', bytes: scene, second: 85 },
  { what: 'a .pc$ name that is the input name (not written)', argument: 'a.pcx$', bytes: scene, second: 86 },
  { what: 'a grey PNG', argument: 'grey.png', bytes: pngs.grey, second: 87, picture: true },
  { what: 'a 16-bit grey PNG of another size', argument: 'deep.png', bytes: pngs.deep, second: 88, picture: true },
  { what: 'an RGBA PNG, its alpha ignored', argument: 'rgba.png', bytes: pngs.rgba, second: 89, picture: true },
  { what: 'a palette PNG', argument: 'palette.png', bytes: pngs.palette, second: 90, picture: true },
  { what: 'an interlaced PNG, twice the size', argument: 'interlaced.png', bytes: pngs.interlaced, second: 91, picture: true },
  { what: 'a PNG named without an extension', argument: 'depth', bytes: pngs.grey, second: 92, picture: true },
  { what: 'a PNG whose name begins with "-"', argument: '-depth.png', bytes: pngs.grey, second: 93, picture: true, options: ['--'] },
  { what: 'a PNG whose name holds ".pcx", read as a PCX file (refused)', argument: 'a.pcx.png', bytes: pngs.grey, second: 94, picture: true },
  { what: 'a PNG cut short (refused)', argument: 'cut.png', bytes: pngs.cut, second: 95, picture: true },
  { what: 'a PNG failing a checksum (refused)', argument: 'badcrc.png', bytes: pngs.badcrc, second: 96, picture: true },
  { what: 'a PNG declaring 60000 x 60000 pixels (refused)', argument: 'bomb.png', bytes: pngs.bomb, second: 97, picture: true },
  // The choices, each alone and all together, on a PCX and a PNG picture;
  // values the program refuses, before any file is written.
  ...[
    ['--size=1000x300'], ['--size=64x64'], ['--eye-separation=240'], ['--depth=0.5'], ['--cross-eyed'], ['--oversample=4'],
    ['--oversample=1'], ['--size=800x600', '--eye-separation=200', '--depth=.25', '--cross-eyed', '--oversample=3'],
  ].flatMap((choices, i) => [
    { what: `the example scene with ${choices.join(' ')}`, argument: 'scene.pcx', bytes: scene, second: 100 + i, choices },
    { what: `a grey PNG with ${choices.join(' ')}`, argument: 'grey.png', bytes: pngs.grey, second: 200 + i, picture: true, choices },
  ]),
  { what: 'a 16-bit PNG of another size, scaled to a size of its own', argument: 'deep.png', bytes: pngs.deep, second: 300,
    picture: true, choices: ['--size=1920x1080', '--oversample=2'] },
  ...[['--size=0x0'], ['--size=8193x100'], ['--size=640'], ['--depth=1'], ['--depth=0'], ['--eye-separation=-3'],
    ['--eye-separation=641'], ['--size=100x100', '--eye-separation=120'], ['--oversample=99'], ['--oversample=0']]
    .map((choices, i) => ({ what: `${choices.join(' ')} (refused)`, argument: 'scene.pcx', bytes: scene, second: 400 + i, choices,
      refused: true })),
  { what: 'the example scene again, after all that', argument: 'scene.pcx', bytes: scene, second: 0 },
];

test('the page converts as the program does, case after case in one module', async (t) => {
  const core = await loadCore();
  for (const c of CASES) {
    await t.test(c.what, () => {
      const choices = c.choices || [];
      const web = core.tavelinConvert(c.argument, c.bytes === null ? null : new Uint8Array(c.bytes), c.second, c.picture,
        choices);
      const stored = c.picture ? c.argument : web.names.input;
      const native = runNative(c.argument, stored, c.bytes, c.second, [...choices, ...(c.options || [])]);

      const webFiles = {};
      for (const output of [web.srd && [web.names.srd, web.srd], web.pcx && [web.names.pcx, web.pcx]]) {
        if (output) webFiles[output[0]] = Buffer.from(output[1].bytes);
      }
      assert.deepEqual(Object.keys(webFiles).sort(), Object.keys(native.files).sort(), 'the same files');
      for (const name of Object.keys(native.files)) {
        assert.ok(webFiles[name].equals(native.files[name]), `${name} byte for byte`);
      }
      assert.equal(web.transcript.map((line) => `${line}\n`).join(''), native.transcript, 'the same transcript');
      assert.deepEqual(web.problems, native.problems, 'the same problem lines');
      assert.equal(web.status, native.status, 'the same outcome');
      if (c.refused) {
        assert.equal(web.status, 2);
        assert.equal(web.problems.length, 1, 'one line says why');
      }
      // The stereogram's PNG file, as --png names and saves it.
      const png = runNative(c.argument, stored, c.bytes, c.second, [...choices, '--png', '--']).files;
      if (web.png === null) {
        assert.deepEqual(png, {});
      } else {
        assert.deepEqual(Object.keys(png), [web.names.png]);
        assert.ok(Buffer.from(web.png).equals(png[web.names.png]), 'the PNG byte for byte');
      }
    });
  }
});

test('saved files get the modes a login shell would give them, not the runtime\'s 0000', async () => {
  const core = await loadCore();
  const web = core.tavelinConvert('scene.pcx', new Uint8Array(scene), 1);
  assert.equal(web.srd.mode, 0o644);
  assert.equal(web.pcx.mode, 0o644);
});

test('the display memory the page shows is the saved bitmap, guide squares included', async () => {
  const core = await loadCore();
  const web = core.tavelinConvert('scene.pcx', new Uint8Array(scene), 2);
  assert.ok(Buffer.from(web.display).equals(Buffer.from(web.srd.bytes)));
  for (let row = 456; row <= 465; ++row) {
    assert.equal(web.display[row * 80 + 34], 0xff);
    assert.equal(web.display[row * 80 + 45], 0xff);
  }
});
