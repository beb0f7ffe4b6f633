// The timetable program's entry: caches, recolour, failures, the preview
// and the boards themselves (closed parts, outer size, 3MF).
import test from 'node:test';
import assert from 'node:assert/strict';
import manifoldFactory from 'manifold-3d/manifold.js';
import { colourOf } from '../colours.js';
import { geometryKey } from '../engine.js';
import { CATALOG, FONT, WASM, defaults, fullTable, makeEngine, request, unzip, floatsOf } from './support.js';
import { createTimetableEngine } from '../engine.js';
import opentype from 'opentype.js';

const skip = FONT === null ? 'deps/fonts/Baloo2.ttf is missing (run scripts/setup)' : false;
let kernel = null;
async function manifold() {
  if (kernel) return kernel;
  kernel = await manifoldFactory({ print() {}, printErr() {}, locateFile: (n) => n, wasmBinary: WASM });
  kernel.setup();
  return kernel;
}

// Every part's mesh read back as a Manifold solid: closed and oriented.
async function assertClosed(parts) {
  const M = await manifold();
  for (const part of parts) {
    const mesh = new M.Mesh({ numProp: 3, vertProperties: new Float32Array(part.daIndex.verts), triVerts: new Uint32Array(part.daIndex.tris) });
    const solid = new M.Manifold(mesh);
    assert.equal(solid.status(), 'NoError', part.name);
    assert.ok(solid.volume() > 0, part.name + ' has volume');
    solid.delete();
  }
}

function boardSize(parts) {
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const p of parts.filter((q) => q.group === 'bang')) {
    for (let i = 0; i < p.daIndex.verts.length; i += 3) {
      minX = Math.min(minX, p.daIndex.verts[i]);
      maxX = Math.max(maxX, p.daIndex.verts[i]);
      minY = Math.min(minY, p.daIndex.verts[i + 1]);
      maxY = Math.max(maxY, p.daIndex.verts[i + 1]);
    }
  }
  return [maxX - minX, maxY - minY];
}

test('colour lookup by part code', () => {
  const mau = { ...CATALOG.defaults.mau, buoi: ['#000001', '', null] };
  const cases = [
    ['nen', mau.nen], ['lop-mat', mau.lop], ['nhan', mau.nhan], ['nhan-3', mau.nhan], ['de-buoi-2', mau.nhan],
    ['chu-ngay-7', mau.chuNgay], ['chu-tieu-de', mau.chuTieuDe], ['nen-the-ten', mau.nenTheTen],
    ['chu-buoi-1', mau.nhanBuoi], ['nhan-buoi', mau.nhanBuoi], ['mon-12-than', mau.theMon], ['mon-1-chu', mau.chuTheMon],
    ['mon-1-nen', mau.nenTheMon], ['buoi-sang', '#000001'], ['buoi-chieu', mau.nen], ['buoi-toi', mau.nen],
    ['sticker-1-1', '#stored'], ['nhan-', '#stored'], ['mon-x-than', '#stored'], ['nhan-1a', '#stored'],
  ];
  for (const [code, colour] of cases) assert.equal(colourOf(code, mau, '#stored'), colour, code);
  assert.equal(colourOf('nen', { nen: null }, '#stored'), '#stored');
  assert.equal(colourOf('buoi-sang', { buoi: [] }, '#stored'), '#stored');
});

test('the geometry key leaves out the colours, in place', () => {
  const s = defaults();
  const other = defaults();
  other.mau.nen = '#000000';
  assert.equal(geometryKey(s, {}), geometryKey(other, {}));
  assert.ok(geometryKey(s, {}).includes('"mau":null'));
  other.bang.day = 5;
  assert.notEqual(geometryKey(s, {}), geometryKey(other, {}));
});

test('failure texts of the entry', { skip }, async () => {
  const noKernel = makeEngine({ 'Baloo2.ttf': new Uint8Array(FONT) }).engine;
  await assert.rejects(noKernel.run(request(defaults())), { message: 'MISSING_NATIVE_KERNEL' });
  const noFont = makeEngine({ '__manifold.wasm': new Uint8Array(WASM) }).engine;
  await assert.rejects(noFont.run(request(defaults())), { message: 'MISSING_NATIVE_FONT: Baloo2.ttf' });
  const empty = makeEngine({ '__manifold.wasm': new Uint8Array(WASM), 'Baloo2.ttf': new Uint8Array(0) }).engine;
  await assert.rejects(empty.run(request(defaults())), { message: 'MISSING_NATIVE_FONT: Baloo2.ttf' });
  const s = defaults();
  s.ngay.font = 'system:' + 'A'.repeat(64);
  await assert.rejects(noFont.run(request(s)), { message: 'INVALID_FONT' });
  s.ngay.font = 'system:' + 'a'.repeat(64);
  await assert.rejects(noFont.run(request(s)), { message: 'MISSING_NATIVE_FONT: system:' + 'a'.repeat(64) });
  await assert.rejects(noFont.run({ operation: 'export', _cacheKey: 'k1' }), { message: 'STALE_NATIVE_TIMETABLE' });
});

test('default board: outer size, closed parts, preview, recolour from the cache, export', { skip }, async () => {
  const { engine, holder } = makeEngine();
  const s = defaults();
  const first = await engine.run(request(s));
  const header = first.previewHeader;
  assert.deepEqual(header.measurements, { rong: 252, cao: 210, day: 4 });
  assert.deepEqual(header.plates, []);
  assert.deepEqual(header.warnings, []);
  const parts = engine.lastParts;
  const [w, h] = boardSize(parts);
  assert.ok(Math.abs(w - 252) < 1e-3 && Math.abs(h - 210) < 1e-3, `${w} x ${h}`);
  await assertClosed(parts);
  assert.equal(floatsOf(first).length, header.triangleCounts.reduce((a, b) => a + b, 0));
  const codes = parts.map((p) => p.code);
  for (const code of ['nen', 'lop-mat', 'buoi-sang', 'buoi-chieu', 'chu-tieu-de', 'nhan', 'chu-ngay', 'the-ten', 'chu-the-ten']) {
    assert.ok(codes.includes(code), code);
  }

  // Recolour: neither the fonts nor the module are read.
  holder.table = {};
  holder.reads = [];
  s.mau.nen = '#102030';
  s.mau.chuTieuDe = '#abcdef';
  const second = await engine.run(request(s, { _cacheKey: 'k2', machine: undefined }));
  assert.deepEqual(holder.reads, []);
  const colour = (name) => second.previewHeader.parts.find((p) => p.name === name).color;
  assert.equal(colour('Nền bảng'), '#102030');
  assert.equal(colour('Chữ tiêu đề'), '#abcdef');
  assert.equal(colour('Lớp màu mặt'), CATALOG.defaults.mau.lop);

  // Absent machine: bambu.
  const pkg = unzip((await engine.run({ operation: 'export', _cacheKey: 'k2' })).bytes);
  assert.equal(JSON.parse(pkg.text['Metadata/project_settings.config']).printer_model, 'Bambu Lab P1S');
  assert.ok(pkg.text['3D/3dmodel.model'].includes('displaycolor="#102030FF"'));
  await assert.rejects(engine.run({ operation: 'export', _cacheKey: 'k1' }), { message: 'STALE_NATIVE_TIMETABLE' });
});

test('a build over the float limit fails and leaves the last build to export', { skip }, async () => {
  const engine = createTimetableEngine({
    manifoldFactory, parseFont: (b) => opentype.parse(b), fontList: CATALOG.fonts, fontTable: fullTable, floatLimit: 700_000,
  });
  const s = defaults();
  s.monHoc.bat = false;
  await engine.run(request(s, { _cacheKey: 'small' }));
  s.monHoc.bat = true;
  await assert.rejects(engine.run(request(s, { _cacheKey: 'large' })), { message: 'TOO_MANY_TRIANGLES' });
  const exported = await engine.run({ operation: 'export', _cacheKey: 'small' });
  assert.equal(exported.bytes[0], 0x50);
  await assert.rejects(engine.run({ operation: 'export', _cacheKey: 'large' }), { message: 'STALE_NATIVE_TIMETABLE' });
});

test('preview parts are shifted by plate: 276 mm for bambu, 290 mm for u1', { skip }, async () => {
  const { engine } = makeEngine();
  const s = defaults();
  s.monHoc.bat = true;
  for (const [machine, step] of [['bambu', 276], ['u1', 290]]) {
    const result = await engine.run(request(s, { machine, _cacheKey: machine }));
    const floats = floatsOf(result);
    let at = 0;
    const plates = new Set();
    engine.lastParts.forEach((part, i) => {
      const count = result.previewHeader.triangleCounts[i];
      plates.add(part.plate);
      for (let k = 0; k < count; k += 3) {
        assert.equal(floats[at + k], Math.fround(part.position[k] + (part.plate - 1) * step));
      }
      at += count;
    });
    assert.ok(plates.has(2), 'cards go on plate 2');
  }
});

// Each separator kind, both card fixings, hanging holes and the other
// switches, four boards in all.
const variants = [
  ['song, hanging holes, loose day labels, day-part labels, backings', (s) => {
    s.ngan.kieu = 'song'; s.treo.bat = true; s.ngay.tach = true; s.nhanBuoi.bat = true;
    s.khungTen.the.nen.bat = true; s.tieuDe.nen.bat = true;
  }],
  ['hai-mau with three day parts, lego cards', (s) => { s.ngan.kieu = 'hai-mau'; s.buoi[2].bat = true; s.ngam.kieu = 'lego'; s.monHoc.bat = true; }],
  ['lien, solid gai cards with backings', (s) => { s.ngan.kieu = 'lien'; s.monHoc.bat = true; s.ngam.rong = false; s.monHoc.nen.bat = true; }],
  ['raised title, left name card, Vietnamese day names', (s) => { s.tieuDe.kieu = 'noi'; s.khungTen.viTri = 'trai'; s.ngay.kieu = 'vi'; }],
];

for (const [name, change] of variants) {
  test('board variant: ' + name, { skip }, async () => {
    const { engine } = makeEngine();
    const s = defaults();
    change(s);
    const result = await engine.run(request(s));
    const parts = engine.lastParts;
    const [w, h] = boardSize(parts);
    const m = result.previewHeader.measurements;
    assert.ok(Math.abs(w - m.rong) < 1e-3 && Math.abs(h - m.cao) < 1e-3, `${w} x ${h} vs ${m.rong} x ${m.cao}`);
    await assertClosed(parts);
    const exported = unzip((await engine.run({ operation: 'export', _cacheKey: 'k1' })).bytes);
    assert.ok(exported.names.includes('3D/3dmodel.model'));
  });
}

test('stickers are sunk into the board; an open sticker mesh is left out with a warning', { skip }, async () => {
  const M = await manifold();
  const cube = M.Manifold.cube([10, 10, 3], true);
  const mesh = cube.getMesh();
  cube.delete();
  const triangles = [];
  for (const v of mesh.triVerts) triangles.push(mesh.vertProperties[3 * v], mesh.vertProperties[3 * v + 1], mesh.vertProperties[3 * v + 2]);
  const { engine } = makeEngine();
  const s = defaults();
  s.sticker.ds = [
    { ma: 'sao', x: 30, y: 190, xoay: 45, tyLe: 1.5 },
    { ma: 'sao', x: 220, y: 190, xoay: 0, tyLe: 1 },
    { ma: 'ho', x: 100, y: 100, xoay: 0, tyLe: 1 },
  ];
  const stickers = { sao: [{ color: '#ff0000', triangles }], ho: [{ color: '#00ff00', triangles: triangles.slice(0, 90) }] };
  const result = await engine.run(request(s, { stickers }));
  const placed = engine.lastParts.filter((p) => p.code.startsWith('sticker-'));
  assert.deepEqual(placed.map((p) => [p.code, p.hex]), [['sticker-1-1', '#ff0000'], ['sticker-2-1', '#ff0000']]);
  assert.ok(result.previewHeader.warnings.includes('Sticker “ho” không phải khối kín, đã bỏ qua.'));
  await assertClosed(engine.lastParts);
  // The sticker's top stands 1 mm over the 4 mm board: 3 mm tall, sunk 2 mm.
  const top = Math.max(...placed[1].daIndex.verts.filter((_, i) => i % 3 === 2));
  assert.ok(Math.abs(top - 5) < 1e-4, String(top));
});
