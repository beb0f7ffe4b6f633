// @vitest-environment happy-dom
// Bed arrangement and print files: copies and objects on beds, grouping into
// objects, fitting, and the 3MF / STL / ZIP files written from a layout.
import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { applyLayout, platesSideBySide, write3mfProject, writeStl } from './printFiles';
import { arrangeCopies, arrangeObjects, autoGroups, fitToBed, meshBounds, partsOnPlate, type PrintPart } from './printLayout';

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

  test('the 3MF project: colours, ids, meshes without degenerate triangles, plates and slicer volumes', () => {
    const degenerate = Float32Array.from([0, 0, 0, 0.00001, 0, 0, 5, 5, 0]);
    const red = box(0, 0, 10, 10, 2, 'Đỏ & <1>', '#ff0000');
    const blue = { ...box(20, 0, 10, 10, 2, 'Xanh', '#0000FF'), slot: 3 };
    const files = unzipSync(
      write3mfProject([
        { name: 'Cụm 1', plate: 0, parts: [{ ...red, triangles: Float32Array.from([...red.triangles, ...degenerate]) }] },
        { name: 'Cụm 2', plate: 1, parts: [blue, box(40, 0, 5, 5, 1, 'Đỏ nữa', '#FF0000')] },
      ]),
    );
    expect(Object.keys(files).sort()).toEqual(['3D/3dmodel.model', 'Metadata/Slic3r_PE_model.config', 'Metadata/model_settings.config', '[Content_Types].xml', '_rels/.rels']);
    const model = xml(files, '3D/3dmodel.model');
    expect([...model.querySelectorAll('base')].map((b) => b.getAttribute('displaycolor'))).toEqual(['#FF0000FF', '#0000FFFF']);
    // One mesh object per print object, its parts' triangles in order, each
    // triangle with its part's colour and indexing its part's own vertices.
    const objects = [...model.querySelectorAll('resources > object')].map((o) => [o.getAttribute('id'), o.getAttribute('name'), o.getAttribute('pindex'), o.querySelectorAll('triangle').length]);
    expect(objects).toEqual([
      ['3', 'Cụm 1', '0', 12],
      ['6', 'Cụm 2', '1', 24],
    ]);
    expect(model.querySelectorAll('component')).toHaveLength(0);
    expect(model.querySelectorAll('object[id="3"] vertex')).toHaveLength(8);
    const second = [...model.querySelectorAll('object[id="6"] triangle')];
    expect(second.map((t) => t.getAttribute('p1'))).toEqual([...Array(12).fill('1'), ...Array(12).fill('0')]);
    expect(Math.min(...second.slice(12).flatMap((t) => ['v1', 'v2', 'v3'].map((v) => Number(t.getAttribute(v)))))).toBe(8);
    expect([...model.querySelectorAll('build item')].map((i) => i.getAttribute('objectid'))).toEqual(['3', '6']);
    const settings = xml(files, 'Metadata/model_settings.config');
    const extruders = [...settings.querySelectorAll('part > metadata[key="extruder"]')].map((m) => m.getAttribute('value'));
    expect(extruders).toEqual(['1', '3', '1']);
    expect([...settings.querySelectorAll('plate > metadata[key="plater_name"]')].map((m) => m.getAttribute('value'))).toEqual(['Bàn 1', 'Bàn 2']);
    const volumes = [...xml(files, 'Metadata/Slic3r_PE_model.config').querySelectorAll('object[id="6"] volume')].map((v) => [v.getAttribute('firstid'), v.getAttribute('lastid')]);
    expect(volumes).toEqual([['0', '11'], ['12', '23']]);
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
