// The timetable 3MF writer: welding, numbering, placements, texts, colours,
// slot widening and the package itself, read back with a ZIP reader and an
// XML parser.
import test from 'node:test';
import assert from 'node:assert/strict';
import { writeTimetable3MF } from '../threemf.js';
import { weld, weldIndexed } from '../../maker/threemf.js';
import { findAll, parseXml, unzip } from './support.js';
import { slicerObjects } from '../../../tests/support/project_checks.mjs';

// A closed tetrahedron, nine floats a triangle, moved by (dx, dy).
function tetra(dx = 0, dy = 0, size = 10) {
  const p = [[0, 0, 0], [size, 0, 0], [0, size, 0], [0, 0, size]].map(([x, y, z]) => [x + dx, y + dy, z]);
  const faces = [[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]];
  return faces.flatMap((f) => f.flatMap((i) => p[i]));
}

function part(extra = {}) {
  return { name: 'a', hex: '#112233', position: tetra(), plate: 1, slot: 1, ...extra };
}

function write(parts, options = {}) {
  return unzip(writeTimetable3MF(parts, { name: 'thoi-khoa-bieu', machine: 'bambu', plates: [], ...options }));
}

const settingsOf = (pkg) => JSON.parse(pkg.text['Metadata/project_settings.config']);

test('welding joins corners 0.0009 mm apart within a shell, not across a break', () => {
  const position = [0, 0, 0, 1, 0, 0, 0, 1, 0, 0.0009, 0, 0, 1, 0, 0, 0, 0, 1];
  assert.equal(weld(position).vertices.length, 4);
  assert.equal(weld(position, [9]).vertices.length, 6);
  assert.equal(weld([0, 0, 0, 0.0011, 0, 0, 0, 1, 0]).vertices.length, 3);
});

test('an indexed mesh is taken as given: millionths, degenerate triangles dropped', () => {
  const mesh = weldIndexed(new Float64Array([0.0000004, 0.0000016, 1, 1, 0, 0, 0, 1, 0]), [0, 1, 2, 0, 0, 1]);
  assert.deepEqual(mesh.vertices, [[0, 0.000002, 1], [1, 0, 0], [0, 1, 0]]);
  assert.deepEqual(mesh.triangles, [[0, 1, 2]]);
  assert.equal(mesh.dropped, 1);
  const pkg = write([part({ daIndex: { verts: [0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5], tris: [0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2] } })]);
  const model = parseXml(pkg.text['3D/3dmodel.model']);
  assert.deepEqual(findAll(model, 'vertex').map((v) => v.attributes.x), ['0', '5', '0', '0']);
});

test('part checks and the degenerate-part text with its count', () => {
  const cases = [
    [[], 'Không có khối nào để ghi vào 3MF.'],
    [[part({ position: [] })], 'Khối “a” không có tam giác nào — không ghi được 3MF.'],
    [[part({ name: '', position: [1, 2, 3, 4, 5, 6, 7, 8, 9, 1] })], 'Khối “#1” có 10 toạ độ, không chia hết cho 9 — lưới dở dang, không ghi được 3MF.'],
    [[part({ position: [0, 0, 0, 0.0005, 0, 0, 0, 0.0005, 0, 1, 1, 1, 1, 1.0004, 1, 1, 1, 1.0004] })],
      'Khối “a” chỉ còn tam giác suy biến sau khi hàn đỉnh (2 tam giác bị loại) — không ghi được 3MF.'],
  ];
  for (const [parts, text] of cases) assert.throws(() => writeTimetable3MF(parts, { machine: 'bambu' }), { message: text });
  assert.throws(() => writeTimetable3MF([part()], { machine: 'x1' }), { message: 'Không biết hồ sơ máy “x1” khi ghi 3MF.' });
});

test('plates lie on a grid of G columns; objects are centred and placed', () => {
  for (const [count, expected] of [
    [3, { 3: [128 + 5, 128 + 5 - 256 * 1.2] }],
    [5, { 4: [128 + 5, 128 + 5 - 256 * 1.2], 5: [128 + 5 + 256 * 1.2, 128 + 5 - 256 * 1.2], 3: [128 + 5 + 2 * 256 * 1.2, 128 + 5] }],
  ]) {
    const parts = Array.from({ length: count }, (_, k) => part({ name: 'p' + k, group: 'g' + k, groupName: 'G' + k, plate: k + 1 }));
    const pkg = write(parts);
    const model = parseXml(pkg.text['3D/3dmodel.model']);
    const items = findAll(model, 'item');
    for (const [plate, [x, y]] of Object.entries(expected)) {
      const t = items[plate - 1].attributes.transform.split(' ').map(Number);
      assert.deepEqual(t.slice(0, 9), [1, 0, 0, 0, 1, 0, 0, 0, 1]);
      assert.ok(Math.abs(t[9] - x) < 1e-9 && Math.abs(t[10] - y) < 1e-9 && t[11] === 0, `plate ${plate}: ${t}`);
    }
    const config = parseXml(pkg.text['Metadata/model_settings.config']);
    assert.equal(findAll(config, 'plate').length, count);
    // centred: every vertex of each object lies around 0
    const vx = findAll(parseXml(pkg.text['3D/3dmodel.model']), 'vertex').map((v) => Number(v.attributes.x));
    assert.equal(Math.min(...vx), -5);
    assert.equal(Math.max(...vx), 5);
  }
});

test('one object is not moved and sits at the bed centre', () => {
  const pkg = write([part(), part({ name: 'b', slot: 2 })]);
  const item = findAll(parseXml(pkg.text['3D/3dmodel.model']), 'item');
  assert.equal(item.length, 1);
  assert.equal(item[0].attributes.transform, '1 0 0 0 1 0 0 0 1 128 128 0');
  assert.equal(item[0].attributes['p:printable'], '1');
  assert.equal(item[0].attributes.printable, undefined);
});

test('numbers and identifiers of parts, objects and the material group', () => {
  const parts = [part({ group: 'x', groupName: 'X' }), part({ name: 'b', group: 'x', slot: 2 }), part({ name: 'c', group: 'y', groupName: '' })];
  const pkg = write(parts);
  const main = parseXml(pkg.text['3D/3dmodel.model']);
  const objects = findAll(main, 'object');
  // A mesh object per part, with its colour; then a print object per
  // group, made of its parts' mesh objects, which the build places.
  assert.deepEqual(objects.map((o) => o.attributes.id), ['1', '2', '3', '4', '5']);
  assert.deepEqual(objects.map((o) => o.attributes['p:UUID']), ['00000001', '00000002', '00000003', '00001b59', '00001b5a'].map((n) => n + '-0000-4000-8000-000000000000'));
  assert.deepEqual(objects.map((o) => [o.attributes.pid, o.attributes.pindex, o.attributes.name]),
    [['6', '0', 'a'], ['6', '1', 'b'], ['6', '2', 'c'], [undefined, undefined, 'X'], [undefined, undefined, 'thoi-khoa-bieu']]);
  assert.deepEqual(objects.map((o) => findAll(o, 'triangle').length), [4, 4, 4, 0, 0]);
  const corners = (o) => findAll(o, 'triangle').map((t) => [t.attributes.v1, t.attributes.v2, t.attributes.v3]);
  assert.deepEqual(corners(objects[1]), corners(objects[0]), 'each part indexes its own vertices');
  assert.deepEqual(findAll(main, 'triangle').filter((t) => t.attributes.p1 !== undefined || t.attributes.pid !== undefined), []);
  const components = objects.slice(3).map((o) => findAll(o, 'component').map((c) => [c.attributes.objectid, c.attributes['p:UUID'], c.attributes['p:path']]));
  assert.deepEqual(components, [[['1', '00001bbc-0000-4000-8000-000000000000', undefined], ['2', '00001bbd-0000-4000-8000-000000000000', undefined]],
    [['3', '00001bbe-0000-4000-8000-000000000000', undefined]]]);
  assert.equal(findAll(main, 'build')[0].attributes['p:UUID'], '00002328-0000-4000-8000-000000000000');
  assert.deepEqual(findAll(main, 'item').map((i) => i.attributes['p:UUID']), ['00002329-0000-4000-8000-000000000000', '0000232a-0000-4000-8000-000000000000']);
  assert.equal(findAll(main, 'basematerials')[0].attributes.id, '6');
  const config = parseXml(pkg.text['Metadata/model_settings.config']);
  // Each part named by its mesh object's id, with its name and slot.
  const settingsParts = findAll(config, 'part').map((p) => [p.attributes.id, p.attributes.uuid, ...['name', 'extruder'].map((key) => p.children.find((m) => m.attributes.key === key).attributes.value)]);
  assert.deepEqual(settingsParts, [['1', '000001f4-0000-4000-8000-000000000000', 'a', '1'], ['2', '000001f5-0000-4000-8000-000000000000', 'b', '2'],
    ['3', '000001f6-0000-4000-8000-000000000000', 'c', '1']]);
  const names = findAll(config, 'object').map((o) => o.children.find((m) => m.attributes.key === 'name').attributes.value);
  assert.deepEqual(names, ['X', 'thoi-khoa-bieu']);
  assert.deepEqual(findAll(config, 'identify_id'), []);
  const instances = findAll(config, 'model_instance').map((m) => m.children.map((c) => c.attributes.value));
  assert.deepEqual(instances, [['4', '0', '463'], ['5', '0', '464']]);
  // The other slicer's entry names every mesh object, one volume each.
  const slic3r = parseXml(pkg.text['Metadata/Slic3r_PE_model.config']);
  assert.deepEqual(findAll(slic3r, 'object').map((o) => o.attributes.id), ['1', '2', '3']);
  assert.deepEqual(findAll(slic3r, 'volume').map((v) => [v.attributes.firstid, v.attributes.lastid]), [['0', '3'], ['0', '3'], ['0', '3']]);
  // The settings name the objects the build places.
  const built = findAll(main, 'item').map((i) => i.attributes.objectid);
  assert.deepEqual(built, ['4', '5']);
  assert.deepEqual(findAll(config, 'object').map((o) => o.attributes.id), built);
  assert.deepEqual(findAll(config, 'assemble_item').map((o) => o.attributes.object_id), built);
  assert.deepEqual(slicerObjects(writeTimetable3MF(parts, { name: 'thoi-khoa-bieu', machine: 'bambu' })).map((o) => [o.name, o.parts.map((p) => p.slice(0, 2))]),
    [['X', [['a', 1], ['b', 2]]], ['thoi-khoa-bieu', [['c', 1]]]]);
});

test('texts pass the XML filter and escapes', () => {
  const name = 'a&<>"\'\t\n\r\u0001\ufffe\ud800z';
  const pkg = write([part({ name })]);
  const raw = pkg.text['3D/3dmodel.model'];
  assert.ok(raw.includes('name="a&amp;&lt;&gt;&quot;&apos;&#9;&#10;&#13;z"'), raw.slice(0, 1200));
  const base = findAll(parseXml(raw), 'base')[0];
  assert.equal(base.attributes.name, 'a&<>"\'\t\n\rz');
  assert.equal(findAll(parseXml(write([part({ name: undefined })]).text['3D/3dmodel.model']), 'base')[0].attributes.name, 'Khe 1');
});

test('display and filament colours', () => {
  const cases = [['#abc', '#AABBCCFF', '#AABBCC'], [' #A1b2C3 ', '#A1B2C3FF', '#A1B2C3'], ['red', '#CCCCCCFF', '#CCCCCC'], ['#12345', '#CCCCCCFF', '#CCCCCC']];
  for (const [hex, display, filament] of cases) {
    const pkg = write([part({ hex })]);
    assert.equal(findAll(parseXml(pkg.text['3D/3dmodel.model']), 'base')[0].attributes.displaycolor, display);
    assert.equal(findAll(parseXml(pkg.text['Metadata/slice_info.config']), 'filament')[0].attributes.color, filament);
  }
});

test('model metadata is normalised; other entries are in order and deflated', () => {
  const bytes = writeTimetable3MF([part()], { name: 'thoi-khoa-bieu', machine: 'bambu', plates: ['Bảng'] });
  assert.equal(bytes[8], 8); // the first local header's method: deflate
  const pkg = unzip(bytes);
  assert.deepEqual(pkg.names, ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model', 'Metadata/model_settings.config', 'Metadata/project_settings.config',
    'Metadata/slice_info.config', 'Metadata/Slic3r_PE_model.config', 'Metadata/cut_information.xml', 'Metadata/filament_sequence.json']);
  const names = findAll(parseXml(pkg.text['3D/3dmodel.model']), 'metadata').map((m) => m.attributes.name);
  assert.deepEqual(names, ['Application', 'BambuStudio:3mfVersion', 'Copyright', 'CreationDate', 'Description', 'Designer', 'ModificationDate', 'Title']);
  assert.ok(/\n {1}\n/.test(pkg.text['3D/3dmodel.model']), 'removed elements leave their lines');
  assert.match(pkg.text['3D/3dmodel.model'], /<metadata name="Title">thoi-khoa-bieu<\/metadata>/);
  assert.equal(pkg.text['Metadata/filament_sequence.json'], '{"plate_1":{"nozzle_sequence":[],"optimal_assignment":[],"sequence":[]}}');
  assert.ok(!pkg.text['[Content_Types].xml'].endsWith('\n'));
  const plate = findAll(parseXml(pkg.text['Metadata/model_settings.config']), 'plate')[0];
  assert.equal(plate.children.find((m) => m.attributes.key === 'plater_name').attributes.value, 'Bảng');
  assert.ok(!unzip(writeTimetable3MF([part()], { machine: 'u1' })).names.includes('Metadata/cut_information.xml'));
});

test('bambu: slots 1 and 2 keep the snapshot colours of 3 and 4; u1 writes white', () => {
  const parts = [part({ hex: '#ff0000' }), part({ name: 'b', hex: '#00ff00', slot: 2 })];
  assert.deepEqual(settingsOf(write(parts)).filament_colour, ['#FF0000', '#00FF00', '#FF0080', '#FF8040']);
  const u1 = settingsOf(write(parts, { machine: 'u1' }));
  assert.deepEqual(u1.filament_colour, ['#FF0000', '#00FF00', '#FFFFFF', '#FFFFFF']);
  assert.equal(u1.from, 'project');
  assert.equal(u1.printer_model, 'Snapmaker U1');
});

test('bambu with six slots widens its lists', () => {
  const parts = Array.from({ length: 6 }, (_, k) => part({ name: 'p' + k, slot: k + 1, hex: '#00000' + (k + 1) }));
  const s = settingsOf(write(parts));
  assert.equal(s.filament_colour.length, 6);
  assert.equal(s.filament_colour[5], '#000006');
  assert.deepEqual(s.filament_self_index, ['1', '2', '3', '4', '5', '6']);
  assert.deepEqual(s.filament_extruder_variant, Array(6).fill('Direct Drive Standard'));
  assert.deepEqual(s.filament_diameter, Array(6).fill('1.75'));
  assert.equal(s.flush_volumes_matrix.length, 36);
  assert.deepEqual(s.flush_volumes_matrix.slice(0, 7), ['0', '140', '140', '140', '140', '140', '140']);
  assert.equal(s.flush_volumes_vector.length, 12);
  assert.equal(s.inherits_group.length, 8);
  assert.equal(s.inherits_group[0], '0.16mm Optimal @BBL X1C');
  assert.equal(s.different_settings_to_system.length, 8);
  assert.equal(s.filament_settings_id.length, 6);
  assert.deepEqual(s.printable_area, ['0x0', '256x0', '256x256', '0x256']);
  assert.deepEqual(s.bed_exclude_area, ['0x0', '18x0', '18x28', '0x28']);
  assert.deepEqual(s.nozzle_diameter, ['0.4']);
  const filaments = findAll(parseXml(write(parts).text['Metadata/slice_info.config']), 'filament');
  assert.equal(filaments.length, 6);
});

test('u1 with six slots: filament maps, filaments and widened lists', () => {
  const parts = Array.from({ length: 6 }, (_, k) => part({ name: 'p' + k, slot: k + 1 }));
  const pkg = write(parts, { machine: 'u1' });
  const plate = findAll(parseXml(pkg.text['Metadata/model_settings.config']), 'plate')[0];
  assert.equal(plate.children.find((m) => m.attributes.key === 'filament_maps').attributes.value, '1 1 1 1 1 1');
  assert.equal(findAll(parseXml(pkg.text['Metadata/slice_info.config']), 'filament').length, 6);
  const s = settingsOf(pkg);
  assert.equal(s.flush_volumes_vector.length, 12);
  assert.equal(s.flush_volumes_matrix.length, 36);
  assert.equal(s.filament_type.length, 6);
  assert.deepEqual(s.nozzle_diameter, ['0.4', '0.4', '0.4', '0.4']);
  assert.deepEqual(s.printable_area, ['0.5x1', '270.5x1', '270.5x271', '0.5x271']);
  assert.equal(s.filament_settings_id[5], 'Snapmaker PLA Basic @U1');
  const four = findAll(parseXml(write([part()], { machine: 'u1' }).text['Metadata/model_settings.config']), 'plate')[0];
  assert.equal(four.children.find((m) => m.attributes.key === 'filament_maps').attributes.value, '1 1 1 1');
});
