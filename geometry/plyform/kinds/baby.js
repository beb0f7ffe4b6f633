// Birth announcement plaques: a cloud or heart plate with the baby's name
// large, the date and the weight below, a raised rim along the outline in
// a third colour and a hanging hole at the top.
import * as F from '../lib/fields.js';
import { solidPart, tidy } from './kinds2-outlines.js';

const RIM_W = 2.4;
const HOLE_D = 5;

export const variants = [
  { id: 'cloud', preset: { name: 'Bé Na', date: '12.03.2025', weight: '3,2 kg', size: 140, plate_t: 3, text_h: 1.2, hole: true } },
  { id: 'heart', preset: { name: 'Bé Bin', date: '01.06.2025', weight: '3,5 kg', size: 130, plate_t: 3, text_h: 1.2, hole: true } },
];

const fields = [
  { path: 'parameters.values.name', label: 'Tên bé', type: 'text', maxLength: 24 },
  { path: 'parameters.values.date', label: 'Ngày sinh', type: 'text', maxLength: 24 },
  { path: 'parameters.values.weight', label: 'Cân nặng', type: 'text', maxLength: 16 },
  F.fontChoice(),
  { path: 'parameters.values.size', label: 'Kích thước', type: 'number', min: 80, max: 200, step: 1 },
  { path: 'parameters.values.plate_t', label: 'Độ dày', type: 'number', min: 2, max: 5, step: 0.5 },
  { path: 'parameters.values.text_h', label: 'Độ cao chữ', type: 'number', min: 0.6, max: 3, step: 0.2 },
  { path: 'parameters.values.hole', label: 'Lỗ treo', type: 'boolean' },
  { path: 'parameters.values.base_color', label: 'Màu nền', type: 'color', group: 'Màu sắc' },
  { path: 'parameters.values.accent_color', label: 'Màu chữ', type: 'color', group: 'Màu sắc' },
  { path: 'parameters.values.part_color_1', label: 'Màu viền', type: 'color', group: 'Màu sắc' },
];

const colours = { base_color: '#fdf3e7', accent_color: '#5b8bd9', part_color_1: '#f4a6c1' };

export const templates = [
  {
    variant: 'cloud',
    name: 'Bảng chào đời hình mây',
    description: 'Tên bé, ngày sinh và cân nặng trên đám mây có viền.',
    values: { ...variants[0].preset, font: 'noto', ...colours },
    fields,
  },
  {
    variant: 'heart',
    name: 'Bảng chào đời hình trái tim',
    description: 'Tên bé, ngày sinh và cân nặng trên trái tim có viền.',
    values: { ...variants[1].preset, ...colours, font: 'noto', accent_color: '#d9536f' },
    fields,
  },
];

function settings(params, ctx) {
  const { num, text, bool, color } = ctx.lib.params;
  return {
    name: text(params, 'name', 'Bé Na', 24).trim(),
    date: text(params, 'date', '', 24).trim(),
    weight: text(params, 'weight', '', 16).trim(),
    size: num(params, 'size', 140, 80, 200),
    plateT: num(params, 'plate_t', 3, 2, 5),
    textH: num(params, 'text_h', 1.2, 0.6, 3),
    hole: bool(params, 'hole', true),
    base: color(params, 'base_color', colours.base_color),
    accent: color(params, 'accent_color', colours.accent_color),
    rim: color(params, 'part_color_1', colours.part_color_1),
  };
}

// A cloud `size` wide and 0.62 of it high: puffs over a rounded base.
function cloud(wasm, ctx, size) {
  const h = size * 0.62;
  const c = (r, x, y) => ctx.lib.shapes.circle(wasm, r * size).translate([x * size, y * size]);
  const base = ctx.lib.shapes.roundedRect(wasm, size * 0.84, h * 0.5, h * 0.25).translate([0, -h * 0.22]);
  return wasm.CrossSection.union([base, c(0.17, -0.33, -0.05), c(0.22, -0.12, 0.1), c(0.25, 0.13, 0.06), c(0.16, 0.34, -0.06)]);
}

// The outline and the box the text may use (centre and size), as a
// fraction of the plate.
function outline(wasm, ctx, variant, size) {
  if (variant === 'heart') {
    return { shape: ctx.lib.shapes.heart(wasm, size), text: { cy: 0.02, w: 0.56, h: 0.46 } };
  }
  return { shape: cloud(wasm, ctx, size), text: { cy: -0.04, w: 0.72, h: 0.56 } };
}

function lettering(wasm, ctx, s, area) {
  const font = ctx.fonts.main;
  const info = [s.date, s.weight].filter(Boolean);
  const lines = [];
  const nameH = info.length ? area.h * 0.5 : area.h * 0.8;
  const infoH = info.length ? (area.h - nameH) / info.length : 0;
  let y = area.cy + area.h / 2;
  if (s.name) {
    const name = ctx.lib.text.fitted(wasm, font, s.name, { size: nameH * 1.3, maxWidth: area.w, maxHeight: nameH * 0.82 });
    if (!name.isEmpty()) lines.push(name.translate([0, y - nameH / 2]));
  }
  y -= nameH;
  for (const line of info) {
    const section = ctx.lib.text.fitted(wasm, font, line, { size: infoH * 1.1, maxWidth: area.w * 0.9, maxHeight: infoH * 0.66 });
    if (!section.isEmpty()) lines.push(section.translate([0, y - infoH / 2]));
    y -= infoH;
  }
  return lines.length ? wasm.CrossSection.union(lines) : null;
}

export function build(params, ctx) {
  const wasm = ctx.wasm;
  const s = settings(params, ctx);
  if (!s.name && !s.date && !s.weight) ctx.lib.fail('Hãy nhập tên bé, ngày sinh hoặc cân nặng.');
  if (!ctx.fonts.main) ctx.lib.fail('Font chưa được hỗ trợ.');
  const { shape, text } = outline(wasm, ctx, params.variant, s.size);
  const box = shape.bounds();
  const plateH = box.max[1] - box.min[1];
  const area = { cy: (box.min[1] + box.max[1]) / 2 + text.cy * plateH, w: text.w * s.size, h: text.h * plateH };
  const letters = lettering(wasm, ctx, s, area);
  const rim = shape.subtract(shape.offset(-RIM_W, 'Round'));
  let plate = shape.extrude(s.plateT);
  let rimSolid = rim.extrude(s.textH).translate([0, 0, s.plateT]);
  let textSolid = letters ? letters.extrude(s.textH).translate([0, 0, s.plateT]) : null;
  if (s.hole) {
    // High on the plate (the heart's left lobe, the cloud's big puff),
    // inside the rim and clear of the name.
    const heart = params.variant === 'heart';
    const top = heart ? box.max[1] - plateH * 0.2 : box.max[1] - HOLE_D / 2 - RIM_W - 4;
    const hx = heart ? -s.size * 0.27 : s.size * 0.12;
    const hole = wasm.Manifold.cylinder(s.plateT + s.textH + 2, HOLE_D / 2, HOLE_D / 2, 32).translate([hx, top, -1]);
    plate = plate.subtract(hole);
    rimSolid = rimSolid.subtract(hole);
    if (textSolid) textSolid = textSolid.subtract(hole);
  }
  const parts = [solidPart(ctx, 'Bảng', plate, s.base), solidPart(ctx, 'Viền', rimSolid, s.rim)];
  if (textSolid) parts.push(ctx.lib.mesh.optionalPart('Chữ', tidy(textSolid), s.accent, 'accent'));
  return [ctx.lib.mesh.assembly('Bảng chào đời', parts)];
}
