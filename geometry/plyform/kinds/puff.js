// Boxes and trays: a rounded box with a lid whose top carries a coloured
// inlay, and an open tray with dividers and ribbed outer walls.
//
// The lid prints top face down (its lip then stands up, nothing to bridge),
// so its decoration is an inlay flush with the top face: the first layers in
// another colour. It is modelled the right way up and turned over for print.
import * as F from '../lib/fields.js';
import { clean, gridPoints, grow, patternSection, polygonAt } from '../lib/sections.js';

const PATTERNS = ['hex', 'dots', 'diamond', 'stripes'];

const FIELDS = {
  font: F.fontChoice(),
  width: { label: 'Chiều rộng', type: 'number', min: 40, max: 200, step: 1 },
  depth: { label: 'Chiều sâu', type: 'number', min: 40, max: 200, step: 1 },
  height: { label: 'Chiều cao', type: 'number', min: 15, max: 120, step: 1 },
  wall: { label: 'Độ dày thành', type: 'number', min: 1.2, max: 4, step: 0.1 },
  corner: { label: 'Bo góc', type: 'number', min: 2, max: 20, step: 0.5 },
  clearance: { label: 'Khe hở nắp', type: 'number', min: 0.2, max: 0.6, step: 0.05 },
  pattern: {
    label: 'Họa tiết nắp',
    type: 'select',
    options: [
      { label: 'Lục giác', value: 'hex' },
      { label: 'Chấm tròn', value: 'dots' },
      { label: 'Kim cương', value: 'diamond' },
      { label: 'Sọc chéo', value: 'stripes' },
    ],
  },
  cell: { label: 'Kích thước ô', type: 'number', min: 5, max: 25, step: 0.5 },
  text: { label: 'Chữ trên nắp', type: 'text', maxLength: 30 },
  columns: { label: 'Số ngăn ngang', type: 'number', min: 1, max: 8, step: 1 },
  rows: { label: 'Số ngăn dọc', type: 'number', min: 1, max: 8, step: 1 },
  divider_drop: { label: 'Độ hạ vách', type: 'number', min: 0, max: 20, step: 0.5 },
  ribs: { label: 'Gân trang trí', type: 'boolean' },
  base_color: { label: 'Màu hộp', type: 'color' },
  accent_color: { label: 'Màu trang trí', type: 'color' },
  part_color_1: { label: 'Màu nắp', type: 'color' },
};

const BOX_VALUES = {
  width: 90,
  depth: 70,
  height: 45,
  wall: 1.8,
  corner: 8,
  clearance: 0.3,
  pattern: 'hex',
  cell: 10,
  text: 'Kỷ niệm',
  font: 'noto',
  base_color: '#fde68a',
  accent_color: '#7c3aed',
  part_color_1: '#fef3c7',
};

const TRAY_VALUES = {
  width: 160,
  depth: 100,
  height: 30,
  wall: 1.8,
  corner: 6,
  columns: 3,
  rows: 2,
  divider_drop: 3,
  ribs: true,
  base_color: '#e0f2fe',
  accent_color: '#0369a1',
};

export const variants = [
  { id: 'box', preset: BOX_VALUES },
  { id: 'tray', preset: TRAY_VALUES },
];

export const templates = [
  {
    variant: 'box',
    name: 'Hộp có nắp',
    description: 'Hộp bo góc và nắp khít có họa tiết khảm màu.',
    values: BOX_VALUES,
    fields: F.groupedFields(BOX_VALUES, FIELDS),
  },
  {
    variant: 'tray',
    name: 'Khay chia ngăn',
    description: 'Khay nhiều ngăn có gân trang trí quanh thành.',
    values: TRAY_VALUES,
    fields: F.groupedFields(TRAY_VALUES, FIELDS),
  },
];

const INLAY = 0.6;
const LID = 2.4;
const LIP = 5;
const LIP_WALL = 1.6;

function read(params, lib, defaults) {
  const { num } = lib.params;
  const n = (key) => num(params, key, defaults[key] ?? FIELDS[key].min, FIELDS[key].min, FIELDS[key].max);
  const s = { width: n('width'), depth: n('depth'), height: n('height'), wall: n('wall'), corner: n('corner') };
  s.floor = Math.max(1.6, s.wall);
  return s;
}

function rect(lib, wasm, w, h, r) {
  return lib.shapes.roundedRect(wasm, w, h, Math.max(0.5, r));
}

// An open shell: the outline extruded, less the outline moved in by the
// wall from the floor up.
function shell(lib, wasm, s) {
  const outer = rect(lib, wasm, s.width, s.depth, s.corner);
  const inner = rect(lib, wasm, s.width - 2 * s.wall, s.depth - 2 * s.wall, s.corner - s.wall);
  return outer.extrude(s.height).subtract(inner.extrude(s.height).translate([0, 0, s.floor]));
}

function buildBox(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, text, color, choice } = lib.params;
  const s = read(params, lib, BOX_VALUES);
  const clearance = num(params, 'clearance', BOX_VALUES.clearance, FIELDS.clearance.min, FIELDS.clearance.max);
  const box = shell(lib, wasm, s);

  // The lid, right way up: plate on top of z = 0, lip ring below it.
  const lipW = s.width - 2 * s.wall - 2 * clearance;
  const lipD = s.depth - 2 * s.wall - 2 * clearance;
  const lipR = s.corner - s.wall - clearance;
  const lipOuter = rect(lib, wasm, lipW, lipD, lipR);
  const lipInner = rect(lib, wasm, lipW - 2 * LIP_WALL, lipD - 2 * LIP_WALL, lipR - LIP_WALL);
  const lip = lipOuter.subtract(lipInner).extrude(LIP).translate([0, 0, -LIP]);
  const top = rect(lib, wasm, s.width, s.depth, s.corner);
  const plate = top.extrude(LID).add(lip);

  // The inlay: the pattern inside a margin, with a clear field round the text.
  const field = rect(lib, wasm, s.width - 2 * s.wall - 4, s.depth - 2 * s.wall - 4, s.corner - s.wall - 2);
  const words = text(params, 'text', '', FIELDS.text.maxLength).trim();
  const letters = words
    ? clean(lib.text.fitted(wasm, ctx.fonts.main, words, { size: 14, maxWidth: s.width * 0.7, maxHeight: s.depth * 0.3 }))
    : null;
  const cell = num(params, 'cell', BOX_VALUES.cell, FIELDS.cell.min, FIELDS.cell.max);
  let cells = patternSection(wasm, choice(params, 'pattern', PATTERNS), s.width, s.depth, cell).intersect(field);
  let inlay = cells;
  if (letters && !letters.isEmpty()) {
    cells = cells.subtract(grow(letters, 2.5));
    inlay = cells.add(letters);
  }
  const inlaySolid = inlay.extrude(INLAY).translate([0, 0, LID - INLAY]);
  const flip = (m) => m.rotate([180, 0, 0]).translate([0, 0, LID]);
  const lidPart = flip(plate.subtract(inlaySolid));
  const decoration = inlay.isEmpty() ? null : flip(inlaySolid);

  const gap = 10;
  const lidOffset = [s.width + gap, 0, 0];
  return [
    lib.mesh.assembly('Hộp', [lib.mesh.part('Hộp', box, color(params, 'base_color', BOX_VALUES.base_color), 'base')]),
    lib.mesh.assembly(
      'Nắp',
      [
        lib.mesh.part('Nắp', lidPart, color(params, 'part_color_1', BOX_VALUES.part_color_1), 'base'),
        decoration ? lib.mesh.optionalPart('Họa tiết', decoration, color(params, 'accent_color', BOX_VALUES.accent_color), 'accent') : null,
      ],
      lidOffset,
    ),
  ];
}

// Half-round ribs standing on the straight runs of the outer walls.
function ribs(wasm, s) {
  const radius = Math.max(1, s.wall * 0.9);
  const pitch = radius * 4;
  // Turned half a step so that no corner of a rib lies on the wall's face.
  const rib = wasm.Manifold.cylinder(s.height, radius, radius, 24).rotate([0, 0, 7.5]);
  const list = [];
  const along = (length, place) => {
    const count = Math.floor((length - 2 * s.corner - 2 * radius) / pitch);
    for (let i = 0; i <= count; i += 1) place((i - count / 2) * pitch);
  };
  along(s.width, (x) => {
    list.push(rib.translate([x, s.depth / 2, 0]), rib.translate([x, -s.depth / 2, 0]));
  });
  along(s.depth, (y) => {
    list.push(rib.translate([s.width / 2, y, 0]), rib.translate([-s.width / 2, y, 0]));
  });
  return list.length ? wasm.Manifold.union(list) : null;
}

function buildTray(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, int, bool, color } = lib.params;
  const s = read(params, lib, TRAY_VALUES);
  let tray = shell(lib, wasm, s);
  const columns = int(params, 'columns', TRAY_VALUES.columns, FIELDS.columns.min, FIELDS.columns.max);
  const rows = int(params, 'rows', TRAY_VALUES.rows, FIELDS.rows.min, FIELDS.rows.max);
  const drop = num(params, 'divider_drop', TRAY_VALUES.divider_drop, FIELDS.divider_drop.min, FIELDS.divider_drop.max);
  const dividerHeight = Math.max(s.floor + 2, s.height - drop);
  const innerW = s.width - 2 * s.wall;
  const innerD = s.depth - 2 * s.wall;
  const walls = [];
  for (let i = 1; i < columns; i += 1) {
    const x = -innerW / 2 + (i * innerW) / columns;
    walls.push(wasm.Manifold.cube([s.wall, innerD + s.wall, dividerHeight], false).translate([x - s.wall / 2, -(innerD + s.wall) / 2, 0]));
  }
  for (let j = 1; j < rows; j += 1) {
    const y = -innerD / 2 + (j * innerD) / rows;
    walls.push(wasm.Manifold.cube([innerW + s.wall, s.wall, dividerHeight], false).translate([-(innerW + s.wall) / 2, y - s.wall / 2, 0]));
  }
  if (walls.length) tray = tray.add(wasm.Manifold.union(walls));
  const parts = [lib.mesh.part('Khay', tray, color(params, 'base_color', TRAY_VALUES.base_color), 'base')];
  if (bool(params, 'ribs', true)) {
    const ribbing = ribs(wasm, s);
    if (ribbing) parts.push(lib.mesh.optionalPart('Gân', ribbing.subtract(tray), color(params, 'accent_color', TRAY_VALUES.accent_color), 'accent'));
  }
  return [lib.mesh.assembly('Khay', parts)];
}

export function build(params, ctx) {
  return params.variant === 'tray' ? buildTray(params, ctx) : buildBox(params, ctx);
}
