// Gift boxes with a fitted lid: rounded rectangle or heart outline. The lid
// prints top down, so its text is inlaid, mirrored, into the top face in
// accent_color and reads the right way once the lid is turned over.
import * as F from '../lib/fields.js';

export const variants = [
  { id: 'box', preset: { width: 80, depth: 60, height: 40, wall: 1.6, corner: 6, clearance: 0.3, text: 'Tặng bạn' } },
  { id: 'heart', preset: { size: 90, height: 35, wall: 1.6, clearance: 0.3, text: 'Yêu thương' } },
];

const shared = [
  F.text('text', 'Chữ trên nắp', 30),
  F.fontChoice(),
  F.number('height', 'Chiều cao', 20, 120, 1),
  F.number('wall', 'Độ dày thành', 1.2, 4, 0.1),
  F.number('clearance', 'Khe lắp', 0.1, 0.6, 0.05),
];
const colours = [F.color('base_color', 'Màu hộp'), F.color('accent_color', 'Màu chữ')];

export const templates = [
  {
    variant: 'box',
    name: 'Hộp quà chữ nhật',
    description: 'Hộp có nắp đậy khít, chữ khảm trên nắp.',
    values: { ...variants[0].preset, font: 'noto', base_color: '#c62828', accent_color: '#ffd54f' },
    fields: [...shared, F.number('width', 'Chiều rộng', 40, 150, 1), F.number('depth', 'Chiều sâu', 40, 150, 1), F.number('corner', 'Bo góc', 0, 20, 0.5), ...colours],
  },
  {
    variant: 'heart',
    name: 'Hộp trái tim',
    description: 'Hộp hình trái tim cho nhẫn, kẹo hoặc thiệp nhỏ.',
    values: { ...variants[1].preset, font: 'noto-serif-italic', base_color: '#f48fb1', accent_color: '#ffffff' },
    fields: [...shared, F.number('size', 'Kích thước', 50, 150, 1), ...colours],
  },
];

const SKIRT = 6;
const INLAY = 0.6;

export function build(p, { wasm, lib, fonts }) {
  const P = lib.params;
  const heart = p.variant === 'heart';
  const height = P.num(p, 'height', 40, 20, 120);
  const wall = P.num(p, 'wall', 1.6, 1.2, 4);
  const clearance = P.num(p, 'clearance', 0.3, 0.1, 0.6);
  const width = heart ? P.num(p, 'size', 90, 50, 150) : P.num(p, 'width', 80, 40, 150);
  const depth = P.num(p, 'depth', 60, 40, 150);
  const outline = heart ? lib.shapes.heart(wasm, width) : lib.shapes.roundedRect(wasm, width, depth, P.num(p, 'corner', 6, 0, 20));
  const inner = outline.offset(-wall, 'Round', 2, 32);
  const floor = Math.max(1.2, wall);
  const box = outline.extrude(height).subtract(inner.extrude(height).translate([0, 0, floor]));

  const top = Math.max(1.8, wall);
  const skirtOuter = inner.offset(-clearance, 'Round', 2, 32);
  const skirt = skirtOuter.subtract(skirtOuter.offset(-wall, 'Round', 2, 32));
  const lidShell = outline.extrude(top).add(skirt.extrude(SKIRT).translate([0, 0, top]));
  const b = outline.bounds();
  const fit = heart ? 0.55 : 0.8;
  const words = lib.text.fitted(wasm, fonts.main, P.text(p, 'text', '', 30).trim(), {
    size: (b.max[1] - b.min[1]) * 0.3,
    maxWidth: (b.max[0] - b.min[0]) * fit,
    maxHeight: (b.max[1] - b.min[1]) * (heart ? 0.3 : 0.5),
  });
  const colour = P.color(p, 'base_color', '#c62828');
  const lidParts = [];
  if (words.isEmpty()) {
    lidParts.push(lib.mesh.part('Nắp', lidShell, colour));
  } else {
    const inlay = words.translate([0, heart ? width * 0.06 : 0]).mirror([1, 0]).extrude(INLAY);
    lidParts.push(lib.mesh.part('Nắp', lidShell.subtract(inlay), colour));
    lidParts.push(lib.mesh.part('Chữ', inlay, P.color(p, 'accent_color', '#ffd54f'), 'accent'));
  }
  const span = b.max[0] - b.min[0];
  return [
    lib.mesh.assembly('Hộp', [lib.mesh.part('Hộp', box, colour)]),
    lib.mesh.assembly('Nắp hộp', lidParts, [span + 10, 0, 0]),
  ];
}
