// Keychains: a name on its own outline, a symbol with a short text, a
// monogram disc (one large letter in the main font, a name in the info
// font). Base in base_color, raised text in accent_color, a ring hole.
import * as F from '../lib/fields.js';

export const variants = [
  { id: 'name', preset: { text: 'Minh Anh', size: 14, border: 3, thickness: 3, relief: 1.2, hole: 5 } },
  { id: 'shape', preset: { shape: 'heart', text: 'AN', size: 45, thickness: 3, relief: 1.2, hole: 5 } },
  { id: 'monogram', preset: { letter: 'M', text: 'Minh Anh', size: 45, thickness: 3, relief: 1.2, hole: 5 } },
];

const SHAPES = [
  ['heart', 'Trái tim'],
  ['star', 'Ngôi sao'],
  ['circle', 'Hình tròn'],
  ['hexagon', 'Lục giác'],
  ['rounded', 'Vuông bo góc'],
];
const common = [
  F.number('thickness', 'Độ dày đế', 1.6, 6, 0.1),
  F.number('relief', 'Độ nổi chữ', 0.6, 3, 0.1),
  F.number('hole', 'Đường kính lỗ', 3, 8, 0.5),
];
const colours = [F.color('base_color', 'Màu đế'), F.color('accent_color', 'Màu chữ')];

export const templates = [
  {
    variant: 'name',
    name: 'Móc khóa tên hai màu',
    description: 'Tên nổi trên đế ôm theo chữ, có lỗ móc.',
    values: { ...variants[0].preset, font: 'noto', base_color: '#1f6fb2', accent_color: '#ffffff' },
    fields: [F.text('text', 'Chữ', 24), F.fontChoice(), F.number('size', 'Cỡ chữ', 8, 30, 1), F.number('border', 'Viền', 2, 8, 0.5), ...common, ...colours],
  },
  {
    variant: 'shape',
    name: 'Móc khóa trái tim',
    description: 'Trái tim có chữ viết tắt nổi.',
    values: { ...variants[1].preset, font: 'noto', base_color: '#d6455c', accent_color: '#ffffff' },
    fields: [F.select('shape', 'Hình dạng', SHAPES), F.text('text', 'Chữ', 12), F.fontChoice(), F.number('size', 'Kích thước', 25, 80, 1), ...common, ...colours],
  },
  {
    variant: 'shape',
    name: 'Huy hiệu ngôi sao',
    description: 'Ngôi sao vàng có số hoặc chữ ngắn.',
    values: { ...variants[1].preset, shape: 'star', text: '1', size: 55, font: 'dejavu', base_color: '#f2ba2e', accent_color: '#7a4a00' },
    fields: [F.select('shape', 'Hình dạng', SHAPES), F.text('text', 'Chữ', 12), F.fontChoice(), F.number('size', 'Kích thước', 25, 80, 1), ...common, ...colours],
  },
  {
    variant: 'monogram',
    name: 'Móc khóa chữ lồng',
    description: 'Chữ cái lớn và tên nhỏ trên đĩa tròn có viền.',
    values: { ...variants[2].preset, font: 'noto-serif', infoFont: 'noto-regular', base_color: '#2f3b4c', accent_color: '#e8c26a' },
    fields: [
      F.text('letter', 'Chữ cái', 2),
      F.text('text', 'Tên', 24),
      F.fontChoice('font', 'Font chữ cái'),
      F.fontChoice('infoFont', 'Font tên'),
      F.number('size', 'Kích thước', 30, 70, 1),
      ...common,
      ...colours,
    ],
  },
];

// A ring tab above the outline's top, joined to it by a stem, and its hole.
function ringTab(wasm, lib, top, hole) {
  const outer = hole / 2 + 2.5;
  const cy = top + outer - 1.5;
  const tab = lib.shapes.circle(wasm, outer).translate([0, cy]).add(wasm.CrossSection.square([outer * 2, outer * 2], true).translate([0, cy - outer]));
  return { tab, hole: lib.shapes.circle(wasm, hole / 2).translate([0, cy]) };
}

function plate(wasm, lib, p, outline, raised, what) {
  const P = lib.params;
  const thickness = P.num(p, 'thickness', 3, 1.6, 6);
  const relief = P.num(p, 'relief', 1.2, 0.6, 3);
  const base = outline.extrude(thickness);
  const parts = [lib.mesh.part('Đế', base, P.color(p, 'base_color', '#1f6fb2'))];
  if (!raised.isEmpty()) parts.push(lib.mesh.part(what, raised.extrude(relief).translate([0, 0, thickness]), P.color(p, 'accent_color', '#ffffff'), 'accent'));
  return [lib.mesh.assembly('Móc khóa', parts)];
}

function nameTag(wasm, lib, p, font) {
  const P = lib.params;
  const words = P.text(p, 'text', 'Minh Anh', 24).trim();
  if (!words) lib.fail('Hãy nhập chữ cho móc khóa.');
  const size = P.num(p, 'size', 14, 8, 30);
  const border = P.num(p, 'border', 3, 2, 8);
  const hole = P.num(p, 'hole', 5, 3, 8);
  const letters = lib.text.crossSection(wasm, font, words, { size });
  if (letters.isEmpty()) lib.fail('Font không có nét cho chữ này.');
  const box = letters.bounds();
  const height = box.max[1] - box.min[1];
  const bar = wasm.CrossSection.square([box.max[0] - box.min[0], Math.max(height * 0.35, 2)], true);
  let outline = letters.offset(border, 'Round', 2, 32).add(bar);
  const outer = hole / 2 + 2.5;
  const cx = box.min[0] - border - outer + 2;
  const tab = lib.shapes.circle(wasm, outer).translate([cx, 0]).add(wasm.CrossSection.square([outer * 2, outer * 2], true).translate([cx + outer, 0]));
  outline = outline.add(tab).subtract(lib.shapes.circle(wasm, hole / 2).translate([cx, 0]));
  return plate(wasm, lib, p, outline, letters, 'Chữ');
}

function symbol(wasm, lib, p, font) {
  const P = lib.params;
  const size = P.num(p, 'size', 45, 25, 80);
  const hole = P.num(p, 'hole', 5, 3, 8);
  const shape = P.choice(p, 'shape', SHAPES.map((s) => s[0]));
  const outline = lib.shapes.named(wasm, shape, size);
  const ring = ringTab(wasm, lib, outline.bounds().max[1], hole);
  const words = P.text(p, 'text', '', 12).trim();
  const fit = shape === 'star' ? 0.4 : shape === 'heart' ? 0.55 : 0.7;
  const raised = lib.text.fitted(wasm, font, words, { size: size * 0.3, maxWidth: size * fit, maxHeight: size * (fit - 0.15) });
  const shift = shape === 'heart' ? size * 0.06 : 0;
  return plate(wasm, lib, p, outline.add(ring.tab).subtract(ring.hole), raised.translate([0, shift]), 'Chữ');
}

function monogram(wasm, lib, p, fonts) {
  const P = lib.params;
  const size = P.num(p, 'size', 45, 30, 70);
  const hole = P.num(p, 'hole', 5, 3, 8);
  const disc = lib.shapes.circle(wasm, size / 2);
  const ring = ringTab(wasm, lib, size / 2, hole);
  const letter = [...P.text(p, 'letter', 'M', 8).trim()].slice(0, 2).join('');
  const name = P.text(p, 'text', '', 24).trim();
  const big = lib.text.fitted(wasm, fonts.main, letter, { size: size * 0.55, maxWidth: size * 0.6, maxHeight: size * (name ? 0.45 : 0.6) });
  const small = lib.text.fitted(wasm, fonts.info, name, { size: size * 0.14, maxWidth: size * 0.62, maxHeight: size * 0.13 });
  const raised = wasm.CrossSection.union([
    lib.shapes.ring(wasm, size / 2, size / 2 - 1.6),
    big.translate([0, name ? size * 0.09 : 0]),
    small.translate([0, -size * 0.27]),
  ]);
  return plate(wasm, lib, p, disc.add(ring.tab).subtract(ring.hole), raised, 'Chữ và viền');
}

export function build(p, { wasm, lib, fonts }) {
  if (p.variant === 'shape') return symbol(wasm, lib, p, fonts.main);
  if (p.variant === 'monogram') return monogram(wasm, lib, p, fonts);
  return nameTag(wasm, lib, p, fonts.main);
}
