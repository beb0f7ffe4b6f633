// Cookie cutters printed rim down: a thin cutting wall around the outline
// (the user's SVG silhouette or a built-in shape), a wider stiffening rim
// at its foot, and optionally a stamp that slides inside the cutter and
// presses a ridge and mirrored text into the dough.
import * as F from '../lib/fields.js';
import { flower, outerOnly, solidPart } from './kinds2-outlines.js';

const RIM_H = 2.4;
const NOTCH = 1.5;
const STAMP_PLAY = 1;
const STAMP_T = 4;
const RELIEF_H = 2;
const RIDGE_W = 1.2;

const SHAPES = ['heart', 'star', 'circle', 'hexagon', 'flower'];

export const variants = [
  { id: 'cutter', preset: { shape: 'heart', size: 70, height: 15, wall: 1.2, rim_w: 5 } },
  { id: 'cutter-stamp', preset: { shape: 'flower', size: 70, height: 15, wall: 1.2, rim_w: 5, stamp_text: 'Tết' } },
];

const shapeField = {
  path: 'parameters.values.shape',
  label: 'Hình có sẵn',
  type: 'select',
  options: [
    { label: 'Trái tim', value: 'heart' },
    { label: 'Ngôi sao', value: 'star' },
    { label: 'Hình tròn', value: 'circle' },
    { label: 'Lục giác', value: 'hexagon' },
    { label: 'Bông hoa', value: 'flower' },
  ],
};
const common = [
  shapeField,
  { path: 'parameters.values.size', label: 'Kích thước', type: 'number', min: 30, max: 120, step: 1 },
  { path: 'parameters.values.height', label: 'Chiều cao khuôn', type: 'number', min: 10, max: 30, step: 0.5 },
  { path: 'parameters.values.wall', label: 'Độ dày lưỡi cắt', type: 'number', min: 1.2, max: 2, step: 0.1 },
  { path: 'parameters.values.rim_w', label: 'Bề rộng vành', type: 'number', min: 3, max: 8, step: 0.5 },
];
const colours = { base_color: '#e05a47', accent_color: '#f2c14e' };

export const templates = [
  {
    variant: 'cutter',
    name: 'Khuôn cắt bánh',
    description: 'Khuôn cắt từ hình SVG hoặc hình có sẵn, có vành cứng.',
    values: { svgPaths: '', ...variants[0].preset, base_color: colours.base_color },
    fields: [...common, { path: 'parameters.values.base_color', label: 'Màu khuôn', type: 'color', group: 'Màu sắc' }],
  },
  {
    variant: 'cutter-stamp',
    name: 'Khuôn cắt kèm dấu in',
    description: 'Khuôn cắt và dấu in chữ nổi lồng vừa bên trong.',
    values: { svgPaths: '', ...variants[1].preset, font: 'noto', ...colours },
    fields: [
      ...common,
      { path: 'parameters.values.stamp_text', label: 'Chữ trên dấu', type: 'text', maxLength: 12 },
      F.fontChoice(),
      { path: 'parameters.values.base_color', label: 'Màu khuôn', type: 'color', group: 'Màu sắc' },
      { path: 'parameters.values.accent_color', label: 'Màu dấu', type: 'color', group: 'Màu sắc' },
    ],
  },
];

function builtIn(wasm, ctx, name, size) {
  switch (name) {
    case 'star':
      return ctx.lib.shapes.star(wasm, size / 2, size / 4);
    case 'circle':
      return ctx.lib.shapes.circle(wasm, size / 2);
    case 'hexagon':
      return ctx.lib.shapes.polygon(wasm, size / 2, 6);
    case 'flower':
      return flower(wasm, size);
    default:
      return ctx.lib.shapes.heart(wasm, size);
  }
}

// The outline scaled so its larger side is `size`, centred: the SVG's
// silhouette (holes filled, notches the dough cannot follow closed) when
// there is one, else the built-in shape.
function outline(params, ctx, size) {
  const wasm = ctx.wasm;
  const svg = typeof params.svgPaths === 'string' && params.svgPaths.trim() !== '';
  let shape = svg
    ? ctx.lib.svg.union(wasm, params.svgPaths, { size })
    : builtIn(wasm, ctx, ctx.lib.params.choice(params, 'shape', SHAPES), size);
  if (svg) {
    if (shape.isEmpty()) ctx.lib.fail('SVG cần có đường nét hoặc mảng hình để tạo mô hình.');
    shape = joined(wasm, shape, size);
  }
  const box = shape.bounds();
  const extent = Math.max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
  if (!(extent > 0)) ctx.lib.fail('SVG cần có đường nét hoặc mảng hình để tạo mô hình.');
  const f = size / extent;
  return shape.scale([f, f]).translate([(-(box.min[0] + box.max[0]) / 2) * f, (-(box.min[1] + box.max[1]) / 2) * f]);
}

// The silhouette closed over notches of NOTCH; pieces that stay apart
// (the rays of a sun) are bridged by closing further, up to an eighth of
// the size, so that the cutter and its stamp stay one piece where they can.
function joined(wasm, shape, size) {
  let radius = NOTCH;
  for (;;) {
    const closed = outerOnly(wasm, shape.offset(radius, 'Round').offset(-radius, 'Round')).simplify(0.01);
    if (closed.numContour() <= 1 || radius * 1.6 > size / 8) return closed;
    radius *= 1.6;
  }
}

function stamp(params, ctx, shape) {
  const wasm = ctx.wasm;
  // Only the largest piece: where narrow necks join the outline, the inset
  // plate falls apart and the small bits would be of no use as a stamp.
  const pieces = shape.offset(-STAMP_PLAY, 'Round').decompose();
  if (pieces.length === 0) ctx.lib.fail('Hình quá nhỏ để làm dấu in. Hãy tăng kích thước.');
  const plate = pieces.reduce((best, piece) => (piece.area() > best.area() ? piece : best));
  const ridgeOuter = plate.offset(-2, 'Round');
  const ridge = ridgeOuter.subtract(ridgeOuter.offset(-RIDGE_W, 'Round'));
  const features = [ridge];
  const words = ctx.lib.params.text(params, 'stamp_text', '', 12).trim();
  if (words) {
    if (!ctx.fonts.main) ctx.lib.fail('Font chưa được hỗ trợ.');
    const inner = ridgeOuter.offset(-RIDGE_W - 1.5, 'Round');
    const box = inner.bounds();
    const w = box.max[0] - box.min[0];
    const h = box.max[1] - box.min[1];
    if (w > 0 && h > 0) {
      const text = ctx.lib.text.fitted(wasm, ctx.fonts.main, words, { size: h * 0.6, maxWidth: w * 0.75, maxHeight: h * 0.45 });
      // Mirrored, so that it reads the right way round in the dough.
      if (!text.isEmpty()) features.push(text.mirror([1, 0]).translate([(box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2]).intersect(inner));
    }
  }
  const relief = wasm.CrossSection.union(features).intersect(plate);
  return plate.extrude(STAMP_T).add(relief.extrude(RELIEF_H).translate([0, 0, STAMP_T]));
}

export function build(params, ctx) {
  const { num, color } = ctx.lib.params;
  const size = num(params, 'size', 70, 30, 120);
  const height = num(params, 'height', 15, 10, 30);
  const wall = num(params, 'wall', 1.2, 1.2, 2);
  const rimW = num(params, 'rim_w', 5, 3, 8);
  const shape = outline(params, ctx, size);
  const blade = shape.offset(wall, 'Round').subtract(shape);
  const rim = shape.offset(wall + rimW, 'Round').subtract(shape);
  const cutter = blade.extrude(height).add(rim.extrude(RIM_H));
  const meshes = [ctx.lib.mesh.assembly('Khuôn cắt', [solidPart(ctx, 'Khuôn', cutter, color(params, 'base_color', colours.base_color))])];
  if (params.variant === 'cutter-stamp') {
    const box = cutter.boundingBox();
    const shift = box.max[0] - box.min[0] + 10;
    const part = solidPart(ctx, 'Dấu in', stamp(params, ctx, shape), color(params, 'accent_color', colours.accent_color), 'accent');
    meshes.push(ctx.lib.mesh.assembly('Dấu in', [part], [shift, 0, 0]));
  }
  return meshes;
}
