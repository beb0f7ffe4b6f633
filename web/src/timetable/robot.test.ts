// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { strFromU8, unzipSync } from 'fflate';
import {
  COORDINATE_INVALID,
  DATA_TOO_LARGE,
  MESH_INVALID,
  NAME_PART,
  NAME_PART_MISSING,
  NAME_REQUIRED,
  PART_INVALID,
  RECORD_INVALID,
  buildRobotPreview,
  checkImportedTimetable,
  exportRobotProject,
  nameTriangles,
} from './robotTimetable';
// @ts-expect-error the pack builder is a plain Node.js script
import { robotTimetable } from '../../../tools/template_packs/robot-timetable.mjs';
import { formColours, loadAsProject, savedForms, SLICERS } from '../print/slicerView.test-util';
import { ROBOT_KEPT, ROBOT_LEFTOVERS, boxTriangles, floatsBase64, robotRecord, robotSourceProject } from './robotFixture';
import type { ImportedTimetable } from './robotTimetable';

// Every edge of a closed, consistently oriented mesh is walked once each way.
function openEdges(triangles: Float32Array): number {
  const key = (i: number) => `${triangles[i]},${triangles[i + 1]},${triangles[i + 2]}`;
  const edges = new Map<string, number>();
  for (let t = 0; t < triangles.length; t += 9) {
    const corners = [key(t), key(t + 3), key(t + 6)];
    for (let e = 0; e < 3; e += 1) {
      const a = corners[e];
      const b = corners[(e + 1) % 3];
      if (a === b) continue;
      edges.set(`${a}|${b}`, (edges.get(`${a}|${b}`) ?? 0) + 1);
    }
  }
  let open = 0;
  for (const [edge, count] of edges) {
    const [a, b] = edge.split('|');
    if ((edges.get(`${b}|${a}`) ?? 0) !== count) open += 1;
  }
  return open;
}

function extents(triangles: Float32Array) {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < triangles.length; i += 1) {
    lo[i % 3] = Math.min(lo[i % 3], triangles[i]);
    hi[i % 3] = Math.max(hi[i % 3], triangles[i]);
  }
  return { lo, hi };
}

describe('robot timetable record', () => {
  const good = robotRecord();
  const cases: Array<[string, unknown, string]> = [
    ['not an object', [], RECORD_INVALID],
    ['version 2', { ...good, version: 2 }, RECORD_INVALID],
    ['two colours', { ...good, colors: ['#000000', '#ffffff'] }, RECORD_INVALID],
    ['nine colours', { ...good, colors: Array(9).fill('#000000') }, RECORD_INVALID],
    ['a colour without #', { ...good, colors: ['000000', '#000000', '#000000'] }, RECORD_INVALID],
    ['a 51-letter name', { ...good, text: 'a'.repeat(51) }, RECORD_INVALID],
    ['text size 7.5', { ...good, textSize: 7.5 }, RECORD_INVALID],
    ['a position of 500', { ...good, namePosition: [0, 500, 0] }, RECORD_INVALID],
    ['source not Base64', { ...good, source: 'ab$d' }, RECORD_INVALID],
    ['no parts', { ...good, parts: [] }, RECORD_INVALID],
    ['31 parts', { ...good, parts: Array(31).fill(good.parts[0]) }, RECORD_INVALID],
    ['a slot beyond the colours', { ...good, parts: [{ ...good.parts[0], slot: 4 }] }, PART_INVALID],
    ['a fractional slot', { ...good, parts: [{ ...good.parts[0], slot: 1.5 }] }, PART_INVALID],
    ['data that is no text', { ...good, parts: [{ ...good.parts[0], data: 3 }] }, PART_INVALID],
    ['data over the total', { ...good, parts: [{ ...good.parts[0], data: 'A'.repeat(8_000_004) }] }, DATA_TOO_LARGE],
    ['a part of 35 bytes', { ...good, parts: [{ ...good.parts[0], data: btoa('x'.repeat(35)) }] }, MESH_INVALID],
    ['an empty part', { ...good, parts: [{ ...good.parts[0], data: '' }] }, MESH_INVALID],
    ['a coordinate of 2000', { ...good, parts: [{ ...good.parts[0], data: floatsBase64(boxTriangles(0, 0, 0, 2000, 1, 1)) }] }, COORDINATE_INVALID],
    ['a NaN coordinate', { ...good, parts: [{ ...good.parts[0], data: floatsBase64(new Float32Array(9).fill(NaN)) }] }, COORDINATE_INVALID],
  ];
  it.each(cases)('refuses %s', (_what, value, message) => {
    expect(() => checkImportedTimetable(value)).toThrow(message);
  });

  it('answers a copy of a good record without foreign members', () => {
    const checked = checkImportedTimetable({ ...good, extra: 1 });
    expect(checked).toEqual(good);
    expect(checked.colors).not.toBe(good.colors);
  });
});

describe('robot timetable preview', () => {
  it('lifts the parts onto the plinth in their slot colours and adds the name', () => {
    const robot = robotRecord();
    const parts = buildRobotPreview(robot);
    expect(parts.map((p) => [p.name, p.color])).toEqual([
      ['Bảng nền', '#f4efe6'],
      ['Ô buổi sáng', '#9ccfb0'],
      [NAME_PART, '#2f6fb0'],
    ]);
    expect(extents(parts[0].triangles).lo[2]).toBeCloseTo(0);
    expect(extents(parts[1].triangles).hi[2]).toBeCloseTo(6);
    const name = extents(parts[2].triangles);
    expect((name.lo[0] + name.hi[0]) / 2).toBeCloseTo(150, 3);
    expect((name.lo[1] + name.hi[1]) / 2).toBeCloseTo(30, 3);
    expect(name.lo[2]).toBeCloseTo(3.5, 5);
    expect(name.hi[2]).toBeCloseTo(4.5, 5);
  });

  it('builds closed Vietnamese names narrowed to the plate', () => {
    for (const text of ['Nguyễn Thị Ánh Tuyết', 'ĐẶNG QUỐC HƯNG', 'Phạm Minh Khôi'.normalize('NFD')]) {
      const triangles = nameTriangles(text, 7);
      expect(triangles.length % 9).toBe(0);
      expect(openEdges(triangles)).toBe(0);
      const { lo, hi } = extents(triangles);
      expect(hi[0] - lo[0]).toBeLessThanOrEqual(55.0001);
      expect(hi[0] - lo[0]).toBeGreaterThan(54);
    }
    const short = extents(nameTriangles('An', 5));
    expect(short.hi[0] - short.lo[0]).toBeLessThan(20);
    expect(nameTriangles('   ', 5).length).toBe(0);
  });

  it('refuses a name with a letter the typeface lacks', () => {
    expect(() => nameTriangles('Minh 明', 5)).toThrow('Font chưa hỗ trợ ký tự: 明');
    expect(() => buildRobotPreview(robotRecord({ text: 'Bé ☃' }))).toThrow('Font chưa hỗ trợ ký tự: ☃');
    expect(() => exportRobotProject(robotRecord({ text: 'Bé ☃' }))).toThrow('Font chưa hỗ trợ ký tự: ☃');
  });
});

describe('robot timetable export', () => {
  it('writes the name, the colours and drops sliced leftovers', () => {
    const robot = robotRecord({ text: 'An & <Bình>', colors: ['#111111', '#222222', '#333333'] });
    const files = unzipSync(exportRobotProject(robot));
    for (const name of ROBOT_LEFTOVERS) expect(files[name], name).toBeUndefined();
    for (const name of ROBOT_KEPT) expect(files[name], name).toBeDefined();
    expect(JSON.parse(strFromU8(files['Metadata/project_settings.config']))).toMatchObject({
      printer_model: 'Bambu Lab P1S',
      filament_colour: ['#111111', '#222222', '#333333'],
    });
    const settings = strFromU8(files['Metadata/model_settings.config']);
    expect(settings).toContain('text="An &amp; &lt;Bình&gt;"');
    expect(settings).toContain('<metadata key="name" value="TÊN"/>');
    const model = strFromU8(files['3D/Objects/object_28.model']);
    const triangles = nameTriangles(robot.text, robot.textSize);
    expect(model.match(/<triangle /g)?.length).toBe(triangles.length / 9);
    // One vertex per distinct corner position.
    const corners = new Set<string>();
    for (let i = 0; i < triangles.length; i += 3) corners.add(`${triangles[i]} ${triangles[i + 1]} ${triangles[i + 2]}`);
    expect(model.match(/<vertex /g)?.length).toBe(corners.size);
    expect(model).toContain('<object id="24" type="model"><mesh>');
  });

  it('refuses a blank name and a project without the name part', () => {
    expect(() => exportRobotProject(robotRecord({ text: '  ' }))).toThrow(NAME_REQUIRED);
    let source = '';
    for (const b of robotSourceProject({ withNameModel: false })) source += String.fromCharCode(b);
    expect(() => exportRobotProject(robotRecord({ source: btoa(source) }))).toThrow(NAME_PART_MISSING);
  });
});


// The system pack's robot, exported with a name, as Bambu Studio and
// OrcaSlicer load it and its saved forms: one board object whose coloured
// parts and name each keep their own filament.
describe('the robot project in the slicers', () => {
  it('is one board with every part and the name on its filament', () => {
    const robot = { ...(robotTimetable() as ImportedTimetable), text: 'Minh Anh' };
    checkImportedTimetable(robot);
    const bytes = exportRobotProject(robot);
    const parts = [
      ['Bảng nền', 1],
      ['Dải tiêu đề', 2],
      ['Mặt robot', 4],
      ['Mắt robot', 3],
      ['Ô buổi sáng', 2],
      ['Ô buổi chiều', 4],
      ['Khung tên', 1],
      ['Tên học sinh', 3],
    ];
    for (const slicer of SLICERS) {
      for (const [form, saved] of [['exported', bytes] as [string, Uint8Array], ...savedForms(bytes)]) {
        const project = loadAsProject(saved, slicer);
        expect([form, project.objects.map((o) => [o.name, o.parts.map((p) => [p.name, p.extruder])])]).toEqual([form, [['Thời khóa biểu robot', parts]]]);
        expect([form, project.filaments!.map((f) => f.colour)]).toEqual([form, formColours(form, robot.colors)]);
      }
    }
  });
});
