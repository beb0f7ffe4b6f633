// The picture, shape and text kinds on real inputs: a Debian picture as a
// lithophane and as photo frame inserts, Debian SVG icons as cookie
// cutters, the sizes and thicknesses they promise, their one-piece plates,
// their messages for missing input, and default STLs sliced by PrusaSlicer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { assertPrintable, buildKind, loadWasm } from './support.js';
import { boundsOf } from '../lib/mesh_checks.js';
import {
  DEBIAN_ICON,
  DEBIAN_ICON_PIECES,
  DEBIAN_PICTURE,
  photoText,
  pieceCount,
  solidOf,
  stlOf,
  svgPathsText,
  syntheticPhoto,
} from './kinds2_support.js';

const near = (actual, expected, tolerance, what) => assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} vs ${expected}`);

function partsOf(answer) {
  return answer.meshes.flatMap((m) => (m.parts ?? [m]).map((p) => ({ ...p, mesh: m.name, offset: m.layoutOffset })));
}

function extent(positions) {
  const { min, max } = boundsOf(positions);
  return max.map((v, a) => v - min[a]);
}

const photo = photoText(DEBIAN_PICTURE);

test('litho: a Debian picture becomes flat and curved panels of the promised size', async () => {
  const values = { photos: photo, width: 90, min_t: 0.8, max_t: 3, border: 4, radius: 70 };
  const flat = await buildKind('litho', 'flat', values);
  assertPrintable(flat, 'flat');
  const [w, h, t] = extent(partsOf(flat)[0].positions);
  near(w, 98, 0.01, 'flat width');
  near(h, 98, 0.01, 'flat height (square picture)');
  near(t, 4, 0.01, 'frame height');
  const curved = await buildKind('litho', 'curved', values);
  assertPrintable(curved, 'curved');
  const box = boundsOf(partsOf(curved)[0].positions);
  near(box.max[2] - box.min[2], 98, 0.01, 'curved panel stands as high as the picture and frame');
  assert.ok(box.max[0] - box.min[0] < 98, 'the curved panel is bent');
});

// Left half black, right half white: thick on the picture's left. Flat
// panels read from above; curved ones from outside the bend.
test('litho: thickness follows the grey, the right way round', async () => {
  const halves = syntheticPhoto(40, 20, (x) => (x < 20 ? 0 : 255));
  const values = { photos: halves, width: 60, min_t: 1, max_t: 4, border: 0, radius: 80 };
  const flat = partsOf(await buildKind('litho', 'flat', values))[0].positions;
  const top = { left: 0, right: 0 };
  for (let i = 0; i < flat.length; i += 3) {
    const side = flat[i] < -5 ? 'left' : flat[i] > 5 ? 'right' : null;
    if (side) top[side] = Math.max(top[side], flat[i + 2]);
  }
  near(top.left, 4, 0.01, 'dark side');
  near(top.right, 1, 0.01, 'light side');
  const curved = partsOf(await buildKind('litho', 'curved', values))[0].positions;
  // The bend's axis is at y = -radius; seen from outside (+y), the
  // viewer's left is +x.
  const inner = { viewerLeft: Infinity, viewerRight: Infinity };
  for (let i = 0; i < curved.length; i += 3) {
    const r = Math.hypot(curved[i], curved[i + 1] + 80);
    const side = curved[i] > 5 ? 'viewerLeft' : curved[i] < -5 ? 'viewerRight' : null;
    if (side) inner[side] = Math.min(inner[side], r);
  }
  near(inner.viewerLeft, 76, 0.05, 'dark side inside the bend');
  near(inner.viewerRight, 79, 0.05, 'light side inside the bend');
});

test('litho and pframe: pictures of one or two pixels a side still build', async () => {
  for (const photos of ['1,1,AA==', '2,1,AP8=', '2,3,AAD/AP8A', '3,1,AH//']) {
    assertPrintable(await buildKind('litho', 'flat', { photos }), `litho ${photos}`);
    assertPrintable(await buildKind('litho', 'curved', { photos }), `curved litho ${photos}`);
    assertPrintable(await buildKind('pframe', 'instax', { photos, insert: 'relief' }), `insert ${photos}`);
  }
});

test('pframe: the keepsake title is inlaid flush into the front, mirrored for the bed', async () => {
  const wasm = await loadWasm();
  const answer = await buildKind('pframe', 'classic', { title: 'Kỷ niệm', landscape: false, print: '9x13', border: 16 });
  assertPrintable(answer, 'keepsake');
  const [frame, title] = partsOf(answer);
  assert.equal(title.name, 'Dòng chữ');
  const box = boundsOf(title.positions);
  near(box.min[2], 0, 1e-6, 'title on the bed');
  near(box.max[2], 0.6, 1e-6, 'inlay depth');
  const frameBox = boundsOf(frame.positions);
  assert.ok(box.max[1] < frameBox.min[1] + 16, 'title within the bottom border');
  assert.ok(solidOf(wasm, frame.positions).intersect(solidOf(wasm, title.positions)).volume() < 1e-3, 'inlay and frame do not overlap');
  const plain = partsOf(await buildKind('pframe', 'classic', { title: '  ' }));
  assert.ok(!plain.some((p) => p.name === 'Dòng chữ'), 'no title part without a title');
});

test('pframe: every window gets its own picture insert; the cover fits the rebate', async () => {
  const pictures = [photo, syntheticPhoto(30, 20, (x, y) => (x + y) * 4), photo, syntheticPhoto(12, 40, () => 90)].join('|');
  const relief = await buildKind('pframe', 'strip', { photos: pictures, count: 4, insert: 'relief' });
  assertPrintable(relief, 'strip with inserts');
  const inserts = partsOf(relief).filter((p) => p.name.startsWith('Ảnh nổi'));
  assert.equal(inserts.length, 4);
  for (const insert of inserts) {
    const [w, h, t] = extent(insert.positions);
    near(w, 46, 0.01, 'insert width');
    near(h, 33, 0.01, 'insert height');
    assert.ok(t <= 3 + 1e-6 && t > 0.8, `insert thickness ${t}`);
  }
  for (const film of ['mini', 'square', 'wide']) {
    const framed = await buildKind('pframe', 'instax', { film, insert: 'window', border: 10 });
    assertPrintable(framed, film);
    const [frame, cover] = partsOf(framed);
    const [fw, fh] = extent(frame.positions);
    const [cw, ch] = extent(cover.positions);
    near(fw - 20 - cw, 0.6, 0.01, `${film}: cover play across`);
    near(fh - 20 - ch, 0.6, 0.01, `${film}: cover play up`);
    assert.ok(cover.offset[0] > fw / 2 + cw / 2, `${film}: cover printed beside the frame`);
  }
});

test('dough: Debian icons become one-piece cutters, the stamp fitting inside', async () => {
  const love = svgPathsText(DEBIAN_ICON);
  const values = { svgPaths: love, size: 80, wall: 1.2, rim_w: 5, height: 15, stamp_text: 'Bé' };
  const answer = await buildKind('dough', 'cutter-stamp', values);
  assertPrintable(answer, 'love icon');
  const [cutter, stamp] = partsOf(answer);
  assert.equal(pieceCount(cutter.positions), 1, 'cutter in one piece');
  assert.equal(pieceCount(stamp.positions), 1, 'stamp in one piece');
  const [cw, ch, cz] = extent(cutter.positions);
  near(Math.max(cw, ch), 80 + 2 * 6.2, 0.05, 'cutter outer size');
  near(cz, 15, 1e-6, 'cutter height');
  const [sw, sh] = extent(stamp.positions);
  assert.ok(Math.max(sw, sh) <= 80 - 2 + 0.01, `stamp ${sw} x ${sh} fits inside the 80 mm outline`);
  const sun = await buildKind('dough', 'cutter', { svgPaths: svgPathsText(DEBIAN_ICON_PIECES), size: 70 });
  assertPrintable(sun, 'sun icon');
  assert.equal(pieceCount(partsOf(sun)[0].positions), 1, 'rays joined to the sun');
});

test('neon: the contour plate stays one piece, hanging lugs included', async () => {
  for (const text of ['Hello', 'O', 'i', 'Xin chào bạn', 'i i']) {
    const answer = await buildKind('neon', 'contour', { text, holes: true });
    assertPrintable(answer, text);
    assert.equal(pieceCount(partsOf(answer)[0].positions), 1, `"${text}": plate pieces`);
  }
  const long = await buildKind('neon', 'board', { text: 'Chào mừng quý khách đến với cửa hàng', text_size: 80, margin: 20 });
  assertPrintable(long, 'long text');
  const [w] = extent(partsOf(long)[0].positions);
  assert.ok(w <= 220 + 2 * 20 + 0.01, `a long sign is ${w} mm wide`);
});

test('poster: the desk plate, relief included, stands in its block without touching it', async () => {
  const wasm = await loadWasm();
  for (const values of [{}, { plate_t: 5, text_h: 3 }, { plate_t: 2, text_h: 0.6, border: false }]) {
    const answer = await buildKind('poster', 'desk', values);
    assertPrintable(answer, 'desk');
    const parts = partsOf(answer);
    const block = solidOf(wasm, parts.find((p) => p.mesh === 'Đế đứng').positions);
    for (const part of parts.filter((p) => p.mesh === 'Bảng tên')) {
      assert.ok(part.previewPositions, `${part.name}: shown standing`);
      const overlap = solidOf(wasm, part.previewPositions).intersect(block).volume();
      assert.ok(overlap < 1e-3, `${JSON.stringify(values)} ${part.name}: ${overlap} mm³ inside the block`);
    }
  }
});

// The preview shows loose pieces in place (a cover in its rebate, a stamp
// nested in its cutter): there they must fit without touching.
test('pframe and dough: pieces shown in place fit without overlapping', async () => {
  const wasm = await loadWasm();
  const cases = [
    ['pframe', 'instax', { film: 'wide', frame_t: 4 }],
    ['pframe', 'strip', { count: 4, frame_t: 8 }],
    ['pframe', 'classic', { landscape: true, border: 6 }],
    ['dough', 'cutter-stamp', {}],
    ['dough', 'cutter-stamp', { svgPaths: svgPathsText(DEBIAN_ICON), size: 30, wall: 2, rim_w: 8 }],
  ];
  for (const [kind, variant, values] of cases) {
    const parts = partsOf(await buildKind(kind, variant, values));
    const body = parts[0];
    const piece = parts.find((p) => p.mesh !== body.mesh);
    const overlap = solidOf(wasm, body.positions).intersect(solidOf(wasm, piece.previewPositions ?? piece.positions)).volume();
    assert.ok(overlap < 1e-3, `${kind}/${variant} ${JSON.stringify(values).slice(0, 60)}: ${overlap} mm³ shared`);
  }
});

test('kinds ask for what they need in Vietnamese', async () => {
  const cases = [
    ['neon', 'contour', { text: '   ' }, 'Hãy nhập nội dung cho bảng chữ.'],
    ['poster', 'door', { name: '', subtitle: '' }, 'Hãy nhập tên cho bảng.'],
    ['baby', 'cloud', { name: '', date: '', weight: '' }, 'Hãy nhập tên bé, ngày sinh hoặc cân nặng.'],
    ['litho', 'flat', { photos: '10,10,AAAA' }, 'Ảnh không hợp lệ. Hãy chọn lại ảnh.'],
    ['litho', 'flat', { photos: `1,20,${'A'.repeat(27)}=` }, 'Ảnh quá dài hoặc quá hẹp cho mẫu xuyên sáng.'],
    ['dough', 'cutter', { svgPaths: JSON.stringify([{ color: '#ffffff', white: true, contours: [[[0, 0], [10, 0], [0, 10]]] }]) }, 'SVG cần có đường nét hoặc mảng hình để tạo mô hình.'],
  ];
  for (const [kind, variant, values, message] of cases) {
    await assert.rejects(buildKind(kind, variant, values), { message }, `${kind}/${variant}`);
  }
});

const MINE = ['utility', 'litho', 'neon', 'poster', 'baby', 'pframe', 'dough'];
const COLOUR = /^#[0-9a-f]{6}$/i;
const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

// What the page's template check would refuse: a field over a missing or
// mistyped value, a value outside its field's limits or options.
function configFaults(template, variantIds) {
  const faults = [];
  const values = template.values;
  if (!variantIds.includes(template.variant)) faults.push(`unknown variant ${template.variant}`);
  const keys = Object.keys(values);
  if (keys.length < 1 || keys.length > 150) faults.push(`${keys.length} values`);
  for (const key of keys) if (!IDENTIFIER.test(key)) faults.push(`value name ${key}`);
  const paths = new Set();
  for (const field of template.fields) {
    const key = field.path.replace(/^parameters\.values\./, '');
    const value = values[key];
    if (paths.has(field.path)) faults.push(`${key}: twice`);
    paths.add(field.path);
    if (!field.path.startsWith('parameters.values.') || !(key in values)) faults.push(`${key}: no such value`);
    if (!field.label || field.label.length > 100) faults.push(`${key}: label`);
    const type = { number: 'number', boolean: 'boolean' }[field.type] ?? 'string';
    if (typeof value !== type) faults.push(`${key}: ${typeof value} for ${field.type}`);
    if (field.type === 'number' && !(field.min <= value && value <= field.max && field.step > 0)) faults.push(`${key}: ${value} outside ${field.min}..${field.max}`);
    if (field.type === 'color' && !COLOUR.test(value)) faults.push(`${key}: colour ${value}`);
    if (field.type === 'text' && value.length > (field.maxLength ?? 400)) faults.push(`${key}: longer than ${field.maxLength}`);
    if ((field.type === 'select' || (field.type === 'font' && field.options)) && !field.options.some((o) => o.value === value)) faults.push(`${key}: ${value} not an option`);
    if (field.showIf && !(field.showIf.path.replace(/^parameters\.values\./, '') in values)) faults.push(`${key}: showIf over a missing value`);
  }
  return faults;
}

test('every template of these kinds passes the page\'s configuration rules', async () => {
  const { kinds } = await import('../kinds/index.js');
  for (const id of MINE) {
    const kind = kinds[id];
    assert.ok(kind, `${id} is listed`);
    assert.ok(kind.variants.length >= 1 && kind.variants.length <= 3, `${id}: variants`);
    for (const template of kind.templates) {
      assert.deepEqual(configFaults(template, kind.variants.map((v) => v.id)), [], `${id}/${template.variant}`);
    }
  }
});

const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const skip = have('prusa-slicer') && have('admesh') ? false : 'prusa-slicer or admesh is not installed';

// One slicer run over several kinds' default print layouts keeps it short.
test('default STLs need no repair and slice in PrusaSlicer', { skip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plyform-kinds2-'));
  try {
    const files = [];
    for (const [kind, variant] of [
      ['litho', 'flat'],
      ['dough', 'cutter-stamp'],
      ['utility', 'phone-stand'],
      ['poster', 'desk'],
    ]) {
      const stl = path.join(dir, `${kind}-${variant}.stl`);
      fs.writeFileSync(stl, stlOf(partsOf(await buildKind(kind, variant))));
      const report = execFileSync('admesh', [stl], { encoding: 'utf8' });
      for (const line of ['Degenerate facets', 'Edges fixed', 'Facets reversed', 'Backwards edges']) {
        assert.match(report, new RegExp(`${line}\\s*:\\s*0\\b`), `${kind}/${variant}: ${line}`);
      }
      files.push(stl);
    }
    const gcode = path.join(dir, 'all.gcode');
    execFileSync('prusa-slicer', ['--export-gcode', '--bed-shape', '0x0,400x0,400x400,0x400', '--output', gcode, ...files], { stdio: 'pipe', timeout: 180000 });
    assert.ok(fs.readFileSync(gcode, 'utf8').includes('G1'), 'no moves in the G-code');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
