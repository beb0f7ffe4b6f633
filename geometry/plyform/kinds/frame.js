// Decorative plaques printed flat: a base in base_color, a raised border
// and one or two raised text lines in accent_color, and a separate stand
// with a slot that holds the plaque leaning back 15°.
import * as F from '../lib/fields.js';

export const variants = [
  { id: 'name', preset: { line1: 'Gia đình Minh', line2: 'Since 2020', width: 120, height: 70, thickness: 3, border: 3, relief: 1.2, stand: true } },
  { id: 'heart', preset: { line1: 'An & Bình', line2: '14.02.2024', size: 110, thickness: 3, border: 3, relief: 1.2, stand: true } },
];

const shared = [
  F.text('line1', 'Dòng 1', 40),
  F.text('line2', 'Dòng 2', 40),
  F.fontChoice(),
  F.number('thickness', 'Độ dày', 2, 6, 0.1),
  F.number('border', 'Viền', 1.5, 8, 0.5),
  F.number('relief', 'Độ nổi', 0.6, 3, 0.1),
  F.toggle('stand', 'Chân đứng'),
];
const colours = [F.color('base_color', 'Màu nền'), F.color('accent_color', 'Màu chữ và viền')];

export const templates = [
  {
    variant: 'name',
    name: 'Khung tên gia đình',
    description: 'Bảng chữ nhật hai dòng chữ, viền nổi, có chân đứng.',
    values: { ...variants[0].preset, font: 'noto-serif', base_color: '#f3efe6', accent_color: '#7a4b2a' },
    fields: [...shared, F.number('width', 'Chiều rộng', 60, 200, 1), F.number('height', 'Chiều cao', 40, 150, 1), ...colours],
  },
  {
    variant: 'name',
    name: 'Biển tên bàn làm việc',
    description: 'Tên và chức danh trên bảng dài.',
    values: { ...variants[0].preset, line1: 'Nguyễn Thu Hà', line2: 'Trưởng phòng', width: 150, height: 50, font: 'noto', base_color: '#1e2a38', accent_color: '#f2c14e' },
    fields: [...shared, F.number('width', 'Chiều rộng', 60, 200, 1), F.number('height', 'Chiều cao', 40, 150, 1), ...colours],
  },
  {
    variant: 'heart',
    name: 'Khung kỷ niệm trái tim',
    description: 'Trái tim với tên hai người và ngày kỷ niệm.',
    values: { ...variants[1].preset, font: 'noto-serif-italic', base_color: '#ffe3ea', accent_color: '#c2185b' },
    fields: [...shared, F.number('size', 'Kích thước', 60, 180, 1), ...colours],
  },
];

const LEAN = 15;

// A wedge foot (printed on its side) with a slot for the plaque.
function stand(wasm, plateThickness, width) {
  const depth = 40;
  const tall = 18;
  const slot = plateThickness + 0.4;
  // Profile in the (y, z) plane, extruded along x.
  const foot = new wasm.CrossSection([[[0, 0], [depth, 0], [depth, 6], [depth * 0.55, tall], [depth * 0.3, tall], [0, 6]]], 'NonZero');
  const cut = wasm.CrossSection.square([slot, tall * 2], false)
    .translate([-slot / 2, 3])
    .rotate(-LEAN)
    .translate([depth * 0.42, 0]);
  const profile = foot.subtract(cut);
  const length = Math.min(width * 0.6, 80);
  return wasm.Manifold.extrude(profile, length).rotate([90, 0, 90]).translate([-length / 2, -depth / 2, 0]);
}

export function build(p, { wasm, lib, fonts }) {
  const P = lib.params;
  const heart = p.variant === 'heart';
  const thickness = P.num(p, 'thickness', 3, 2, 6);
  const border = P.num(p, 'border', 3, 1.5, 8);
  const relief = P.num(p, 'relief', 1.2, 0.6, 3);
  const size = P.num(p, 'size', 110, 60, 180);
  const width = heart ? size : P.num(p, 'width', 120, 60, 200);
  const height = heart ? size * 0.9 : P.num(p, 'height', 70, 40, 150);
  const outline = heart ? lib.shapes.heart(wasm, size) : lib.shapes.roundedRect(wasm, width, height, Math.min(width, height) * 0.08);
  const inset = border + Math.max(2, border);
  const inner = outline.offset(-inset, 'Round', 2, 32);
  const rim = outline.subtract(outline.offset(-border, 'Round', 2, 32));

  const lines = [P.text(p, 'line1', '', 40).trim(), P.text(p, 'line2', '', 40).trim()].filter(Boolean);
  const box = inner.bounds();
  const areaW = (box.max[0] - box.min[0]) * (heart ? 0.62 : 0.92);
  const areaH = (box.max[1] - box.min[1]) * (heart ? 0.5 : 0.8);
  const shift = heart ? size * 0.06 : 0;
  const lineH = areaH / (lines.length === 2 ? 2.4 : 1.2);
  const texts = lines.map((line, i) => {
    const h = i === 0 ? lineH : lineH * 0.7;
    const section = lib.text.fitted(wasm, fonts.main, line, { size: h, maxWidth: areaW, maxHeight: h });
    const y = lines.length === 2 ? (i === 0 ? lineH * 0.55 : -lineH * 0.7) : 0;
    return section.translate([0, y + shift]);
  });
  const accentSection = wasm.CrossSection.union([rim, ...texts]);
  const parts = [
    lib.mesh.part('Nền', outline.extrude(thickness), P.color(p, 'base_color', '#f3efe6')),
    lib.mesh.part('Viền và chữ', accentSection.extrude(relief).translate([0, 0, thickness]), P.color(p, 'accent_color', '#7a4b2a'), 'accent'),
  ];
  const meshes = [lib.mesh.assembly(heart ? 'Khung trái tim' : 'Khung tên', parts)];
  if (P.bool(p, 'stand', true)) {
    const foot = stand(wasm, thickness, width);
    meshes.push(lib.mesh.assembly('Chân đứng', [lib.mesh.part('Chân đứng', foot, P.color(p, 'base_color', '#f3efe6'))], [0, -(height / 2 + 30), 0]));
  }
  return meshes;
}
