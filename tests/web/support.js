// What the web tests share: where the builds are, pictures made to order, and
// runs of the program's own test build at a fixed clock.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const SOURCE_DIR = path.resolve(__dirname, '..', '..');
const WEB_BUILD = process.env.TAVELIN_WEB_BUILD || path.join(SOURCE_DIR, 'build-web');
const SEAMED = process.env.TAVELIN_SEAMED || path.join(SOURCE_DIR, 'build', 'tavelin_seamed');
const PYTHON = '/usr/bin/python3';
const WIDTH = 640;
const HEIGHT = 480;

function loadCore() {
  return require(path.join(WEB_BUILD, 'tavelin_core.js'))();
}

// A deterministic byte stream, so pictures are the same on every run.
function randomBytes(count, seed) {
  const bytes = new Uint8Array(count);
  let state = seed >>> 0;
  for (let i = 0; i < count; ++i) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    bytes[i] = state >>> 16;
  }
  return bytes;
}

// A 256-colour version 5 PCX file. rows: arrays of packet bytes, already
// encoded, or fields to override in the header.
function pcxFile({ version = 5, width = WIDTH, height = HEIGHT, ymin = 0, ymax, bytesPerLine, data, trailer = true }) {
  const header = Buffer.alloc(128);
  header[0] = 10;
  header[1] = version;
  header[2] = 1;
  header[3] = 8;
  header.writeUInt16LE(width - 1, 8);
  header.writeUInt16LE(ymin, 6);
  header.writeUInt16LE(ymax === undefined ? ymin + height - 1 : ymax, 10);
  header[65] = 1;
  header.writeUInt16LE(bytesPerLine === undefined ? width : bytesPerLine, 66);
  header.writeUInt16LE(1, 68);
  const palette = Buffer.alloc(769);
  palette[0] = 12;
  for (let i = 0; i < 256; ++i) palette.fill(i, 1 + 3 * i, 4 + 3 * i);
  return Buffer.concat([header, Buffer.from(data), trailer ? palette : Buffer.alloc(0)]);
}

// Packets for rows of depths, runs of up to 63.
function encodeRows(depths, width, height) {
  const out = [];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width;) {
      const value = depths[y * width + x];
      let run = 1;
      while (run < 63 && x + run < width && depths[y * width + x + run] === value) ++run;
      if (run > 1 || value >= 0xc0) out.push(0xc0 | run);
      out.push(value);
      x += run;
    }
  }
  return out;
}

// Removed when the test file ends, browser profiles and downloads included.
const madeDirs = [];
process.on('exit', () => {
  for (const dir of madeDirs) fs.rmSync(dir, { recursive: true, force: true });
});

function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  madeDirs.push(dir);
  return dir;
}

// The program's test build run as `tavelin_seamed [OPTION]... ARGUMENT` in a
// folder holding the picture under the name given (the completed name for a
// PCX file). Returns its transcript, problem lines and every file it left
// there.
function runNative(argument, completedName, bytes, second, options = []) {
  const dir = tempDir('tavelin-native-');
  try {
    if (bytes !== null) fs.writeFileSync(path.join(dir, completedName), bytes);
    const env = { PATH: process.env.PATH, TAVELIN_TEST_TIME: String(second) };
    const run = spawnSync(SEAMED, [...options, argument], { cwd: dir, env, input: '', encoding: 'latin1' });
    if (run.error) throw run.error;
    const files = {};
    for (const name of fs.readdirSync(dir)) {
      if (name !== completedName) files[name] = fs.readFileSync(path.join(dir, name));
    }
    const problems = run.stderr.split('\n').filter((line) => line !== '' && !line.includes('could not be shown'));
    return { status: run.status, transcript: run.stdout, problems, files };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Pixels of an RGBA image (pngjs's { width, height, data }) that differ from
// the bitmap drawn with each of its pixels a scale x scale square, its corner
// at left, top: white for a set bit, black for a clear one and around the
// picture. Only the area from left, top up to right, bottom is looked at;
// by default the whole image.
function pictureMismatches(image, bits, { left = 0, top = 0, scale = 1, area = {} } = {}) {
  const { x0 = 0, y0 = 0, x1 = image.width, y1 = image.height } = area;
  let wrong = 0;
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) {
      const px = Math.floor((x - left) / scale), py = Math.floor((y - top) / scale);
      const inside = px >= 0 && py >= 0 && px < WIDTH && py < HEIGHT;
      const value = inside && (bits[py * 80 + (px >> 3)] >> (7 - (px & 7))) & 1 ? 255 : 0;
      const i = 4 * (y * image.width + x);
      const d = image.data;
      if (d[i] !== value || d[i + 1] !== value || d[i + 2] !== value || d[i + 3] !== 255) ++wrong;
    }
  }
  return wrong;
}

function python(script, args) {
  const run = spawnSync(PYTHON, ['-c', script, ...args], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`python failed: ${run.stderr}`);
  return run.stdout;
}

module.exports = {
  SOURCE_DIR, WEB_BUILD, SEAMED, WIDTH, HEIGHT,
  loadCore, randomBytes, pcxFile, encodeRows, tempDir, runNative, pictureMismatches, python,
};
