// The U1 converter's system pack: small multi-colour projects of our own,
// written the way the slicer saves an unsliced project (each object's parts
// in a model file of their own, each part's filament, project settings with
// the filament list), each pictured in an oblique view, with U1 options
// that suit it.
import { meshXml, projectFiles } from './bambu-project.mjs';
import { appPack, hexColour, pngDataUrl, templateBytes } from './pack-kit.mjs';
import { fillPolygons, newCanvas } from './text-picture.mjs';
import { zipFiles } from './zip.mjs';

const WIDTH = 192;
const HEIGHT = 112;

// A closed box, outward faces counter-clockwise, as nine floats per triangle.
function boxFloats([x0, y0, z0], [x1, y1, z1]) {
  const v = [
    [x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0],
    [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1],
  ];
  const t = [
    [0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7],
    [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5],
    [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7],
  ];
  return t.flatMap((corners) => corners.flatMap((c) => v[c]));
}

// parts: { object, name, from, to, filament (1-based) }, the parts of one
// object together; filaments: { type, colour }. Ids count up as the slicer
// numbers them: an object's parts, then the object.
export function projectBytes(parts, filaments) {
  const objects = [];
  let id = 1;
  for (const name of [...new Set(parts.map((part) => part.object))]) {
    const own = parts.filter((part) => part.object === name).map((part) => ({ id: id++, name: part.name, extruder: part.filament, mesh: meshXml(boxFloats(part.from, part.to)) }));
    objects.push({ id: id++, file: `object_${own[0].id}.model`, name, transform: '1 0 0 0 1 0 0 0 1 128 128 0', parts: own });
  }
  const settings = {
    nozzle_temperature: filaments.map((f) => (f.type === 'PETG' ? '240' : '215')),
    printable_area: ['0x0', '256x0', '256x256', '0x256'],
    layer_height: '0.2',
    enable_support: '0',
    support_type: 'normal(auto)',
  };
  return zipFiles(projectFiles(objects, { colours: filaments.map((f) => f.colour), types: filaments.map((f) => f.type), settings }));
}

// An oblique view: lower and back parts first, each box's front, side and top.
function projectPicture(parts, filaments) {
  const canvas = newCanvas(WIDTH, HEIGHT);
  const xs = parts.flatMap((p) => [p.from[0], p.to[0]]);
  const ys = parts.flatMap((p) => [p.from[1], p.to[1]]);
  const zs = parts.flatMap((p) => [p.from[2], p.to[2]]);
  const [minX, maxX, minY, maxY, maxZ] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys), Math.max(...zs)];
  const depth = 0.5;
  const scale = Math.min((WIDTH - 24) / (maxX - minX + depth * (maxY - minY)), (HEIGHT - 24) / (maxZ + depth * (maxY - minY)));
  const at = ([x, y, z]) => [12 + (x - minX + depth * (y - minY)) * scale, HEIGHT - 12 - (z + depth * (y - minY)) * scale];
  const order = [...parts].sort((a, b) => a.from[2] - b.from[2] || b.from[1] - a.from[1] || a.from[0] - b.from[0]);
  for (const part of order) {
    const [x0, y0, z0] = part.from;
    const [x1, y1, z1] = part.to;
    const colour = hexColour(filaments[part.filament - 1].colour);
    const shade = (f) => colour.map((c) => Math.round(c * f));
    fillPolygons(canvas, [[at([x1, y0, z0]), at([x1, y1, z0]), at([x1, y1, z1]), at([x1, y0, z1])]], shade(0.6));
    fillPolygons(canvas, [[at([x0, y0, z0]), at([x1, y0, z0]), at([x1, y0, z1]), at([x0, y0, z1])]], shade(0.8));
    fillPolygons(canvas, [[at([x0, y0, z1]), at([x1, y0, z1]), at([x1, y1, z1]), at([x0, y1, z1])]], colour);
  }
  return pngDataUrl(canvas.rgba, WIDTH, HEIGHT);
}

const TWO_COLOURS = [
  { type: 'PLA', colour: '#1F4FD8' },
  { type: 'PLA', colour: '#FFD93B' },
];
const FOUR_COLOURS = [
  { type: 'PLA', colour: '#D6455C' },
  { type: 'PLA', colour: '#F2BA2E' },
  { type: 'PLA', colour: '#468CD2' },
  { type: 'PETG', colour: '#5AAA78' },
];

const U1_TEMPLATES = [
  {
    name: 'Thẻ tên hai màu',
    category: 'Project nhiều màu',
    description: 'Thẻ nền xanh với ba thanh nổi màu vàng; hai filament chia cho bốn đầu in U1.',
    filename: 'the-ten-hai-mau.3mf',
    filaments: TWO_COLOURS,
    parts: [
      { object: 'Thẻ tên', name: 'Nền thẻ', from: [-30, -12, 0], to: [30, 12, 3], filament: 1 },
      { object: 'Thẻ tên', name: 'Thanh trên', from: [-24, 4, 3], to: [24, 8, 4.2], filament: 2 },
      { object: 'Thẻ tên', name: 'Thanh giữa', from: [-24, -2, 3], to: [16, 2, 4.2], filament: 2 },
      { object: 'Thẻ tên', name: 'Thanh dưới', from: [-24, -8, 3], to: [8, -4, 4.2], filament: 2 },
    ],
    o: { layerHeight: 0.2, support: 'off', recenter: true, stripGcode: true, carrySettings: true, slots: [0, 1, 1, 1] },
  },
  {
    name: 'Bộ khối thử bốn màu',
    category: 'In thử',
    description: 'Bốn khối 15 mm, mỗi khối một filament, để kiểm tra bốn đầu in U1 trước khi in project lớn.',
    filename: 'khoi-thu-bon-mau.3mf',
    filaments: FOUR_COLOURS,
    parts: [0, 1, 2, 3].map((i) => ({ object: `Khối ${i + 1}`, name: `Khối ${i + 1}`, from: [-39 + i * 20, -7.5, 0], to: [-24 + i * 20, 7.5, 15], filament: i + 1 })),
    o: { layerHeight: 0.16, support: 'auto', recenter: true, stripGcode: true, carrySettings: true, slots: [0, 1, 2, 3] },
  },
];

export function u1Pack() {
  return appPack(
    'u1',
    U1_TEMPLATES.map((entry) => ({ ...entry, previewUrl: projectPicture(entry.parts, entry.filaments) })),
    (entry) => ({ source: templateBytes(projectBytes(entry.parts, entry.filaments)), filename: entry.filename, count: entry.filaments.length, o: structuredClone(entry.o) }),
  );
}
