// Decorative boards: a rounded plate with a raised pattern, rim and text on
// its top face, each decoration its own coloured part standing on the plate.
import * as F from '../lib/fields.js';

const PATTERNS = ['hex', 'dots', 'diamond', 'stripes'];

const FIELDS = {
  font: F.fontChoice(),
  width: { label: 'Chiều rộng', type: 'number', min: 60, max: 200, step: 1 },
  height: { label: 'Chiều cao', type: 'number', min: 40, max: 200, step: 1 },
  thickness: { label: 'Độ dày', type: 'number', min: 2, max: 8, step: 0.2 },
  corner: { label: 'Bo góc', type: 'number', min: 0, max: 20, step: 0.5 },
  pattern: {
    label: 'Họa tiết',
    type: 'select',
    options: [
      { label: 'Lục giác', value: 'hex' },
      { label: 'Chấm tròn', value: 'dots' },
      { label: 'Kim cương', value: 'diamond' },
      { label: 'Sọc chéo', value: 'stripes' },
    ],
  },
  cell: { label: 'Kích thước ô', type: 'number', min: 5, max: 25, step: 0.5 },
  relief: { label: 'Độ nổi', type: 'number', min: 0.6, max: 4, step: 0.2 },
  border: { label: 'Viền', type: 'number', min: 0, max: 12, step: 0.5 },
  text: { label: 'Chữ', type: 'text', maxLength: 40 },
  text_size: { label: 'Cỡ chữ', type: 'number', min: 6, max: 60, step: 1 },
  hang_holes: { label: 'Lỗ treo', type: 'boolean' },
  base_color: { label: 'Màu bảng', type: 'color' },
  accent_color: { label: 'Màu họa tiết', type: 'color' },
  part_color_1: { label: 'Màu chữ', type: 'color' },
};

const PATTERN_VALUES = {
  width: 140,
  height: 90,
  thickness: 3,
  corner: 6,
  pattern: 'hex',
  cell: 10,
  relief: 1.2,
  border: 4,
  text: 'Gia đình',
  font: 'noto',
  text_size: 18,
  hang_holes: true,
  base_color: '#f4efe6',
  accent_color: '#2f6f8f',
  part_color_1: '#c2410c',
};

const NAME_VALUES = {
  width: 160,
  height: 60,
  thickness: 3,
  corner: 8,
  relief: 1.6,
  border: 3,
  text: 'Nhà của Mây',
  font: 'noto',
  text_size: 26,
  hang_holes: false,
  base_color: '#1f2937',
  accent_color: '#fbbf24',
  part_color_1: '#fbbf24',
};

export const variants = [
  { id: 'pattern', preset: PATTERN_VALUES },
  { id: 'name', preset: NAME_VALUES },
];

function groupOf(key) {
  if (key.endsWith('color')) return 'Màu sắc';
  if (['text', 'text_size', 'text_relief', 'font'].includes(key)) return 'Chữ';
  return 'Thông số';
}

// The editable fields of a template (picture and code data come from the
// page's own inputs), grouped as the editor shows them.
function fieldsFor(values) {
  return Object.keys(values)
    .filter((key) => FIELDS[key])
    .map((key) => ({ path: `parameters.values.${key}`, ...FIELDS[key], group: groupOf(key) }));
}

export const templates = [
  {
    variant: 'pattern',
    name: 'Bảng họa tiết nổi',
    description: 'Bảng bo góc có họa tiết nổi, viền và chữ ở giữa.',
    values: PATTERN_VALUES,
    fields: fieldsFor(PATTERN_VALUES),
  },
  {
    variant: 'name',
    name: 'Bảng tên chữ nổi',
    description: 'Bảng tên với chữ lớn nổi trong viền.',
    values: NAME_VALUES,
    fields: fieldsFor(NAME_VALUES),
  },
];

// Text outlines may touch themselves at a point (a mark on its letter) and
// hold corners closer than a float apart: closing by a hundredth of a
// millimetre joins such points and merging drops the near repeats, so no two
// corners of a solid fall on one point.
function clean(section) {
  return section.offset(0.01, 'Miter', 2).offset(-0.01, 'Miter', 2).simplify(0.005);
}

function read(params, lib, defaults) {
  const { num, text, bool, color, choice } = lib.params;
  const n = (key) => num(params, key, defaults[key] ?? FIELDS[key].min, FIELDS[key].min, FIELDS[key].max);
  return {
    width: n('width'),
    height: n('height'),
    thickness: n('thickness'),
    corner: n('corner'),
    pattern: choice(params, 'pattern', PATTERNS),
    cell: n('cell'),
    relief: n('relief'),
    border: n('border'),
    text: text(params, 'text', '', FIELDS.text.maxLength).trim(),
    textSize: n('text_size'),
    hangHoles: bool(params, 'hang_holes', false),
    base: color(params, 'base_color', '#f4efe6'),
    accent: color(params, 'accent_color', '#2f6f8f'),
    letters: color(params, 'part_color_1', '#c2410c'),
  };
}

// Centres of a grid covering a w x h box around the origin, every other row
// shifted by half a pitch when `stagger`.
function gridPoints(w, h, pitchX, pitchY, stagger) {
  const points = [];
  const rows = Math.ceil(h / 2 / pitchY) + 1;
  const cols = Math.ceil(w / 2 / pitchX) + 1;
  for (let j = -rows; j <= rows; j += 1) {
    const shift = stagger && j % 2 !== 0 ? pitchX / 2 : 0;
    for (let i = -cols; i <= cols; i += 1) points.push([i * pitchX + shift, j * pitchY]);
  }
  return points;
}

function polygonAt([cx, cy], radius, sides, rotation) {
  return Array.from({ length: sides }, (_, i) => {
    const a = rotation + (i * 2 * Math.PI) / sides;
    return [cx + radius * Math.cos(a), cy + radius * Math.sin(a)];
  });
}

// Fewer corners on small dots keep a large, finely dotted part well within
// the triangle budget.
function dotSides(cell) {
  return cell < 8 ? 10 : cell < 14 ? 14 : 20;
}

// The pattern's cells over a w x h box (separate, non-overlapping polygons).
function patternSection(wasm, kind, w, h, cell) {
  let contours;
  if (kind === 'hex') {
    const r = cell / 2;
    contours = gridPoints(w, h, r * Math.sqrt(3), r * 1.5, true).map((p) => polygonAt(p, r * 0.78, 6, Math.PI / 2));
  } else if (kind === 'dots') {
    contours = gridPoints(w, h, cell, cell * 0.866, true).map((p) => polygonAt(p, cell * 0.3, dotSides(cell), 0));
  } else if (kind === 'diamond') {
    contours = gridPoints(w, h, cell, cell / 2, true).map((p) => polygonAt(p, cell * 0.36, 4, 0));
  } else {
    const reach = Math.hypot(w, h);
    const count = Math.ceil(reach / cell);
    contours = [];
    for (let i = -count; i <= count; i += 1) {
      const c = i * cell;
      const half = cell * 0.25;
      contours.push([
        [c - half - reach, -reach],
        [c + half - reach, -reach],
        [c + half + reach, reach],
        [c - half + reach, reach],
      ]);
    }
  }
  return new wasm.CrossSection(contours, 'Positive');
}

// Offsets leave near-repeated corners; merging them keeps every vertex of
// the extruded solid on a point of its own.
function grow(section, delta) {
  return section.offset(delta, 'Round', 2, 32).simplify(0.005);
}

function holeCentres(s) {
  const y = s.height / 2 - Math.max(s.border, 0) - 5;
  const x = s.width * 0.32;
  return [
    [-x, y],
    [x, y],
  ];
}

export function build(params, ctx) {
  const { wasm, lib } = ctx;
  const { CrossSection } = wasm;
  const variant = params.variant === 'name' ? 'name' : 'pattern';
  const s = read(params, lib, variant === 'name' ? NAME_VALUES : PATTERN_VALUES);
  const outline = lib.shapes.roundedRect(wasm, s.width, s.height, s.corner);
  const holes = s.hangHoles
    ? CrossSection.union(holeCentres(s).map(([x, y]) => lib.shapes.circle(wasm, 2.2).translate([x, y])))
    : null;
  const plateSection = holes ? outline.subtract(holes) : outline;
  const plate = plateSection.extrude(s.thickness);
  const raise = (section) => section.extrude(s.relief).translate([0, 0, s.thickness]);

  // The rim: the outline less the outline moved in by the border width.
  const inner = s.border > 0 ? grow(outline, -s.border) : outline;
  const rim = s.border > 0 ? outline.subtract(inner) : null;

  const room = Math.max(4, Math.min(s.width, s.height) - 2 * s.border - 8);
  const letters = s.text
    ? clean(lib.text.fitted(wasm, ctx.fonts.main, s.text, {
        size: s.textSize,
        maxWidth: s.width - 2 * s.border - 10,
        maxHeight: variant === 'name' ? room : room * 0.6,
      }))
    : null;

  const lettersKept = letters && holes ? letters.subtract(grow(holes, 1.5)) : letters;
  const parts = [lib.mesh.part('Bảng', plate, s.base, 'base')];
  if (rim) parts.push(lib.mesh.optionalPart('Viền', raise(rim), s.accent, 'accent'));
  if (variant === 'pattern') {
    const gap = 1.2;
    let field = grow(inner, -gap);
    if (letters && !letters.isEmpty()) field = field.subtract(grow(letters, gap * 2));
    if (holes) field = field.subtract(grow(holes, 2));
    const cells = patternSection(wasm, s.pattern, s.width, s.height, s.cell).intersect(field);
    parts.push(lib.mesh.optionalPart('Họa tiết', raise(cells), s.accent, 'accent'));
  }
  if (lettersKept && !lettersKept.isEmpty()) parts.push(lib.mesh.optionalPart('Chữ', raise(lettersKept), s.letters, 'accent'));
  return [lib.mesh.assembly('Bảng trang trí', parts)];
}
