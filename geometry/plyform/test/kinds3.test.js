// The board, flexi, puff, sleeve, pen, puffy and keepsake kinds beyond the
// printable-parts check every kind gets: every choice of their select
// fields builds, the jointed toys' pieces are apart by the clearance and held
// captive by their pins, the sleeve's bore takes the can, the lid fits its
// box, a real picture becomes a relief, and default STLs slice.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';
import { kinds } from '../kinds/index.js';
import { boundsOf } from '../lib/mesh_checks.js';
import { assertPrintable, buildKind, loadWasm } from './support.js';

const MINE = ['board', 'flexi', 'puff', 'sleeve', 'pen', 'puffy', 'keepsake'];

// A solid of the answered triangles, corners matched by exact coordinates.
async function solidOf(positions, offset = [0, 0, 0]) {
  const wasm = await loadWasm();
  const index = new Map();
  const verts = [];
  const tris = new Uint32Array(positions.length / 3);
  for (let i = 0; i < positions.length; i += 3) {
    const key = `${positions[i]},${positions[i + 1]},${positions[i + 2]}`;
    let v = index.get(key);
    if (v === undefined) {
      v = verts.length / 3;
      index.set(key, v);
      verts.push(positions[i] + offset[0], positions[i + 1] + offset[1], positions[i + 2] + offset[2]);
    }
    tris[i / 3] = v;
  }
  return new wasm.Manifold(new wasm.Mesh({ numProp: 3, vertProperties: new Float32Array(verts), triVerts: tris }));
}

function partsOf(answer) {
  return answer.meshes.flatMap((m) => (m.parts ?? [m]).map((p) => ({ ...p, offset: m.layoutOffset ?? [0, 0, 0] })));
}

test('every option of every select field builds', async () => {
  for (const id of MINE) {
    for (const template of kinds[id].templates) {
      for (const field of template.fields.filter((f) => f.type === 'select')) {
        const key = field.path.replace('parameters.values.', '');
        for (const option of field.options) {
          const label = `${id}/${template.variant} ${key}=${option.value}`;
          assertPrintable(await buildKind(id, template.variant, { ...template.values, [key]: option.value }), label);
        }
      }
    }
  }
});

test('a blank text leaves the lettering out and the rest still builds', async () => {
  for (const [id, variant] of [
    ['board', 'pattern'],
    ['puff', 'box'],
    ['sleeve', 'name'],
    ['pen', 'round'],
    ['puffy', 'charm'],
    ['keepsake', 'music'],
  ]) {
    const answer = await buildKind(id, variant, { text: '   ' });
    assertPrintable(answer, `${id}/${variant} without text`);
    assert.ok(!partsOf(answer).some((p) => p.name === 'Chữ'), `${id}/${variant}: a text part without text`);
  }
  await assert.rejects(async () => buildKind('puffy', 'text', { text: '' }), /Hãy nhập chữ/);
});

// Pieces of a jointed toy: never overlapping, neighbours at least the
// clearance apart, and a tab shifted down off its pin or up through the
// pocket roof runs into the next piece (the joint is captive).
test('jointed toys: pieces apart by the clearance and held by their pins', async () => {
  for (const [variant, clearance] of [
    ['snake', 0.3],
    ['caterpillar', 0.3],
    ['snake', 0.6],
  ]) {
    const answer = await buildKind('flexi', variant, { clearance });
    const segments = partsOf(answer).filter((p) => p.name !== 'Mắt');
    const solids = await Promise.all(segments.map((p) => solidOf(p.positions)));
    const label = `${variant} at ${clearance} mm`;
    for (let i = 0; i < solids.length; i += 1) {
      for (let j = i + 1; j < solids.length; j += 1) {
        assert.ok(solids[i].intersect(solids[j]).volume() < 1e-6, `${label}: pieces ${i} and ${j} overlap`);
      }
    }
    for (let k = 0; k + 1 < solids.length; k += 1) {
      const gap = solids[k].minGap(solids[k + 1], 2);
      assert.ok(gap >= clearance - 1e-3, `${label}: joint ${k} gap ${gap}`);
      const height = boundsOf(segments[k].positions).max[2];
      const down = solids[k].translate([0, 0, -height * 0.35]).intersect(solids[k + 1]).volume();
      const up = solids[k].translate([0, 0, clearance + 0.4]).intersect(solids[k + 1]).volume();
      assert.ok(down > 0.01, `${label}: joint ${k} slides off its pin`);
      assert.ok(up > 0.01, `${label}: joint ${k} lifts out of its pocket`);
      // The pin's axis is the centre of the tab's hole, the largest hole of
      // the tab piece just above the bed; the next piece turns 30° about it
      // either way without touching.
      const holes = solids[k].slice(0.1).toPolygons().filter((c) => signedArea(c) < 0);
      const hole = holes.sort((a, b) => signedArea(a) - signedArea(b))[0];
      const axis = [0, 1].map((a) => hole.reduce((sum, p) => sum + p[a], 0) / hole.length);
      for (const degrees of [30, -30]) {
        const turned = solids[k + 1].translate([-axis[0], -axis[1], 0]).rotate([0, 0, degrees]).translate([axis[0], axis[1], 0]);
        assert.ok(turned.intersect(solids[k]).volume() < 1e-6, `${label}: joint ${k} does not turn ${degrees}°`);
      }
    }
  }
});

function signedArea(contour) {
  let sum = 0;
  contour.forEach((p, i) => {
    const q = contour[(i + 1) % contour.length];
    sum += p[0] * q[1] - q[0] * p[1];
  });
  return sum / 2;
}

test('the sleeve bore is never narrower than the can and the lid lip fits the box', async () => {
  for (const [variant, diameter] of [
    ['name', 66],
    ['pattern', 40],
    ['pattern', 110],
  ]) {
    const tube = partsOf(await buildKind('sleeve', variant, { inner_diameter: diameter })).find((p) => p.name === 'Vỏ');
    let smallest = Infinity;
    for (let i = 0; i < tube.positions.length; i += 3) smallest = Math.min(smallest, Math.hypot(tube.positions[i], tube.positions[i + 1]));
    assert.ok(smallest >= diameter / 2 - 1e-3 && smallest < diameter / 2 + 0.1, `${variant} ${diameter}: bore radius ${smallest}`);
  }

  const values = { width: 90, depth: 70, wall: 1.8, clearance: 0.3 };
  const parts = partsOf(await buildKind('puff', 'box', values));
  const box = await solidOf(parts.find((p) => p.name === 'Hộp').positions);
  const lid = parts.find((p) => p.name === 'Nắp');
  // The lid turned the way it is used and set on the box's rim: its plate
  // is where it reaches the box's outline.
  const top = boundsOf(parts.find((p) => p.name === 'Hộp').positions).max[2];
  let plateTop = 0;
  for (let i = 0; i < lid.positions.length; i += 3) {
    if (Math.abs(lid.positions[i]) > values.width / 2 - 0.5) plateTop = Math.max(plateTop, lid.positions[i + 2]);
  }
  const used = (await solidOf(lid.positions)).rotate([180, 0, 0]).translate([0, 0, top + plateTop]);
  assert.ok(box.intersect(used).volume() < 1e-3, 'the lid does not go onto the box');
  const lipBox = used.trimByPlane([0, 0, -1], -(top - 1)).boundingBox();
  const lipWidth = lipBox.max[0] - lipBox.min[0];
  assert.ok(Math.abs(lipWidth - (values.width - 2 * values.wall - 2 * values.clearance)) < 0.05, `lip width ${lipWidth}`);
});

// The picture of this machine's Debian logo, decoded, laid on white, turned
// grey and written as the page writes its photos value.
function debianPicture() {
  const file = '/usr/share/pixmaps/debian-logo.png';
  const png = fs.readFileSync(file);
  let width = 0;
  let height = 0;
  let type = 0;
  const data = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const kind = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'an 8-bit picture');
      assert.equal(body[12], 0, 'a picture without interlacing');
      type = body[9];
    }
    if (kind === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x += 1) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + x] = (value + predictor) & 0xff;
    }
  }
  const grey = Buffer.alloc(width * height);
  for (let i = 0; i < width * height; i += 1) {
    const px = pixels.subarray(i * channels, (i + 1) * channels);
    const [r, g, b] = channels >= 3 ? [px[0], px[1], px[2]] : [px[0], px[0], px[0]];
    const alpha = channels === 4 ? px[3] / 255 : channels === 2 ? px[1] / 255 : 1;
    const on = (v) => v * alpha + 255 * (1 - alpha);
    grey[i] = Math.round(0.2126 * on(r) + 0.7152 * on(g) + 0.0722 * on(b));
  }
  return { width, height, grey, text: `${width},${height},${grey.toString('base64')}` };
}

test('a real picture becomes a relief, a missing one asks for a picture', async () => {
  const picture = debianPicture();
  const values = { photos: picture.text, photo_width: 80, relief: 2, base: 1.6, frame: 4 };
  const answer = await buildKind('keepsake', 'photo', values);
  assertPrintable(answer, 'Debian logo relief');
  const relief = partsOf(answer).find((p) => p.name === 'Ảnh');
  const box = boundsOf(relief.positions);
  assert.ok(Math.abs(box.max[0] - box.min[0] - 80) < 1e-3, 'picture width');
  assert.ok(Math.abs(box.max[1] - box.min[1] - (80 * picture.height) / picture.width) < 1e-3, 'picture height follows its aspect');
  // The logo's darkest and lightest samples span (nearly) the whole relief.
  const darkest = Math.min(...picture.grey) / 255;
  const lightest = Math.max(...picture.grey) / 255;
  let low = Infinity;
  let high = -Infinity;
  for (let i = 2; i < relief.positions.length; i += 3) {
    const z = relief.positions[i];
    if (z > 0) [low, high] = [Math.min(low, z), Math.max(high, z)];
  }
  assert.ok(Math.abs(high - (1.6 + 2 * lightest)) < 0.01 && Math.abs(low - (1.6 + 2 * darkest)) < 0.2, `relief ${low}..${high}`);

  const inverted = partsOf(await buildKind('keepsake', 'photo', { ...values, invert: true })).find((p) => p.name === 'Ảnh');
  assert.ok(Math.abs(boundsOf(inverted.positions).max[2] - (1.6 + 2 * (1 - darkest))) < 0.01, 'inverted relief');

  // A tall picture: the size is its longer side.
  const ramp = Buffer.from(Array.from({ length: 20 * 80 }, (_, i) => Math.floor(i / 20) * 3));
  const tall = partsOf(await buildKind('keepsake', 'photo', { ...values, photos: `20,80,${ramp.toString('base64')}` })).find((p) => p.name === 'Ảnh');
  const tallBox = boundsOf(tall.positions);
  assert.ok(Math.abs(tallBox.max[1] - tallBox.min[1] - 80) < 1e-3 && Math.abs(tallBox.max[0] - tallBox.min[0] - 20) < 1e-3, 'tall picture size');

  const none = await buildKind('keepsake', 'photo', { photos: '' });
  assert.equal(none.previewOnly, true);
  await assert.rejects(async () => buildKind('keepsake', 'photo', { photos: '3,3,AAAA' }), /Ảnh không hợp lệ/);
});

test('a music code from the page stands on the plaque within its field', async () => {
  // Bars of an SVG code 200 x 50 units (y down), the background white.
  const shapes = [{ color: '#ffffff', white: true, contours: [[[0, 0], [200, 0], [200, 50], [0, 50]]] }];
  for (let i = 0; i < 20; i += 1) {
    const h = 10 + ((i * 7) % 30);
    const x = 20 + i * 8;
    shapes.push({ color: '#000000', white: false, contours: [[[x, 25 - h / 2], [x + 4, 25 - h / 2], [x + 4, 25 + h / 2], [x, 25 + h / 2]]] });
  }
  const answer = await buildKind('keepsake', 'music', { musicCodePaths: JSON.stringify(shapes), width: 150, height: 60, text: '' });
  assertPrintable(answer, 'music code');
  const code = boundsOf(partsOf(answer).find((p) => p.name === 'Mã nhạc').positions);
  const plate = boundsOf(partsOf(answer).find((p) => p.name === 'Bảng').positions);
  assert.ok(code.min[0] > plate.min[0] && code.max[0] < plate.max[0] && code.min[1] > plate.min[1] && code.max[1] < plate.max[1]);
  // Only the dark bars are raised: 20 bars 4 units wide over 160 units.
  assert.ok(code.max[0] - code.min[0] > 100, 'the code spans the field');
});

const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const skip = have('prusa-slicer') && have('admesh') ? false : 'prusa-slicer or admesh is not installed';

function stl(parts) {
  const count = parts.reduce((n, p) => n + p.positions.length / 9, 0);
  const out = Buffer.alloc(84 + 50 * count);
  out.writeUInt32LE(count, 80);
  let at = 84;
  for (const p of parts) {
    for (let i = 0; i < p.positions.length; i += 1) {
      if (i % 9 === 0) at += 12;
      out.writeFloatLE(p.positions[i] + p.offset[i % 3], at);
      at += 4;
      if (i % 9 === 8) at += 2;
    }
  }
  return out;
}

// One slicer run for the files keeps the suite short.
test('default STLs need no repair and slice', { skip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plyform-kinds3-'));
  try {
    const files = [];
    for (const [id, variant] of [
      ['flexi', 'snake'],
      ['sleeve', 'name'],
      ['puffy', 'text'],
    ]) {
      const file = path.join(dir, `${id}-${variant}.stl`);
      fs.writeFileSync(file, stl(partsOf(await buildKind(id, variant))));
      const report = execFileSync('admesh', [file], { encoding: 'utf8' });
      for (const line of ['Degenerate facets', 'Edges fixed', 'Facets reversed', 'Backwards edges']) {
        assert.match(report, new RegExp(`${line}\\s*:\\s*0\\b`), `${id}/${variant}: ${line}`);
      }
      files.push(file);
    }
    const gcode = path.join(dir, 'all.gcode');
    execFileSync('prusa-slicer', ['--export-gcode', '--bed-shape', '0x0,400x0,400x400,0x400', '--output', gcode, ...files], { stdio: 'pipe', timeout: 180000 });
    assert.ok(fs.readFileSync(gcode, 'utf8').includes('G1'), 'no moves in the G-code');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
