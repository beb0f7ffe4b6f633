// Neon-style signs: raised text strokes (the glyph outlines drawn as tubes,
// or the filled letters) on a backing plate that follows the text or is a
// rounded rectangle, with optional hanging holes.
import * as F from '../lib/fields.js';
import { outerOnly, solidPart } from './kinds2-outlines.js';

const HOLE_D = 4;
const MAX_TEXT_W = 220;

export const variants = [
  { id: 'contour', preset: { text: 'Hello', text_size: 40, stroke: 'tube', tube_w: 2, text_h: 3, plate_t: 3, margin: 6, holes: true } },
  { id: 'board', preset: { text: 'Open', text_size: 40, stroke: 'tube', tube_w: 2, text_h: 3, plate_t: 3, margin: 10, holes: true } },
];

const fields = [
  { path: 'parameters.values.text', label: 'Nội dung', type: 'text', maxLength: 40 },
  F.fontChoice(),
  { path: 'parameters.values.text_size', label: 'Cỡ chữ', type: 'number', min: 15, max: 80, step: 1 },
  {
    path: 'parameters.values.stroke',
    label: 'Kiểu nét',
    type: 'select',
    options: [
      { label: 'Ống neon', value: 'tube' },
      { label: 'Chữ đặc', value: 'solid' },
    ],
  },
  { path: 'parameters.values.tube_w', label: 'Độ rộng ống', type: 'number', min: 1.2, max: 4, step: 0.1, showIf: { path: 'parameters.values.stroke', equals: 'tube' } },
  { path: 'parameters.values.text_h', label: 'Độ cao nét', type: 'number', min: 1, max: 6, step: 0.5 },
  { path: 'parameters.values.plate_t', label: 'Độ dày bảng', type: 'number', min: 2, max: 6, step: 0.5 },
  { path: 'parameters.values.margin', label: 'Lề bảng', type: 'number', min: 3, max: 20, step: 0.5 },
  { path: 'parameters.values.holes', label: 'Lỗ treo', type: 'boolean' },
  { path: 'parameters.values.base_color', label: 'Màu nền', type: 'color', group: 'Màu sắc' },
  { path: 'parameters.values.accent_color', label: 'Màu neon', type: 'color', group: 'Màu sắc' },
];

const colours = { base_color: '#1f2430', accent_color: '#ff3fa4' };

export const templates = [
  {
    variant: 'contour',
    name: 'Bảng neon viền theo chữ',
    description: 'Nét chữ dạng ống neon trên nền ôm theo chữ.',
    values: { text: 'Hello', font: 'noto', text_size: 40, stroke: 'tube', tube_w: 2, text_h: 3, plate_t: 3, margin: 6, holes: true, ...colours },
    fields,
  },
  {
    variant: 'board',
    name: 'Bảng neon nền chữ nhật',
    description: 'Nét chữ dạng ống neon trên bảng chữ nhật bo góc.',
    values: { text: 'Open', font: 'noto', text_size: 40, stroke: 'tube', tube_w: 2, text_h: 3, plate_t: 3, margin: 10, holes: true, ...colours },
    fields,
  },
  {
    variant: 'contour',
    name: 'Bảng neon chữ nghiêng',
    description: 'Chữ nghiêng mềm mại dạng ống neon, nền ôm theo chữ.',
    values: { text: 'Love', font: 'noto-serif-italic', text_size: 45, stroke: 'tube', tube_w: 2.2, text_h: 3, plate_t: 3, margin: 6, holes: true, base_color: '#ffffff', accent_color: '#ff5a36' },
    fields,
  },
];

function settings(params, ctx) {
  const { num, text, choice, bool, color } = ctx.lib.params;
  const tubeW = num(params, 'tube_w', 2, 1.2, 4);
  return {
    text: text(params, 'text', 'Hello', 40).trim(),
    size: num(params, 'text_size', 40, 15, 80),
    stroke: choice(params, 'stroke', ['tube', 'solid']),
    tubeW,
    textH: num(params, 'text_h', 3, 1, 6),
    plateT: num(params, 'plate_t', 3, 2, 6),
    margin: Math.max(num(params, 'margin', 6, 3, 20), tubeW),
    holes: bool(params, 'holes', true),
    base: color(params, 'base_color', colours.base_color),
    accent: color(params, 'accent_color', colours.accent_color),
  };
}

// The glyph outlines as tubes: the band between the text grown and shrunk
// by half the tube width (thin strokes simply stay filled).
function strokes(letters, s) {
  if (s.stroke === 'solid') return letters;
  const half = s.tubeW / 2;
  const outside = letters.offset(half, 'Round');
  const inside = letters.offset(-half, 'Round');
  return outside.subtract(inside);
}

const LUG = HOLE_D / 2 + 3;

// Where the hanging holes go along a line y: near both ends, or one in the
// middle when the sign is too narrow for two.
function holeSpots(x0, x1, y) {
  if (x1 - x0 < 4 * LUG) return [[(x0 + x1) / 2, y]];
  return [
    [x0 + LUG, y],
    [x1 - LUG, y],
  ];
}

function holeSection(wasm, ctx, spots) {
  return wasm.CrossSection.union(spots.map(([x, y]) => ctx.lib.shapes.circle(wasm, HOLE_D / 2).translate([x, y])));
}

// The text grown by the margin, holes and notches filled, tied together
// by a band through the text's middle (separate words stay on one plate),
// and a lug for each hole above the text, tied down to that band so it
// never floats beside a round letter.
function contourPlate(wasm, ctx, ink, s) {
  const box = ink.bounds();
  const grown = ink.offset(s.margin, 'Round').offset(-s.margin * 0.4, 'Round').offset(s.margin * 0.4, 'Round');
  let plate = wasm.CrossSection.union([outerOnly(wasm, grown), bridge(wasm, ink, s)]);
  if (!s.holes) return { plate, holes: null };
  const cy = (box.min[1] + box.max[1]) / 2;
  const spots = holeSpots(box.min[0], box.max[0], box.max[1] + LUG * 0.6);
  const lugs = spots.map(([x, y]) =>
    wasm.CrossSection.hull([ctx.lib.shapes.circle(wasm, LUG).translate([x, y]), ctx.lib.shapes.circle(wasm, LUG).translate([x, cy])]),
  );
  plate = wasm.CrossSection.union([plate, ...lugs]);
  return { plate, holes: holeSection(wasm, ctx, spots) };
}

// A rounded rectangle around the text; with holes its top margin is at
// least a lug high, so that the holes stay clear of the letters.
function boardPlate(wasm, ctx, ink, s) {
  const box = ink.bounds();
  const top = s.holes ? Math.max(s.margin, 2 * LUG) : s.margin;
  const x0 = box.min[0] - s.margin;
  const x1 = box.max[0] + s.margin;
  const y0 = box.min[1] - s.margin;
  const y1 = box.max[1] + top;
  const plate = ctx.lib.shapes.roundedRect(wasm, x1 - x0, y1 - y0, Math.min(8, (y1 - y0) / 4)).translate([(x0 + x1) / 2, (y0 + y1) / 2]);
  if (!s.holes) return { plate, holes: null };
  return { plate, holes: holeSection(wasm, ctx, holeSpots(x0 + 1, x1 - 1, y1 - LUG)) };
}

// A band along the text's middle that ties separate words and letters
// of a contour plate together.
function bridge(wasm, ink, s) {
  const box = ink.bounds();
  const band = Math.min(box.max[1] - box.min[1], Math.max(6, s.size * 0.25));
  const cy = (box.min[1] + box.max[1]) / 2;
  return wasm.CrossSection.square([box.max[0] - box.min[0], band]).translate([box.min[0], cy - band / 2]);
}

export function build(params, ctx) {
  const wasm = ctx.wasm;
  const s = settings(params, ctx);
  if (!s.text) ctx.lib.fail('Hãy nhập nội dung cho bảng chữ.');
  if (!ctx.fonts.main) ctx.lib.fail('Font chưa được hỗ trợ.');
  // A long text is scaled down so the sign still fits a printer's bed
  // (tubes reach half their width beyond the glyphs).
  const letters = ctx.lib.text.fitted(wasm, ctx.fonts.main, s.text, { size: s.size, maxWidth: MAX_TEXT_W - (s.stroke === 'tube' ? s.tubeW : 0) });
  if (letters.isEmpty()) ctx.lib.fail('Phông chữ không có nét cho nội dung này.');
  const ink = strokes(letters, s);
  const { plate, holes } = params.variant === 'board' ? boardPlate(wasm, ctx, ink, s) : contourPlate(wasm, ctx, ink, s);
  let backing = plate.extrude(s.plateT);
  let neon = ink.extrude(s.textH).translate([0, 0, s.plateT]);
  if (holes) {
    const cut = holes.extrude(s.plateT + s.textH + 2).translate([0, 0, -1]);
    backing = backing.subtract(cut);
    neon = neon.subtract(cut);
  }
  return [
    ctx.lib.mesh.assembly('Bảng chữ', [
      solidPart(ctx, 'Bảng nền', backing, s.base),
      solidPart(ctx, 'Nét neon', neon, s.accent, 'accent'),
    ]),
  ];
}
