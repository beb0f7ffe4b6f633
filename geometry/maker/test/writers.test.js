// The export writers: golden SVG and SCAD texts of a small fixed build,
// the 3MF package and its finishing on crafted packages, the export limit.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { checkedBytes, EXPORT_LIMIT, runExport } from '../export.js';
import { writeScad, scadNumber } from '../scad.js';
import { writeSvg, svgNumber } from '../svg.js';
import { finish3MF, finishModelText, floatDecimal, make3MF, meshText, threeMFEntries, threeMFFrame, weld } from '../threemf.js';
import { PARTS_FLOATS } from '../harness.js';
import { CAT_PHOTO, photo, realHarness, skipWithoutCore, stripePicture } from './core_support.js';
import { LIB3MF_MISSING, PRUSA_MISSING, lib3mfRead, prusaSlicerObjects, slicerObjects } from '../../../tests/support/project_checks.mjs';

const text = (bytes) => new TextDecoder().decode(bytes);

const VECTOR = {
  w: 4,
  h: 3,
  palette: [
    { hex: '#ff0000', n: 5 },
    { hex: '#00FF00', n: 9 },
    { hex: 'red', n: 7 },
  ],
  layers: [
    { ci: 0, loops: [[0, 0, 1.125, 0, 1, -0.125]] },
    { ci: 1, loops: [[0, 0, 2, 0, 2, 2], [0.5, 0.5, 1, 0.5, 1, 1]] },
    { ci: 5, loops: [[7.0, 1, 2, 3.333]] },
    { ci: 2, loops: [[1, 1, 2, 2, 3, 1]] },
  ],
};

test('SVG golden text', () => {
  const expected = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="4" height="3" viewBox="0 0 4 3" shape-rendering="geometricPrecision">',
    '<rect x="-1" y="-1" width="6" height="5" fill="#ff0000"/>',
    '<g id="mau-2" fill="#00FF00" fill-rule="evenodd" stroke="#00FF00" stroke-width="0.6" stroke-linejoin="round"><path d="M0 0L2 0L2 2ZM0.5 0.5L1 0.5L1 1Z"/></g>',
    '<g id="mau-3" fill="#888888" fill-rule="evenodd" stroke="#888888" stroke-width="0.6" stroke-linejoin="round"><path d="M1 1L2 2L3 1Z"/></g>',
    '<g id="mau-1" fill="#ff0000" fill-rule="evenodd" stroke="#ff0000" stroke-width="0.6" stroke-linejoin="round"><path d="M0 0L1.13 0L1 -0.12Z"/></g>',
    '<g id="mau-6" fill="#888888" fill-rule="evenodd" stroke="#888888" stroke-width="0.6" stroke-linejoin="round"><path d="M7 1L2 3.33Z"/></g>',
    '</svg>',
    '',
  ].join('\n');
  assert.equal(text(writeSvg(VECTOR, 0)), expected);
  const noBackground = text(writeSvg(VECTOR, -1));
  assert.ok(!noBackground.includes('<rect'));
  assert.ok(!text(writeSvg(VECTOR, 2)).includes('fill="red"'), 'a bad background colour is white');
  assert.ok(text(writeSvg(VECTOR, 2)).includes('<rect x="-1" y="-1" width="6" height="5" fill="#ffffff"/>'));
  assert.equal(writeSvg({ ...VECTOR, layers: undefined }, 0).length, 0);
  assert.equal(writeSvg({ ...VECTOR, w: 0 }, 0).length, 0);
  assert.equal(text(writeSvg({ ...VECTOR, layers: [] }, -1)).split('\n').length, 4);
});

test('SVG and SCAD numbers', () => {
  const svg = [[0.125, '0.13'], [-0.125, '-0.12'], [7.0, '7'], [12.5, '12.5'], [-0.001, '0'], [1280, '1280']];
  for (const [value, expected] of svg) assert.equal(svgNumber(value), expected, String(value));
  const scad = [[0.0000005, '0.000001'], [-0.0000005, '-0.000001'], [1.5, '1.5'], [2.4000000953674316, '2.4'], [-0, '0'], [1e-9, '0']];
  for (const [value, expected] of scad) assert.equal(scadNumber(value), expected, String(value));
});

test('SCAD golden text and part checks', () => {
  const parts = [
    { name: 'a', color: '#FF8000', triangles: [0, 0, 0, 1, 0, 0, 0, 1, 0.5] },
    { name: 'b', color: 'orange', triangles: [] },
  ];
  const expected = [
    '// Kestrum — dimensions in millimeters; computed meshes',
    'color([1,0.5019607843137255,0]) polyhedron(points=[[0,0,0],[1,0,0],[0,1,0.5]], faces=[[2,1,0]], convexity=10);',
    'color([0.8,0.8,0.8]) polyhedron(points=[], faces=[], convexity=10);',
    '',
  ].join('\n');
  assert.equal(text(writeScad(parts)), expected);
  // A native build's parts come as float arrays and give the same text.
  const floats = parts.map((part) => ({ ...part, triangles: Float32Array.from(part.triangles) }));
  assert.equal(text(writeScad(floats)), expected);
  for (const triangles of [[0, 0, 0], [0, 0, 0, 1, 0, 0, 0, 1, NaN], 'x', new Float32Array(3), new DataView(new ArrayBuffer(36))]) {
    assert.throws(() => writeScad([{ name: 'c', color: '#000000', triangles }]), { message: 'INVALID_TRIANGLE' });
  }
});

function lastBuild(parts, machine = 'bambu') {
  return { key: 'K', parts, vector: VECTOR, background: 0, machine, result: { parts } };
}

const CUBE_PART = (slot, hex, dx = 0) => {
  const c = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]];
  const faces = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  const position = faces.flatMap((f) => f.flatMap((i) => [c[i][0] + dx, c[i][1], c[i][2]]));
  return { name: 'Khối ' + slot, hex, color: hex, position, triangles: position, slot };
};

test('export dispatch: stale keys, formats and the limit', async () => {
  const build = lastBuild([CUBE_PART(1, '#ff0000')]);
  assert.throws(() => runExport(null, { _cacheKey: 'K', format: 'svg' }), { message: 'STALE_NATIVE_MAKER' });
  assert.throws(() => runExport(build, { _cacheKey: 'L', format: 'svg' }), { message: 'STALE_NATIVE_MAKER' });
  assert.throws(() => runExport({ ...build, key: undefined }, { format: 'svg' }), { message: 'STALE_NATIVE_MAKER' });
  assert.throws(() => runExport(build, { _cacheKey: 'K', format: 'stl' }), { message: 'INVALID_FORMAT' });
  for (const format of ['svg', 'scad', '3mf']) {
    const { bytes } = runExport(build, { _cacheKey: 'K', format });
    assert.ok(bytes instanceof Uint8Array && bytes.length > 0, format);
  }
  assert.equal(checkedBytes(new Uint8Array(EXPORT_LIMIT)).bytes.length, EXPORT_LIMIT);
  assert.throws(() => checkedBytes(new Uint8Array(EXPORT_LIMIT + 1)), { message: 'NATIVE_MAKER_EXPORT_LIMIT' });
});

// The frame for a caller that writes the mesh lines: with those lines
// written in, the same members as the full writer's, byte for byte.
test('3MF frame: with its meshes written in, the members of the full writer', () => {
  const now = new Date(Date.UTC(2026, 0, 2));
  for (const may of ['bambu', 'u1']) {
    const parts = [CUBE_PART(1, '#ff0000'), { ...CUBE_PART(3, '#00ff00', 2), name: 'A & <b>' }];
    const options = { name: 'maker', may, now, finish: true };
    const full = threeMFEntries(parts, { ...options, exactCorners: true });
    const meshes = parts.map((part) => weld(part.position, undefined, true));
    const frame = threeMFFrame(parts, meshes.map((mesh) => mesh.triangles.length), options);
    assert.deepEqual(frame.model.objects.map((object) => object.part), [0, 1]);
    const bodies = frame.model.objects.map(({ opening, part }) => opening + meshText(meshes[part]));
    const model = [frame.model.head, ...bodies, frame.model.components, frame.model.tail].join('\n');
    assert.deepEqual(frame.entries.map(([name, text]) => [name, text ?? model]), full, may);
    assert.equal(frame.entries.find(([name]) => name === '3D/3dmodel.model')[1], null);
  }
  const grouped = [{ ...CUBE_PART(1, '#ff0000'), group: 'a' }, { ...CUBE_PART(2, '#00ff00', 2), group: 'b' }];
  assert.equal(threeMFFrame(grouped, [12, 12], {}), null, 'objects placed by their extents are not framed');
  assert.throws(() => threeMFFrame([CUBE_PART(1, '#ff0000')], [0], {}), { message: /chỉ còn tam giác suy biến sau khi hàn đỉnh \(12 tam giác bị loại\)/ });
  assert.throws(() => threeMFFrame([CUBE_PART(1, '#ff0000')], [], {}), { message: 'Số tam giác của các khối không khớp với các khối.' });
});

test('3MF package: a mesh object per coloured part with its colour, the print object made of them, each part on its slot', () => {
  for (const may of ['bambu', 'u1']) {
    const parts = [CUBE_PART(1, '#ff0000'), CUBE_PART(3, '#00ff00', 2)];
    const bytes = finish3MF(make3MF(parts, { name: 'maker', may }));
    const entries = unzipSync(bytes);
    const names = Object.keys(entries);
    assert.deepEqual(names.slice(0, 4), ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model', 'Metadata/model_settings.config']);
    assert.equal(names.includes('Metadata/cut_information.xml'), may === 'bambu');
    assert.ok(!names.some((name) => name.startsWith('3D/') && name !== '3D/3dmodel.model'), 'one model file');
    const main = strFromU8(entries['3D/3dmodel.model']);
    assert.equal((main.match(/<vertex /g) || []).length, 16);
    assert.equal((main.match(/<triangle /g) || []).length, 24);
    assert.ok(!/<triangle [^>]*p1=/.test(main), 'a part\'s colour is its object\'s');
    assert.match(main, /<base name="Khối 1" displaycolor="#FF0000FF"\/>/);
    // The mesh objects first, each with its material; then the print
    // object naming them, which the build places.
    const objects = [...main.matchAll(/<object id="(\d+)"[^>]*?(?: pid="(\d+)" pindex="(\d+)")? name="([^"]*)">/g)].map((m) => m.slice(1));
    assert.deepEqual(objects, [['1', '4', '0', 'Khối 1'], ['2', '4', '1', 'Khối 3'], ['3', undefined, undefined, 'maker']]);
    assert.deepEqual([...main.matchAll(/<component objectid="(\d+)"/g)].map((m) => m[1]), ['1', '2']);
    assert.ok(!main.includes('p:path'));
    assert.match(main, /<item objectid="3" [^>]*p:printable="1"\/>/);
    assert.ok(!main.includes('DesignerCover'));
    assert.match(main, /<metadata name="Title">maker<\/metadata>/);
    const settings = JSON.parse(strFromU8(entries['Metadata/project_settings.config']));
    assert.equal(settings.filament_colour[0], '#FF0000');
    assert.equal(settings.filament_colour[2], '#00FF00');
    assert.deepEqual(slicerObjects(bytes), [{ name: 'maker', parts: [['Khối 1', 1, 12, true], ['Khối 3', 3, 12, true]] }], may);
    // The other slicer's entry names the mesh objects, each of one volume
    // on its slot: it loads each as an object of its own.
    const slic3r = strFromU8(entries['Metadata/Slic3r_PE_model.config']);
    assert.deepEqual([...slic3r.matchAll(/<object id="(\d+)">[\s\S]*?firstid="(\d+)" lastid="(\d+)"[\s\S]*?key="extruder" value="(\d+)"/g)].map((m) => m.slice(1)),
      [['1', '0', '11', '1'], ['2', '0', '11', '3']]);
  }
  assert.throws(() => make3MF([], {}), { message: 'Không có khối nào để ghi vào 3MF.' });
  assert.deepEqual(weld([0, 0, 0, 0.0004, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0]).triangles, [[0, 1, 2]]);
  // Exact corners: only equal positions meet, so the sliver stays.
  assert.deepEqual(weld([0, 0, 0, 0.0004, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0], undefined, true).triangles, [[0, 1, 2], [0, 2, 3]]);
});

// Exact corners are written as the shortest decimal that reads back as
// the corner's float (the desktop's writer gives the same digits), an
// exact tie going away from zero; the tolerant weld keeps millionths.
test('exact corners keep their own floats', () => {
  const cases = [[0.1, 0.1], [-21.670573718947498, -21.670574], [2.4, 2.4], [1e-7, 1e-7],
    [319.890625, 319.89063], [-1680.53125, -1680.5313], [1.00390625, 1.0039063], [2 ** -20, 9.536743e-7]];
  for (const [corner, written] of cases) {
    assert.equal(floatDecimal(corner), written, String(corner));
    assert.equal(Math.fround(floatDecimal(corner)), Math.fround(corner));
  }
  const position = [3, 0.00100049, 2, 7, 0.00100051, 2, 3.5, 0.001000495, 2].map(Math.fround);
  assert.deepEqual(weld(position, undefined, true).vertices.flat(), position.map(floatDecimal));
  assert.deepEqual(weld(position).vertices[0], [3, 0.001, 2]);
});

// Every edge of each object's mesh: how many triangles use it either way.
function edgeUses(objectText) {
  const uses = new Map();
  for (const [, a, b, c] of objectText.matchAll(/<triangle v1="(\d+)" v2="(\d+)" v3="(\d+)"/g)) {
    for (const [u, v] of [[a, b], [b, c], [c, a]]) {
      const key = Number(u) < Number(v) ? u + ' ' + v : v + ' ' + u;
      uses.set(key, (uses.get(key) ?? 0) + 1);
    }
  }
  return [...uses.values()];
}

test('the maker 3MF keeps corners a hair apart apart: no edge of four faces, every triangle kept', () => {
  // One part of two boxes whose facing edges lie 0.6 um apart, the way two
  // traced rings of a picture can pass each other: joined, the edge would
  // carry four faces.
  const [left, right] = [CUBE_PART(1, '#ff0000'), CUBE_PART(1, '#ff0000', 1.0006)];
  const part = { ...left, position: [...left.position, ...right.position] };
  part.triangles = part.position;
  const { bytes } = runExport(lastBuild([part]), { _cacheKey: 'K', format: '3mf' });
  const objects = strFromU8(unzipSync(bytes)['3D/3dmodel.model']);
  assert.equal((objects.match(/<triangle /g) || []).length, 24);
  assert.equal((objects.match(/<vertex /g) || []).length, 16);
  assert.ok(edgeUses(objects).every((n) => n === 2));
});

test('3MF finishing rules on crafted packages', () => {
  const model = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06">',
    ' <metadata name="Title"></metadata>',
    " <metadata name='Origin'>  </metadata>",
    ' <metadata name="License">MIT</metadata>',
    ' <metadata name="BambuStudio:Empty"></metadata>',
    ' <metadata>no name</metadata>',
    ' <metadata name="Empty"/>',
    ' <build><item objectid="1" printable="1"/><item printable="0" objectid="2"/></build>',
    '</model>',
  ].join('\n');
  const finished = finishModelText(model);
  assert.ok(finished.includes('<metadata name="Title"></metadata>'));
  assert.ok(!finished.includes('Origin'));
  assert.ok(finished.includes('<metadata name="License">MIT</metadata>'));
  assert.ok(finished.includes('BambuStudio:Empty'));
  assert.ok(finished.includes('<metadata>no name</metadata>'));
  assert.ok(finished.includes('<metadata name="Empty"/>'));
  assert.ok(finished.includes('<item objectid="1" p:printable="1"/><item p:printable="0" objectid="2"/>'));
  const withoutPrefix = model.replace(' xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06"', '');
  assert.ok(finishModelText(withoutPrefix).includes('<item objectid="1" printable="1"/>'));

  const stored = zipSync({ 'a.model': [strToU8(model), { level: 0 }], 'b.txt': strToU8('<metadata name="X"></metadata>') });
  const entries = unzipSync(finish3MF(stored));
  assert.deepEqual(Object.keys(entries), ['a.model', 'b.txt']);
  assert.equal(strFromU8(entries['a.model']), finished);
  assert.equal(strFromU8(entries['b.txt']), '<metadata name="X"></metadata>');
  assert.throws(() => finish3MF(strToU8('not a zip')));
});

test('decoded lengths of plain and loose Base64', async () => {
  const { decodedLength, decodeBase64, encodeBase64 } = await import('../base64.js');
  for (const size of [0, 1, 2, 3, 4, 5]) {
    const bytes = Uint8Array.from({ length: size }, (_, i) => i * 37);
    const text = encodeBase64(bytes);
    assert.equal(text, Buffer.from(bytes).toString('base64'));
    assert.equal(decodedLength(text), size);
    assert.deepEqual(decodeBase64(text), bytes);
    assert.equal(decodedLength(text.replace(/=/g, '') + '\n'), size);
  }
});

test('a native build handed over with its export is written as the program\'s own build of it', { skip: skipWithoutCore }, async () => {
  const image = stripePicture(60, 60, [[200, 30, 30], [30, 30, 200], [240, 240, 240]]);
  const request = { mode: 'keychain', values: { k: 3 }, layers: { slots: { 1: 3 } }, image };
  const own = realHarness();
  const built = await own.run({ ...request, _cacheKey: 'A' });
  const ownFile = unzipSync((await own.run({ operation: 'export', format: '3mf', _cacheKey: 'A' })).bytes);
  // As the native export sends it: the result parts' names and colours, their
  // other members, and all their floats attached in part order.
  const floats = new Float32Array(built.parts.flatMap((part) => Array.from(part.triangles)));
  const parts = built.parts.map(({ name, color, triangles, role, ...meta }) => ({ name, color, role, count: triangles.length, meta }));
  globalThis.__kvt_font_bytes = { [PARTS_FLOATS]: new Uint8Array(floats.buffer) };
  try {
    const adopted = realHarness();
    const build = { mode: request.mode, values: request.values, layers: request.layers };
    const file = unzipSync((await adopted.run({ operation: 'export', format: '3mf', _cacheKey: 'N', build, parts })).bytes);
    const meshes = (entries) => strFromU8(entries['3D/3dmodel.model']).replace(/ name="[^"]*"/g, '').replace(/<metadata name="(Creation|Modification)Date">[^<]*/g, '');
    assert.equal(meshes(file), meshes(ownFile));
    assert.equal(strFromU8(file['Metadata/project_settings.config']), strFromU8(ownFile['Metadata/project_settings.config']));
    await assert.rejects(adopted.run({ operation: 'export', format: '3mf', _cacheKey: 'N', build, parts: [{ ...parts[0], count: 10 }] }), { message: 'INVALID_NATIVE_MAKER_PARTS' });
  } finally {
    delete globalThis.__kvt_font_bytes;
  }
});

test('a native build handed over with its export has its parts\' slots checked as the program\'s own build has', { skip: skipWithoutCore }, async () => {
  const FIVE = [[230, 30, 30], [30, 200, 40], [20, 40, 220], [240, 220, 20], [20, 20, 20]];
  const request = { mode: 'keychain', values: { k: 5 }, image: stripePicture(40, 40, FIVE) };
  const built = await realHarness().run({ ...request, _cacheKey: 'B' });
  const floats = new Float32Array(built.parts.flatMap((part) => Array.from(part.triangles)));
  const parts = built.parts.map(({ name, color, triangles, role, ...meta }) => ({ name, color, role, count: triangles.length, meta }));
  assert.ok(parts.some((part) => part.meta.layerIndex === 4), 'a part of the fifth colour');
  globalThis.__kvt_font_bytes = { [PARTS_FLOATS]: new Uint8Array(floats.buffer) };
  try {
    const adopted = realHarness();
    const exported = (layers) => adopted.run({ operation: 'export', format: '3mf', _cacheKey: 'N', build: { ...request, machine: 'u1', layers }, parts });
    // The fifth colour's own slot 5 is beyond the printer's four.
    await assert.rejects(exported({}), { message: 'INVALID_FILAMENT_SLOT: 4' });
    // The body's role slot beyond them too, the fifth colour mapped into them.
    await assert.rejects(exported({ slots: { 4: 2 }, roleSlots: { base: 5 } }), { message: 'INVALID_FILAMENT_SLOT: 0' });
    const { bytes } = await exported({ slots: { 4: 2 } });
    const loaded = slicerObjects(bytes);
    assert.equal(loaded.length, 1);
    assert.ok(loaded[0].parts.every(([, extruder]) => extruder >= 1 && extruder <= 4), JSON.stringify(loaded));
  } finally {
    delete globalThis.__kvt_font_bytes;
  }
});

test('a four-colour keychain of a photo: one print object whose every coloured part is a part on its slot', {
  skip: skipWithoutCore || (!fs.existsSync(CAT_PHOTO) && 'python3-skimage is not installed'),
}, async (t) => {
  const harness = realHarness();
  const built = await harness.run({ mode: 'keychain', values: { k: 4 }, image: photo(CAT_PHOTO, 3), _cacheKey: 'P' });
  const { bytes } = await harness.run({ operation: 'export', format: '3mf', _cacheKey: 'P' });
  const expected = built.parts.map((part) => [part.name, part.slot, part.triangles.length / 9, true]);
  assert.deepEqual(slicerObjects(bytes), [{ name: 'maker', parts: expected }]);
  assert.deepEqual([...new Set(expected.map(([, slot]) => slot))].sort(), [1, 2, 3, 4]);
  await t.test('lib3mf reads every part, closed, with its colour', { skip: LIB3MF_MISSING }, () => {
    const read = lib3mfRead(bytes);
    assert.deepEqual(read.meshes.map((mesh) => [mesh.name, mesh.triangles, mesh.manifold]), expected.map(([name, , triangles]) => [name, triangles, true]));
    assert.deepEqual(read.colours, built.parts.map((part) => part.color.toLowerCase()));
  });
  await t.test('PrusaSlicer loads every part', { skip: PRUSA_MISSING }, () => {
    assert.deepEqual(prusaSlicerObjects(bytes), expected.map(([, , triangles]) => ({ facets: triangles, manifold: true })));
  });
});
