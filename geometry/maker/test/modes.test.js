// The strap and charm-clicker modes on the real core and solid kernel:
// with the defaults and with their fields at the ends of their ranges,
// every part is a closed, consistently oriented mesh of positive volume,
// and the parts of a build slice in PrusaSlicer from the command line.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Host, bundledProgram, discPicture } from './host_support.js';
import { skipWithoutCore } from './core_support.js';
import { modeHarness } from './solids_support.js';
import { slicerObjects } from '../../../tests/support/project_checks.mjs';
import { clearFontCache } from '../text_shapes.js';

const DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
const SLICER = '/usr/bin/prusa-slicer';
const run = promisify(execFile);

const STRAP_LOW = { strapD: 2, strapAngle: 0, strapZ: 1, strapOff: -30, strapSlot: 0, strapCham: 0, strapSeg: 6, rotObj: 0, baseH: 0.6 };
const STRAP_HIGH = { strapD: 12, strapAngle: 180, strapZ: 20, strapOff: 30, strapSlot: 24, strapSlotDir: 'doc', strapCham: 2, strapSeg: 40, rotObj: 355, baseH: 24 };
const CC_LOW = {
  ccMieng: 3, ccDay: 3, ccSau: 0.5, ccCao: 2, ccHo: 0, ccPhang: 10, ccOffX: -40, ccSoHoc: 1, ccTheoChu: false,
  ccRong: 26, ccCaoThan: 17, ccBuoc: 23, ccGonBuoc: 1.5, ccGonSau: 0.2, ccBoMep: 0, ccChuCo: 6, ccChuCao: 0.4, baseH: 0.6,
  ccVach: 'cheo',
};
const CC_HIGH = {
  ccMieng: 15, ccDay: 18, ccSau: 6, ccCao: 20, ccHo: 0.5, ccPhang: 40, ccOffX: 40, ccSoHoc: 8, ccTheoChu: false,
  ccRong: 40, ccCaoThan: 30, ccBuoc: 30, ccGonBuoc: 8, ccGonSau: 1.5, ccBoMep: 3, ccChuCo: 16, ccChuCao: 2, baseH: 24,
  ccVach: 'kimcuong', ccChu: 'WMQgj@ẤỸ', ccHuongChu: 'doc', ccLapRap: true,
};

const CASES = [
  ['strap', {}],
  ['strap', STRAP_LOW],
  ['strap', STRAP_HIGH],
  ['strap', { strapSlot: 8, strapSlotDir: 'ngang', strapAngle: 35, rotObj: 90, strapCham: 1.2 }],
  ['charmclick', { ccChu: 'ABC' }],
  ['charmclick', CC_LOW],
  ['charmclick', CC_HIGH],
  ['charmclick', { ccKieuThan: 'mau', ccVach: 'song', ccChu: 'Hi' }],
  ['charmclick', { ccVach: 'ngang', ccPhim: false }],
  ['charmclick', { ccVach: 'doc', ccThan: false }],
  // The picture body's top bevel and bands, built by the core.
  ['strap', { topBevel: true, topBevelR: 3, topBevelShape: 'vat' }],
  ['charmclick', { topBevel: true, topBevelShape: 'bac', layerBand: true }],
  // A strap body built from its lettering.
  ['strap', { thanTu: 'chu', strapCham: 1 }, { s: 'Na', font: 'BeVietnamProBold' }],
];

// The defaults and both ends of each mode's ranges go through the slicer.
const SLICED = new Set([0, 1, 2, 4, 5, 6, 10, 12]);

// Exact corners welded; every directed edge must meet its reverse once.
function meshFaults(t) {
  const ids = new Map();
  const id = (i) => {
    const key = t[i] + ',' + t[i + 1] + ',' + t[i + 2];
    if (!ids.has(key)) ids.set(key, ids.size);
    return ids.get(key);
  };
  const edges = new Map();
  let volume = 0;
  for (let k = 0; k < t.length; k += 9) {
    const v = [id(k), id(k + 3), id(k + 6)];
    for (let e = 0; e < 3; e++) {
      const key = v[e] + '>' + v[(e + 1) % 3];
      edges.set(key, (edges.get(key) || 0) + 1);
    }
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = t.slice(k, k + 9);
    volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  let faults = 0;
  for (const [key, n] of edges) {
    const [a, b] = key.split('>');
    if (n !== 1 || edges.get(b + '>' + a) !== 1) faults++;
  }
  return { faults, volume };
}

function binaryStl(file, t) {
  const count = t.length / 9;
  const out = Buffer.alloc(84 + count * 50);
  out.writeUInt32LE(count, 80);
  for (let k = 0; k < count; k++) {
    for (let j = 0; j < 9; j++) out.writeFloatLE(t[k * 9 + j], 84 + k * 50 + 12 + j * 4);
  }
  fs.writeFileSync(file, out);
}

// All parts of a build as objects where the build put them, on a bed
// large enough for the longest clicker, sliced in one run.
async function slice(dir, index, files, label) {
  const gcode = path.join(dir, index + '.gcode');
  const bed = '-250x-250,250x-250,250x250,-250x250';
  await run(SLICER, ['--export-gcode', '--dont-arrange', '--bed-shape', bed, '--output', gcode, ...files]);
  assert.match(fs.readFileSync(gcode, 'utf8'), /\nG1 /, label);
}

async function harness() {
  globalThis.__kvt_font_bytes = { BeVietnamProBold: new Uint8Array(fs.readFileSync(DEJAVU)) };
  return modeHarness();
}

test('every part of every case is closed, oriented and solid; a build slices', { skip: skipWithoutCore }, async () => {
  const h = await harness();
  const slicer = fs.existsSync(SLICER);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'maker-modes-'));
  const image = discPicture(48);
  const slices = [];
  for (const [index, [mode, values, text]] of CASES.entries()) {
    const label = mode + ' ' + JSON.stringify(values);
    const result = await h.run({ mode, image, values, ...(text ? { text } : {}), _cacheKey: 'M' + index });
    assert.ok(result.parts.length >= 2, label);
    let triangles = 0;
    const files = [];
    for (const part of result.parts) {
      const { faults, volume } = meshFaults(part.triangles);
      assert.equal(faults, 0, label + ': ' + part.editKey);
      assert.ok(volume > 0, label + ': ' + part.editKey + ' volume ' + volume);
      triangles += part.triangles.length / 9;
      const file = path.join(dir, index + '-' + files.length + '.stl');
      binaryStl(file, part.triangles);
      files.push(file);
    }
    assert.ok(triangles <= 500_000, label);
    if (slicer && SLICED.has(index)) slices.push(slice(dir, index, files, label));
  }
  await Promise.all(slices);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the fields change what their labels say', { skip: skipWithoutCore }, async () => {
  const h = await harness();
  const image = discPicture(48);
  const build = async (mode, values) => (await h.run({ mode, image, values, _cacheKey: 'F' })).parts;
  const byKey = (parts) => Object.fromEntries(parts.map((p) => [p.editKey, p]));

  const strap = byKey(await build('strap', {}));
  assert.equal(strap['Than-duoi'].z1, 5);
  assert.equal(strap['Than-tren'].z0, 5);
  assert.equal(strap['Than-duoi'].name, 'Thân — phần dưới lỗ dây');
  const high = await h.run({ mode: 'strap', image, values: { strapZ: 20 }, _cacheKey: 'F' });
  assert.ok(high.warnings.some((w) => w.startsWith('Lỗ dây không cắt qua thân')));
  assert.equal(high.parts.filter((p) => p.editKey === 'Than-tren').length, 0);

  const lettered = await h.run({ mode: 'strap', image, text: { s: 'An', font: 'BeVietnamProBold' }, _cacheKey: 'F' });
  assert.ok(lettered.parts.some((p) => p.editKey === 'Chu'), 'the text option is drawn on the body');
  // Built from the lettering: the plate as the whole body, the letters on its top, no picture.
  const fromLetters = await h.run({ mode: 'strap', image, values: { thanTu: 'chu' }, text: { s: 'An', font: 'BeVietnamProBold' }, _cacheKey: 'F' });
  const letterParts = byKey(fromLetters.parts);
  assert.deepEqual(Object.keys(letterParts).sort(), ['Chu', 'Than-duoi', 'Than-tren']);
  assert.deepEqual([letterParts['Than-duoi'].z0, letterParts['Than-tren'].z0, letterParts['Than-tren'].z1], [0, 5, 10]);
  assert.ok(Math.abs(letterParts.Chu.z0 - 10) < 1e-6, 'the letters stand on the body');
  assert.deepEqual(fromLetters.warnings, []);
  const noLetters = await h.run({ mode: 'strap', image, values: { thanTu: 'chu' }, _cacheKey: 'F' });
  assert.ok(noLetters.warnings.some((w) => w.startsWith('Thân dây đeo dựng từ nét chữ cần có chữ ghép')));
  assert.ok(noLetters.parts.some((p) => p.editKey === 'Than-duoi') && !noLetters.parts.some((p) => p.editKey === 'Chu'));

  const three = await build('charmclick', { ccChu: 'ABC' });
  const keys = three.filter((p) => p.editKey.startsWith('Keycap-chu-'));
  assert.equal(keys.length, 3);
  assert.equal(three.filter((p) => /^Keycap-\d$/.test(p.editKey)).length, 3);
  assert.notEqual(keys[0].color, byKey(three)['Keycap-1'].color);
  const five = byKey(await build('charmclick', { ccChu: 'ABCDE' }));
  const ext = (p, axis) => {
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = axis; i < p.triangles.length; i += 3) {
      lo = Math.min(lo, p.triangles[i]);
      hi = Math.max(hi, p.triangles[i]);
    }
    return hi - lo;
  };
  const threeBody = byKey(three)['Than-clicker'];
  assert.ok(Math.abs(ext(five['Than-clicker'], 1) - ext(threeBody, 1) - 2 * 24) < 1e-3, 'two more pockets at 24 mm');
  assert.ok(Math.abs(ext(threeBody, 0) - 29) < 1e-3 && Math.abs(ext(threeBody, 2) - 18) < 1e-3);
  const alone = byKey(await build('charmclick', { ccThan: false }));
  assert.ok(alone['De-ngam'] && !alone['Than-clicker']);
  clearFontCache();
});

test('the bundled program builds both modes in the real host, fonts from the frame', { skip: skipWithoutCore }, async () => {
  const host = new Host();
  assert.deepEqual(await host.start(bundledProgram()), { ready: true });
  const image = discPicture(40);
  const strap = await host.request({ mode: 'strap', image, _cacheKey: 'S' });
  assert.ok(strap.result, strap.error);
  assert.deepEqual(strap.result.parts.slice(0, 2).map((p) => p.editKey), ['Than-duoi', 'Than-tren']);
  const font = { name: 'BeVietnamProBold', bytes: fs.readFileSync(DEJAVU).toString('base64') };
  const clicker = await host.request({ mode: 'charmclick', image, values: { ccChu: 'Ab' }, _cacheKey: 'C' }, [font]);
  assert.ok(clicker.result, clicker.error);
  assert.equal(clicker.result.parts.filter((p) => p.role === 'legend').length, 2);
  const scad = await host.request({ operation: 'export', _cacheKey: 'C', format: 'scad' });
  assert.ok(scad.result && scad.result.bytes.length > 0);
  await host.close();
  assert.equal(host.stderr, '');
});

// Every mode's default build, exported as a 3MF for either printer, loads
// in the slicers as the presets it names, with each coloured part on its
// slot's filament.
test('every mode exports a 3MF that loads as its presets on either printer', { skip: skipWithoutCore }, async () => {
  const h = await harness();
  const image = discPicture(48);
  const modes = Object.keys(JSON.parse(fs.readFileSync(new URL('../../../src/maker/maker_fields.json', import.meta.url))).MODENAME);
  assert.equal(modes.length, 7);
  for (const mode of modes) {
    for (const machine of ['bambu', 'u1']) {
      const label = mode + ' for ' + machine;
      const key = 'E-' + mode + '-' + machine;
      const built = await h.run({ mode, image, values: {}, machine, _cacheKey: key });
      const { bytes } = await h.run({ operation: 'export', format: '3mf', _cacheKey: key });
      const loaded = slicerObjects(bytes).flatMap((object) => object.parts.map(([, slot, triangles]) => [slot, triangles]));
      assert.deepEqual(loaded, built.parts.map((part) => [part.slot ?? 1, part.triangles.length / 9]), label);
    }
  }
});
