// Lamp shades for an LED tea light: a base with a pocket for the light and
// a collar the shade stands in, and the shade, a slotted lantern tube or a
// bell pierced by rings of round holes. Two meshes, printed apart.
import * as F from '../lib/fields.js';

export const variants = [
  { id: 'lantern', preset: { diameter: 90, height: 120, wall: 1.6, slots: 12, slot_width: 5, candle: 38 } },
  { id: 'dome', preset: { diameter: 100, height: 110, wall: 1.6, rows: 4, per_row: 14, hole: 6, candle: 38 } },
];

const shared = [
  F.number('diameter', 'Đường kính', 60, 160, 1),
  F.number('height', 'Chiều cao', 60, 200, 1),
  F.number('wall', 'Độ dày thành', 1.2, 4, 0.1),
  F.number('candle', 'Đường kính nến', 30, 60, 0.5),
];
const colours = [F.color('base_color', 'Màu đế'), F.color('accent_color', 'Màu chụp đèn')];

export const templates = [
  {
    variant: 'lantern',
    name: 'Đèn lồng khe dọc',
    description: 'Ống đèn có khe dọc cho nến LED, đế giữ nến.',
    values: { ...variants[0].preset, base_color: '#3e2723', accent_color: '#fff3e0' },
    fields: [...shared, F.number('slots', 'Số khe', 0, 24, 1), F.number('slot_width', 'Độ rộng khe', 2, 12, 0.5), ...colours],
  },
  {
    variant: 'dome',
    name: 'Chụp đèn chuông',
    description: 'Chụp đèn dáng chuông với các hàng lỗ tròn.',
    values: { ...variants[1].preset, base_color: '#263238', accent_color: '#ffe082' },
    fields: [
      ...shared,
      F.number('rows', 'Số hàng lỗ', 0, 6, 1),
      F.number('per_row', 'Số lỗ mỗi hàng', 6, 24, 1),
      F.number('hole', 'Đường kính lỗ', 3, 12, 0.5),
      ...colours,
    ],
  },
];

const SEGMENTS = 96;

function base(wasm, radius, candle) {
  const collar = 2.5;
  const disc = wasm.Manifold.cylinder(4, radius + 0.3 + collar, radius + 0.3 + collar, SEGMENTS);
  const ring = wasm.Manifold.cylinder(4, radius + 0.3 + collar, radius + 0.3 + collar, SEGMENTS)
    .subtract(wasm.Manifold.cylinder(6, radius + 0.3, radius + 0.3, SEGMENTS).translate([0, 0, -1]))
    .translate([0, 0, 4]);
  const pocket = wasm.Manifold.cylinder(4, candle / 2 + 0.5, candle / 2 + 0.5, SEGMENTS).translate([0, 0, 1.2]);
  return disc.add(ring).subtract(pocket);
}

function lantern(wasm, lib, p, r, h, wall) {
  const P = lib.params;
  const tube = wasm.Manifold.cylinder(h, r, r, SEGMENTS).subtract(wasm.Manifold.cylinder(h + 2, r - wall, r - wall, SEGMENTS).translate([0, 0, -1]));
  const count = P.int(p, 'slots', 12, 0, 24);
  const width = Math.min(P.num(p, 'slot_width', 5, 2, 12), ((2 * Math.PI * r) / Math.max(count, 1)) * 0.6);
  if (count === 0 || h < 30) return tube;
  const length = h - 20;
  const slots = Array.from({ length: count }, (_, i) =>
    wasm.Manifold.cube([wall * 4, width, length], true)
      .translate([r, 0, 10 + length / 2])
      .rotate([0, 0, (360 * i) / count]),
  );
  return tube.subtract(wasm.Manifold.union(slots));
}

function bell(wasm, lib, p, r, h, wall) {
  const P = lib.params;
  const straight = h * 0.3;
  const radiusAt = (z) => (z <= straight ? r : r * (1 - 0.6 * ((z - straight) / (h - straight)) ** 2));
  const steps = 48;
  const outer = [[0, 0]];
  for (let i = 0; i <= steps; i += 1) outer.push([radiusAt((h * i) / steps), (h * i) / steps]);
  outer.push([0, h]);
  const inner = [[0, -1]];
  for (let i = 0; i <= steps; i += 1) {
    const z = (h * i) / steps;
    inner.push([Math.max(radiusAt(z) - wall * 1.25, 1), Math.min(z, h - wall)]);
  }
  inner.push([0, h - wall]);
  const vent = wasm.Manifold.cylinder(h, r * 0.2, r * 0.2, 48).translate([0, 0, h / 2]);
  let shade = wasm.Manifold.revolve(new wasm.CrossSection([outer], 'NonZero'), SEGMENTS)
    .subtract(wasm.Manifold.revolve(new wasm.CrossSection([inner], 'NonZero'), SEGMENTS))
    .subtract(vent);
  const rows = P.int(p, 'rows', 4, 0, 6);
  const perRow = P.int(p, 'per_row', 14, 6, 24);
  const hole = P.num(p, 'hole', 6, 3, 12);
  if (rows > 0) {
    const holes = [];
    for (let row = 0; row < rows; row += 1) {
      const z = h * 0.15 + ((h * 0.6) * (row + 0.5)) / rows;
      const room = (2 * Math.PI * radiusAt(z)) / perRow;
      const d = Math.min(hole, room * 0.6, (h * 0.6) / rows - 2);
      if (d < 2) continue;
      for (let i = 0; i < perRow; i += 1) {
        holes.push(
          wasm.Manifold.cylinder(r + 4, d / 2, d / 2, 16)
            .rotate([0, 90, 0])
            .translate([0, 0, z])
            .rotate([0, 0, (360 * (i + (row % 2) * 0.5)) / perRow]),
        );
      }
    }
    if (holes.length) shade = shade.subtract(wasm.Manifold.union(holes));
  }
  return shade;
}

export function build(p, { wasm, lib }) {
  const P = lib.params;
  const r = P.num(p, 'diameter', 90, 60, 160) / 2;
  const h = P.num(p, 'height', 120, 60, 200);
  const wall = P.num(p, 'wall', 1.6, 1.2, 4);
  const candle = Math.min(P.num(p, 'candle', 38, 30, 60), 2 * (r - wall) - 4);
  const shade = p.variant === 'dome' ? bell(wasm, lib, p, r, h, wall) : lantern(wasm, lib, p, r, h, wall);
  return [
    lib.mesh.assembly('Đế đèn', [lib.mesh.part('Đế đèn', base(wasm, r, candle), P.color(p, 'base_color', '#3e2723'))]),
    lib.mesh.assembly('Chụp đèn', [lib.mesh.part('Chụp đèn', shade, P.color(p, 'accent_color', '#fff3e0'), 'accent')], [2 * r + 16, 0, 0]),
  ];
}
