// @vitest-environment happy-dom
// Bed arrangement and print files: copies and objects on beds, grouping into
// objects, fitting, and the 3MF / STL / ZIP files written from a layout.
import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { readSlicerProject } from '../../../tests/support/slicer_project.mjs';
import { applyLayout, platesSideBySide, write3mfProject, writeStl } from './printFiles';
import { arrangeCopies, arrangeObjects, autoGroups, fitToBed, meshBounds, partsOnPlate, type PrintLayout, type PrintPart } from './printLayout';
import { moveToBed } from './PrintPreparationDialog';
import { formColours, lib3mfMeshes, loadAsProject, loadedObjects, savedForms, SLICERS } from './slicerView.test-util';

// A closed box as 12 triangles, corner (x, y, z), size w × h × d.
function box(x: number, y: number, w: number, h: number, d = 2, name = 'Hộp', color = '#ff0000'): PrintPart {
  const p = [
    [x, y, 0], [x + w, y, 0], [x + w, y + h, 0], [x, y + h, 0],
    [x, y, d], [x + w, y, d], [x + w, y + h, d], [x, y + h, d],
  ];
  const faces = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  return { name, color, triangles: Float32Array.from(faces.flatMap((f) => f.flatMap((i) => p[i]))) };
}

const options = { bed: 256, gap: 3, margin: 5, copies: 1 };

describe('arranging copies', () => {
  test('100 copies of a 60 × 60 mm part: 3 per row, 9 per bed, 12 beds', () => {
    const layout = arrangeCopies([box(10, 10, 60, 60)], { ...options, copies: 100 });
    expect(layout.plates).toBe(12);
    expect(layout.placements.slice(0, 4).map((p) => [p.plate, p.x, p.y])).toEqual([[0, 5, 5], [0, 68, 5], [0, 131, 5], [0, 5, 68]]);
    expect(layout.placements[9]).toMatchObject({ plate: 1, x: 5, y: 5 });
    expect(layout.objects[99].name).toBe('Mẫu 100');
    const b = meshBounds(layout.objects[1].parts);
    expect([b.lo[0], b.lo[1], b.lo[2]]).toEqual([68, 5, 0]);
  });

  test.each([
    ['101 copies', { copies: 101 }, 'Thông số bàn in ngoài giới hạn.'],
    ['a 79 mm bed', { bed: 79 }, 'Thông số bàn in ngoài giới hạn.'],
    ['a gap of 31', { gap: 31 }, 'Thông số bàn in ngoài giới hạn.'],
    ['a part 0.01 mm wider than the print area', { width: 246.01 }, 'Mẫu vượt vùng in. Tăng bàn in hoặc giảm kích thước mẫu.'],
    ['a flat part with no depth', { width: 0 }, 'Mô hình cần có chiều rộng và dài.'],
  ])('%s is refused', (_, change, message) => {
    const { width = 20, ...rest } = change as { width?: number };
    expect(() => arrangeCopies([box(0, 0, width, 20)], { ...options, ...rest })).toThrow(message);
  });

  test('a part exactly as wide as the print area fits', () => {
    expect(arrangeCopies([box(0, 0, 246, 20)], options).plates).toBe(1);
  });

  test('a rotated copy turns its footprint and keeps its corner on the placement', () => {
    const layout = arrangeCopies([box(0, 0, 10, 20)], { ...options, rotate: true });
    expect(layout.placements[0]).toMatchObject({ width: 20, height: 10, rotated: true });
    const b = meshBounds(layout.objects[0].parts);
    expect([b.lo[0], b.lo[1], b.width, b.height]).toEqual([5, 5, 20, 10]);
  });

  test('copies beyond a million triangles are refused', () => {
    const heavy = { name: 'Nặng', color: '#00ff00', triangles: new Float32Array(9 * 20_000).map((_, i) => (i % 9 === 3 ? 1 : i % 9 === 7 ? 1 : 0)) };
    expect(() => arrangeCopies([heavy], { ...options, copies: 51 })).toThrow('Bộ sao chép vượt một triệu tam giác. Giảm số lượng.');
  });

  test.each([
    [[new Float32Array(8)], 'Mô hình không hợp lệ.'],
    [[Float32Array.from([0, 0, 0, 1, 0, 0, 0, NaN, 0])], 'Tọa độ mô hình không hợp lệ.'],
    [[], 'Chưa có mô hình.'],
  ])('mesh checks', (triangles, message) => {
    expect(() => meshBounds(triangles.map((t) => ({ name: 'x', color: '#000000', triangles: t })))).toThrow(message);
  });
});

describe('arranging objects', () => {
  const objects = [
    { name: 'Cụm 1', plate: 0, parts: [box(0, 0, 100, 100)] },
    { name: 'Cụm 2', plate: 0, parts: [box(0, 0, 100, 100)] },
    { name: 'Cụm 3', plate: 0, parts: [box(0, 0, 100, 100)] },
  ];

  test('rows wrap and beds overflow; copies are numbered', () => {
    const layout = arrangeObjects(objects, { ...options, copies: 2 });
    expect(layout.placements.map((p) => [p.plate, p.x, p.y])).toEqual([
      [0, 5, 5], [0, 108, 5], [0, 5, 108], [0, 108, 108], [1, 5, 5], [1, 108, 5],
    ]);
    expect(layout.plates).toBe(2);
    expect(layout.objects.map((o) => o.name)).toEqual(['Cụm 1 · 1', 'Cụm 2 · 1', 'Cụm 3 · 1', 'Cụm 1 · 2', 'Cụm 2 · 2', 'Cụm 3 · 2']);
    expect(meshBounds(layout.objects[3].parts).lo.slice(0, 2)).toEqual([108, 108]);
  });

  test.each([
    [[], 1, 'Chưa có cụm để xếp bàn.'],
    [objects, 0, 'Số bản sao cần từ 1 đến 100.'],
  ])('refusals', (list, copies, message) => {
    expect(() => arrangeObjects(list, { ...options, copies })).toThrow(message);
  });
});

describe('grouping', () => {
  test('separate solids 1 mm apart become two objects; overlapping ones one', () => {
    const apart = { ...box(0, 0, 10, 10), triangles: Float32Array.from([...box(0, 0, 10, 10).triangles, ...box(11, 0, 10, 10).triangles]) };
    expect(autoGroups([apart]).map((o) => o.parts.length)).toEqual([1, 1]);
    const overlapping = { ...apart, triangles: Float32Array.from([...box(0, 0, 10, 10).triangles, ...box(5, 5, 10, 10, 4).triangles]) };
    const groups = autoGroups([overlapping]);
    expect(groups.map((o) => [o.name, o.parts.length])).toEqual([['Cụm 1', 2]]);
  });

  test('assemblies decide when every part has one', () => {
    const parts = [{ ...box(0, 0, 5, 5), assembly: 'b' }, { ...box(50, 0, 5, 5), assembly: 'a' }, { ...box(0, 50, 5, 5), assembly: 'b' }];
    expect(autoGroups(parts).map((o) => [o.name, o.parts.length])).toEqual([['Cụm 1', 2], ['Cụm 2', 1]]);
  });

  test('fitting to a bed centres the margin and refuses a solid longer than the bed', () => {
    expect(fitToBed([{ name: 'A', plate: 0, parts: [box(0, 0, 250, 20)] }], 256, 256).margin).toBe(3);
    expect(() => fitToBed([{ name: 'A', plate: 0, parts: [box(0, 0, 300, 20)] }], 256, 256)).toThrow('Một khối liền vượt kích thước bàn in. Cần xoay, giảm kích thước hoặc cắt nhỏ.');
    expect(() => fitToBed([], 256, 256)).toThrow('Thông số bàn in không hợp lệ.');
  });

  test('all beds side by side move bed k by k·(bed + 20) mm', () => {
    const layout = arrangeCopies([box(0, 0, 200, 200)], { ...options, copies: 2 });
    const shown = partsOnPlate(layout.objects, 256, -1);
    expect(meshBounds([shown[1]]).lo[0]).toBe(5 + 276);
    expect(partsOnPlate(layout.objects, 256, 1)).toHaveLength(1);
  });
});

describe('print files', () => {
  const xml = (files: Record<string, Uint8Array>, name: string) => new DOMParser().parseFromString(strFromU8(files[name]), 'application/xml');

  const degenerate = Float32Array.from([0, 0, 0, 0.00001, 0, 0, 5, 5, 0]);
  const red = box(0, 0, 10, 10, 2, 'Đỏ & <1>', '#ff0000');
  const layout = [
    { name: 'Cụm 1', plate: 0, parts: [{ ...red, triangles: Float32Array.from([...red.triangles, ...degenerate]) }] },
    {
      name: 'Cụm 2',
      plate: 1,
      parts: [
        { ...box(20, 0, 10, 10, 2, 'Xanh', '#0000FF'), slot: 4 },
        box(40, 0, 5, 5, 1, 'Đỏ nữa', '#FF0000'),
        box(22, 2, 6, 6, 0.4, 'Vàng', '#FFFF00'),
        { ...box(42, 1, 3, 3, 0.2, 'Trắng', '#FFFFFF'), slot: 2 },
      ],
    },
  ];

  test('the 3MF project: colours, ids, one mesh object per part, print objects of components, plates and slicer volumes', () => {
    const files = unzipSync(write3mfProject(layout));
    expect(Object.keys(files).sort()).toEqual(['3D/3dmodel.model', 'Metadata/Slic3r_PE_model.config', 'Metadata/model_settings.config', '[Content_Types].xml', '_rels/.rels']);
    const model = xml(files, '3D/3dmodel.model');
    expect([...model.querySelectorAll('base')].map((b) => b.getAttribute('displaycolor'))).toEqual(['#FF0000FF', '#0000FFFF', '#FFFF00FF', '#FFFFFFFF']);
    // Each object's parts first, each a mesh in its own colour without the
    // degenerate triangle, then the object put together from them.
    const objects = [...model.querySelectorAll('resources > object')].map((o) => [o.getAttribute('id'), o.getAttribute('name'), o.getAttribute('pindex'), o.querySelectorAll('triangle').length]);
    expect(objects).toEqual([
      ['2', 'Đỏ & <1>', '0', 12],
      ['3', 'Cụm 1', null, 0],
      ['4', 'Xanh', '1', 12],
      ['5', 'Đỏ nữa', '0', 12],
      ['6', 'Vàng', '2', 12],
      ['7', 'Trắng', '3', 12],
      ['8', 'Cụm 2', null, 0],
    ]);
    expect(model.querySelectorAll('object[id="2"] vertex')).toHaveLength(8);
    expect([...model.querySelectorAll('object[id="4"] triangle')].every((t) => t.getAttribute('p1') === '1')).toBe(true);
    expect([...model.querySelectorAll('object[id="8"] component')].map((c) => c.getAttribute('objectid'))).toEqual(['4', '5', '6', '7']);
    expect([...model.querySelectorAll('build item')].map((i) => i.getAttribute('objectid'))).toEqual(['3', '8']);
    const settings = xml(files, 'Metadata/model_settings.config');
    const parts = [...settings.querySelectorAll('part')].map((p) => [p.getAttribute('id'), p.querySelector('metadata[key="extruder"]')!.getAttribute('value')]);
    expect(parts).toEqual([['2', '1'], ['4', '4'], ['5', '1'], ['6', '3'], ['7', '2']]);
    expect([...settings.querySelectorAll('plate > metadata[key="plater_name"]')].map((m) => m.getAttribute('value'))).toEqual(['Bàn 1', 'Bàn 2']);
    // PrusaSlicer loads each mesh object as an object: its volume is the
    // whole mesh, on the part's filament.
    const volumes = [...xml(files, 'Metadata/Slic3r_PE_model.config').querySelectorAll('object')].map((o) => [
      o.getAttribute('id'),
      o.querySelector('volume')!.getAttribute('lastid'),
      o.querySelector('metadata[key="extruder"]')!.getAttribute('value'),
    ]);
    expect(volumes).toEqual([['2', '11', '1'], ['4', '11', '4'], ['5', '11', '1'], ['6', '11', '3'], ['7', '11', '2']]);
  });

  // The print objects as Bambu Studio and OrcaSlicer load the project and
  // its saved forms: every coloured part a part of its own on the filament
  // of its slot, else of its colour, and that filament in its colour.
  test('as the slicers load it, written and saved', () => {
    const bytes = write3mfProject(layout);
    const expected = [
      ['Cụm 1', [['Đỏ & <1>', 1, 12]]],
      ['Cụm 2', [['Xanh', 4, 12], ['Đỏ nữa', 1, 12], ['Vàng', 3, 12], ['Trắng', 2, 12]]],
    ];
    for (const slicer of SLICERS) {
      const written = readSlicerProject(bytes, { slicer });
      expect(written.route).toBe('plain');
      expect(loadedObjects(written)).toEqual(expected);
      for (const [form, saved] of savedForms(bytes)) {
        const project = loadAsProject(saved, slicer);
        expect([form, loadedObjects(project)]).toEqual([form, expected]);
        expect([form, project.filaments!.map((f) => f.colour)]).toEqual([form, formColours(form, ['#FF0000', '#FFFFFF', '#FFFF00', '#0000FF'])]);
        // lib3mf reads every part as a closed mesh of its name.
        const meshes = slicer === 'bambu' ? lib3mfMeshes(saved) : null;
        if (meshes) expect([form, meshes.map((m) => [m.name, m.triangles, m.manifold])]).toEqual([form, expected.flatMap(([, parts]) => (parts as [string, number, number][]).map(([name, , count]) => [name, count, true]))]);
      }
    }
  });

  // The print layout's file: its bed placement kept in every saved form,
  // each object on its plate with every coloured part on its filament.
  test('a laid-out 3MF as the slicers load it, written and saved: the objects on their plates with their parts', () => {
    const arranged = arrangeObjects(layout, options);
    const moved = moveToBed({ ...arranged, plates: 2 }, 1, 1) as PrintLayout;
    expect(moved.objects.map((object) => object.plate)).toEqual([0, 1]);
    const laid = applyLayout(new Uint8Array(), 'ban-in.3mf', moved);
    const expected = [
      ['Cụm 1', [['Đỏ & <1>', 1, 12]]],
      ['Cụm 2', [['Xanh', 4, 12], ['Đỏ nữa', 1, 12], ['Vàng', 3, 12], ['Trắng', 2, 12]]],
    ];
    for (const slicer of SLICERS) {
      expect(loadedObjects(readSlicerProject(laid.bytes, { slicer }))).toEqual(expected);
      for (const [form, saved] of savedForms(laid.bytes)) {
        const project = loadAsProject(saved, slicer);
        expect([form, loadedObjects(project)]).toEqual([form, expected]);
        const [first, second] = project.objects.map((object) => object.id);
        expect([form, project.plates.map((plate) => plate.objects)]).toEqual([form, [[first], [second]]]);
      }
    }
  });

  test('a part whose triangles all fall away is left out, and an object left without parts', () => {
    const flat = { ...red, name: 'Phẳng', triangles: degenerate };
    const files = unzipSync(write3mfProject([{ name: 'Rỗng', plate: 0, parts: [flat] }, { name: 'Cụm', plate: 0, parts: [flat, red] }]));
    const model = xml(files, '3D/3dmodel.model');
    expect([...model.querySelectorAll('resources > object')].map((o) => o.getAttribute('name'))).toEqual(['Đỏ & <1>', 'Cụm']);
    expect([...model.querySelectorAll('build item')].map((i) => i.getAttribute('objectid'))).toEqual(['3']);
  });

  test('corners a hair either side of zero are one vertex: the part stays one closed mesh', () => {
    const hair = box(0, 0, 10, 10, 2, 'Sát gốc');
    const triangles = Float32Array.from(hair.triangles, (v, i) => (v === 0 ? (i % 2 ? 1e-5 : -1e-5) : v));
    const bytes = write3mfProject([{ name: 'Cụm', plate: 0, parts: [{ ...hair, triangles }] }]);
    expect(xml(unzipSync(bytes), '3D/3dmodel.model').querySelectorAll('vertex')).toHaveLength(8);
    expect(readSlicerProject(bytes).objects[0].parts.map((part) => [part.triangles, part.closed])).toEqual([[12, true]]);
  });

  test('binary STL: count, unit normals, coordinates', () => {
    const bytes = writeStl([box(0, 0, 10, 10)]);
    const view = new DataView(bytes.buffer);
    expect(bytes.length).toBe(84 + 12 * 50);
    expect(view.getUint32(80, true)).toBe(12);
    expect([view.getFloat32(84, true), view.getFloat32(88, true), view.getFloat32(92, true)]).toEqual([0, 0, -1]);
  });

  test('applying a layout: 3MF with its layout member, STL of one bed, a ZIP of STL files for two', () => {
    const one = arrangeCopies([box(0, 0, 20, 20)], { ...options, copies: 2 });
    const laid = applyLayout(new Uint8Array([1]), 'maker-keychain-r3.3mf', one);
    const files = unzipSync(laid.bytes);
    expect(JSON.parse(strFromU8(files['Metadata/Brelvo/layout.json']))).toEqual({ bed: 256, plates: 1, preservePlacement: true });
    expect(xml(files, '3D/3dmodel.model').querySelector('metadata[name="Title"]')!.textContent).toBe('maker-keychain-r3');
    expect(applyLayout(new Uint8Array([1]), 'a.stl', one).bytes.length).toBe(84 + 24 * 50);
    const two = arrangeCopies([box(0, 0, 200, 200)], { ...options, copies: 2 });
    const zipped = applyLayout(new Uint8Array([1]), 'a.stl', two);
    expect(zipped.name).toBe('a-ban-in.zip');
    expect(Object.keys(unzipSync(zipped.bytes))).toEqual(['ban-in-1.stl', 'ban-in-2.stl']);
    const untouched = new Uint8Array([7]);
    expect(applyLayout(untouched, 'a.svg', two).bytes).toBe(untouched);
    expect(applyLayout(untouched, 'a.3mf', null).bytes).toBe(untouched);
  });
});

describe('a build laid out on several plates side by side', () => {
  // The timetable preview: the board centred on plate 1, its loose cards on
  // plate 2, moved right by 256 + 20 mm.
  const board = box(-126, -105, 252, 210, 3, 'Bảng');
  const cards = [box(150, -105, 31, 11, 2, 'Thẻ 1'), box(185, -90, 74, 11, 2, 'Thẻ 2')];

  test('is saved as one STL per bed, each on its own bed', () => {
    const layout = platesSideBySide([board, ...cards], 256);
    expect(layout?.objects.map((o) => [o.plate, o.parts.map((p) => p.name)])).toEqual([[0, ['Bảng']], [1, ['Thẻ 1', 'Thẻ 2']]]);
    const file = applyLayout(new Uint8Array(84), 'thoi-khoa-bieu.stl', layout);
    expect(file.name).toBe('thoi-khoa-bieu-ban-in.zip');
    const members = unzipSync(file.bytes);
    expect(Object.keys(members)).toEqual(['ban-in-1.stl', 'ban-in-2.stl']);
    const xs = (stl: Uint8Array) => {
      const view = new DataView(stl.buffer, stl.byteOffset, stl.byteLength);
      const out: number[] = [];
      for (let t = 0; t < view.getUint32(80, true); t++) for (let k = 0; k < 3; k++) out.push(view.getFloat32(84 + t * 50 + 12 + k * 12, true));
      return [Math.min(...out), Math.max(...out)];
    };
    expect(xs(members['ban-in-1.stl'])).toEqual([-126, 126]);
    expect(xs(members['ban-in-2.stl'])).toEqual([-126, -17]);
  });

  test('a build on one bed keeps its file', () => {
    expect(platesSideBySide([board], 256)).toBeNull();
    expect(platesSideBySide([board, box(-20, -20, 10, 10)], 270)).toBeNull();
  });
});
