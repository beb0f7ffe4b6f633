// The shared helpers on real inputs: Vietnamese text through a Debian font,
// QR modules read back by jsQR, the page's picture and SVG forms.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import jsQR from 'jsqr';
import { lib } from '../lib/index.js';
import { font, loadWasm } from './support.js';

test('text: Vietnamese letters with stacked marks become one clean section', async () => {
  const wasm = await loadWasm();
  const plain = lib.text.crossSection(wasm, font(), 'Viet', { size: 10 });
  const marked = lib.text.crossSection(wasm, font(), 'Việt', { size: 10 });
  assert.ok(marked.area() > plain.area(), 'the marks add ink');
  const box = marked.bounds();
  assert.ok(Math.abs(box.min[0] + box.max[0]) < 1e-6 && Math.abs(box.min[1] + box.max[1]) < 1e-6, 'centred');
  const solid = marked.extrude(1);
  assert.equal(solid.status(), 'NoError');
  assert.ok(solid.volume() > 0);
  const two = lib.text.measure(font(), 'Một\nHai dòng', { size: 10, lineHeight: 1.3 });
  assert.equal(two.widths.length, 2);
  assert.ok(Math.abs(two.height - 23) < 1e-9);
  assert.ok(lib.text.crossSection(wasm, null, 'x').isEmpty());
  assert.ok(lib.text.crossSection(wasm, font(), '  \n ').isEmpty());
  const fitted = lib.text.fitted(wasm, font(), 'Một dòng chữ rất dài', { size: 10, maxWidth: 30 });
  const fb = fitted.bounds();
  assert.ok(fb.max[0] - fb.min[0] <= 30 + 1e-6);
});

test('qr: the modules of a UTF-8 text read back as the same text', () => {
  const text = 'https://vi.example/đặt-hàng?tên=Minh Anh';
  const m = lib.qr.matrix(text);
  const scale = 4;
  const quiet = 4;
  const side = (m.length + quiet * 2) * scale;
  const rgba = new Uint8ClampedArray(side * side * 4).fill(255);
  m.forEach((row, r) => row.forEach((dark, c) => {
    if (!dark) return;
    for (let y = 0; y < scale; y += 1) for (let x = 0; x < scale; x += 1) {
      const o = (((r + quiet) * scale + y) * side + (c + quiet) * scale + x) * 4;
      rgba[o] = rgba[o + 1] = rgba[o + 2] = 0;
    }
  }));
  const read = jsQR(rgba, side, side);
  assert.equal(read?.data, text);
  assert.throws(() => lib.qr.matrix(''), /mã QR/);
  assert.throws(() => lib.qr.matrix('x'.repeat(3000)), /quá dài/);
});

test('photo and svg: the page forms decode, malformed ones fail in Vietnamese', async () => {
  const grey = Buffer.from([0, 128, 255, 7, 8, 9]).toString('base64');
  const [p] = lib.photo.decode(`3,2,${grey}`);
  assert.deepEqual([p.width, p.height, [...p.grey]], [3, 2, [0, 128, 255, 7, 8, 9]]);
  assert.deepEqual(lib.photo.decode(''), []);
  for (const bad of ['3,2,AAAA', '0,1,', '400,1,AA', `3,2,${grey}|`.repeat(5)]) assert.throws(() => lib.photo.decode(bad), /ảnh/i);

  const wasm = await loadWasm();
  const square = [[0, 0], [100, 0], [100, 100], [0, 100]];
  const hole = [[25, 25], [75, 25], [75, 75], [25, 75]];
  const shapes = lib.svg.shapes(wasm, JSON.stringify([{ color: '#ff0000', white: false, contours: [square, hole] }]), { size: 40 });
  assert.equal(shapes.length, 1);
  assert.ok(Math.abs(shapes[0].crossSection.area() - (1600 - 400)) < 1e-6);
  assert.throws(() => lib.svg.shapes(wasm, '{not json'), /SVG/);
});

test('mesh checks: a closed solid passes, a flipped or missing triangle is caught', async () => {
  const { meshFacts } = await import('../lib/mesh_checks.js');
  const wasm = await loadWasm();
  const cube = lib.mesh.positionsOf(wasm.Manifold.cube([10, 10, 10]));
  const good = meshFacts(cube);
  assert.ok(good.closed && good.oriented && Math.abs(good.volume - 1000) < 1e-3);
  const flipped = cube.slice();
  flipped.set(cube.subarray(3, 6), 6);
  flipped.set(cube.subarray(6, 9), 3);
  assert.equal(meshFacts(flipped).oriented, false);
  assert.equal(meshFacts(cube.slice(9)).closed, false);
  const negativeZero = cube.map((v) => (v === 0 ? -0 : v));
  negativeZero[0] = 0;
  assert.ok(meshFacts(negativeZero).oriented, '-0 and 0 are one vertex');
});
