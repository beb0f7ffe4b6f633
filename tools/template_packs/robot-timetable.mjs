// Our own robot timetable for the system template pack: a 7-day board with
// a morning and an afternoon row, a robot face over the title band and a
// name plate, laid out as published robot projects are (one board object of
// coloured parts, the name its part 24 in the board's model file, a text
// setting holding the "TÊN" placeholder), with the floats of every part for
// the page's preview.
import { meshXml, projectFiles } from './bambu-project.mjs';
import { zipFiles } from './zip.mjs';

const WIDTH = 212.38;
const HEIGHT = 171.78;
export const NAME_POSITION = [150, 24, 0];

// A closed prism over a counter-clockwise outline, nine floats per triangle.
function prism(outline, z0, z1) {
  const out = [];
  const n = outline.length;
  for (let i = 1; i + 1 < n; i += 1) {
    const [a, b, c] = [outline[0], outline[i], outline[i + 1]];
    out.push(a[0], a[1], z0, c[0], c[1], z0, b[0], b[1], z0);
    out.push(a[0], a[1], z1, b[0], b[1], z1, c[0], c[1], z1);
  }
  for (let i = 0; i < n; i += 1) {
    const p = outline[i];
    const q = outline[(i + 1) % n];
    out.push(p[0], p[1], z0, q[0], q[1], z0, q[0], q[1], z1);
    out.push(p[0], p[1], z0, q[0], q[1], z1, p[0], p[1], z1);
  }
  return out;
}

const rect = (x0, y0, x1, y1) => [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
const disc = (cx, cy, r, n = 40) => Array.from({ length: n }, (_, i) => [cx + r * Math.cos((2 * Math.PI * i) / n), cy + r * Math.sin((2 * Math.PI * i) / n)]);

function cells(y0, y1) {
  const out = [];
  const gap = 3;
  const w = (WIDTH - 16 - 6 * gap) / 7;
  for (let d = 0; d < 7; d += 1) out.push(...prism(rect(8 + d * (w + gap), y0, 8 + d * (w + gap) + w, y1), 0, 1.2));
  return out;
}

function robotParts() {
  const face = [...prism(disc(40, 148, 16), 0, 1.6), ...prism(rect(20, 126, 60, 132), 0, 1.6)];
  const eyes = [...prism(disc(33, 150, 3.2, 24), 1.6, 2.4), ...prism(disc(47, 150, 3.2, 24), 1.6, 2.4)];
  return [
    { name: 'Bảng nền', slot: 0, floats: prism(rect(0, 0, WIDTH, HEIGHT), -4, 0) },
    { name: 'Dải tiêu đề', slot: 1, floats: prism(rect(70, 132, WIDTH - 8, 162), 0, 1.2) },
    { name: 'Mặt robot', slot: 3, floats: face },
    { name: 'Mắt robot', slot: 2, floats: eyes },
    { name: 'Ô buổi sáng', slot: 1, floats: cells(78, 124) },
    { name: 'Ô buổi chiều', slot: 3, floats: cells(40, 72) },
    { name: 'Khung tên', slot: 0, floats: prism(rect(118, 12, 182, 36), 0, 0.8) },
  ];
}

function floatsBase64(floats) {
  return Buffer.from(new Float32Array(floats).buffer).toString('base64');
}

// One print object, the board, as the slicer saves it: its parts and the
// name as mesh objects 17 to 24 in "3D/Objects/object_28.model", put
// together by object 30 of the root model; the board lifted onto the bed.
function sourceProject(parts, colors) {
  const [nx, ny, nz] = NAME_POSITION;
  const placeholder = prism(rect(-12, -3, 12, 3), -0.5, 0.5);
  const board = parts.map((part, i) => ({ id: 17 + i, name: part.name, extruder: part.slot + 1, mesh: meshXml(part.floats.map((v, k) => (k % 3 === 2 ? v + 4 : v))) }));
  const name = {
    id: 24,
    name: 'Tên học sinh',
    extruder: 3,
    mesh: meshXml(placeholder),
    transform: `1 0 0 0 1 0 0 0 1 ${nx} ${ny} ${nz + 4.5}`,
    settings: '<text_info text="TÊN" font_name="Be Vietnam Pro" font_size="5"/>',
  };
  const objects = [{ id: 30, file: 'object_28.model', name: 'Thời khóa biểu robot', parts: [...board, name] }];
  const files = projectFiles(objects, { colours: colors, settings: { printable_area: ['0x0', '256x0', '256x256', '0x256'] } });
  Object.assign(files, {
    'Metadata/plate_1.gcode': '; sliced for the original colours\n',
    'Metadata/plate_1.png': 'PNG',
    'Metadata/plate_1.json': '{}',
    'Auxiliaries/.thumbnails/thumbnail_3mf.png': 'PNG',
  });
  return zipFiles(files).toString('base64');
}

export function robotTimetable() {
  const colors = ['#f4efe6', '#9ccfb0', '#2f6fb0', '#f2a65a'];
  const parts = robotParts();
  return {
    version: 1,
    name: 'Robot · 7 ngày, 2 buổi',
    colors,
    text: 'Tên học sinh',
    textColor: '#2f6fb0',
    textSize: 5,
    namePosition: NAME_POSITION,
    source: sourceProject(parts, colors),
    parts: parts.map((part) => ({ name: part.name, slot: part.slot, data: floatsBase64(part.floats) })),
  };
}
