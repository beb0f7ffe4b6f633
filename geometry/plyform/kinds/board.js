// Decorative boards: a rounded plate with a raised pattern, rim and text on
// its top face, each decoration its own coloured part standing on the plate.
import * as F from '../lib/fields.js';
import { clean, gridPoints, grow, patternSection, polygonAt } from '../lib/sections.js';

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

export const templates = [
  {
    variant: 'pattern',
    name: 'Bảng họa tiết nổi',
    description: 'Bảng bo góc có họa tiết nổi, viền và chữ ở giữa.',
    values: PATTERN_VALUES,
    fields: F.groupedFields(PATTERN_VALUES, FIELDS),
  },
  {
    variant: 'name',
    name: 'Bảng tên chữ nổi',
    description: 'Bảng tên với chữ lớn nổi trong viền.',
    values: NAME_VALUES,
    fields: F.groupedFields(NAME_VALUES, FIELDS),
  },
];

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
